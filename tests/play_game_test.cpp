// Whole games: title, story menu, status screens, stages won and lost, "GAME  OVER", the way
// out, played by the main program from the game's files with scripted keys.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/runner.h"
#include "data/state.h"
#include "flow/flow.h"
#include "game_fixture.h"
#include "graphics/graphics.h"
#include "json_reader.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "screen_text.h"
#include "sound/sound.h"
#include "test_support.h"

namespace {

constexpr std::int64_t ms = 1000;

int runGame(std::vector<InputEvent> script, std::function<void(const std::string&)> atSnapshot = nullptr) {
  GameFiles files;
  restartMachine(std::move(script), true);
  onSnapshot(std::move(atSnapshot));
  try {
    return mainProgram();
  } catch (const MachineHalt& h) {
    return 1000 + h.exitCode;  // the script ran out
  }
}

// Enter for both title questions (the fast speed), then the rest.
std::vector<InputEvent> titleThen(std::vector<InputEvent> rest) {
  std::vector<InputEvent> s = {keyAt(300 * ms, '\r'), keyAt(900 * ms, '\r')};
  s.insert(s.end(), rest.begin(), rest.end());
  return s;
}

class Game : public ::testing::Test {
 protected:
  TestMachine tm;
  void SetUp() override { makeTestPictures(); }
};

TEST_F(Game, EscapeOnTheFirstStageEndsTheGameThenTheWayOutEndsTheProgram) {
  defineStage(1, openRoom).man(3, 8);
  defineStage(2, openRoom);
  int code = runGame(titleThen({keyAt(2000 * ms, ' '), snapshotAt(2500 * ms, "status"), keyAt(2600 * ms, ' '),
                                snapshotAt(3400 * ms, "play"), keyAt(3500 * ms, 27), snapshotAt(3900 * ms, "over"),
                                arrowAt(5000 * ms, scan::up), snapshotAt(5100 * ms, "menu"), keyAt(5200 * ms, ' ')}));
  EXPECT_EQ(code, 0) << "the program ended itself";
  const Snapshot& status = snapshot("status");
  EXPECT_EQ(status.state.stage, 1);
  EXPECT_EQ(status.state.tickDelay, 0);
  EXPECT_EQ(getVector(Vector::timerTick), nullptr) << "the tune is stopped";
  EXPECT_TRUE(snapshotShows(snapshot("play"), 3, 8, 'k')) << "the man faces right at the start";
  const Snapshot& over = snapshot("over");
  EXPECT_TRUE(over.state.gameOver);
  EXPECT_EQ(over.state.goldAtStageStart, -5);
  screen.pixels = over.pixels;
  EXPECT_EQ(screenText(15, 11, 10), "GAME  OVER");
  EXPECT_EQ(snapshot("menu").state.stage, 0) << "a new game";
  EXPECT_TRUE(g.quitProgram);
  EXPECT_TRUE(screen.textMode);
  EXPECT_EQ(getVector(Vector::breakKey), nullptr) << "the old break handler is back";
}

TEST_F(Game, ASolvedStageLeadsToTheNextAndEachLossCostsFiveGold) {
  // Stage 1: ten chests the fool would open into gold, the key and the hidden door.
  defineStage(1, {"bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb",
                  "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb",
                  "bhhhhhhhhhhmcbbb", "aaaaaaaaaaaaaaaa"})
      .man(0, 8).time(30000);
  // Stage 2: water one step to the right.
  defineStage(2, {"bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb",
                  "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb",
                  "bibbbbbbbbbbbbbb", "aaaaaaaaaaaaaaaa"})
      .man(0, 8).time(30000);
  // A player who looks at the screen every 10 ms: Space on a finished status screen and in the
  // story menu, Right whenever the man has no key waiting, and the fool's work on the chests:
  // the key where it lies, gold in the rest.
  std::vector<InputEvent> script = titleThen({});
  for (std::int64_t t = 1500 * ms; t < 40000 * ms; t += 10 * ms) script.push_back(snapshotAt(t, ""));
  std::vector<std::string> seen;
  const std::size_t enough = 6;
  bool onOver = false, onStatus = false, onMenu = false;
  auto player = [&](const std::string&) {
    if (seen.size() >= enough) return;
    for (int x = 0; x < 16; ++x)
      if (g.board.at(x, 8) == 'h') g.board.set(x, 8, x == g.keyX && g.keyY == 8 ? 'm' : 'n');
    std::string level = screenText(1, 1, 16), gold = screenText(1, 2, 16);
    bool over = screenText(15, 11, 10) == "GAME  OVER";
    if (over && !onOver) seen.push_back("GAME  OVER");
    onOver = over;
    // Each screen gets one key when it appears; the man gets a Right whenever he has none.
    bool status = level.starts_with("Level: ") && gold.starts_with("Gold: ") && level.find('?') == std::string::npos &&
                  gold.find('?') == std::string::npos && level[7] != ' ' && gold[6] != ' ';
    bool menu = screenText(10, 3, 15) == "Ancient Castle.";
    if (status && !onStatus) {
      seen.push_back(level.substr(0, 8) + " " + gold.substr(0, gold.find(' ', 6)));
      pushKey(' ', 0);
    } else if (menu && !onMenu) {
      pushKey(' ', 0);
    } else if (!status && !menu && getVector(Vector::timerTick) == &tuneTick && keysBuffered() == 0) {
      pushKey(0, scan::right);
    }
    onStatus = status, onMenu = menu;
  };
  runGame(script, player);
  std::vector<std::string> expected = {"Level: 1 Gold: 0", "Level: 2 Gold: 300", "Level: 2 Gold: 150",
                                       "Level: 2 Gold: 0", "GAME  OVER",        "Level: 1 Gold: 0"};
  EXPECT_EQ(seen, expected);
}

TEST_F(Game, TheHeadlessRunnerPlaysAKeyScriptToATimeOut) {
  defineStage(1, openRoom).man(3, 8).time(20);
  GameFiles files;
  std::ofstream("keys.txt") << "# title, story, status\nwait 300\nkey Enter\nwait 600\nkey Enter\n"
                               "wait 1100\nkey Space\nwait 600\nkey Space\nwait 5000\n";
  std::vector<std::string> args = {"keldoravinth", "--headless", "--seed", "7", "--keys", "keys.txt",
                                   "--dump", "end.json"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  EXPECT_EQ(runFromCommandLine(static_cast<int>(args.size()), argv.data()), 0);
  Json end = readJsonFile("end.json");
  EXPECT_EQ(end["tick"].num, 20 + 62) << "the attempt ran to the end of the time-out";
  EXPECT_EQ(end["manDied"].num, 1);
  EXPECT_EQ(end["stage"].num, 0) << "back in the story menu of a new game";
}

}  // namespace
