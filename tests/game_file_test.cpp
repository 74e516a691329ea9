#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine/files.h"
#include "machine/host.h"
#include "machine/journal.h"
#include "test_support.h"

// The game's readers take the disk a block at a time: a file of several blocks comes back byte
// for byte, in records that straddle the blocks' edges or a character at a time, and the run's
// journal keeps exactly the bytes read, which a replay gives again.
TEST(GameFile, ReadsEveryByteInOrderAcrossTheDisksBlocks) {
  std::vector<std::uint8_t> bytes(200'003);
  std::uint32_t x = 12345;
  for (std::uint8_t& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 24);
    if (b == 26) b = 27;  // a text ends at Ctrl-Z
  }
  struct Case {
    const char* what;
    bool journal;
    int record;  // 0: a character at a time
  };
  const Case cases[] = {{"records", false, 997}, {"records, journal kept", true, 997},
                        {"characters", false, 0}, {"characters, journal kept", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestMachine tm;
    TempGameDir dir;
    dir.write("data", bytes);
    MachineOptions mo;
    mo.journal = c.journal;
    machineStart(&tm.host, mo);
    std::vector<std::uint8_t> got;
    if (c.record > 0) {
      RecordFile f(c.record);
      f.openRead("data");
      std::vector<std::uint8_t> r(static_cast<std::size_t>(c.record));
      for (std::size_t k = 0; k < bytes.size() / r.size(); ++k) {
        f.read(r.data());
        got.insert(got.end(), r.begin(), r.end());
      }
      try {
        f.read(r.data());
        ADD_FAILURE() << "a part of a record read as a whole one";
      } catch (const RuntimeError& e) {
        EXPECT_EQ(e.code, 100);
      }
      EXPECT_EQ(got, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(got.size())));
    } else {
      TextFile f;
      f.openRead("data");
      while (!f.atEnd()) got.push_back(f.readChar());
      EXPECT_EQ(got, bytes);
    }
    if (c.journal) {
      ASSERT_EQ(runJournal().files.size(), 1u);
      EXPECT_EQ(runJournal().files[0].bytes, bytes);  // the last, partial record was read too
      EXPECT_EQ(runJournal().files[0].ending, JournalFile::atEnd);
    } else {
      EXPECT_TRUE(runJournal().files.empty());
    }
  }
}
