// The moving scenery: water and deadly fire frames, the torch fires' phases, the boat, the
// flickering light and the blinking key, sword and amulet.
#include <gtest/gtest.h>

#include <vector>

#include "actors/actors.h"
#include "data/cells.h"
#include "data/state.h"
#include "flow/flow.h"
#include "graphics/graphics.h"
#include "game_fixture.h"
#include "test_support.h"

namespace {

// Drives the moving scenery one step at a time, by direct calls with a hand-set tick or through
// whole ticks, and checks both the state in g and the cells on the screen. A test first describes
// a stage in the stored tables, then loads it with enterStage or showStage. Loading fills the live
// lists of water, flames and fires and the boat's position, so changes to the stored board have to
// come before it. The fixture builds the test pictures before each test.
class Scenery : public ::testing::Test {
 protected:
  TestMachine tm;
  void SetUp() override { makeTestPictures(); }
};

TEST_F(Scenery, WaterShowsOneFrameEverywhereAndDeadlyFiresAlternateByCell) {
  defineStage(1, {"bbbbbbbbbbbbbbbb",
                  "bbbbbbbbbbbbbbbb",
                  "bbbbbbbbbbbbbbbb",
                  "bbbbbbbbbbbbbbbb",
                  "bbbbbbbbbbbbbbbb",
                  "bbbbbbbbbbbbbbbb",
                  "bbbbbbbbbbbbbbbb",
                  "bbbbbbbbbbbbbbbb",
                  "bNNbbbbbbbbbbbbb",
                  "aaaaiiaaaaaaaaaa"})
      .man(10, 8);
  // The stage is entered once; after that the tick is set by hand because the two animate calls
  // below do not advance it.
  enterStage(1);
  for (int t = 0; t < 4; ++t) {
    g.tick = static_cast<std::int16_t>(t);
    animateWater();
    animateFlames();
    int water = t % 2 == 0 ? 'i' : 'j';
    EXPECT_TRUE(cellShows(4, 9, water)) << "tick " << t;
    EXPECT_TRUE(cellShows(5, 9, water)) << "tick " << t;
    // x + y + tick odd shows 'N', even 'O'
    EXPECT_TRUE(cellShows(1, 8, (1 + 8 + t) % 2 ? 'N' : 'O')) << "tick " << t;
    // Neighbouring cells are in opposite phase: at tick 0, 1 + 8 = 9 is odd and shows 'N', while 2
    // + 8 = 10 is even and shows 'O'.
    EXPECT_TRUE(cellShows(2, 8, (2 + 8 + t) % 2 ? 'N' : 'O')) << "tick " << t;
  }
}

// The six flame-tip pixels of a fire, in the order the phase table lists them.
std::vector<int> tips(int x, int y) {
  // A cell is 20 pixels wide and high, so cell (3, 4) begins at pixel (60, 80).
  int px = 20 * x, py = 20 * y;
  return {screen.at(px + 4, py + 2), screen.at(px + 5, py + 2), screen.at(px + 13, py + 2),
          screen.at(px + 14, py + 2), screen.at(px + 8, py + 1), screen.at(px + 10, py + 1)};
}

TEST_F(Scenery, TorchFireRunsElevenPhasesFromItsStartingPhase) {
  defineStage(1, openRoom);
  g.stageBoards[1].set(0, 0, 'g');
  g.stageBoards[1].set(3, 4, 'g');  // starts at phase 7
  showStage(1);
  ASSERT_EQ(g.fireCount, 2);
  // The fire list counts from 1. The starting phase follows from the cell: 0 + 0 = 0 here and 3 +
  // 4 = 7 for the second fire.
  EXPECT_EQ(g.fires[1].phase, 0);
  EXPECT_EQ(g.fires[2].phase, 7);
  // The six pixels form three pairs, and in either pattern one pixel of a pair has colour 2 and
  // the other colour 0.
  const std::vector<int> up = {2, 0, 2, 0, 2, 0}, down = {0, 2, 0, 2, 0, 2};
  // phase after each call, for the fire at (0, 0): 1, 2, ... 10, 0, 1
  for (int call = 1; call <= 12; ++call) {
    animateFires();
    // The phase advances once a call and wraps after 10: call 10 gives 10, call 11 gives 0 and
    // call 12 gives 1.
    int phase = call % 11;
    EXPECT_EQ(g.fires[1].phase, phase);
    if (phase == 10) {
      EXPECT_TRUE(cellShows(0, 0, 'g')) << "phase 10 redraws the picture";
    } else {
      bool isUp = phase == 1 || phase == 2 || phase == 3 || phase == 5 || phase == 8;
      EXPECT_EQ(tips(0, 0), isUp ? up : down) << "phase " << phase;
    }
  }
  // Both fires step in the same call, each from its own start, so 7 + 12 = 19 ends at phase 8.
  EXPECT_EQ(g.fires[2].phase, (7 + 12) % 11);
}

TEST_F(Scenery, BoatCrossesItsWaterPausesAtEachEndAndCarriesTheMan) {
  defineStage(1, {"bbbbbbbbbbbbbbbb",
                  "bbbbbbbbbbbbbbbb",
                  "bbbbbbbbbbbbbbbb",
                  "bbbbbbbbbbbbbbbb",
                  "bbbbbbbbbbbbbbbb",
                  "bbbbbbbbbbbbbbbb",
                  "bbbbbbbbbbbbbbbb",
                  "bbbb@bbbbbbbbbbb",
                  "aaaaiiiaaaaaaaaa",
                  "aaaaaaaaaaaaaaaa"})
      .man(4, 7);
  g.boatDx = 1;
  enterStage(1);
  ASSERT_EQ(g.boatX, 4);
  // Loading takes the boat out of the live board; from then on its place is known from boatX and
  // boatY alone.
  EXPECT_EQ(g.board.at(4, 7), 'b');
  // The water spans columns 4 to 6. At 6 the next cell is dry, so that move only turns the boat,
  // and the one after takes it to 5; the same pause happens at 4.
  const int expected[] = {5, 6, 6, 5, 4, 4, 5};  // after the moves at ticks 0, 5, 10, ...
  for (int move = 0; move < 7; ++move) {
    // The boat moves in the first of these five ticks, and the other four must leave it where it
    // is.
    for (int t = 0; t < 5; ++t) {
      tickStep();
      ASSERT_FALSE(g.manDied);
    }
    EXPECT_EQ(g.boatX, expected[move]) << "move " << move;
    EXPECT_EQ(g.manX, g.boatX) << "the man rides along";
    EXPECT_EQ(g.manY, 7);
    EXPECT_TRUE(cellShows(g.boatX, 7, '@')) << "the boat is drawn after the man, over him";
  }
  EXPECT_EQ(g.boatDx, 1);
}

TEST_F(Scenery, BoatTurnsWhereNoWaterLiesBelowOrTheBoardEnds) {
  // With water up to column 15 the boat at 15 spends tick 0 turning and reaches 14 at tick 5. Over
  // dry ground it turns at both moves and remains at 4.
  struct Case {
    const char* row8;
    int boatX, dx;
    int afterFirst, dxAfterFirst, afterSecond;
  } cases[] = {
      {"aaaaaaaaaaaaaaaa", 4, 1, 4, -1, 4},   // dry: turns every move and stays
      {"aaaaaaaaaaaaaiii", 15, 1, 15, -1, 14},  // water to the right edge
      {"iiaaaaaaaaaaaaaa", 0, -1, 0, 1, 1},    // and to the left edge
  };
  for (const Case& c : cases) {
    std::array<std::string_view, 10> rows = openRoom;
    rows[8] = c.row8;
    defineStage(1, rows).man(8, 0);
    // The boat goes into the stored board before showStage, which turns the '@' into a live
    // position.
    g.stageBoards[1].set(c.boatX, 7, '@');
    g.boatDx = static_cast<std::int16_t>(c.dx);
    showStage(1);
    g.tick = 0;
    boatStep();
    EXPECT_EQ(g.boatX, c.afterFirst) << c.row8;
    EXPECT_EQ(g.boatDx, c.dxAfterFirst) << c.row8;
    for (int t = 1; t <= 4; ++t) {
      g.tick = static_cast<std::int16_t>(t);
      boatStep();
      EXPECT_EQ(g.boatX, c.afterFirst) << "only every fifth tick";
    }
    g.tick = 5;
    boatStep();
    EXPECT_EQ(g.boatX, c.afterSecond) << c.row8;
    EXPECT_TRUE(cellShows(c.afterSecond, 7, '@'));
  }
}

TEST_F(Scenery, AStageWithoutBoatHasItOffTheBoard) {
  defineStage(1, openRoom);
  // A leftover position shows that loading a stage without a boat resets it to -1, unlike the door
  // and the clock, which keep their old place.
  g.boatX = 3, g.boatY = 3;
  showStage(1);
  EXPECT_EQ(g.boatX, -1);
  EXPECT_EQ(g.boatY, -1);
  auto before = screen.pixels;
  boatStep();
  drawBoat();
  EXPECT_EQ(screen.pixels, before);
}

}  // namespace
