/*
 * Checks how the picture library and the stage boards travel between their files and memory, and
 * what is left when a load or save fails. Each test sets up a TestMachine and a temporary game
 * directory, writes the store files there, loads them into the shared globals, changes a byte or
 * two and saves, then compares whole files. Failures arrive as a RuntimeError, whose code tells a
 * missing file (2), an unreadable one (5), a broken read (100) and a failed save (101) apart. The
 * load comes before the change, and the injected faults in fileFaults are global too, so they are
 * reset between attempts.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "data/pictures.h"
#include "data/stagefile.h"
#include "data/state.h"
#include "machine/files.h"
#include "test_support.h"

namespace {

// 455 records whose bytes, the spare ones after each image included, all differ by position.
std::vector<std::uint8_t> pictureFile(std::size_t records = pictureRecords) {
  std::vector<std::uint8_t> bytes(records * pictureBytes);
  // One record further on, the value grows by 770 + 1 = 771, which is 3 modulo 256, so a picture
  // loaded one record off differs in every byte.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 110);
  return bytes;
}

// Gives 0 when the operation ends normally. Only RuntimeError is caught; any other exception goes
// on and fails the test.
int runtimeErrorCode(void (*operation)()) {
  try {
    operation();
  } catch (const RuntimeError& e) {
    return e.code;
  }
  return 0;
}

}  // namespace

TEST(PictureFile, LoadThenSaveGivesTheSameBytesSpareBytesIncluded) {
  TestMachine tm;
  TempGameDir dir;
  auto original = pictureFile();
  dir.write("castle.CGA", original);
  // 'k' is 107, so the check below reads record 2 * 91 + 75 = 257, at file byte 257 * 110 + 109 =
  // 28379, the last of its record.
  loadPictures();
  // Record (s - 1) * 91 + (c - 32) is picture c of set s.
  EXPECT_EQ((*pictures.find(3, 'k'))[109], original[(2 * 91 + ('k' - 32)) * 110 + 109]);
  savePictures();
  EXPECT_EQ(dir.read("castle.CGA"), original);
}

TEST(PictureFile, AShortFileIsError100AndChangesNothingInMemory) {
  TestMachine tm;
  TempGameDir dir;
  dir.write("castle.CGA", pictureFile());
  loadPictures();
  PictureLibrary before = pictures;
  auto shorter = pictureFile(454);
  // Every byte is inverted, so even one taken over from the short file would show against the copy
  // made before.
  for (auto& b : shorter) b ^= 0xFF;
  dir.write("castle.CGA", shorter);
  EXPECT_EQ(runtimeErrorCode(loadPictures), 100);
  EXPECT_EQ(pictures.sets, before.sets);
}

TEST(PictureFile, AMissingFileIsError2AndALongerOneLoadsItsFirst455Records) {
  TestMachine tm;
  TempGameDir dir;
  // Has to come before the first write, while the directory holds no castle.CGA.
  EXPECT_EQ(runtimeErrorCode(loadPictures), 2);
  auto longer = pictureFile(460);
  dir.write("castle.CGA", longer);
  EXPECT_EQ(runtimeErrorCode(loadPictures), 0);
  savePictures();
  // The save writes back 455 records, so the five extra ones are gone from the file.
  longer.resize(pictureRecords * pictureBytes);
  EXPECT_EQ(dir.read("castle.CGA"), longer);
}

TEST(PictureFile, CopyAndSwapActOnTheCurrentSetOnly) {
  TestMachine tm;
  TempGameDir dir;
  dir.write("castle.CGA", pictureFile());
  loadPictures();
  PictureLibrary before = pictures;
  g.pictureSet = 2;
  copyPicture('0', 'k');
  swapPictures('+', '!');
  EXPECT_EQ(*pictures.find(2, 'k'), *before.find(2, '0'));
  EXPECT_EQ(*pictures.find(2, '+'), *before.find(2, '!'));
  EXPECT_EQ(*pictures.find(2, '!'), *before.find(2, '+'));
  // Set 2 is sets[1]; its neighbours on both sides must be as they were.
  EXPECT_EQ(pictures.sets[0], before.sets[0]);
  EXPECT_EQ(pictures.sets[2], before.sets[2]);
  copyPicture('a', 200);  // a code with no picture changes nothing
  // 455 records of 91 to a set make five sets, so set 9 does not exist and the swap must do
  // nothing.
  g.pictureSet = 9;
  swapPictures('a', 'b');
  EXPECT_EQ(*pictures.find(2, 'a'), *before.find(2, 'a'));
}

TEST(PictureFile, EveryStageNumberNamesAPictureSet) {
  // Five stages share a set and the sets come round again after 25: stage 31 gives (30 / 5) % 5 +
  // 1 = 2. Stage 0 and below get set 1.
  const std::pair<int, int> cases[] = {{1, 1}, {5, 1}, {6, 2}, {25, 5}, {26, 1}, {31, 2}, {50, 5}, {0, 1}, {-7, 1}};
  for (auto [stage, set] : cases) EXPECT_EQ(pictureSetOfStage(stage), set) << "stage " << stage;
}

// A save that fails anywhere leaves the old file whole and nothing of the attempt behind.
TEST(SafeSave, AFailedWriteOrCloseLeavesTheOldFileWhole) {
  TestMachine tm;
  TempGameDir dir;
  const auto oldBoards = std::vector<std::uint8_t>(192 * 2, 'b');
  const auto oldPictures = pictureFile();
  dir.write("boards", oldBoards);
  dir.write("castle.CGA", oldPictures);
  loadStages();
  loadPictures();
  // Memory must differ from the files, or a save that went through could not be told from one that
  // failed.
  g.stageBoards[1].set(0, 0, 'a');
  (*pictures.find(1, 'a'))[50] ^= 1;
  pictureChanged(1, 'a');

  struct Save {
    const char* file;
    void (*save)();
    // How many writes a full save makes: one a byte for the boards (384), one a record for the
    // pictures (455). Were it too high, the fault at the last write would never strike and the
    // expected 101 would not come.
    long writes;
    std::vector<std::uint8_t> old;
  };
  const Save saves[] = {{"boards", saveStages, 2 * 192, oldBoards},
                        {"castle.CGA", savePictures, pictureRecords, oldPictures}};
  for (const auto& s : saves) {
    // The first write, the second, one halfway and the last; for the boards these are 0, 1, 192
    // and 383.
    for (long at : {0L, 1L, s.writes / 2, s.writes - 1}) {
      fileFaults = FileFaults{};
      fileFaults.failWriteAt = at;
      EXPECT_EQ(runtimeErrorCode(s.save), 101) << s.file << " write " << at;
      EXPECT_EQ(dir.read(s.file), s.old) << s.file << " write " << at;
      // The exact list also shows that no half-written file stays beside the two.
      EXPECT_EQ(dir.files(), (std::vector<std::string>{"boards", "castle.CGA"}));
    }
    fileFaults = FileFaults{};
    // Here every write succeeds and only the close fails, which must still count as a failed save.
    fileFaults.failClose = true;
    EXPECT_EQ(runtimeErrorCode(s.save), 101) << s.file << " close";
    EXPECT_EQ(dir.read(s.file), s.old);
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"boards", "castle.CGA"}));
    fileFaults = FileFaults{};
    // With the faults cleared the same save goes through, so it was the faults that stopped it,
    // and the change in memory outlived them.
    EXPECT_EQ(runtimeErrorCode(s.save), 0);
    EXPECT_NE(dir.read(s.file), s.old);
  }
}

TEST(SafeSave, TheSavedFileKeepsTheOldFilesPermissions) {
  TestMachine tm;
  TempGameDir dir;
  dir.write("boards", std::vector<std::uint8_t>(192, 'b'));
  // A mode unlike the 0644 a new file commonly gets, so that a replacement made with default
  // permissions would show.
  ASSERT_EQ(chmod("boards", 0640), 0);
  loadStages();
  saveStages();
  struct stat st {};
  ASSERT_EQ(stat("boards", &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A save over a link writes the file the link leads to, through a chain of links, relative or
// absolute, and the links stay as they were; a loop of links is refused and left alone.
TEST(SafeSave, ASaveOverALinkReplacesItsTargetAndKeepsTheLink) {
  namespace fs = std::filesystem;
  TestMachine tm;
  TempGameDir dir;
  fs::create_directories("store/pictures");
  const auto oldBoards = std::vector<std::uint8_t>(192, 'b');
  dir.write("store/boards.mine", oldBoards);
  dir.write("store/pictures/castle.mine", pictureFile());
  fs::create_symlink("store/boards.mine", "boards");                   // relative to the game directory
  // A relative link is resolved from the directory it lies in, so castle.CGA leads through this
  // link to store/pictures/castle.mine.
  fs::create_symlink("castle.mine", "store/pictures/link");             // relative to its own directory
  fs::create_symlink(fs::absolute("store/pictures/link"), "castle.CGA");  // absolute, to a link
  loadStages();
  loadPictures();
  g.stageBoards[1].set(0, 0, 'a');
  (*pictures.find(1, 'a'))[50] ^= 1;
  saveStages();
  savePictures();
  EXPECT_TRUE(fs::is_symlink("boards"));
  EXPECT_EQ(fs::read_symlink("boards"), "store/boards.mine");
  EXPECT_EQ(fs::read_symlink("store/pictures/link"), "castle.mine");
  EXPECT_TRUE(fs::is_symlink("castle.CGA"));
  auto boards = dir.read("store/boards.mine");
  ASSERT_EQ(boards.size(), 192u);
  EXPECT_EQ(boards[0], 'a');
  auto library = dir.read("store/pictures/castle.mine");
  ASSERT_EQ(library.size(), 50050u);
  // The changed byte lies at 65 * 110 + 50 = 7200.
  EXPECT_EQ(library[('a' - 32) * 110 + 50], pictureFile()[('a' - 32) * 110 + 50] ^ 1);
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"boards", "castle.CGA", "store"}));
  std::vector<std::string> stored;
  for (const auto& e : fs::recursive_directory_iterator("store")) stored.push_back(e.path().string());
  // Directory iteration has no set order, so the names are sorted before they are compared.
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, (std::vector<std::string>{"store/boards.mine", "store/pictures", "store/pictures/castle.mine",
                                              "store/pictures/link"}))
      << "nothing left beside the files";

  // A link to a file not there yet: the save makes the file.
  fs::remove("boards");
  fs::create_symlink("store/new-boards", "boards");
  saveStages();
  EXPECT_TRUE(fs::is_symlink("boards"));
  EXPECT_EQ(dir.read("store/new-boards").size(), 192u);

  fs::remove("boards");
  // A link to itself has no file at its end; the save must fail without putting a plain file in
  // its place.
  fs::create_symlink("boards", "boards");
  EXPECT_EQ(runtimeErrorCode(saveStages), 101);
  EXPECT_EQ(fs::read_symlink("boards"), "boards");
}

TEST(StageFile, AReadErrorIsNotTakenForTheEndOfTheFile) {
  TestMachine tm;
  TempGameDir dir;
  // Opens as a file of no length, and the read at its start fails (no memory lies at address 0).
  ASSERT_EQ(symlink("/proc/self/mem", "boards"), 0);
  try {
    loadStages();
    FAIL() << "a store cut short was taken for a whole one";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code, 100);
    // A file that is merely short gives code 100 as well; the detail is what shows that the read
    // itself failed.
    EXPECT_NE(e.detail.find("Input/output error"), std::string::npos) << e.detail;
  }
}

// A file that is there but cannot be read is error 5, and the report says why.
TEST(GameFiles, AnUnreadableFileIsError5AndNamesTheReason) {
  TestMachine tm;
  TempGameDir dir;
  struct Case {
    const char* what;
    void (*make)(const char* name);
    const char* reason;
  };
  // Opened in the plain way, a pipe without a writer would block, and /dev/zero never ends, so a
  // loader that does not look first could hang here.
  const Case cases[] = {
      {"a directory", [](const char* name) { mkdir(name, 0755); }, "is a directory, not a file"},
      {"a loop of links", [](const char* name) { symlink(name, name); }, "Too many levels of symbolic links"},
      {"a pipe no one writes", [](const char* name) { mkfifo(name, 0600); }, "is a pipe, not a file"},
      {"a link to /dev/zero", [](const char* name) { symlink("/dev/zero", name); }, "is a device, not a file"},
  };
  for (const Case& c : cases) {
    using Load = void (*)();
    for (auto [file, load] : {std::pair<const char*, Load>{"boards", loadStages}, {"castle.CGA", loadPictures}}) {
      SCOPED_TRACE(std::string(c.what) + " as " + file);
      c.make(file);
      try {
        load();
        // Unlike FAIL, this does not return, so the entry is still removed and the other cases
        // still run.
        ADD_FAILURE() << "loaded";
      } catch (const RuntimeError& e) {
        EXPECT_EQ(e.code, 5);
        EXPECT_EQ(e.detail, std::string("\"") + file + "\": " + c.reason);
      }
      // Frees the name for the next case. For a link this removes the link itself, not what it
      // leads to.
      std::filesystem::remove(file);
    }
  }
}
