// The printer device as a run of the program uses it: a command that fails, ends early, reads
// slowly or never reads, and a capture file on a full disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/runner.h"
#include "data/state.h"
#include "editors/editors.h"
#include "machine/files.h"
#include "machine/machine.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

struct PrinterDeviceTest : ::testing::Test {
  TempGameDir scratch;  // the test's own directory, the current one while it runs
  fs::path dir{scratch.path()};
  ~PrinterDeviceTest() override {
    printerSetEndWait(printerEndWaitMs);
    fileFaults = FileFaults{};
  }

  static int run(std::vector<std::string> args, int (*program)()) {
    args.insert(args.begin(), "--headless");
    return runWithArguments(std::move(args), program);
  }
  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// Prints `listings` listings of a stage as the stage editor's 'p' does: a failed one is
// reported and the editor goes on. Until one has failed, the listings come some milliseconds of
// real time apart (as a designer's would), so that a command that ends early has ended before
// most of them; after that they come at once.
int listings = 0;
int realPauseMs = 0;
int failedListings = 0;
int firstFailureCode = 0;
std::string firstReport;

int printsListings() {
  failedListings = 0;
  firstFailureCode = 0;
  firstReport.clear();
  for (int y = 0; y < boardRows; ++y)
    for (int x = 0; x < boardColumns; ++x) g.board.set(x, y, "abcfghiomCK"[(x + y) % 11]);
  g.manX = 3, g.manY = 7, g.foolX = 12, g.foolY = 0;
  for (int k = 0; k < listings; ++k) {
    try {
      printStage();
    } catch (const RuntimeError& e) {
      if (failedListings++ == 0) {
        firstFailureCode = e.code;
        firstReport = runtimeErrorLine(e) + "\n" + e.detail;
      }
    }
    if (failedListings == 0 && realPauseMs > 0) usleep(static_cast<useconds_t>(realPauseMs) * 1000);
    waitMs(1000);
  }
  return 0;
}

// The bytes of one listing, as the capture file gets them.
std::string oneListing() {
  listings = 1;
  std::error_code ec;
  fs::remove("printer.out", ec);
  EXPECT_EQ(PrinterDeviceTest::run({}, printsListings), 0);
  std::string one = PrinterDeviceTest::read("printer.out");
  fs::remove("printer.out", ec);
  return one;
}

std::string repeated(const std::string& s, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += s;
  return out;
}

}  // namespace

// Commands that end without reading all, or that never start: the run goes on to its end, a
// listing reports the printer's error as the editor shows it, and the run ends with status 1.
TEST_F(PrinterDeviceTest, ACommandThatEndsEarlyIsReportedAndTheRunGoesOn) {
  const char* const commands[] = {"true", "false", "head -c 10 >/dev/null", "no-such-printer-command-here",
                                  "exec 0<&-; sleep 1"};
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    listings = 400;
    realPauseMs = 50;
    testing::internal::CaptureStderr();
    const int status = run({"--printer", command}, printsListings);
    realPauseMs = 0;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1) << err;
    EXPECT_GE(failedListings, 1);
    EXPECT_EQ(firstFailureCode, 160);
    EXPECT_EQ(firstReport.rfind("Runtime error 160 at writing to the printer.\n\"LPT1\": ", 0), 0u) << firstReport;
    EXPECT_NE(err.find("keldoravinth: the printer failed: "), std::string::npos) << err;
  }
}

