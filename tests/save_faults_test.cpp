// The editors' saves under faults: a disk that fails at any one write or at the close, and a
// process killed at any moment while it saves. "boards" and "castle.CGA" must always be the
// old file or the new one, whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/runner.h"
#include "data/pictures.h"
#include "data/stagefile.h"
#include "data/state.h"
#include "machine/files.h"
#include "test_support.h"

namespace {

constexpr int stagesInStore = 25;  // as many as the game's own store holds

// A store of 25 stages in memory; `version` changes every stage. Returns the file the game
// writes for it.
std::vector<std::uint8_t> makeStore(int version) {
  g.stageCount = stagesInStore;
  for (int s = 1; s <= stagesInStore; ++s) {
    for (int x = 0; x < boardColumns; ++x)
      for (int y = 0; y < boardRows; ++y)
        g.stageBoards[s].set(x, y, static_cast<CellCode>('a' + (x * 7 + y * 3 + s + version) % 26));
    g.stageTime[s] = static_cast<std::int16_t>(100 * s + version);
    g.stageManX[s] = static_cast<std::int16_t>((s + version) % 16);
    g.stageDark[s] = static_cast<std::uint8_t>((s + version) % 2);
  }
  std::vector<std::uint8_t> bytes(stagesInStore * stageRecordBytes);
  for (int s = 1; s <= stagesInStore; ++s) encodeStage(s, bytes.data() + (s - 1) * stageRecordBytes);
  return bytes;
}

// The picture library for `version`, and its file.
std::vector<std::uint8_t> makeLibrary(int version) {
  std::vector<std::uint8_t> bytes;
  for (auto& set : pictures.sets)
    for (auto& picture : set) {
      for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<std::uint8_t>(bytes.size() + i * 13 + version * 101);
      bytes.insert(bytes.end(), picture.begin(), picture.end());
    }
  return bytes;
}

int failureCode(void (*save)()) {
  try {
    save();
  } catch (const RuntimeError& e) {
    return e.code;
  }
  return 0;
}

struct SaveCase {
  const char* file;
  void (*save)();
  std::vector<std::uint8_t> (*make)(int version);
  long writes;  // the writes of one save: a byte at a time for the stages, a record for pictures
};
const SaveCase saveCases[] = {
    {"boards", saveStages, makeStore, stagesInStore * stageRecordBytes},
    {"castle.CGA", savePictures, makeLibrary, pictureRecords},
};

}  // namespace

// Every write of a save fails in turn, and then its close: each time the old file stays whole
// and the save's temporary file is gone; the save that finally succeeds writes the new file.
TEST(SaveFaults, AFaultAtEveryWriteAndAtTheCloseLeavesTheOldFileWhole) {
  TestMachine tm;
  TempGameDir dir;
  for (const SaveCase& c : saveCases) {
    SCOPED_TRACE(c.file);
    const std::vector<std::uint8_t> old = c.make(1);
    dir.write(c.file, old);
    const std::vector<std::uint8_t> fresh = c.make(2);

    // Counting the writes of a save that fails at its close shows that the loop below reaches
    // every one of them.
    fileFaults = FileFaults{};
    fileFaults.failWriteAt = LONG_MAX;
    fileFaults.failClose = true;
    EXPECT_EQ(failureCode(c.save), 101);
    EXPECT_EQ(fileFaults.writes, c.writes);

    for (long at = 0; at < c.writes; ++at) {
      fileFaults = FileFaults{};
      fileFaults.failWriteAt = at;
      ASSERT_EQ(failureCode(c.save), 101) << "write " << at;
      ASSERT_EQ(dir.read(c.file), old) << "write " << at;
      ASSERT_EQ(dir.files(), std::vector<std::string>{c.file}) << "write " << at;
    }
    fileFaults = FileFaults{};
    fileFaults.failClose = true;
    EXPECT_EQ(failureCode(c.save), 101);
    EXPECT_EQ(dir.read(c.file), old);
    EXPECT_EQ(dir.files(), std::vector<std::string>{c.file});

    fileFaults = FileFaults{};
    EXPECT_EQ(failureCode(c.save), 0);
    EXPECT_EQ(dir.read(c.file), fresh);
    std::remove(c.file);
  }
  fileFaults = FileFaults{};
}

