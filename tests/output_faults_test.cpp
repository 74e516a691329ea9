// The run's output files when they cannot be written: the run ends with status 1, names the
// file, and leaves nothing of it behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/runner.h"
#include "common/output_file.h"
#include "graphics/graphics.h"
#include "machine/files.h"
#include "machine/machine.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

struct OutputFaultsTest : ::testing::Test {
  TempGameDir scratch;  // the test's own directory, the current one while it runs
  fs::path dir{scratch.path()};

  static int run(std::vector<std::string> args, int (*program)()) {
    args.insert(args.begin(), "--headless");
    return runWithArguments(std::move(args), program);
  }
  std::vector<std::string> files() const { return scratch.files(); }
};

// Files may grow to `bytes` while the object lives, as on a disk with that much room; a write
// beyond fails (EFBIG) instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousSignal_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit previous_{};
  void (*previousSignal_)(int) = SIG_DFL;
  bool ok_ = false;
};

// What the program writes on stderr while the object lives, through a pipe, which no file size
// limit touches (it holds far more than the reports).
class StderrPipe {
 public:
  StderrPipe() {
    std::fflush(stderr);
    if (pipe(fds_) != 0) return;
    saved_ = dup(2);
    dup2(fds_[1], 2);
  }
  std::string text() {
    std::fflush(stderr);
    dup2(saved_, 2);
    ::close(saved_);
    ::close(fds_[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds_[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    ::close(fds_[0]);
    return out;
  }

 private:
  int fds_[2] = {-1, -1};
  int saved_ = -1;
};

// Sounds, draws and reads a key, so that every output has something to hold.
int soundsAndDraws() {
  toneOn(440);
  waitMs(20);
  toneOn(880);
  waitMs(20);
  toneOff();
  plotPixel(3, 3, 2);
  if (keyWaiting()) readKey();
  return 0;
}

struct Output {
  const char* option;
  const char* file;
  const char* named;  // what the report calls it
};
const Output outputs[] = {
    {"--dump", "d.json", "the dump \"d.json\""},
    {"--screenshot", "s.png", "the screenshot \"s.png\""},
    {"--wav", "s.wav", "the WAV file \"s.wav\""},
    {"--tone-log", "t.log", "the tone log \"t.log\""},
    {"--record", "r.keys", "the recording \"r.keys\""},
};

}  // namespace

TEST_F(OutputFaultsTest, EveryOutputThatCannotBeWrittenInFullEndsTheRunWith1AndLeavesNoFile) {
  std::ofstream("k.keys") << "key a\nwait 10\n";
  for (const Output& o : outputs) {
    SCOPED_TRACE(o.option);
    // Every output is larger than 20 bytes; the limit lets each start, and fail on the way.
    int status;
    std::string err;
    {
      StderrPipe errors;
      {
        FileSizeLimit room(20);
        ASSERT_TRUE(room.ok());
        status = run({"--keys", "k.keys", o.option, o.file}, soundsAndDraws);
      }
      err = errors.text();
    }
    EXPECT_EQ(status, 1) << err;
    EXPECT_NE(err.find(o.named), std::string::npos) << err;
    EXPECT_EQ(files(), (std::vector<std::string>{"k.keys"})) << "nothing of " << o.file << " is left";

    // A device that takes nothing: the same status, and the device stays.
    testing::internal::CaptureStderr();
    status = run({"--keys", "k.keys", o.option, "/dev/full"}, soundsAndDraws);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1) << err;
    EXPECT_TRUE(fs::is_character_file("/dev/full"));

    // With room, the file is whole and alone.
    EXPECT_EQ(run({"--keys", "k.keys", o.option, o.file}, soundsAndDraws), 0);
    std::vector<std::string> both = {"k.keys", o.file};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(files(), both);
    EXPECT_GT(fs::file_size(o.file), 20u);
    fs::remove(o.file);
  }
}

// The key script's own shots and dumps fail the same way.
TEST_F(OutputFaultsTest, AScriptShotOrDumpThatFailsEndsTheRunWith1AndLeavesNoFile) {
  for (const char* command : {"shot s.png", "dump d.json"}) {
    SCOPED_TRACE(command);
    std::ofstream("k.keys") << command << "\nkey a\nwait 10\n";
    int status;
    std::string err;
    {
      StderrPipe errors;
      {
        FileSizeLimit room(20);
        ASSERT_TRUE(room.ok());
        status = run({"--keys", "k.keys"}, soundsAndDraws);
      }
      err = errors.text();
    }
    EXPECT_EQ(status, 1) << err;
    EXPECT_NE(err.find(command[0] == 's' ? "the screenshot \"s.png\"" : "the dump \"d.json\""), std::string::npos) << err;
    EXPECT_EQ(files(), (std::vector<std::string>{"k.keys"}));
  }
}

// An output over a link is written at the file the link leads to; the link stays.
TEST_F(OutputFaultsTest, AnOutputOverALinkReplacesTheFileItLeadsTo) {
  fs::create_directory("out");
  std::ofstream("out/old.json") << "old";
  fs::create_symlink("out/old.json", "d.json");
  EXPECT_EQ(run({"--dump", "d.json"}, soundsAndDraws), 0);
  EXPECT_TRUE(fs::is_symlink("d.json"));
  EXPECT_GT(fs::file_size("out/old.json"), 100u);
  EXPECT_EQ(files(), (std::vector<std::string>{"d.json", "out"}));
}

// An output whose name cannot be written (a loop of links, a pipe that no one reads) is named
// with the reason at once: never replaced, never waited for.
TEST_F(OutputFaultsTest, AnOutputThatIsALoopOrAPipeNoOneReadsIsRefusedAtOnce) {
  fs::create_symlink("loop.json", "loop.json");
  ASSERT_EQ(mkfifo("pipe.json", 0600), 0);
  for (const auto& [file, reason] : {std::pair{"loop.json", "Too many levels of symbolic links"},
                                     std::pair{"pipe.json", "No such device or address"}}) {
    SCOPED_TRACE(file);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"--dump", file}, soundsAndDraws), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(std::string("\"") + file + "\": " + reason), std::string::npos) << err;
  }
  EXPECT_TRUE(fs::is_symlink("loop.json"));
  EXPECT_EQ(files(), (std::vector<std::string>{"loop.json", "pipe.json"}));
}

