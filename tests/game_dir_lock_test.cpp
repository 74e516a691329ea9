// A second window copy on a game directory in use does not start; headless runs always do.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/runner.h"
#include "common/game_dir_lock.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Checks that a game directory admits one holder of its lock at a time, first through GameDirLock
// itself and then through runProgram. The fixture makes a scratch directory the current one, and a
// lock acts on whatever directory is current when take is called. A stub that only sets a flag
// stands in for the game, so a test can tell a refused start from a run.
struct GameDirLockTest : ::testing::Test {
  TempGameDir scratch;  // the test's own directory, the current one while it runs
  fs::path dir{scratch.path()};
};

bool programRan = false;
int returnsAtOnce() {
  programRan = true;
  return 0;
}

int run(std::vector<std::string> args) {
  args.insert(args.begin(), "keldoravinth");
  // The pointers refer to the strings of args, so args must not change after this; the closing
  // null is not counted in argc.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Cleared for each run, so a true flag afterwards can only come from this call.
  programRan = false;
  return runProgram(static_cast<int>(args.size()), argv.data(), returnsAtOnce);
}

}  // namespace

TEST_F(GameDirLockTest, OneCopyADirectoryAndTheLockGoesWithIt) {
  GameDirLock first, second, elsewhere;
  std::string error;
  ASSERT_TRUE(first.take(error)) << error;
  EXPECT_FALSE(second.take(error));
  EXPECT_NE(error.find(fs::current_path().string()), std::string::npos) << error;
  EXPECT_NE(error.find("in use by another copy"), std::string::npos) << error;

  fs::create_directory("other");
  fs::current_path("other");
  EXPECT_TRUE(elsewhere.take(error)) << "another directory is free";
  // Back again, because second has to contend for the same directory that first holds.
  fs::current_path(dir);

  first.release();
  EXPECT_TRUE(second.take(error)) << "a copy that ended lets the next one play";
}

TEST_F(GameDirLockTest, ASecondWindowCopyDoesNotStartAndHeadlessRunsAreNotHeldBack) {
  GameDirLock running;
  std::string error;
  ASSERT_TRUE(running.take(error)) << error;

  testing::internal::CaptureStderr();
  EXPECT_EQ(run({"--seed", "1"}), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(programRan);
  EXPECT_NE(err.find("keldoravinth: the game directory " + dir.string() + " is in use by another copy"),
            std::string::npos)
      << err;

  EXPECT_EQ(run({"--headless", "--seed", "1"}), 0);
  EXPECT_TRUE(programRan);
}

TEST_F(GameDirLockTest, ALinkPlantedAsTheLockIsNotFollowed) {
  const std::filesystem::path outside = std::filesystem::path(scratch.path()) / "outside";
  // The target does not exist, so creating the lock file through the link would make it appear.
  std::filesystem::create_symlink(outside, gameDirLockFile);
  GameDirLock lock;
  std::string error;
  EXPECT_TRUE(lock.take(error)) << error;
  EXPECT_FALSE(std::filesystem::exists(outside)) << "no file made where the link leads";
}
