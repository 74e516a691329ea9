// The fool: falling and standing on the man, its period, the chests it opens, drowning.
#include <gtest/gtest.h>

#include <vector>

#include "actors/actors.h"
#include "creatures_support.h"
#include "data/cells.h"
#include "data/state.h"
#include "flow/flow.h"
#include "game_fixture.h"
#include "test_support.h"

namespace {

class Fool : public ::testing::Test {
 protected:
  // A member, so it is built before SetUp makes the pictures, and anew for each test.
  TestMachine tm{3};
  void SetUp() override { makeTestPictures(); }
};

TEST_F(Fool, StandsOnTheMansHeadAndFallsWhenHeStepsAway) {
  // Activity 0 keeps the fool from wandering, so any change of cell is a fall. The man's head at
  // (5, 8) is all that holds it up at row 7.
  defineStage(1, openRoom).man(5, 8).fool(5, 7, 1, 1, 0);
  enterStage(1);
  foolStep();
  EXPECT_EQ(g.foolY, 7);
  EXPECT_TRUE(cellShows(5, 7, 'u'));
  g.manX = 6;
  foolStep();
  EXPECT_EQ(g.foolY, 8);
  EXPECT_TRUE(cellShows(5, 7, 'b')) << "erased from the cell it fell from";
  EXPECT_TRUE(cellShows(5, 8, 'u'));
}

TEST_F(Fool, WandersOnTheTicksItsActivitySets) {
  struct Period {
    int activity;
    std::vector<int> ticks;
  };
  // The fool moves when the tick is a multiple of the activity. The sign makes no difference, as t
  // % -5 is zero at the same ticks as t % 5, and 0 means it never walks.
  const Period periods[] = {{1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
                            {5, {0, 5, 10}},
                            {-5, {0, 5, 10}},
                            {0, {}}};
  for (const Period& p : periods) {
    SCOPED_TRACE(p.activity);
    // From column 1, twelve steps reach column 13 at most, so no wall gets in the way and each
    // move shows as a change of x.
    defineStage(1, openRoom).man(0, 0).fool(1, 8, 1, 1, p.activity);
    enterStage(1);
    std::vector<int> moved;
    for (int t = 0; t < 12; ++t) {
      g.tick = static_cast<std::int16_t>(t);
      int x = g.foolX;
      foolStep();
      if (g.foolX != x) moved.push_back(t);
    }
    EXPECT_EQ(moved, p.ticks);
  }
}

TEST_F(Fool, WalksOffALedgeAndFallsOneRowPerTick) {
  defineStage(1, {"bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb",
                  "bbbbbbbbbbbbbbbb", "bbaabbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb",
                  "bbbbbbbbbbbbbbbb", "aaaaaaaaaaaaaaaa"})
      .man(15, 8)
      .fool(3, 4, 1, 1, 1);
  enterStage(1);
  // The ledge fills columns 2 and 3 of row 5. The first step leaves it sideways, the next four
  // only fall, and walking resumes at row 8 above the floor.
  const int expected[][2] = {{4, 4}, {4, 5}, {4, 6}, {4, 7}, {4, 8}, {5, 8}};
  for (const auto& cell : expected) {
    foolStep();
    g.tick = static_cast<std::int16_t>(g.tick + 1);
    EXPECT_EQ(g.foolX, cell[0]);
    EXPECT_EQ(g.foolY, cell[1]);
  }
}

TEST_F(Fool, OpensAChestIntoWhatItHidesOrGold) {
  struct Chest {
    const char* what;
    char stored;     // the stored board's code at (6, 8)
    char stale;      // 'K' or 'm': the sword's or the key's recorded cell is (6, 8), the store holds neither
    char becomes;
  };
  const Chest chests[] = {
      {"an empty chest", 'h', 0, 'n'},  {"the key", 'm', 0, 'm'},     {"the light", 'C', 0, 'C'},
      {"the sword", 'K', 0, 'K'},       {"the shoes", 'M', 0, 'M'},   {"the amulet", '\\', 0, '\\'},
      {"a stale item cell", 'h', 'K', 'n'},
      // An earlier stage's key cell turns a chest into the key though this stage has none.
      {"a stale key cell", 'h', 'm', 'm'},
  };
  for (const Chest& c : chests) {
    SCOPED_TRACE(c.what);
    g.keyX = g.keyY = -1;  // stage setup keeps the key cell of the case before when it finds no key
    defineStage(1, openRoom).man(0, 0).fool(5, 8, 1, 1, 1);
    // The store has to change before enterStage, which builds the live board from it and shows a
    // plain chest whatever is inside.
    g.stageBoards[1].set(6, 8, static_cast<CellCode>(c.stored));
    enterStage(1);
    // Set after enterStage so that stage setup cannot overwrite it. A recorded sword cell counts
    // only if the store agrees, while a recorded key cell is enough by itself.
    if (c.stale == 'K') g.swordX = 6, g.swordY = 8;
    if (c.stale == 'm') g.keyX = 6, g.keyY = 8;
    ASSERT_EQ(g.board.at(6, 8), 'h');
    foolStep();
    ASSERT_EQ(g.foolX, 6);
    EXPECT_EQ(g.board.at(6, 8), c.becomes);
    EXPECT_TRUE(cellShows(6, 8, 'u')) << "the fool covers it";
    g.tick = 1;
    foolStep();
    EXPECT_TRUE(cellShows(6, 8, c.becomes)) << "shown once the fool walks on";
  }
}

TEST_F(Fool, AnAbsentFoolFallingOntoAChestOpensItStill) {
  defineStage(1, openRoom).man(0, 0).fool(6, 7, 1, 1, 0);
  g.stageBoards[1].set(6, 8, 'h');
  enterStage(1);
  // Entering the stage makes the fool present, so the flag is cleared afterwards. Absence does not
  // stop the fall from (6, 7) onto the chest.
  g.foolPresent = 0;
  foolStep();
  EXPECT_EQ(g.foolY, 8);
  EXPECT_EQ(g.board.at(6, 8), 'n');
}

TEST_F(Fool, DrownsWithASplashAboveAndStaysOutUntilTheNextAttempt) {
  defineStage(1, openRoom).man(0, 8).fool(5, 8, 1, 1, 1);
  g.stageBoards[1].set(6, 8, 'i');
  enterStage(1);
  {
    // The watch must be in place before the step, because the splash is drawn and erased within it
    // and the screen afterwards shows only the background.
    CellWatch above(6, 7, 1);
    foolStep();
    EXPECT_TRUE(above.saw('['));
  }
  EXPECT_EQ(g.foolX, 6);
  EXPECT_FALSE(g.foolPresent);
  EXPECT_TRUE(cellShows(6, 7, 'b')) << "the cell above is put back at once";
  // With activity 1 a living fool would walk on each of these ticks, so an unchanged cell shows
  // that it stays out.
  for (int t = 1; t < 6; ++t) tickStep();
  EXPECT_EQ(g.foolX, 6);
  EXPECT_EQ(g.foolY, 8);
  EXPECT_FALSE(cellShows(6, 8, 'u'));
  EXPECT_FALSE(cellShows(5, 8, 'l'));

  // Entered again without defining the stage anew: the start cell and presence come back from the
  // stored stage.
  enterStage(1);
  EXPECT_TRUE(g.foolPresent);
  EXPECT_EQ(g.foolX, 5);
}

}  // namespace
