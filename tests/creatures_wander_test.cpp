// The creatures' random walk: the tests of each variant, the five attempts, the random
// direction.
#include <gtest/gtest.h>

#include <vector>

#include "actors/actors.h"
#include "creatures_support.h"
#include "data/cells.h"
#include "data/state.h"
#include "flow/flow.h"
#include "game_fixture.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "test_support.h"

namespace {

struct Pos {
  int x, y;
};
struct Cell {
  int x, y;
  char code;
};
// A place off the board and far from the mover at (5, 5) and its neighbours, so that whoever
// stands there has no influence on the tests.
constexpr Pos away{-9, -9};

// Calls wander directly on a board set up by hand, without entering a stage, so each test has to
// place whatever the walk looks at. The boat, the man and the fool start off the board and matter
// only where a test moves them.
class Wander : public ::testing::Test {
 protected:
  TestMachine tm{7};
  void SetUp() override {
    makeTestPictures();
    g.stage = 1;
    g.pictureSet = 1;
    clearBoard();
    g.boatX = g.boatY = -1;
    place(away, away);
  }
  static void place(Pos man, Pos fool) {
    g.manX = static_cast<std::int16_t>(man.x), g.manY = static_cast<std::int16_t>(man.y);
    g.foolX = static_cast<std::int16_t>(fool.x), g.foolY = static_cast<std::int16_t>(fool.y);
  }
};

using V = WanderVariant;

// One row of the table: the surroundings of the mover, its mode and directions, and whether its
// first attempt is allowed. The mode decides which direction counts: dy when climbing, dx when
// walking.
struct Case {
  const char* what;
  V variant;
  bool climbing;
  int dx, dy;
  std::vector<Cell> cells;  // on an empty board, the mover at (5, 5)
  Pos man = away, fool = away, boat = away;
  bool allowed;
};

// The first attempt looks at (5, 5 + dy) when climbing, else at (5 + dx, 5).
const Case cases[] = {
    // climbing down
    {"down into a free cell", V::shyOfTheMan, true, 1, 1, {}, away, away, away, true},
    {"down into brick", V::shyOfTheMan, true, 1, 1, {{5, 6, 'a'}}, away, away, away, false},
    {"down onto the man", V::shyOfTheMan, true, 1, 1, {}, {5, 6}, away, away, false},
    {"down while the man shares the cell", V::shyOfTheMan, true, 1, 1, {}, {5, 5}, away, away, false},
    {"down onto the fool, shy of the man", V::shyOfTheMan, true, 1, 1, {}, away, {5, 6}, away, true},
    {"down onto the fool, shy of the fool", V::shyOfTheFool, true, 1, 1, {}, away, {5, 6}, away, false},
    {"down while the fool shares the cell", V::shyOfTheFool, true, 1, 1, {}, away, {5, 5}, away, false},
    {"down onto the man, shy of the fool", V::shyOfTheFool, true, 1, 1, {}, {5, 6}, away, away, true},
    {"down onto the man, wary of water", V::waryOfWater, true, 1, 1, {}, {5, 6}, away, away, true},
    {"down while the fool shares the cell, wary", V::waryOfWater, true, 1, 1, {}, away, {5, 5}, away, false},
    {"down onto the fool, wary", V::waryOfWater, true, 1, 1, {}, away, {5, 6}, away, true},
    {"down into water on brick, wary", V::waryOfWater, true, 1, 1, {{5, 6, 'i'}, {5, 7, 'a'}}, away, away, away,
     true},
    {"down into water over nothing, wary", V::waryOfWater, true, 1, 1, {{5, 6, 'i'}}, away, away, away, false},
    {"down into water over nothing, shy of the man", V::shyOfTheMan, true, 1, 1, {{5, 6, 'i'}}, away, away, away,
     true},
    // climbing up
    {"up a ladder", V::shyOfTheMan, true, 1, -1, {{5, 5, 'f'}}, away, away, away, true},
    {"up from a plain cell", V::shyOfTheMan, true, 1, -1, {}, away, away, away, false},
    {"up a ladder into brick", V::waryOfWater, true, 1, -1, {{5, 5, 'f'}, {5, 4, 'a'}}, away, away, away, false},
    {"up a ladder onto the man", V::shyOfTheMan, true, 1, -1, {{5, 5, 'f'}}, {5, 4}, away, away, false},
    {"up a ladder while the man shares the cell", V::shyOfTheMan, true, 1, -1, {{5, 5, 'f'}}, {5, 5}, away, away,
     true},
    {"up a ladder onto the fool, shy of the fool", V::shyOfTheFool, true, 1, -1, {{5, 5, 'f'}}, away, {5, 4}, away,
     false},
    {"up a ladder onto the fool, wary", V::waryOfWater, true, 1, -1, {{5, 5, 'f'}}, away, {5, 4}, away, true},
    {"up from a plain cell, wary", V::waryOfWater, true, 1, -1, {}, away, away, away, false},
    {"a vertical step of 0", V::waryOfWater, true, 1, 0, {{5, 5, 'f'}}, away, away, away, false},
    {"a vertical step of 2", V::shyOfTheMan, true, 1, 2, {}, away, away, away, false},
    // sideways
    {"sideways into a free cell", V::shyOfTheMan, false, 1, 1, {}, away, away, away, true},
    {"sideways into brick", V::shyOfTheFool, false, 1, 1, {{6, 5, 'a'}}, away, away, away, false},
    {"sideways to the left", V::waryOfWater, false, -1, 1, {}, away, away, away, true},
    {"sideways onto the man, shy of the man", V::shyOfTheMan, false, 1, 1, {}, {6, 5}, away, away, false},
    {"sideways onto the man, shy of the fool", V::shyOfTheFool, false, 1, 1, {}, {6, 5}, away, away, true},
    {"sideways onto the man, wary", V::waryOfWater, false, 1, 1, {}, {6, 5}, away, away, true},
    {"sideways onto the fool, shy of the fool", V::shyOfTheFool, false, 1, 1, {}, away, {6, 5}, away, false},
    {"sideways onto the fool, shy of the man", V::shyOfTheMan, false, 1, 1, {}, away, {6, 5}, away, true},
    {"sideways above water, wary", V::waryOfWater, false, 1, 1, {{6, 6, 'i'}}, away, away, away, false},
    {"sideways above water, shy of the man", V::shyOfTheMan, false, 1, 1, {{6, 6, 'i'}}, away, away, away, true},
    {"sideways onto a ladder above water, wary", V::waryOfWater, false, 1, 1, {{6, 6, 'i'}, {6, 5, 'f'}}, away,
     away, away, true},
    {"sideways onto the boat above water, wary", V::waryOfWater, false, 1, 1, {{6, 6, 'i'}}, away, away, {6, 5},
     true},
    {"sideways into water itself, wary", V::waryOfWater, false, 1, 1, {{6, 5, 'i'}}, away, away, away, true},
    {"a sideways step of 0 stays in place", V::waryOfWater, false, 0, 1, {}, away, away, away, true},
    {"a sideways step of 0 onto the man's own cell", V::shyOfTheMan, false, 0, 1, {}, {5, 5}, away, away, false},
};

// Finds out from the result alone whether the first attempt was taken. For example, climbing down
// with dy = 1 must end at (5, 6) with dx, dy and climbing unchanged; with brick at (5, 6) the walk
// has to go on to another attempt, which changes the mode.
TEST_F(Wander, EachVariantTestsItsFirstAttemptAsTabled) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty board, since the cells of the case before would otherwise
    // still block or carry the mover.
    clearBoard();
    for (const Cell& cell : c.cells) g.board.set(cell.x, cell.y, static_cast<CellCode>(cell.code));
    place(c.man, c.fool);
    g.boatX = static_cast<std::int16_t>(c.boat.x), g.boatY = static_cast<std::int16_t>(c.boat.y);
    // wander changes its arguments in place, so it gets copies and the row keeps the starting
    // values for the comparison below.
    std::int16_t x = 5, y = 5, dx = static_cast<std::int16_t>(c.dx), dy = static_cast<std::int16_t>(c.dy);
    std::uint8_t climbing = c.climbing;
    wander(c.variant, x, y, dx, dy, climbing);
    Pos target = c.climbing ? Pos{5, 5 + c.dy} : Pos{5 + c.dx, 5};
    // A refused first attempt draws a new direction and turns: it never ends at that target
    // with the directions it started with.
    bool tookFirst = x == target.x && y == target.y && dx == c.dx && dy == c.dy && climbing == c.climbing;
    EXPECT_EQ(tookFirst, c.allowed);
  }
}