// A run killed while it wrote an output (the settings, a dump, a WAV ...) leaves NAME.part-XXXXXX:
// the next output of NAME removes it, and passes over one that an output under way holds locked
// and names that only look alike.
TEST_F(OutputFaultsTest, AnOutputRemovesWhatKilledRunsLeftOfItAndNothingElse) {
  const char* left[] = {"d.json.part-k1lled", "d.json.part-Held01", "other.json.part-k1lled",
                        "d.json.part-k1lled2", "d.json.saving-k1lled"};
  for (const char* name : left) std::ofstream(name) << "left";
  const int held = ::open("d.json.part-Held01", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  std::string error;
  ASSERT_TRUE(writeOutputFile("d.json", "{}", error)) << error;
  ::close(held);
  EXPECT_EQ(files(), (std::vector<std::string>{"d.json", "d.json.part-Held01", "d.json.part-k1lled2",
                                               "d.json.saving-k1lled", "other.json.part-k1lled"}));
  for (const char* name : left) fs::remove(name);

  // An output under way holds its file locked until it has its name.
  OutputFile out;
  ASSERT_TRUE(out.create("e.json", error)) << error;
  std::fputs("{}", out.file());
  removeLeftoverSaves("e.json", ".part-");
  ASSERT_TRUE(out.commit(error, OutputFile::durable)) << error;
  EXPECT_EQ(files(), (std::vector<std::string>{"d.json", "e.json"}));
}
