// The spider: the catch, its sleep after drowning across ticks, attempts and stages, the gold
// it eats.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actors/actors.h"
#include "creatures_support.h"
#include "data/cells.h"
#include "data/state.h"
#include "flow/flow.h"
#include "game_fixture.h"
#include "machine/machine.h"
#include "test_support.h"

namespace {

class Spider : public ::testing::Test {
 protected:
  TestMachine tm{5};
  void SetUp() override { makeTestPictures(); }
};

// In the first case the spider walks from column 4 into the man's cell. In the second it already
// shares the cell and has an activity of 0, so the catch must not depend on the spider moving.
TEST_F(Spider, CatchesTheManInItsOwnMoveAndWhenHeWalksIntoIt) {
  struct Catch {
    const char* what;
    int spiderX, activity;
  };
  for (Catch c : {Catch{"the spider moves in", 4, 1}, Catch{"the man walks in", 5, 0}}) {
    SCOPED_TRACE(c.what);
    defineStage(1, openRoom).man(5, 8).spider(c.spiderX, 8, 1, 1, c.activity);
    enterStage(1);
    std::int64_t start = virtualMicros();
    CellWatch victim(5, 8, 1);
    spiderStep();
    EXPECT_TRUE(g.manDied);
    EXPECT_TRUE(victim.saw('\''));
    EXPECT_TRUE(victim.saw('"'));
    EXPECT_GE(virtualMicros() - start, 30 * 200'000) << "thirty rounds of two pictures, 100 ms each";
  }
}

TEST_F(Spider, ADrownedSpiderSleepsTenPeriodsAndShowsForTheLastCounts) {
  // The spider drops from (8, 6) into the water at (8, 8) on tick 1 and sleeps at (8, 6).
  defineStage(1, openRoom).man(0, 8).spider(8, 6, 1, 1, 2);
  g.stageBoards[1].set(8, 8, 'i');
  enterStage(1);
  tickStep();
  tickStep();
  ASSERT_EQ(g.spiderDelay, 10);
  ASSERT_EQ(g.spiderY, 6);
  std::string shown;  // per tick 2..20: '.' unseen, else the frame
  std::vector<int> delays;
  for (int t = 2; t <= 20; ++t) {
    tickStep();
    delays.push_back(g.spiderDelay);
    shown += cellShows(8, 6, 'v') ? 'v' : cellShows(8, 6, 'J') ? 'J' : cellShows(8, 6, 'b') ? '.' : '?';
  }
  // With an activity of 2 the count falls only on even ticks, so each value but the last appears
  // twice: tick 2 gives 9, tick 3 keeps it, and tick 20 gives 0.
  EXPECT_EQ(delays, (std::vector<int>{9, 9, 8, 8, 7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0}));
  // The twelve dots are ticks 2 to 13, with counts 9 to 4. The spider shows from tick 14 on, when
  // the count reaches 3.
  EXPECT_EQ(shown, "............JJvvvvJ");
  EXPECT_EQ(g.spiderY, 6) << "still asleep on the tick the count reaches 0";
  tickStep();
  EXPECT_EQ(g.spiderY, 7) << "awake on the next tick";
  EXPECT_TRUE(cellShows(8, 6, 'b'));
}

// Entering a stage leaves spiderDelay alone, and it runs down only where a spider is present.
TEST_F(Spider, ASleepCarriesOverToTheNextAttemptAndStage) {
  defineStage(1, openRoom).man(0, 8).spider(8, 8, 1, 1, 1);
  defineStage(2, openRoom).man(0, 8);
  defineStage(3, openRoom).man(0, 8).spider(3, 8, 1, 1, 1);
  enterStage(1);
  g.spiderDelay = 5;
  enterStage(1);  // a retry
  EXPECT_EQ(g.spiderDelay, 5);
  enterStage(2);  // no spider: its countdown waits
  for (int t = 0; t < 4; ++t) tickStep();
  EXPECT_EQ(g.spiderDelay, 5);
  enterStage(3);
  std::string shown;
  for (int t = 0; t < 6; ++t) {
    int x = g.spiderX;
    tickStep();
    // A change of column is tested first, so the walking tick counts as 'm' whatever the start
    // cell shows.
    shown += g.spiderX != x ? 'm' : cellShows(3, 8, 'J') || cellShows(3, 8, 'v') ? 's' : '.';
  }
  EXPECT_EQ(shown, ".ssssm") << "counts 4, 3, 2, 1, 0, then it walks";
}

TEST_F(Spider, EatsTheGoldItWalksOnAndKeepsOutOfTheFoolsWayOnlyWhenWalking) {
  defineStage(1, openRoom).man(0, 8).spider(4, 8, 1, 1, 1);
  enterStage(1);
  g.board.set(5, 8, 'n');
  g.gold = 3;
  spiderStep();
  EXPECT_EQ(g.spiderX, 5);
  EXPECT_EQ(g.board.at(5, 8), 'b');
  // The gold is gone from the board, but the man's count stays at 3.
  EXPECT_EQ(g.gold, 3);
  g.tick = 1;
  spiderStep();
  EXPECT_TRUE(cellShows(5, 8, 'b'));

  // A falling spider drops into the fool's cell all the same.
  g.spiderX = 9, g.spiderY = 6;
  g.foolX = 9, g.foolY = 7;
  spiderStep();
  EXPECT_EQ(g.spiderY, 7);
}

// The step from column 5 ends in the water at (6, 8) and puts the spider back at (2, 8), where the
// man stands. Sharing his cell is no catch here, because the sleep has begun.
TEST_F(Spider, AJustDrownedSpiderDoesNotCatchAManAtItsStartCell) {
  defineStage(1, openRoom).man(2, 8).spider(2, 8, 1, 1, 1);
  g.stageBoards[1].set(6, 8, 'i');
  enterStage(1);
  g.spiderX = 5;
  spiderStep();
  EXPECT_EQ(g.spiderX, 2);
  EXPECT_EQ(g.spiderDelay, 10);
  EXPECT_FALSE(g.manDied);
}

}  // namespace