// Brick on all four sides refuses each attempt. A refusal draws a new value for the direction just
// tried and switches between climbing and walking, so a climbing start sets dy, dx, dy, dx, dy in
// turn.
TEST_F(Wander, AMoverBoxedInMakesFiveAttemptsAndKeepsTheLastDrawnDirections) {
  for (Cell c : {Cell{4, 5, 'a'}, Cell{6, 5, 'a'}, Cell{5, 4, 'a'}, Cell{5, 6, 'a'}}) g.board.set(c.x, c.y, c.code);
  // The mover stands on a ladder, so climbing up is refused by the brick above and not for want of
  // a ladder.
  g.board.set(5, 5, 'f');
  // The mover is drawn over the ladder, so an erasure would show as 'f' in place of 'u'.
  drawCell('u', 5, 5);
  for (bool startClimbing : {true, false}) {
    SCOPED_TRACE(startClimbing ? "climbing" : "walking");
    std::uint64_t before = machineRandomState();
    std::int16_t x = 5, y = 5, dx = 1, dy = -1;
    std::uint8_t climbing = startClimbing;
    wander(V::shyOfTheMan, x, y, dx, dy, climbing);
    std::uint64_t after = machineRandomState();

    // The generator is set back and five draws are repeated by hand. Ending in the same state
    // shows that wander drew as often, and the repeated values tell which directions to expect.
    machineRandomState() = before;
    int draws[5];
    for (int& d : draws) d = randomBelow(1000) <= 500 ? 1 : -1;
    EXPECT_EQ(machineRandomState(), after) << "exactly five directions drawn";
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 5);
    // The attempts alternate, so the last two draws set the two directions.
    EXPECT_EQ(startClimbing ? dy : dx, draws[4]);
    EXPECT_EQ(startClimbing ? dx : dy, draws[3]);
    EXPECT_EQ(climbing, startClimbing ? 0 : 1) << "five turns leave the other mode";
    EXPECT_TRUE(cellShows(5, 5, 'u')) << "nothing erased";
  }
}