// A child saves both files over and over, going through three versions, and tells the test
// after every save; the test kills it after random delays (from a fixed seed). Whatever moment
// the kill hits, each file is whole: the version of the last save the child finished, or of
// the one it was making. A kill may leave that save's temporary file behind; the files
// themselves are what count.
TEST(SaveFaults, AKilledSaveLeavesTheOldFileOrTheNewOneNeverAMix) {
  TestMachine tm;
  TempGameDir dir;
  constexpr int versions = 3;
  std::vector<std::uint8_t> boards[versions], library[versions];
  GameState stores[versions];
  PictureLibrary libraries[versions];
  for (int v = 0; v < versions; ++v) {
    boards[v] = makeStore(v);
    library[v] = makeLibrary(v);
    stores[v] = g;
    libraries[v] = pictures;
  }
  // After n finished saves of a file it holds version (n - 1) % 3 (the last version, 2, before
  // the first), or n % 3 when the kill came after that save's rename but before its report.
  auto finishedVersion = [](long n) { return static_cast<int>((n + versions - 1) % versions); };
  auto nextVersion = [](long n) { return static_cast<int>(n % versions); };

  std::mt19937 delays(20240601);
  int strays = 0;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    dir.write("boards", boards[versions - 1]);
    dir.write("castle.CGA", library[versions - 1]);
    int done[2];
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(done[0]);
      try {
        for (long k = 0;; ++k) {
          g = stores[k % versions];
          saveStages();
          if (write(done[1], "b", 1) != 1) _exit(4);
          pictures = libraries[k % versions];
          savePictures();
          if (write(done[1], "p", 1) != 1) _exit(4);
        }
      } catch (...) {
      }
      _exit(3);
    }
    close(done[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(delays() % 30000));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped by itself, status " << status;

    long finished[2] = {0, 0};  // boards, castle.CGA
    char c;
    while (read(done[0], &c, 1) == 1) ++finished[c == 'p' ? 1 : 0];
    close(done[0]);
    const std::vector<std::uint8_t> nowBoards = dir.read("boards"), nowLibrary = dir.read("castle.CGA");
    EXPECT_TRUE(nowBoards == boards[finishedVersion(finished[0])] ||
                nowBoards == boards[nextVersion(finished[0])])
        << "boards is not the file of save " << finished[0] << " or " << finished[0] + 1;
    EXPECT_TRUE(nowLibrary == library[finishedVersion(finished[1])] ||
                nowLibrary == library[nextVersion(finished[1])])
        << "castle.CGA is not the file of save " << finished[1] << " or " << finished[1] + 1;
    for (const std::string& name : dir.files())
      if (name != "boards" && name != "castle.CGA") {
        EXPECT_TRUE(name.rfind("boards.saving-", 0) == 0 || name.rfind("castle.CGA.saving-", 0) == 0) << name;
        ++strays;
        std::remove(name.c_str());
      }
  }
  RecordProperty("temporaryFilesLeftByKills", strays);
}

// What a killed save left, a temporary file named FILE.saving-XXXXXX, goes at the next save of
// that file or at the game's next start; a save under way (its file locked) and names that only
// look alike stay.
TEST(SaveFaults, TheNextSaveOrTheGamesStartRemovesWhatKilledSavesLeft) {
  struct Leftover {
    const char* name;
    bool goneAfterSave, goneAfterStart;  // a save of boards; the game's start
  };
  const Leftover leftovers[] = {
      {"boards.saving-k1lled", true, true},       {"castle.CGA.saving-k1lled", false, true},
      {"boards.saving-Held01", false, false},      {"boards.saving-k1lled2", false, false},
      {"boards.saving-k1ll.d", false, false},      {"boards.part", false, false},
  };
  struct Trigger {
    const char* what;
    bool start;
  };
  for (const Trigger t : {Trigger{"a save of boards", false}, Trigger{"the game's start", true}}) {
    SCOPED_TRACE(t.what);
    TempGameDir dir;
    makeStore(1);
    saveStages();
    makeLibrary(1);
    savePictures();
    for (const Leftover& l : leftovers) dir.write(l.name, {'l', 'e', 'f', 't'});
    const int held = ::open("boards.saving-Held01", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    if (t.start) {
      std::vector<std::string> args = {"keldoravinth", "--headless", "--max-ms", "100"};
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      EXPECT_EQ(runFromCommandLine(static_cast<int>(args.size()), argv.data()), 0);
    } else {
      saveStages();
    }
    ::close(held);
    for (const Leftover& l : leftovers) {
      SCOPED_TRACE(l.name);
      EXPECT_EQ(!std::filesystem::exists(l.name), t.start ? l.goneAfterStart : l.goneAfterSave);
    }
  }
  // A save holds its own file locked while it writes: another run's look for leftovers then
  // passes it over, and the save puts it in place.
  TempGameDir dir;
  RecordFile f(1);
  f.create("boards");
  const std::uint8_t byte = 'a';
  f.write(&byte);
  removeLeftoverSaves("boards");
  f.close();
  EXPECT_EQ(dir.read("boards"), std::vector<std::uint8_t>{'a'});
  EXPECT_EQ(dir.files(), std::vector<std::string>{"boards"});
}
