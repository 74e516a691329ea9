/*
 * Checks loading and saving of the stage file: 192-byte records on disk against the arrays of the
 * global game state g, which are indexed from stage 1. Each test starts a TestMachine, which
 * resets g, and enters a TempGameDir, so that "boards" in the current directory is the test's own
 * file. Bytes built by hand go in through loadStages and are checked in g, or values set in g go
 * out through saveStages and are checked as bytes.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "data/stagefile.h"
#include "data/state.h"
#include "machine/files.h"
#include "test_support.h"

namespace {

// A record with every field distinct, so a field read from the wrong offset shows.
std::vector<std::uint8_t> record(std::uint8_t fill) {
  // The first 160 bytes are the board, in letters shifted by fill; the rest count up from fill +
  // 1, so in record(0) byte 161 is 2 and byte 162 is 3. The marks are then put over the count: 'D'
  // for dark, '@' for present and '?' for absent.
  std::vector<std::uint8_t> r(stageRecordBytes);
  for (int i = 0; i < 160; ++i) r[i] = static_cast<std::uint8_t>('a' + (i + fill) % 26);
  std::iota(r.begin() + 160, r.end(), static_cast<std::uint8_t>(fill + 1));
  r[160] = 'D';
  r[173] = '@', r[179] = '?', r[183] = '@', r[189] = '?';
  return r;
}

std::vector<std::uint8_t> records(int n) {
  std::vector<std::uint8_t> all;
  for (int i = 0; i < n; ++i) {
    auto r = record(static_cast<std::uint8_t>(i));
    all.insert(all.end(), r.begin(), r.end());
  }
  return all;
}

}  // namespace

TEST(StageFile, LoadsEveryFieldFromItsOffset) {
  TestMachine tm;
  TempGameDir dir;
  auto r = record(0);
  r[165] = 255;  // the fool's horizontal direction, a signed byte
  r[166] = 1;
  r[190] = 0x12, r[191] = 0x34;
  dir.write("boards", r);
  loadStages();
  ASSERT_EQ(g.stageCount, 1);
  EXPECT_EQ(g.stageBoards[1].at(0, 0), r[0]);
  EXPECT_EQ(g.stageBoards[1].at(3, 7), r[37]);  // byte 10x + y
  EXPECT_EQ(g.stageBoards[1].at(15, 9), r[159]);
  // The file holds 16 columns of 10 cells, 160 bytes, so row 10 has no byte of its own and the
  // loader has to fill it.
  for (int x = 0; x < 16; ++x) EXPECT_EQ(g.stageBoards[1].at(x, 10), 'a');
  EXPECT_TRUE(g.stageDark[1]);
  EXPECT_EQ(g.stageManX[1], r[161]);
  EXPECT_EQ(g.stageManY[1], r[162]);
  EXPECT_EQ(g.stageFoolDx[1], -1);
  EXPECT_EQ(g.stageFoolDy[1], 1);
  EXPECT_EQ(g.foolActivity[1], r[167]);
  EXPECT_EQ(g.spiderActivity[1], r[172]);
  EXPECT_TRUE(g.stageSpiderPresent[1]);
  EXPECT_EQ(g.stageMerlinX[1], r[174]);
  EXPECT_FALSE(g.stageMerlinPresent[1]);
  EXPECT_EQ(g.stageWizardX[1], r[180]);
  EXPECT_EQ(g.wizardActivity[1], r[182]);
  EXPECT_TRUE(g.stageWizardPresent[1]);
  EXPECT_EQ(g.stageMonkeyDy[1], static_cast<std::int8_t>(r[187]));
  EXPECT_EQ(g.monkeyActivity[1], r[188]);
  EXPECT_FALSE(g.stageMonkeyPresent[1]);
  // The time is stored high byte first: 0x12 at 190 and 0x34 at 191.
  EXPECT_EQ(g.stageTime[1], 0x1234);
}

TEST(StageFile, CountsRecordsAndCompletesACutRecordWithCtrlZ) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    int stages;
  };
  auto cut = records(5);
  // 5 * 192 + 100 = 1060 bytes, so the sixth record lacks its last 92.
  cut.resize(cut.size() + 100, 'b');
  auto trailingCtrlZ = records(5);
  // Byte 26 where a sixth record would start ends the file and must not count as a stage.
  trailingCtrlZ.push_back(26);
  auto manyRecords = records(53);
  const Case cases[] = {
      {"five whole records", records(5), 5},
      {"a sixth cut after 100 bytes", cut, 6},
      {"a Ctrl-Z after the last record", trailingCtrlZ, 5},
      {"more records than the store holds", manyRecords, 50},
  };
  for (const auto& c : cases) {
    TestMachine tm;
    TempGameDir dir;
    dir.write("boards", c.bytes);
    loadStages();
    EXPECT_EQ(g.stageCount, c.stages) << c.what;
  }
  TestMachine tm;
  TempGameDir dir;
  dir.write("boards", cut);
  loadStages();
  EXPECT_EQ(g.stageBoards[6].at(9, 9), 'b');   // byte 99, the last one in the file
  EXPECT_EQ(g.stageBoards[6].at(10, 0), 26);   // byte 100, read past the end
  // Both time bytes lie past the end and read as 26, which gives 6682.
  EXPECT_EQ(g.stageTime[6], 26 * 256 + 26);
}

TEST(StageFile, AnEmptyFileGivesOneClearedStageToBuildOn) {
  // A file that starts with byte 26 counts as empty, whatever follows it.
  for (auto bytes : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{26, 'a', 'a'}}) {
    TestMachine tm;
    TempGameDir dir;
    dir.write("boards", bytes);
    loadStages();
    ASSERT_EQ(g.stageCount, 1);
    EXPECT_EQ(g.stageBoards[1].at(4, 4), 'b');
    EXPECT_EQ(g.stageBoards[1].at(4, 10), 'a');
  }
}

TEST(StageFile, AMissingFileIsRuntimeError2) {
  TestMachine tm;
  TempGameDir dir;
  try {
    loadStages();
    FAIL() << "no error";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code, 2);
    EXPECT_NE(e.detail.find("boards"), std::string::npos);
  }
}

// One byte holds a value modulo 256: 300 comes back as 44 and -2 as 254. The directions are read
// as signed bytes, so -1 is stored as 255 and still comes back as -1.
TEST(StageFile, ValuesComeBackThroughTheFileAsTheirLowByte) {
  TestMachine tm;
  TempGameDir dir;
  g.stageCount = 1;
  g.stageFoolDx[1] = -1;
  g.stageFoolDy[1] = 1;
  g.foolActivity[1] = 300;
  g.spiderActivity[1] = -2;
  g.stageManX[1] = 255;
  g.stageTime[1] = 32767;
  g.stageMonkeyPresent[1] = 1;
  g.stageDark[1] = 1;
  saveStages();
  auto bytes = dir.read("boards");
  ASSERT_EQ(bytes.size(), 192u);
  EXPECT_EQ(bytes[165], 255);
  EXPECT_EQ(bytes[167], 44);
  EXPECT_EQ(bytes[160], 'D');
  EXPECT_EQ(bytes[189], '@');
  EXPECT_EQ(bytes[173], '?');
  loadStages();
  EXPECT_EQ(g.stageFoolDx[1], -1);
  EXPECT_EQ(g.stageFoolDy[1], 1);
  EXPECT_EQ(g.foolActivity[1], 44);
  EXPECT_EQ(g.spiderActivity[1], 254);
  EXPECT_EQ(g.stageManX[1], 255);
  EXPECT_EQ(g.stageTime[1], 32767);
  EXPECT_TRUE(g.stageMonkeyPresent[1]);
  // A negative limit is written as its div and mod, so it does not come back as itself.
  g.stageTime[1] = -300;
  saveStages();
  loadStages();
  EXPECT_NE(g.stageTime[1], -300);
}

TEST(StageFile, MarksOtherThanTheWritersReadAsNotDarkAndAbsent) {
  TestMachine tm;
  TempGameDir dir;
  // Both marks start out as ones the loader accepts, 'D' and '@', so the results below come from
  // the two bytes changed here.
  auto r = record(0);
  r[160] = 'd';
  r[173] = '!';
  dir.write("boards", r);
  loadStages();
  EXPECT_FALSE(g.stageDark[1]);
  EXPECT_FALSE(g.stageSpiderPresent[1]);
}

TEST(StageFile, ASaveOfWhatWasLoadedIsByteForByteTheSame) {
  TestMachine tm;
  TempGameDir dir;
  auto original = records(7);
  // Record s starts at byte 192 * s; in the second one the fool's horizontal direction is byte
  // 357.
  for (int s = 0; s < 7; ++s) original[s * 192 + 165] = s % 2 ? 255 : 1;  // directions ±1
  dir.write("boards", original);
  loadStages();
  saveStages();
  EXPECT_EQ(dir.read("boards"), original);
}
