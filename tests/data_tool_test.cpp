// The data tool's stage commands at their limits: more stages than two digits number, more than
// the game reads, and a directory given for a file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

const std::string gameDir = std::string(KV_BINARY_DIR) + "/game";
const std::string dataTool = std::string(KV_BINARY_DIR) + "/keldoravinth-data";

struct DataToolTest : ::testing::Test {
  fs::path dir;
  DataToolTest() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/keldoravinth-datatool-XXXXXX";
    dir = mkdtemp(name);
  }
  ~DataToolTest() override { fs::remove_all(dir); }

  // The exit status; what the tool said goes to `said`.
  int tool(const std::string& args, std::string* said = nullptr) const {
    const std::string err = (dir / "err").string();
    const int status = std::system((dataTool + " " + args + " 2>" + err + " >/dev/null").c_str());
    if (said) *said = fileText(err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // A stage file of `n` stages: the bundled ones over and over.
  std::string stageFile(int n) const {
    const std::string bundled = fileText(gameDir + "/boards");
    std::string out;
    while (out.size() < static_cast<std::size_t>(n) * 192) out += bundled;
    out.resize(static_cast<std::size_t>(n) * 192);
    std::ofstream(dir / ("boards" + std::to_string(n)), std::ios::binary) << out;
    return out;
  }
  // The exit status, what the tool printed and what it said.
  int toolPrinting(const std::string& args, std::string& printed, std::string& said) const {
    const int status = std::system((dataTool + " " + args + " >" + (dir / "out").string() + " 2>" +
                                    (dir / "err").string()).c_str());
    printed = fileText(dir / "out");
    said = fileText(dir / "err");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::vector<std::string> names(const fs::path& d) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(d)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

}  // namespace

// At most the 50 stages the game reads become sources, named so that name order is stage
// order; whatever the file holds after them is the last one's tail, and packing them in name
// order gives the file back.
TEST_F(DataToolTest, UnpackingWritesTheStagesTheGameReadsAndPacksBackWhole) {
  for (const int stages : {1, 50, 51, 120}) {
    SCOPED_TRACE(stages);
    const std::string bytes = stageFile(stages);
    const fs::path out = dir / ("out" + std::to_string(stages));
    ASSERT_EQ(tool("unpack-stages " + (dir / ("boards" + std::to_string(stages))).string() + " " + out.string()), 0);
    const std::vector<std::string> files = names(out);
    ASSERT_EQ(files.size(), static_cast<std::size_t>(std::min(stages, 50)));
    EXPECT_EQ(files.front(), "stage01.txt");
    EXPECT_EQ(files.back(), stages == 1 ? "stage01.txt" : "stage50.txt");
    std::string list;
    for (const std::string& f : files) list += " " + (out / f).string();
    const fs::path packed = dir / "packed";
    ASSERT_EQ(tool("pack-stages " + packed.string() + list), 0);
    EXPECT_TRUE(fileText(packed) == bytes);
  }
}

TEST_F(DataToolTest, PackingMoreStagesThanTheGameReadsIsRefusedAndWritesNothing) {
  stageFile(50);
  const fs::path out = dir / "out";
  ASSERT_EQ(tool("unpack-stages " + (dir / "boards50").string() + " " + out.string()), 0);
  std::string list;
  for (const std::string& f : names(out)) list += " " + (out / f).string();
  std::string extra = fileText(out / "stage01.txt");
  extra.replace(0, std::string("stage 1\n").size(), "stage 51\n");
  std::ofstream(dir / "stage51.txt") << extra;
  std::string said;
  EXPECT_EQ(tool("pack-stages " + (dir / "packed").string() + list + " " + (dir / "stage51.txt").string(), &said), 1);
  EXPECT_NE(said.find("51 stages; the game reads at most 50"), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(dir / "packed"));
  EXPECT_EQ(names(dir), (std::vector<std::string>{"boards50", "err", "out", "stage51.txt"})) << "no file is left";
}

TEST_F(DataToolTest, ADirectoryGivenForAFileIsRefusedAndWritesNothing) {
  fs::create_directory(dir / "folder");
  const std::string out = (dir / "out").string();
  const std::string folder = (dir / "folder").string();
  for (const std::string& command : {"unpack-stages " + folder + " " + out, "unpack-pictures " + folder + " " + out,
                                     "pack-stages " + (dir / "packed").string() + " " + folder}) {
    SCOPED_TRACE(command);
    std::string said;
    EXPECT_EQ(tool(command, &said), 1);
    EXPECT_NE(said.find(folder + ": is a directory, not a file"), std::string::npos) << said;
    // The unpack commands may have created the output directory before refusing, so an empty one
    // is accepted as well as none.
    EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out)) << "nothing unpacked";
    EXPECT_FALSE(fs::exists(dir / "packed"));
  }
}