TEST_F(Wander, ANewDirectionIsPlusOneForDrawsUpTo500) {
  // Climbing is refused (no ladder), the walk to the right succeeds: one draw, the new dy.
  struct Draw {
    int value, direction;
  };
  // The limit belongs to the right-hand side: 500 still gives +1 and 501 gives -1.
  for (Draw d : {Draw{0, 1}, Draw{500, 1}, Draw{501, -1}, Draw{999, -1}}) {
    SCOPED_TRACE(d.value);
    machineRandomState() = randomStateDrawing(d.value);
    std::int16_t x = 5, y = 5, dx = 1, dy = -1;
    // Climbing with dy = -1 from a plain cell is refused, which uses the one prepared draw for dy.
    // The walk to (6, 5) then succeeds at once, so dy keeps the drawn value and climbing ends at
    // 0.
    std::uint8_t climbing = 1;
    wander(V::waryOfWater, x, y, dx, dy, climbing);
    EXPECT_EQ(x, 6);
    EXPECT_EQ(dy, d.direction);
    EXPECT_EQ(climbing, 0);
  }
}

// The cell left behind must show the ladder that the live board holds at (5, 5), not an empty
// cell. Stopping at column 6 shows that a successful attempt ends the walk, although more attempts
// would be left.
TEST_F(Wander, AMoveErasesTheMoverFromTheLiveBoardAndStopsAfterOneCell) {
  g.board.set(5, 5, 'f');
  drawCell('u', 5, 5);
  std::int16_t x = 5, y = 5, dx = 1, dy = 1;
  std::uint8_t climbing = 0;
  wander(V::shyOfTheMan, x, y, dx, dy, climbing);
  EXPECT_EQ(x, 6);
  EXPECT_EQ(y, 5);
  EXPECT_TRUE(cellShows(5, 5, 'f'));
}

}  // namespace