// At the end of the run, a command that read only part of the last listing and ended is
// reported, and one that was stopped is continued, takes the whole listing and ends.
TEST_F(PrinterDeviceTest, TheEndOfTheRunSeesAShortReadAndContinuesAStoppedCommand) {
  const std::string one = oneListing();
  struct Case {
    const char* command;
    int status;
    const char* said;  // on the terminal, or nothing
  };
  // The command that reads ten bytes may be gone before the rest is written, or only after: the
  // listing then fails (its write finds the pipe broken, or the command ended with bytes unread),
  // or the end of the run finds the short read. Either way the player is told, and a listing that
  // failed said the same as the terminal.
  const Case cases[] = {
      {"head -c 10 >/dev/null", 1, "ended before it took the whole listing|takes no more output"},
      {"kill -STOP $$; cat > got.out", 0, nullptr},
  };
  printerSetEndWait(60'000);  // long, so that a busy machine does not matter
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    listings = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"--printer", c.command}, printsListings), c.status);
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.said) {
      const std::string said = c.said, ended = said.substr(0, said.find('|')), refused = said.substr(said.find('|') + 1);
      const std::string head = std::string("the printer failed: the printer command \"") + c.command + "\" ";
      const std::string told = err.find(head + ended) != std::string::npos     ? ended
                               : err.find(head + refused) != std::string::npos ? refused
                                                                              : "";
      EXPECT_NE(told, "") << err << firstReport;
      EXPECT_LE(failedListings, 1) << firstReport;
      if (failedListings == 1 && !told.empty()) {
        EXPECT_NE(firstReport.find(std::string("the printer command \"") + c.command + "\" " + told), std::string::npos)
            << firstReport;
      }
    } else {
      EXPECT_EQ(failedListings, 0) << firstReport;
      EXPECT_EQ(err, "");
    }
  }
  EXPECT_TRUE(read("got.out") == one) << read("got.out").size() << " bytes";
}

// A pipe that no one reads in the capture file's place is a printer that cannot take the
// listing, never a wait without end.
TEST_F(PrinterDeviceTest, APipeNoOneReadsAsTheCaptureFileFailsTheListing) {
  ASSERT_EQ(mkfifo("printer.out", 0600), 0);
  listings = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({}, printsListings), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(failedListings, 1);
  EXPECT_EQ(firstFailureCode, 160);
  EXPECT_NE(firstReport.find("\"printer.out\": No such device or address"), std::string::npos) << firstReport;
}

// A command that never reads holds neither the listings nor the end of the run; one that reads
// slowly gets every byte, in order, while play goes on.
TEST_F(PrinterDeviceTest, ASlowOrSilentCommandNeverHoldsTheGame) {
  const std::string one = oneListing();
  ASSERT_GT(one.size(), 150u);

  listings = 400;  // more than a pipe holds
  printerSetEndWait(100);
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({"--printer", "sleep 10"}, printsListings), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(failedListings, 0) << firstReport;
  EXPECT_NE(err.find("did not take the end of its output in time"), std::string::npos) << err;

  // The end of the run waits for a slow reader, up to its bound (here long, so that a busy
  // machine does not matter).
  printerSetEndWait(60'000);
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({"--printer", "sleep 0.3; cat > slow.out"}, printsListings), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(failedListings, 0) << firstReport;
  EXPECT_TRUE(read("slow.out") == repeated(one, 400)) << read("slow.out").size() << " bytes";
}

// A print that fails on a full disk keeps every whole listing in printer.out and no part of
// the one that failed; a printer.out that the failed listing would have begun is not left.
TEST_F(PrinterDeviceTest, AFailedPrintToTheCaptureFileLeavesNoPartOfItsListing) {
  const std::string one = oneListing();
  struct Case {
    const char* name;
    bool before;  // printer.out holds a line from an earlier run
    long failAt;  // the byte of the run that fails
    int whole;    // the listings in the file afterwards
  };
  const Case cases[] = {
      {"the first byte, no file before", false, 0, 0},
      {"inside the third listing, no file before", false, 2 * static_cast<long>(one.size()) + 40, 2},
      {"the first byte, a file before", true, 0, 0},
      {"the last byte of the second listing", true, 2 * static_cast<long>(one.size()) - 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove("printer.out", ec);
    if (c.before) std::ofstream("printer.out", std::ios::binary) << "earlier\r\n";
    listings = 3;
    fileFaults = FileFaults{};
    fileFaults.failPrintAt = c.failAt;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({}, printsListings), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    fileFaults = FileFaults{};
    EXPECT_NE(err.find("the printer failed: \"printer.out\": No space left on device"), std::string::npos) << err;
    EXPECT_EQ(failedListings, 1) << "the next listing prints again";
    EXPECT_EQ(firstReport, "Runtime error 160 at writing to the printer.\n\"LPT1\": \"printer.out\": No space left on device");
    const int expected = c.whole + (3 - c.whole - 1);  // the ones before the fault and after it
    const std::string want = (c.before ? std::string("earlier\r\n") : "") + repeated(one, expected);
    if (want.empty())
      EXPECT_FALSE(fs::exists("printer.out"));
    else
      EXPECT_TRUE(read("printer.out") == want) << read("printer.out").size() << " bytes";
  }
}
