/*
 * Runs the program whole, from its command line to its exit code, and checks what each run leaves
 * behind: JSON dumps, PNG pictures, tone logs, printer output, recordings and messages on stderr.
 * Most tests hand the runner a small program in place of the game; the last group runs the game
 * itself on picture and stage files written here. A test first writes its input files, then runs,
 * then reads the outputs back, all through relative names in a directory of its own. The small
 * programs take no arguments, so they speak to the tests through the game state g, the screen and
 * a few globals, which a test must set or clear before the run that uses them. Two tests apart
 * from these fill g by hand and check the dump's text directly.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/dump.h"
#include "common/keyscript.h"
#include "app/runner.h"
#include "data/state.h"
#include "graphics/graphics.h"
#include "machine/files.h"
#include "machine/machine.h"
#include "json_reader.h"
#include "screen_text.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Each test runs in a directory of its own, which is the game directory of its runs.
struct RunnerTest : ::testing::Test {
  TempGameDir scratch;  // the test's own directory, the current one while it runs
  // Initialised from scratch, so it has to stay declared after it: members are built in the order
  // of their declaration.
  fs::path dir{scratch.path()};

  // The arguments go in without a program name; runGame below is the one that puts a name in
  // front. These helpers are static so that free functions outside the fixture can call them too.
  static int run(std::vector<std::string> args, int (*program)()) {
    return runWithArguments(std::move(args), program);
  }
  // Binary mode keeps the bytes as given. The stream is a temporary, so the file is closed and
  // complete when this returns and a run may open it at once.
  static void write(const std::string& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }
  // A file that cannot be opened reads as an empty string, not as an error.
  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// ---- small programs that stand in for the game -------------------------------------------

bool programRan = false;

// The flag tells a test whether the runner got as far as calling its program. A test that expects
// it to stay false has to clear it first.
int returnsAtOnce() {
  programRan = true;
  return 0;
}

// Plays with keys, breaks and random numbers, so that any difference in their timing shows in
// the gold it keeps.
int keyGame() {
  // The loop below never returns; the run is ended from inside one of the machine's calls. That
  // holds for the other endless programs here too.
  seedRandom();
  // Nothing else in this program touches tick, so its final value is the number of breaks that
  // reached the handler.
  setVector(Vector::breakKey, [] { g.tick = static_cast<std::int16_t>(g.tick + 1); });
  for (;;) {
    // A random number is drawn for each wait, also when no key has come. One poll more or less
    // before a key therefore shifts all the random numbers after it, and with them the gold.
    waitMs(1 + randomBelow(40));
    if (!keyWaiting()) continue;
    int k = readKey();
    // An extended key arrives as 0 followed by its scan code. Adding 1000 keeps it apart from
    // plain characters.
    if (k == 0) k = 1000 + readKey();
    // Multiplying the old value by 31 makes the result depend on the order of the keys, not only
    // on which keys came.
    g.gold = static_cast<std::int16_t>(g.gold * 31 + k * 7 + randomBelow(1000));
    // The mask gives a column from 0 to 15 even when gold has become negative.
    g.board.set(g.gold & 15, 0, static_cast<CellCode>(k & 0x7f));
    g.stage = static_cast<std::int16_t>(g.stage + 1);
  }
}

// With a poll about every 10 ms, a run that ends at an idle poll ends within about 10 ms of the
// moment it became due.
int pollsForever() {
  for (;;) {
    if (keyWaiting()) readKey();
    waitMs(10);
  }
}

// Looks for one key every `pollGapMs`, counting its polls in g.tick and its keys in g.stage,
// and notes the poll at which each key came.
int pollGapMs = 0;
std::vector<std::pair<int, int>> keysAtPolls;  // (poll, key; 1000 + scan code when extended)

int pollsSteadily() {
  for (;;) {
    // The wait comes before the look, so poll n falls at about n times pollGapMs: with a gap of
    // 250 the first poll is at 250 ms and the fifth at 1250 ms.
    waitMs(pollGapMs);
    g.tick = static_cast<std::int16_t>(g.tick + 1);
    if (!keyWaiting()) continue;
    int k = readKey();
    if (k == 0) k = 1000 + readKey();
    keysAtPolls.push_back({g.tick, k});
    g.stage = static_cast<std::int16_t>(g.stage + 1);
  }
}

// A second is counted only once its wait is over, so a run cut off in the middle of a wait leaves
// that second out.
int countsSeconds() {
  for (;;) {
    waitMs(1000);
    ++g.gold;
  }
}

// The state and the screen are changed before the error, which lets the test see that the dump
// written afterwards holds the values from the moment of failure.
int failsWriting() {
  g.gold = 5;
  plotPixel(0, 0, 3);
  runtimeError(101, "writing a record", "\"castle.CGA\": write failed");
}

// The row is drawn to the last pixel of the screen, (319, 199), so a picture that is cut short or
// shifted shows at its corner.
int drawsAndEnds() {
  initGraphics();
  setPalette(3);
  for (int x = 0; x < 320; ++x) plotPixel(x, 199, 2);
  plotPixel(5, 7, 1);
  return 0;
}

int playsTones() {
  toneOn(440);
  waitMs(5);
  toneOn(880);
  toneOff();
  return 0;
}

int haltsWithThree() { throw MachineHalt{3}; }

// The NUL and the 0xFF are there to show that the printer passes bytes through as they are,
// neither ending at a zero nor changing high values.
int prints() {
  for (std::uint8_t b : {'A', 'B', '\r', '\n', '\0', '\xff'}) printerWrite(b);
  return 0;
}

// The pixel colour of a PNG, or -1 when it cannot be read.
long pngPixel(const std::string& file, int x, int y, int* width = nullptr, int* height = nullptr) {
  // libpng's simplified interface wants the structure zeroed and its version set before the first
  // call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return -1;
  // Setting the format between the two calls makes libpng convert whatever the file holds to three
  // bytes a pixel. PNG_IMAGE_SIZE depends on it, so the buffer can be sized only afterwards.
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return -1;
  if (width) *width = static_cast<int>(image.width);
  if (height) *height = static_cast<int>(image.height);
  // A row stride of 0 in the read above means rows packed without gaps, so pixel (x, y) starts at
  // byte (y * width + x) * 3.
  const png_byte* p = &rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
  // The result is 0xRRGGBB, which is never negative, so it cannot be mistaken for the -1 of a
  // failed read.
  return (p[0] << 16) | (p[1] << 8) | p[2];
}

}  // namespace

// ---- the dump ----------------------------------------------------------------------------

TEST(StateDump, HoldsEveryVariableUnderItsOwnName) {
  TestMachine tm;
  // Two stages make each per-stage list two entries long, which is what the first loop below
  // checks.
  g.stageCount = 2;
  Json d = parseJson(stateDumpJson());
  const std::vector<std::string> store = {
      "stageBoards", "stageDark", "stageTime", "stageManX", "stageManY", "stageFoolX", "stageFoolY",
      "stageFoolDx", "stageFoolDy", "foolActivity", "stageSpiderX", "stageSpiderY", "stageSpiderDx",
      "stageSpiderDy", "spiderActivity", "stageSpiderPresent", "stageMerlinX", "stageMerlinY",
      "stageMerlinDx", "stageMerlinDy", "merlinActivity", "stageMerlinPresent", "stageWizardX",
      "stageWizardY", "wizardActivity", "stageWizardPresent", "stageMonkeyX", "stageMonkeyY",
      "stageMonkeyDx", "stageMonkeyDy", "monkeyActivity", "stageMonkeyPresent"};
  const std::vector<std::string> scalars = {
      "manX", "manY", "manFacingRight", "manFrame", "manClimbing", "foolX", "foolY", "foolDx",
      "foolDy", "foolClimbing", "foolPresent", "spiderX", "spiderY", "spiderDx", "spiderDy",
      "spiderClimbing", "spiderPresent", "spiderDelay", "merlinX", "merlinY", "merlinDx", "merlinDy",
      "merlinClimbing", "merlinPresent", "wizardX", "wizardY", "wizardDx", "wizardDy",
      "wizardClimbing", "wizardPresent", "fireballX", "fireballY", "fireballDx", "fireballDy",
      "fireballActive", "monkeyX", "monkeyY", "monkeyDx", "monkeyDy", "monkeyClimbing",
      "monkeyPresent", "boatX", "boatY", "boatDx", "doorX", "doorY", "keyX", "keyY", "lightX",
      "lightY", "swordX", "swordY", "shoesX", "shoesY", "amuletX", "amuletY", "clockX", "clockY",
      "fireCount", "waterCount", "flameCount", "tick", "clockMark1", "clockMark2", "clockMark3",
      "keyTaken", "stageSolved", "manDied", "stage", "stageCount", "pictureSet", "gold",
      "goldAtStageStart", "lightTaken", "swordTaken", "shoesTaken", "amuletTaken", "tickDelay",
      "gameOver", "quitProgram", "vtimeMs"};
  for (const auto& n : store) {
    ASSERT_TRUE(d.has(n)) << n;
    EXPECT_EQ(d[n].type, Json::array) << n;
    EXPECT_EQ(d[n].size(), 2u) << n;
  }
  for (const auto& n : scalars) {
    ASSERT_TRUE(d.has(n)) << n;
    EXPECT_EQ(d[n].type, Json::number) << n;
  }
  // These four lists are checked apart because their lengths do not follow stageCount.
  for (const char* n : {"board", "fires", "waters", "flames"}) EXPECT_EQ(d[n].type, Json::array) << n;
  // The total turns the lists above into the full set of names: a variable added to the dump fails
  // here until it is listed, and the 4 stands for the lists checked just above.
  EXPECT_EQ(d.size(), store.size() + scalars.size() + 4) << "a member the test does not know";
}

TEST(StateDump, BoardsAreRowStringsWithEscapesAndListsHoldTheirValidEntries) {
  TestMachine tm;
  g.stageCount = 3;
  g.board.set(3, 0, 'X');
  // Row 9 collects the awkward characters: a quote, a backslash, a control code and a value above
  // 127.
  g.board.set(15, 9, '"');
  g.board.set(0, 9, '\\');
  g.board.set(1, 9, 26);
  g.board.set(2, 9, 200);
  // The game's lists are counted from 1 and the dump's arrays from 0, so stage 1 is looked up
  // below as element 0 and stage 3 as element 2. The same shift holds for the fires and waters.
  g.stageBoards[1].set(0, 0, '1');
  g.stageBoards[3].set(15, 0, '3');
  g.stageBoards[4].set(0, 0, '4');  // beyond stageCount: not dumped
  g.stageTime[1] = 1200;
  g.stageTime[3] = -5;
  g.stageDark[2] = 1;
  g.fireCount = 2;
  g.fires[1] = {5, 1, 1};
  g.fires[2] = {11, 1, 6};
  g.fires[3] = {9, 9, 9};  // not a valid entry
  g.waterCount = 1;
  g.waters[1] = {4, 8};
  g.flameCount = 0;
  g.flames[1] = {2, 2};
  g.gold = -3;
  // The charge is in microseconds and the dump in milliseconds, hence the 12.345 expected below.
  charge(12345);

  std::string text = stateDumpJson();
  // In the text the backslash is doubled, 26 and 200 become four-digit escapes and the quote gets
  // a backslash. Twelve untouched cells stand between them, which makes 16 cells in the row.
  EXPECT_NE(text.find(R"("\\\u001a\u00c8bbbbbbbbbbbb\"")"), std::string::npos) << "no escaped row 9";
  EXPECT_NE(text.find(R"(\u001a)"), std::string::npos);
  EXPECT_NE(text.find(R"(\u00c8)"), std::string::npos);
  Json d = parseJson(text);
  const Json& board = d["board"];
  ASSERT_EQ(board.size(), 11u);
  // Sixteen characters a row are counted after parsing, where each escape has become a single byte
  // again.
  for (std::size_t y = 0; y < 11; ++y) ASSERT_EQ(board[y].str.size(), 16u) << y;
  EXPECT_EQ(board[0].str, "bbbXbbbbbbbbbbbb");
  EXPECT_EQ(board[9].str, std::string("\\\x1a\xc8") + std::string(12, 'b') + "\"");
  EXPECT_EQ(board[10].str, std::string(16, 'a'));
  ASSERT_EQ(d["stageBoards"].size(), 3u);
  EXPECT_EQ(d["stageBoards"][0][0].str, "1bbbbbbbbbbbbbbb");
  EXPECT_EQ(d["stageBoards"][2][0].str, "bbbbbbbbbbbbbbb3");
  EXPECT_EQ(d["stageTime"][0].num, 1200);
  EXPECT_EQ(d["stageTime"][2].num, -5);
  EXPECT_EQ(d["stageDark"][1].num, 1);
  ASSERT_EQ(d["fires"].size(), 2u);
  EXPECT_EQ(d["fires"][1][0].num, 11);
  EXPECT_EQ(d["fires"][1][2].num, 6);
  ASSERT_EQ(d["waters"].size(), 1u);
  EXPECT_EQ(d["waters"][0].size(), 2u);
  EXPECT_EQ(d["waters"][0][1].num, 8);
  EXPECT_EQ(d["flames"].size(), 0u);
  EXPECT_EQ(d["gold"].num, -3);
  EXPECT_DOUBLE_EQ(d["vtimeMs"].num, 12.345);

  g.stageCount = 99;  // a damaged count still dumps only the store's fifty
  // A negative count must give an empty list.
  g.fireCount = -4;
  d = parseJson(stateDumpJson());
  EXPECT_EQ(d["stageBoards"].size(), 50u);
  EXPECT_EQ(d["fires"].size(), 0u);
}

// ---- the command line --------------------------------------------------------------------

TEST_F(RunnerTest, BadOptionsAndScriptsStopBeforeTheRun) {
  // The unknown key name is on the third line, which the expected message bad.keys:3: points to.
  write("bad.keys", "wait 10\nkey a\nkey Nonsense\n");
  fs::create_directory("folder.keys");
  // A script of comments one byte longer than a script may be.
  std::string huge(keyScriptLimit + 1, '#');
  // A line break at every 80th byte leaves lines of nothing but comment signs, so the size is the
  // only thing the runner can object to.
  for (std::size_t at = 79; at < huge.size(); at += 80) huge[at] = '\n';
  write("huge.keys", huge);
  // Each case pairs the arguments with a text the message must contain. /dev/zero never comes to
  // an end, so the runner has to stop reading by its own limit there. The last two cases show that
  // log files are opened before the program starts.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--bogus"}, "--bogus"},
      {{"--headless", "--seed"}, "--seed"},
      {{"--seed", "x1"}, "--seed"},
      {{"--seed=-1"}, "--seed"},
      {{"--volume", "101"}, "--volume"},
      {{"--game-speed", "49"}, "--game-speed needs a whole number from 50 to 100, not '49'"},
      {{"--game-speed=101"}, "--game-speed needs a whole number from 50 to 100, not '101'"},
      {{"--max-ms", "-5"}, "--max-ms"},
      {{"--headless=yes"}, "--headless"},
      {{"--keys", "missing.keys"}, "missing.keys"},
      {{"--keys", "bad.keys"}, "bad.keys:3:"},
      {{"--keys", "folder.keys"}, "folder.keys: is a directory"},
      {{"--keys", "/dev/zero"}, "/dev/zero: is larger than a key script may be (16 MB)"},
      {{"--keys", "huge.keys"}, "huge.keys: is larger than a key script may be (16 MB)"},
      {{"--headless", "--record", "no/such/dir/r.keys"}, "no/such/dir/r.keys"},
      {{"--headless", "--tone-log", "no/such/dir/t.log"}, "no/such/dir/t.log"},
  };
  for (const auto& [args, named] : cases) {
    // Cleared for each case, so that a program started in one case cannot colour the result of the
    // next.
    programRan = false;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(args, returnsAtOnce), 1) << named;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(named), std::string::npos) << err;
    EXPECT_FALSE(programRan) << named;
  }
}

TEST_F(RunnerTest, HelpDocumentsEveryOptionAsTheDocsDo) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(run({"--help"}, returnsAtOnce), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, helpText());
  EXPECT_FALSE(programRan);
  // The option is looked for with the spaces around it. Without the one behind, --keys would be
  // found in --keys-on-demand even if it had no entry of its own.
  for (const char* option : {"--headless", "--seed", "--keys", "--max-ms", "--dump", "--screenshot",
                             "--wav", "--tone-log", "--record", "--fullscreen", "--square-pixels",
                             "--integer-scale", "--grab-keyboard", "--volume", "--latency-log",
                             "--printer", "--keys-on-demand", "--no-rewind", "--user-dir", "--reset-files",
                             "--focus-pause", "--no-focus-pause", "--save-settings", "--version", "--help",
                             "--game-speed", "--practice"})
    EXPECT_NE(out.find(std::string("  ") + option + " "), std::string::npos) << option;
  // The help text must stand in the document word for word, so a change to one needs the same
  // change in the other.
  std::string docs = read(std::string(KV_SOURCE_DIR) + "/docs/command-line.md");
  EXPECT_NE(docs.find(helpText()), std::string::npos) << "docs/command-line.md repeats --help";
}

TEST_F(RunnerTest, TheRunEndsAtTheFirstIdlePollAfterTheScriptOrAtMaxMs) {
  // The script lasts 100 + 400 = 500 ms, so the run may end no earlier, and the next poll comes
  // about 10 ms later at most.
  write("k.keys", "wait 100\nkey a\nwait 400\n");
  EXPECT_EQ(run({"--headless", "--keys", "k.keys", "--dump", "d.json"}, pollsForever), 0);
  double t = readJsonFile("d.json")["vtimeMs"].num;
  EXPECT_GE(t, 500);
  EXPECT_LT(t, 511);

  // The limit falls in the middle of the third wait: the clock stops at exactly 2500 ms and only
  // two seconds have been counted.
  EXPECT_EQ(run({"--headless", "--max-ms", "2500", "--dump", "d.json"}, countsSeconds), 0);
  Json d = readJsonFile("d.json");
  EXPECT_EQ(d["vtimeMs"].num, 2500);
  EXPECT_EQ(d["gold"].num, 2);

  EXPECT_EQ(run({"--headless"}, haltsWithThree), 3);
  EXPECT_EQ(run({"--headless"}, returnsAtOnce), 0);
  EXPECT_TRUE(programRan);
}

TEST_F(RunnerTest, ScriptShotsAndDumpsAreTakenAtTheirMoment) {
  // The dump and the shot fall due halfway through the program's third one-second wait, so they
  // must be taken inside that wait and not at its end. Hence 2500 ms and a gold of 2.
  write("k.keys", "wait 2500\ndump mid.json\nshot mid.png\nwait 1000\n");
  EXPECT_EQ(run({"--headless", "--keys", "k.keys", "--max-ms", "5000", "--dump", "end.json"},
                countsSeconds),
            0);
  Json mid = readJsonFile("mid.json");
  EXPECT_EQ(mid["vtimeMs"].num, 2500);
  EXPECT_EQ(mid["gold"].num, 2);
  EXPECT_EQ(readJsonFile("end.json")["gold"].num, 4);  // the fifth second ends the run
  int w = 0, h = 0;
  EXPECT_EQ(pngPixel("mid.png", 0, 0, &w, &h), 0);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);

  write("k.keys", "dump no/such/dir/x.json\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({"--headless", "--keys", "k.keys", "--max-ms", "10"}, countsSeconds), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no/such/dir/x.json"), std::string::npos);
}

TEST_F(RunnerTest, KeysOnDemandComeOneAPollWhateverThePollsCost) {
  using Polls = std::vector<std::pair<int, int>>;
  struct Case {
    const char* script;
    int gapMs;
    bool onDemand;
    Polls expected;
    int pollsAtDump;  // -1: no dump in the script
    // Compared with g.stage in the dump, as pollsAtDump is with g.tick; not looked at when there
    // is no dump.
    int keysAtDump;
  } cases[] = {
      // Three keys at once: typed on demand, one poll each, at any pace of polling.
      {"key a Up b\n", 50, true, {{1, 'a'}, {2, 1000 + scan::up}, {3, 'b'}}, -1, 0},
      {"key a Up b\n", 700, true, {{1, 'a'}, {2, 1000 + scan::up}, {3, 'b'}}, -1, 0},
      // A wait is how long the game looks before the next key: a is due 200 ms after the
      // first poll, b 1000 ms after the poll at 750 ms; on the time line they are there at
      // 200 and 1200 ms.
      {"wait 200\nkey a\nwait 1000\nkey b\n", 250, true, {{2, 'a'}, {7, 'b'}}, -1, 0},
      {"wait 200\nkey a\nwait 1000\nkey b\n", 250, false, {{1, 'a'}, {5, 'b'}}, -1, 0},
      // A dump comes after the key before it was read, at the next poll that finds nothing,
      // which then takes the next key.
      {"key a\ndump d.json\nkey b\n", 400, true, {{1, 'a'}, {2, 'b'}}, 2, 1},
      {"key a\nwait 1500\ndump d.json\nwait 500\nkey b\n", 400, true, {{1, 'a'}, {7, 'b'}}, 6, 1},
      {"key a\ndump d.json\nkey b\n", 400, false, {{1, 'a'}, {2, 'b'}}, 0, 0},
  };
  // For the case with waits of 1500 and 500 ms, polls are 400 ms apart. Poll 1 reads a, and poll 2
  // at 800 ms finds nothing and starts the wait. The dump is due at 2300 ms and taken at poll 6,
  // at 2400 ms; another 500 ms make b due at 2800 ms, which is poll 7. In the last, timed case
  // everything is due at 0, so the dump comes before the first poll.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.script) + (c.onDemand ? " on demand" : " timed") + ", polls " +
                 std::to_string(c.gapMs) + " ms apart");
    write("k.keys", c.script);
    // An old dump must not pass for the one this case should write.
    std::filesystem::remove("d.json");
    pollGapMs = c.gapMs;
    keysAtPolls.clear();
    std::vector<std::string> args = {"--headless", "--keys", "k.keys", "--dump", "end.json"};
    if (c.onDemand) args.push_back("--keys-on-demand");
    ASSERT_EQ(run(args, pollsSteadily), 0);
    EXPECT_EQ(keysAtPolls, c.expected);
    // The run ends at the first poll that finds nothing after the last key.
    EXPECT_EQ(readJsonFile("end.json")["tick"].num, c.expected.back().first + 1);
    if (c.pollsAtDump >= 0) {
      Json d = readJsonFile("d.json");
      EXPECT_EQ(d["tick"].num, c.pollsAtDump);
      EXPECT_EQ(d["stage"].num, c.keysAtDump);
    }
  }
}

TEST_F(RunnerTest, ARuntimeErrorIsReportedAndTheOutputsAreStillWritten) {
  testing::internal::CaptureStderr();
  // The exit code is the number of the runtime error.
  EXPECT_EQ(run({"--headless", "--dump", "d.json", "--screenshot", "s.png"}, failsWriting), 101);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Runtime error 101 at writing a record.\n\"castle.CGA\": write failed\n");
  EXPECT_EQ(readJsonFile("d.json")["gold"].num, 5);
  EXPECT_NE(pngPixel("s.png", 0, 0), -1);
}

TEST_F(RunnerTest, TheScreenshotShowsTheScreenInThePalettesColours) {
  EXPECT_EQ(run({"--headless", "--screenshot", "s.png"}, drawsAndEnds), 0);
  EXPECT_EQ(pngPixel("s.png", 0, 0), 0x000000);
  EXPECT_EQ(pngPixel("s.png", 5, 7), paletteColour(3, 1));
  EXPECT_EQ(pngPixel("s.png", 319, 199), paletteColour(3, 2));
}

TEST_F(RunnerTest, TheSpeakerGoesToTheToneLogAndTheWavFile) {
  EXPECT_EQ(run({"--headless", "--tone-log", "t.log", "--wav", "s.wav"}, playsTones), 0);
  // The first column is in microseconds. The figures fit the 5000 of the wait and 250 for each
  // toneOn: 250 + 5000 = 5250, and another 250 make 5500.
  EXPECT_EQ(read("t.log"), "0 440\n5250 880\n5500 off\n");
  std::string wav = read("s.wav");
  // The bound is 44 bytes of header and 2 * 44100 * 5 / 1000 = 441 bytes of samples, 485 in all.
  ASSERT_GT(wav.size(), 44u + 2 * 44100 * 5 / 1000);  // at least the 5.5 ms of sound
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 4), "WAVE");
}

TEST_F(RunnerTest, ThePrinterGoesToItsCaptureFileOrToTheCommandGiven) {
  // The length is given because the string holds a NUL; without it only the first four bytes would
  // be taken.
  const std::string bytes("AB\r\n\0\xff", 6);
  EXPECT_EQ(run({"--headless"}, prints), 0);
  EXPECT_EQ(run({"--headless"}, prints), 0);
  EXPECT_EQ(read("printer.out"), bytes + bytes) << "appended, run after run";
  EXPECT_EQ(run({"--headless", "--printer", "cat > piped.out"}, prints), 0);
  // Reading the file straight after the run relies on the command having finished by the time the
  // run returns.
  EXPECT_EQ(read("piped.out"), bytes);
  EXPECT_EQ(read("printer.out"), bytes + bytes);
}

TEST_F(RunnerTest, ARecordingReplaysToTheSameState) {
  write("play.keys",
        "wait 120\nkey a Up\nwait 333\ntype hello there\nwait 77\nbreak\nkey F10 CtrlF10 # code:200\n"
        "wait 1000\nkey Enter\nwait 250\n");
  ASSERT_EQ(run({"--headless", "--seed", "77", "--keys", "play.keys", "--record", "rec.keys",
                 "--dump", "first.json"},
                keyGame),
            0);
  std::string recording = read("rec.keys");
  EXPECT_NE(recording.find("--seed 77"), std::string::npos) << recording;
  EXPECT_NE(recording.find("key CtrlF10\n"), std::string::npos) << recording;
  EXPECT_NE(recording.find("key code:200\n"), std::string::npos) << recording;
  EXPECT_NE(recording.find("break\n"), std::string::npos) << recording;
  KeyScript parsed;
  std::string error;
  ASSERT_TRUE(parseKeyScript(recording, "rec.keys", parsed, error)) << error;
  // The run ends at the game's first poll after the script's 1,780 ms, and so does the replay.
  EXPECT_GE(parsed.endMicros, 1780000);
  // The game waits at most about 40 ms between polls, so its first poll after 1780 ms comes by
  // about 1820.
  EXPECT_LE(parsed.endMicros, 1821000);

  ASSERT_EQ(run({"--headless", "--seed", "77", "--keys", "rec.keys", "--dump", "again.json"}, keyGame), 0);
  std::string first = read("first.json");
  // The whole dump is compared, virtual time included, so a replay that ended at another moment
  // would fail as well.
  EXPECT_EQ(read("again.json"), first);
  Json d = parseJson(first);
  // The keys are a and Up, the 11 characters of the typed text, four on the line with F10, where
  // the # is a key and starts no comment, and Enter: 2 + 11 + 4 + 1 = 18.
  EXPECT_EQ(d["stage"].num, 18) << "every key reached the game";
  EXPECT_EQ(d["tick"].num, 1) << "the break reached its handler";

  // The comparison is sharp: another seed plays differently.
  ASSERT_EQ(run({"--headless", "--seed", "78", "--keys", "rec.keys", "--dump", "other.json"}, keyGame), 0);
  EXPECT_NE(read("other.json"), first);
}

// ---- the game itself, on data files made here --------------------------------------------

namespace {

// A picture file of 455 records, each a 20 x 20 image with a pattern of its own code.
void writePictureFile(int records = 455) {
  std::string file;
  for (int r = 0; r < records; ++r) {
    // A record is 110 bytes: a head of 6, then 20 rows of 5 bytes, four pixels to the byte. The
    // last 4 bytes stay zero.
    std::string rec(110, '\0');
    const char head[6] = {2, 0, 20, 0, 20, 0};
    rec.replace(0, 6, head, 6);
    // The pattern depends on r % 91, so the 455 records run through the same 91 patterns five
    // times. The factor 37 is odd, which keeps the first byte different for all 91.
    for (int i = 0; i < 100; ++i) rec[6 + i] = static_cast<char>((r % 91) * 37 + i);
    file += rec;
  }
  RunnerTest::write("castle.CGA", file);
}

// A stage file of `stages` records: a brick floor on row 9 and the stage number at the top left.
void writeStageFile(int stages) {
  std::string file;
  for (int s = 1; s <= stages; ++s) {
    // The board takes the first 160 bytes, stored column by column with ten cells each, so cell
    // (x, y) is at x * 10 + y. The other 32 bytes are the tail set below.
    std::string rec(192, '\0');
    for (int x = 0; x < 16; ++x)
      for (int y = 0; y < 10; ++y) rec[x * 10 + y] = y == 9 ? 'a' : 'b';
    // Byte 0 is cell (0, 0). A single digit is written, so this suits up to nine stages.
    rec[0] = static_cast<char>('0' + s);
    const unsigned char tail[32] = {'L', 2, 8, 10, 8, 1, 1, 3, 0, 0, 1, 1, 5, '?', 0, 0,
                                    1,   1, 5, '?', 0, 0, 5, '?', 0, 0, 1, 1, 5, '?', 0x03, 0xE8};
    rec.replace(160, 32, reinterpret_cast<const char*>(tail), 32);
    file += rec;
  }
  RunnerTest::write("boards", file);
}

int runGame(std::vector<std::string> args) {
  // The name goes in before any pointer is taken, since inserting can move the strings. They are
  // then left alone while argv points into them.
  args.insert(args.begin(), "keldoravinth");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // The closing null pointer is what a real argv ends with, and it is not counted in the size
  // passed on.
  argv.push_back(nullptr);
  return runFromCommandLine(static_cast<int>(args.size()), argv.data());
}

}  // namespace

TEST_F(RunnerTest, TheGameLoadsItsFilesAndWaitsAtTheTitle) {
  writePictureFile();
  writeStageFile(3);
  EXPECT_EQ(runGame({"--headless", "--seed", "1", "--dump", "d.json"}), 0);
  Json d = readJsonFile("d.json");
  EXPECT_EQ(d["stageCount"].num, 3);
  ASSERT_EQ(d["stageBoards"].size(), 3u);
  EXPECT_EQ(d["stageBoards"][2][0].str, "3bbbbbbbbbbbbbbb");
  EXPECT_EQ(d["stageBoards"][0][9].str, std::string(16, 'a'));
  EXPECT_EQ(d["stageTime"][1].num, 1000);
  // The screen keeps its contents after the run has ended, so it can be read here.
  EXPECT_EQ(screenText(16, 5, 12), "KELDORAVINTH");
  EXPECT_LT(d["vtimeMs"].num, 1000) << "the run ends at the title's first wait for a key";
}

TEST_F(RunnerTest, MissingOrShortFilesEndTheGameWithTheirRuntimeError) {
  struct Case {
    int pictures, stages;  // records written; -1 writes no file
    int code;
    std::string report;
  };
  // The picture file is read first, so the stage file's error shows only when the pictures are
  // complete. With 454 records the file is one short, which is a read past its end and not a
  // missing file.
  const std::vector<Case> cases = {
      {-1, 3, 2, "Runtime error 002 at "},
      {454, 3, 100, "Runtime error 100 at "},
      {455, -1, 2, "Runtime error 002 at "},
  };
  for (const Case& c : cases) {
    // Both files of the previous case have to go, or a case with -1 would find them still there.
    fs::remove("castle.CGA");
    fs::remove("boards");
    if (c.pictures >= 0) writePictureFile(c.pictures);
    if (c.stages >= 0) writeStageFile(c.stages);
    testing::internal::CaptureStderr();
    EXPECT_EQ(runGame({"--headless", "--dump", "d.json"}), c.code);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind(c.report, 0), 0u) << err;
    // A full set of 455 pictures means the stage file is the one at fault.
    EXPECT_NE(err.find(c.pictures == 455 ? "\"boards\"" : "\"castle.CGA\""), std::string::npos) << err;
    // The second line also names the game directory and both files; then what to do.
    std::istringstream lines(err);
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    // "Runtime error " and its three digits take 17 characters, so the place must follow the
    // number directly.
    EXPECT_EQ(first.find(" at reading "), 17u) << first;
    EXPECT_NE(second.find("the game directory " + fs::current_path().string() + " must hold \"boards\" and \"castle.CGA\""),
              std::string::npos) << second;
    EXPECT_NE(err.find("scripts/play"), std::string::npos) << err;
    EXPECT_NE(err.find("keldoravinth --user-dir"), std::string::npos) << err;
    EXPECT_EQ(readJsonFile("d.json")["stageCount"].num, 0);
  }
}

TEST_F(RunnerTest, CtrlBreakPausesTheGameUntilEscape) {
  writePictureFile();
  writeStageFile(1);
  // The script ends with the break, so the first poll without a key comes inside the pause and the
  // run stops with the message still on the screen.
  write("k.keys", "wait 500\nbreak\n");
  EXPECT_EQ(runGame({"--headless", "--keys", "k.keys"}), 0);
  EXPECT_EQ(screenText(1, 1, 16), "Game paused.    ");
  EXPECT_EQ(screenText(1, 2, 16), "ESC to continue.");

  write("k.keys", "wait 500\nbreak\nwait 100\nkey x Enter\nwait 100\nkey Esc\nwait 300\n");
  EXPECT_EQ(runGame({"--headless", "--keys", "k.keys"}), 0);
  EXPECT_NE(screenText(1, 1, 16), "Game paused.    ") << "the board is drawn over the message";
}

TEST_F(RunnerTest, ARecordedGameReplaysToTheSameState) {
  writePictureFile();
  writeStageFile(5);
  write("play.keys",
        "wait 400\nkey Enter\nwait 600\nkey Down\nwait 200\nkey Enter\nwait 900\nkey Space\n"
        "wait 700\nkey Space\nwait 300\nkey Right\nwait 250\nkey Right\nwait 250\nkey Left\n"
        "wait 400\nkey Up\nwait 1500\n");
  ASSERT_EQ(runGame({"--headless", "--seed", "5", "--keys", "play.keys", "--record", "rec.keys",
                     "--dump", "first.json"}),
            0);
  ASSERT_EQ(runGame({"--headless", "--seed", "5", "--keys", "rec.keys", "--dump", "again.json"}), 0);
  EXPECT_EQ(read("again.json"), read("first.json"));
  Json d = readJsonFile("first.json");
  // This keeps the comparison above from passing on two runs that never left the title.
  EXPECT_EQ(d["stage"].num, 1) << "the first stage of the first story is in play";
  EXPECT_EQ(d["tickDelay"].num, 50) << "the slow speed was chosen";
}