// Only a regular file of at most 16 MB is read: a device, a pipe or a loop of links is refused
// at once, naming the file and the reason, and nothing is written.
TEST_F(DataToolTest, AnInputThatIsNoFileOrTooLargeIsRefusedAtOnce) {
  const fs::path fifo = dir / "fifo", loop = dir / "loop", large = dir / "large";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("loop", loop);
  std::ofstream(large).close();
  fs::resize_file(large, (std::size_t{16} << 20) + 1);
  const std::string out = (dir / "o").string();
  struct Case {
    std::string command, said;
  };
  const Case cases[] = {
      {"pack-pictures " + out + " /dev/zero", "/dev/zero: is a device, not a file"},
      {"pack-pictures " + out + " " + fifo.string(), fifo.string() + ": is a pipe, not a file"},
      {"pack-stages " + out + " " + loop.string(), loop.string() + ": Too many levels of symbolic links"},
      {"unpack-stages " + large.string() + " " + out, large.string() + ": is larger than 16 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::string said;
    EXPECT_EQ(tool(c.command, &said), 1);
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(out));
  }
}

// An output that cannot be written in full (a full disk) fails with the file and the reason;
// a device is written as it is, never replaced; a name planted beside the output is no
// temporary file of the tool's.
TEST_F(DataToolTest, AnOutputThatCannotBeWrittenFailsAndNothingPlantedIsFollowed) {
  const std::string boards = gameDir + "/boards", pictures = gameDir + "/castle.CGA";
  for (const std::string& command :
       {"sheet " + pictures + " 1 /dev/full", "render-stage " + boards + " " + pictures + " 1 /dev/full",
        "icon " + pictures + " 1 a 32 /dev/full"}) {
    SCOPED_TRACE(command);
    std::string said;
    EXPECT_EQ(tool(command, &said), 1);
    EXPECT_NE(said.find("/dev/full"), std::string::npos) << said;
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
  }
  const fs::path outside = dir / "outside";
  std::ofstream(outside) << "not the tool's";
  fs::create_symlink(outside, dir / "s.png.part");
  ASSERT_EQ(tool("sheet " + pictures + " 1 " + (dir / "s.png").string()), 0);
  EXPECT_EQ(fileText(outside), "not the tool's");
  EXPECT_EQ(fileText(dir / "s.png").substr(1, 3), "PNG");
}

// The stage links: share-stage prints what add-shared takes back, and add-shared refuses what the
// game could not play, naming the stage and the cell, and writes nothing then.
TEST_F(DataToolTest, AStageSharedIsAddedBackAsTheLastStage) {
  const std::string bundled = fileText(gameDir + "/boards");
  const fs::path boards = dir / "boards";
  std::ofstream(boards, std::ios::binary) << bundled.substr(0, 2 * 192);
  std::string text, err;
  ASSERT_EQ(toolPrinting("share-stage " + gameDir + "/boards 4", text, err), 0) << err;
  ASSERT_EQ(text.size(), 257u) << text;  // 256 characters and a line end
  text.pop_back();
  std::string out;
  ASSERT_EQ(toolPrinting("add-shared " + boards.string() + " 'http://127.0.0.1:8000/#stage=" + text + "'", out, err), 0) << err;
  EXPECT_EQ(out, "added as stage 3 of " + boards.string() + "\n");
  EXPECT_EQ(fileText(boards), bundled.substr(0, 2 * 192) + bundled.substr(3 * 192, 192));
  EXPECT_EQ(toolPrinting("share-stage " + boards.string() + " 3", out, err), 0) << err;
  EXPECT_EQ(out, text + "\n");
}

TEST_F(DataToolTest, WhatTheGameCouldNotPlayIsRefusedAndNothingWritten) {
  const std::string bundled = fileText(gameDir + "/boards");
  const fs::path boards = dir / "boards";
  std::ofstream(boards, std::ios::binary) << bundled.substr(0, 192);
  const std::string zeros(256, 'A');  // 192 bytes of 0
  struct Case {
    std::string args;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"add-shared " + boards.string() + " " + zeros, 1, "stage 2, cell (0, 0): code 0 has no picture"},
      {"add-shared " + boards.string() + " " + zeros.substr(0, 100), 1, "the link holds 100 characters"},
      {"add-shared " + boards.string() + " '" + zeros.substr(0, 9) + "*" + zeros.substr(10) + "'", 1, "character 10"},
      {"add-shared " + boards.string(), 2, "add-shared needs BOARDS"},
      {"share-stage " + boards.string() + " 2", 1, "has no stage 2 (it holds 1 whole)"},
      {"share-stage " + boards.string() + " 0", 2, "N must be a number 1..50"},
  };
  for (const Case& c : cases) {
    std::string out, err;
    EXPECT_EQ(toolPrinting(c.args, out, err), c.status) << c.args;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.args << ": " << err;
  }
  EXPECT_EQ(fileText(boards), bundled.substr(0, 192));
}
#include "test_support.h"
