// The two board tests every actor moves by: isFree and the standing rule isSupported.
#include <gtest/gtest.h>

#include "actors/actors.h"
#include "data/state.h"
#include "flow/flow.h"
#include "game_fixture.h"
#include "test_support.h"

namespace {

// Probes one small board cell by cell, with tables of coordinates, expected answers and reasons.
// isFree asks whether a cell can be entered and isSupported whether something there is held up.
// Both must accept coordinates outside the 16 by 10 board. isSupported also looks at the boat's
// live position, so its answer can change while the board stays the same.
struct Case {
  int x, y;
  bool expected;
  const char* why;
};

class StandingRule : public ::testing::Test {
 protected:
  TestMachine tm;
  void SetUp() override {
    makeTestPictures();
    defineStage(1, {"bbbbbbbbbbbbbbbb",
                    "bbbbbbbbbbbbbbbb",
                    "bbbbbbbbbbbbbbbb",
                    "bfbbbbbbbbbbbbbb",
                    "abfbbbbbbbbbbbbb",
                    "aabb@bbbbbbbbbbb",
                    "bbbbibbbbbbbbbbb",
                    "bbbbbbbbbbbbbbbb",
                    "bbbbbbbbbbbbbbbb",
                    "aaaaabaaaaaaaaab"});
    g.stage = 1;
    // After this the '@' cell at (4, 5) is an empty cell, and the boat exists only as boatX 4 and
    // boatY 5.
    unpackStage(1);
  }
};

TEST_F(StandingRule, IsFreeOnlyOnTheBoardAndOutsideBrick) {
  // Everything on the board except brick counts as free, water included. Off the board nothing is,
  // and (5, 10) fails because the row below the board is brick, although the cell above it is a
  // gap.
  const Case cases[] = {
      {0, 3, true, "empty cell"},       {4, 6, true, "water"},
      {1, 3, true, "ladder"},           {0, 4, false, "brick"},
      {-1, 3, false, "left of board"},  {16, 3, false, "right of board"},
      {3, -1, false, "above board"},    {5, 9, true, "empty cell in the bottom row"},
      {5, 10, false, "sentinel row"},   {15, 9, true, "empty bottom corner"},
  };
  for (const Case& c : cases) EXPECT_EQ(isFree(c.x, c.y), c.expected) << c.why << " (" << c.x << ", " << c.y << ")";
}

TEST_F(StandingRule, SupportedByBrickLadderOrBoatAndAlwaysAtTheEdges) {
  // A ladder supports from its own cell and from the cell above, as (1, 3) and (1, 2) show. Brick
  // at the cell itself cancels the brick beneath it: (0, 4) drops although (0, 5) is brick. The
  // bottom row is the exception, where (3, 9) holds even inside brick. Cells off the board count
  // as supported though isFree refuses them, so nothing falls there.
  const Case cases[] = {
      {0, 3, true, "empty over brick"},
      {0, 4, false, "inside brick: drops"},
      {1, 3, true, "on a ladder over empty"},
      {1, 2, true, "above the top of a ladder"},
      {2, 4, true, "ladder over empty"},
      {5, 2, false, "empty over empty"},
      {14, 8, true, "empty over brick"},
      {0, 2, false, "empty over empty in the edge column"},
      {15, 8, false, "empty over empty in the other edge column"},
      {4, 5, true, "the boat's cell over water"},
      {4, 4, false, "above the boat: the boat's cell is not solid"},
      {3, 5, false, "empty over empty beside the boat"},
      {5, 5, false, "empty over water"},
      {5, 8, false, "over the gap in the bottom row"},
      {3, 9, true, "bottom row, even inside brick"},
      {15, 9, true, "bottom row over the sentinel"},
      {-1, 3, true, "off the board to the left"},
      {16, 3, true, "off the board to the right"},
      {3, -1, true, "above the board"},
      {3, 10, true, "the sentinel row"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isSupported(c.x, c.y), c.expected) << c.why << " (" << c.x << ", " << c.y << ")";
}

TEST_F(StandingRule, OnlyTheBoatsPresentCellSupports) {
  g.boatX = 5;  // the boat has floated on: its old cell no longer holds anyone up
  EXPECT_FALSE(isSupported(4, 5));
  // The same cell was unsupported in the table above; moving boatX alone changes the answer, with
  // no change to the board.
  EXPECT_TRUE(isSupported(5, 5));
  // At -1 the boat matches no cell, as in a stage that has none.
  g.boatX = g.boatY = -1;
  EXPECT_FALSE(isSupported(5, 5));
}

}  // namespace
