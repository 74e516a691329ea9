// The solver's directory of its own: a new one each time under $TMPDIR, the user's alone, and
// gone with what the game wrote in it once the solver is done.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "solver/scratch.h"
#include "solver/solver_world.h"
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

// Many at once, as the story and its proofs hold them: every name is new, and each is made
// afresh, never one that was there before.
TEST(SolverScratch, ManyAtOnceAreAllNew) {
  TempDir tmp("solver-many");
  TemporaryDirectoryAt at(tmp.path);
  std::vector<std::unique_ptr<ScratchDir>> dirs;
  std::set<std::string> names;
  for (int i = 0; i < 64; ++i) {
    dirs.push_back(std::make_unique<ScratchDir>("k-"));
    ASSERT_FALSE(dirs.back()->path.empty());
    EXPECT_TRUE(names.insert(dirs.back()->path).second) << dirs.back()->path;
    EXPECT_TRUE(fs::is_empty(dirs.back()->path));
  }
  dirs.clear();
  EXPECT_TRUE(fs::is_empty(tmp.path));
}

// Files larger than a block come over byte for byte; a missing source or a target that cannot
// be written is a failure.
TEST(SolverScratch, FilesAreCopiedAndReadWhole) {
  TempDir tmp("solver-copy");
  std::string bytes;
  for (int i = 0; i < 50050; ++i) bytes += static_cast<char>(i * 7 % 256);
  const std::string from = (tmp.path / "castle.CGA").string(), to = (tmp.path / "copy").string();
  ASSERT_TRUE(writeWholeFile(from, bytes));
  ASSERT_TRUE(copyWholeFile(from, to));
  std::vector<std::uint8_t> back;
  ASSERT_TRUE(readWholeFile(to, back));
  EXPECT_EQ(std::string(back.begin(), back.end()), bytes);
  EXPECT_FALSE(copyWholeFile((tmp.path / "none").string(), to));
  EXPECT_FALSE(copyWholeFile(from, (tmp.path / "none" / "copy").string()));
  EXPECT_TRUE(readWholeFile(to, back));  // what a failed copy left alone
  EXPECT_EQ(back.size(), bytes.size());
}

// The solver's world from the game's files: the pictures read record by record, or only
// checked; a picture file one byte short is refused either way.
TEST(SolverScratch, TheWorldTakesThePicturesOrOnlyChecksThem) {
  TempDir tmp("solver-world");
  const std::string game = std::string(KV_BINARY_DIR) + "/game";
  std::vector<std::uint8_t> castle;
  ASSERT_TRUE(readWholeFile(game + "/castle.CGA", castle));
  ASSERT_EQ(castle.size(), sizeof(PictureLibrary));
  const std::string shortFile = (tmp.path / "short.CGA").string();
  ASSERT_TRUE(writeWholeFile(shortFile, std::string(castle.begin(), castle.end() - 1)));
  for (const bool pictures : {true, false}) {
    SCOPED_TRACE(pictures);
    auto world = std::make_unique<SolverWorld>();
    std::string error;
    ASSERT_TRUE(loadSolverWorld(game + "/boards", game + "/castle.CGA", *world, error, pictures)) << error;
    EXPECT_GT(world->store.stageCount, 0);
    const auto* first = reinterpret_cast<const std::uint8_t*>(&world->library);
    EXPECT_EQ(std::equal(castle.begin(), castle.end(), first), pictures);
    EXPECT_FALSE(loadSolverWorld(game + "/boards", shortFile, *world, error, pictures));
    EXPECT_NE(error.find("cannot be read as a picture file"), std::string::npos) << error;
  }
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
