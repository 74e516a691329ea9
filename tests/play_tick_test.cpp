// The tick: its fixed order, the stage clock with its schedule and time-out, the status screen,
// and what a retry restores.
#include <gtest/gtest.h>

#include <map>

#include "actors/actors.h"
#include "data/cells.h"
#include "data/state.h"
#include "flow/flow.h"
#include "game_fixture.h"
#include "graphics/graphics.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "screen_text.h"
#include "sound/sound.h"
#include "test_support.h"

namespace {

// Enters a stage and runs whole ticks with tickStep, checking what depends on the order inside a
// tick: the man acts, the scenery is drawn, the clock step advances g.tick, and the blinking items
// follow the new value. Some tests call clockStep, statusScreen or beginStage directly. Keys are
// buffered before the call that reads them. Random results are checked by saving the random state
// and drawing the same number again.
class Tick : public ::testing::Test {
 protected:
  TestMachine tm;
  void SetUp() override { makeTestPictures(); }
};

// What the clock cell shows after each tick, noted where it changes.
std::map<int, char> clockSchedule(int limit, int* diedAt) {
  defineStage(1, openRoom).man(3, 8).time(limit);
  // The clock goes into the stored board, because enterStage loads the live board from there.
  g.stageBoards[1].set(15, 0, 'o');
  enterStage(1);
  std::map<int, char> changes;
  // The starting picture is read from the screen first, so only later changes enter the map.
  int shown = shownCode(15, 0, 1);
  *diedAt = -1;
  // Death is expected at limit + 62; the bound of limit + 100 ends the loop if it does not come.
  while (!g.manDied && g.tick < limit + 100) {
    tickStep();
    int now = shownCode(15, 0, 1);
    // The key is the tick after its increment, so the first step is recorded as tick 1.
    if (now != shown) changes[g.tick] = static_cast<char>(now);
    shown = now;
    if (g.manDied) *diedAt = g.tick;
  }
  return changes;
}

TEST_F(Tick, ClockShowsItsQuartersThenTheTimeOutSequence) {
  int diedAt;
  // A limit of 100 puts the quarters at 25, 50 and 75. The time-out sequence starts 2 ticks after
  // the limit, changes every 10 ticks and ends with the man's death at 100 + 62.
  std::map<int, char> expected = {{25, 'p'},  {50, 'q'},  {75, 'r'},  {102, 'H'}, {112, 'G'},
                                  {122, 'F'}, {132, 'E'}, {142, 'F'}, {152, 'H'}, {162, 'G'}};
  EXPECT_EQ(clockSchedule(100, &diedAt), expected);
  EXPECT_EQ(diedAt, 162);
  EXPECT_EQ(screen.palette, 3) << "the flash ends on the playing palette";
}

TEST_F(Tick, AShortLimitNeverShowsTheQuarters) {
  int diedAt;
  // 3 / 4 rounds down to 0, so all three quarter marks are 0, a value the tick has already left
  // when the clock compares it. The time-out still runs from 3 + 2 = 5 to 3 + 62 = 65.
  std::map<int, char> expected = {{5, 'H'},  {15, 'G'}, {25, 'F'}, {35, 'E'},
                                  {45, 'F'}, {55, 'H'}, {65, 'G'}};
  EXPECT_EQ(clockSchedule(3, &diedAt), expected);
  EXPECT_EQ(diedAt, 65);
}

TEST_F(Tick, TimeOutFadesAndFlashesThePalette) {
  defineStage(1, openRoom).man(3, 8).time(10);
  enterStage(1);
  // clockStep adds one to the tick itself, so 71 becomes 72, which is the limit of 10 plus 62.
  g.tick = 71;
  // Saved before the step so that tonesOf can play the fade again from the same random state and
  // yield the same tones.
  std::uint64_t state = machineRandomState();
  std::int64_t before = virtualMicros();
  SpeakerLog log;
  clockStep();
  EXPECT_TRUE(g.manDied);
  EXPECT_EQ(log.tones(), tonesOf(state, soundFade));
  EXPECT_GE(virtualMicros() - before, 150000) << "three waits of 50 ms";
}

TEST_F(Tick, ReachingTheDoorInTheLastTickSolvesBeforeTheClockKills) {
  std::array<std::string_view, 10> rows = openRoom;
  rows[8] = "bbbbcbbbbbbbbbbb";
  defineStage(1, rows).man(3, 8).time(10);
  enterStage(1);
  g.keyTaken = 1;
  // Loading has hidden the door as an empty cell, so it is put on the live board by hand.
  g.board.set(4, 8, 'c');
  g.manFacingRight = 1;
  g.tick = 71;  // this tick's clock step reaches limit + 62
  pressArrow(scan::right);
  tickStep();
  // Both flags end up set: solving the stage does not stop the clock step later in the same tick.
  EXPECT_TRUE(g.stageSolved);
  EXPECT_TRUE(g.manDied);
}

TEST_F(Tick, ScenerySeesTheTickBeforeItsIncrementTheBlinksAfter) {
  std::array<std::string_view, 10> rows = openRoom;
  rows[9] = "aaaaaaaaaaaiaaaa";
  defineStage(1, rows).man(3, 8);
  g.stageBoards[1].set(6, 8, 'm');
  g.stageBoards[1].set(8, 8, 'K');
  g.stageBoards[1].set(10, 8, '\\');
  enterStage(1);
  EXPECT_EQ(g.board.at(6, 8), 'h');
  // Loading shows all three items as chests, so they are freed on the live board.
  g.board.set(6, 8, 'm');  // the fool has opened the three chests
  g.board.set(8, 8, 'K');
  g.board.set(10, 8, '\\');
  struct After {
    // In the first step the water sees tick 0 and shows 'i', while the items see tick 1 and show
    // their odd pictures. In the second the water sees 1 and the items see 2.
    int water, key, sword, amulet;
  } expected[] = {{'i', 'm', 'L', '^'}, {'j', 'b', 'K', '\\'}, {'i', 'm', 'L', '^'}};
  for (const After& e : expected) {
    tickStep();
    SCOPED_TRACE(g.tick);
    EXPECT_TRUE(cellShows(11, 9, e.water));
    EXPECT_TRUE(cellShows(6, 8, e.key));
    EXPECT_TRUE(cellShows(8, 8, e.sword));
    EXPECT_TRUE(cellShows(10, 8, e.amulet));
  }
}

TEST_F(Tick, ItemsInTheirChestsOrCarriedNeitherBlinkNorFlicker) {
  defineStage(1, openRoom).man(3, 8);
  const std::pair<int, int> items[] = {{5, 'C'}, {7, 'K'}, {9, '\\'}, {11, 'm'}};
  // Placed in the stored board, so that loading hides each item in a chest.
  for (auto [x, code] : items) g.stageBoards[1].set(x, 8, static_cast<CellCode>(code));
  enterStage(1);
  std::uint64_t state = machineRandomState();
  for (int t = 0; t < 3; ++t) {
    tickStep();
    for (auto [x, code] : items) EXPECT_TRUE(cellShows(x, 8, 'h')) << static_cast<char>(code);
  }
  EXPECT_EQ(machineRandomState(), state) << "the light inside its chest draws no random number";
  // Putting the codes on the live board frees the items but draws nothing; the chests stay on the
  // screen until drawBoard below.
  for (auto [x, code] : items) g.board.set(x, 8, static_cast<CellCode>(code));
  g.lightTaken = g.swordTaken = g.amuletTaken = 1;  // carried: a copy of this stage's items
  drawBoard();
  tickStep();
  EXPECT_TRUE(cellShows(5, 8, 'C'));
  EXPECT_TRUE(cellShows(7, 8, 'K'));
  EXPECT_TRUE(cellShows(9, 8, '\\'));
  // Three ticks in the loop and one after it make 4, which is even.
  EXPECT_EQ(g.tick, 4);
  EXPECT_TRUE(cellShows(11, 8, 'b')) << "the free key shows as an empty cell on even ticks";
}

TEST_F(Tick, TheFreedLightFlickersByARandomThird) {
  defineStage(1, openRoom).man(3, 8);
  g.stageBoards[1].set(5, 8, 'C');
  enterStage(1);
  g.board.set(5, 8, 'C');
  for (int t = 0; t < 12; ++t) {
    // The state before the tick is kept so the light's draw can be repeated. This works only while
    // that draw is the first random number the tick takes.
    std::uint64_t state = machineRandomState();
    tickStep();
    std::uint64_t after = machineRandomState();
    // Rewinding gives r the value the tick used, and the line after the draw puts the later state
    // back, so the next round goes on as if nothing had been drawn.
    machineRandomState() = state;
    int r = randomBelow(1000);
    machineRandomState() = after;
    EXPECT_TRUE(cellShows(5, 8, r < 333 ? 'C' : (r < 667 ? 'D' : 'I'))) << "r = " << r;
  }
}

TEST_F(Tick, FlamesAndWaterAreDrawnOverTheMan) {
  std::array<std::string_view, 10> rows = openRoom;
  rows[8] = "bbbNbbbbbbbbbbbb";
  defineStage(1, rows).man(3, 8);
  enterStage(1);
  // Set after enterStage, because beginning a stage clears the flags of carried items. With the
  // shoes the man survives standing in the fire.
  g.shoesTaken = 1;
  tickStep();
  EXPECT_FALSE(g.manDied);
  EXPECT_TRUE(cellShows(3, 8, 'N')) << "3 + 8 + 0 is odd: 'N', drawn after the man";
}

TEST_F(Tick, EscapeDuringATickLetsTheRestOfTheTickRun) {
  defineStage(1, openRoom).man(3, 8);
  enterStage(1);
  pressChar(27);
  tickStep();
  EXPECT_TRUE(g.gameOver);
  // The clock step still ran after Escape was read, so the tick was counted.
  EXPECT_EQ(g.tick, 1);
}

TEST_F(Tick, SlowSpeedWaitsFiftyMillisecondsATick) {
  defineStage(1, openRoom).man(3, 8);
  enterStage(1);
  std::int64_t t0 = virtualMicros();
  tickStep();
  // The first tick gives the cost of the work alone. Virtual time makes it repeatable, so the
  // second tick can be expected to take exactly 50000 microseconds more.
  std::int64_t fast = virtualMicros() - t0;
  g.tickDelay = 50;
  t0 = virtualMicros();
  tickStep();
  EXPECT_EQ(virtualMicros() - t0, fast + 50000);
}

TEST_F(Tick, StatusScreenShowsTheCarriedItemsOnClearedCellsUntilSpace) {
  struct Case {
    bool shoes, sword, light, amulet;
    int tick;
  } cases[] = {{false, false, false, false, 0}, {true, true, true, true, 0}, {false, true, true, true, 7}};
  for (const Case& c : cases) {
    // A brick and a false fire count are left behind to show that the status screen clears the
    // live board and its lists.
    g.board.set(4, 4, 'a');
    g.fireCount = 2;
    g.shoesTaken = c.shoes, g.swordTaken = c.sword, g.lightTaken = c.light, g.amuletTaken = c.amulet;
    g.tick = static_cast<std::int16_t>(c.tick);
    g.pictureSet = 1;
    // The 'x' and the arrow must be read and ignored and the Space ends the screen, so only the
    // 'y' remains buffered.
    pressChar('x');
    pressArrow(scan::left);
    pressChar(' ');
    pressChar('y');
    statusScreen();
    EXPECT_EQ(keysBuffered(), 1) << "keys up to the Space are consumed";
    // Removes the leftover 'y' before the next case.
    clearKeyBuffer();
    EXPECT_EQ(g.board.at(4, 4), 'b');
    EXPECT_EQ(g.fireCount, 0);
    // The pictures follow the parity of the tick at the call: tick 0 gives 'K', 'C' and '\\', tick
    // 7 gives 'L', 'D' and '^'. Here the light goes by parity too and not by a random number.
    bool even = c.tick % 2 == 0;
    // The text's trailing blanks cover the left of cell (6, 0); the items are drawn after it.
    EXPECT_EQ(cellShows(6, 0, 'M'), c.shoes);
    EXPECT_TRUE(cellShows(7, 0, c.sword ? (even ? 'K' : 'L') : 'b'));
    EXPECT_TRUE(cellShows(8, 0, c.light ? (even ? 'C' : 'D') : 'b'));
    EXPECT_TRUE(cellShows(9, 0, c.amulet ? (even ? '\\' : '^') : 'b'));
    EXPECT_TRUE(cellShows(12, 7, 'b'));
  }
}

TEST_F(Tick, StatusScreenNamesTheStageWithinItsStoryAndTheGoldTimesThirty) {
  const struct {
    // The level counts within a story of five stages, so stage 7 is level 2 and stage 25 is level
    // 5. 1200 * 30 = 36000 is more than 16 bits with a sign can hold, so the product needs a wider
    // type.
    int stage, gold;
    const char *level, *goldLine;
  } cases[] = {{1, 0, "Level: 1", "Gold: 0"}, {7, 3, "Level: 2", "Gold: 90"}, {25, 1200, "Level: 5", "Gold: 36000"}};
  for (const auto& c : cases) {
    g.stage = static_cast<std::int16_t>(c.stage);
    // The screen shows the gold at the start of the stage, not the running count in g.gold.
    g.goldAtStageStart = static_cast<std::int16_t>(c.gold);
    g.pictureSet = 1;
    pressChar(' ');
    statusScreen();
    // Comparing all 16 columns, padded with blanks, also catches remains of a longer line from an
    // earlier case.
    EXPECT_EQ(screenText(1, 1, 16), std::string(c.level) + std::string(16 - std::string(c.level).size(), ' '));
    EXPECT_EQ(screenText(1, 2, 16), std::string(c.goldLine) + std::string(16 - std::string(c.goldLine).size(), ' '));
  }
}

TEST_F(Tick, ARetryRestoresGoldAndChestsAndClearsTheFlagsAfterTheStatusScreen) {
  std::array<std::string_view, 10> rows = openRoom;
  rows[8] = "bbbbbKbbbbbbbbbb";
  defineStage(1, rows).man(4, 8);
  g.gold = 10;
  enterStage(1);
  EXPECT_EQ(g.goldAtStageStart, 10);
  g.board.set(5, 8, 'K');  // freed
  // Taking the 'n' is worth one piece of gold, which gives the 11 checked below.
  g.board.set(3, 8, 'n');
  g.manFacingRight = 1;
  pressArrow(scan::right);
  tickStep();
  EXPECT_TRUE(g.swordTaken);
  g.manFacingRight = 0;
  pressArrow(scan::left);
  tickStep();
  pressArrow(scan::left);
  tickStep();
  pressArrow(scan::left);
  tickStep();
  EXPECT_EQ(g.gold, 11);
  // The attempt is lost; the main loop takes 5 gold and begins the stage again.
  g.goldAtStageStart = static_cast<std::int16_t>(g.goldAtStageStart - 5);
  installSnapshotHook();
  // Taken when the status screen first looks for its Space, after the board is drawn.
  machineSetScriptOnDemand({snapshotAt(0, "status"), keyAt(0, ' ')});
  // The scripted keys must be in place first, because beginStage waits in the status screen for
  // the Space. The snapshot comes just before that key and so catches the state before the flags
  // are cleared.
  beginStage();
  const Snapshot& status = snapshot("status");
  EXPECT_TRUE(status.state.swordTaken) << "the status screen still shows the lost sword";
  EXPECT_TRUE(snapshotShows(status, 7, 0, 'K'));
  EXPECT_FALSE(g.swordTaken);
  // The chest comes back from the stored board, which the freed sword on the live board never
  // touched.
  EXPECT_EQ(g.board.at(5, 8), 'h');
  EXPECT_TRUE(cellShows(5, 8, 'h'));
  // The gold returns to the stage's starting amount, 10 - 5 = 5, so the piece picked up in the
  // lost attempt is gone.
  EXPECT_EQ(g.gold, 5);
  EXPECT_EQ(g.manX, 4);
  EXPECT_EQ(*pictures.find(1, 'k'), testPicture(1, '0')) << "the man keeps the armed pictures";
}

TEST_F(Tick, BeginStageTurnsTheWizardTowardTheMan) {
  struct Case {
    // Each direction is -1 when the man's coordinate is smaller than the wizard's and 1 otherwise,
    // so equal positions give 1. In the last case 2 < 5 gives dx -1 and 8 > 5 gives dy 1.
    int manX, manY, wizardX, wizardY, dx, dy;
  } cases[] = {{2, 2, 5, 5, -1, -1}, {8, 8, 5, 5, 1, 1}, {5, 5, 5, 5, 1, 1}, {2, 8, 5, 5, -1, 1}};
  for (const Case& c : cases) {
    defineStage(1, openRoom).man(c.manX, c.manY).wizard(c.wizardX, c.wizardY);
    // These flags get the opposite of their expected values, so each check shows that beginning
    // the stage sets them anew.
    g.wizardClimbing = 0;
    g.fireballActive = 1;
    g.manDied = 1;
    g.foolPresent = 0;
    enterStage(1);
    EXPECT_EQ(g.wizardDx, c.dx);
    EXPECT_EQ(g.wizardDy, c.dy);
    EXPECT_TRUE(g.wizardClimbing);
    EXPECT_FALSE(g.fireballActive);
    EXPECT_FALSE(g.manDied);
    EXPECT_TRUE(g.foolPresent);
    EXPECT_EQ(g.tick, 0);
  }
}

}  // namespace
