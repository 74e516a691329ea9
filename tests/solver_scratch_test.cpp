// The solver's directory of its own: a new one each time under $TMPDIR, the user's alone, and
// gone with what the game wrote in it once the solver is done.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "solver/scratch.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// TMPDIR pointed at `dir` while it lives.
struct TemporaryDirectoryAt {
  explicit TemporaryDirectoryAt(const fs::path& dir) {
    if (const char* v = std::getenv("TMPDIR")) was = v, had = true;
    setenv("TMPDIR", dir.c_str(), 1);
  }
  ~TemporaryDirectoryAt() {
    if (had)
      setenv("TMPDIR", was.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  std::string was;
  bool had = false;
};

TEST(SolverScratch, EachIsNewTheUsersAloneAndGoesWithTheFilesInIt) {
  TempDir tmp("solver-scratch");
  TemporaryDirectoryAt at(tmp.path);
  std::string first;
  {
    ScratchDir a("keldoravinth-solve-"), b("keldoravinth-solve-");
    ASSERT_FALSE(a.path.empty());
    ASSERT_FALSE(b.path.empty());
    EXPECT_NE(a.path, b.path);
    EXPECT_EQ(fs::path(a.path).parent_path(), tmp.path);
    struct stat st {};
    ASSERT_EQ(stat(a.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_TRUE(writeWholeFile(a.path + "/boards", "stages"));
    ASSERT_TRUE(writeWholeFile(a.path + "/printer.out", ""));
    std::vector<std::uint8_t> back;
    ASSERT_TRUE(readWholeFile(a.path + "/boards", back));
    EXPECT_EQ(std::string(back.begin(), back.end()), "stages");
    first = a.path;
  }
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::is_empty(tmp.path));
  std::vector<std::uint8_t> none;
  EXPECT_FALSE(readWholeFile(first + "/boards", none));
  EXPECT_FALSE(writeWholeFile(first + "/boards", "x"));
}

// A whole run of the tool: it wins, and leaves nothing behind in the temporary directory.
TEST(SolverScratch, TheSolverLeavesNothingBehind) {
  TempDir tmp("solver-leaves"), report("solver-report");
  const std::string game = std::string(KV_BINARY_DIR) + "/game";
  const std::string out = (report.path / "out.txt").string();
  const std::string command = "TMPDIR='" + tmp.path.string() + "' '" + KV_BINARY_DIR + "/keldoravinth-solve' '" +
                              game + "/boards' '" + game + "/castle.CGA' --stage 1 --seeds 1 > '" + out + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_NE(fileText(out).find("1/1 won"), std::string::npos) << fileText(out);
  EXPECT_TRUE(fs::is_empty(tmp.path));
}

}  // namespace
