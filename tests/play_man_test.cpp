// The man: his keys, his falls, his pictures and what the cell he stands in does.
#include <gtest/gtest.h>

#include "actors/actors.h"
#include "data/cells.h"
#include "data/state.h"
#include "flow/flow.h"
#include "game_fixture.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "sound/sound.h"
#include "test_support.h"

namespace {

// The string is the row y and the position in it is x; 'b' is open, 'a' brick, 'f' ladder. The
// ladder at column 1 is open above, the one at column 5 is capped with brick, and column 7 is
// clear from row 0 down to the floor, which the falling test needs.
constexpr std::array<std::string_view, 10> manRoom = {
    "bbbbbbbbbbfbbbbb",  // a ladder in the top row at column 10
    "bbbbbbbbbbfbbbbb",
    "bbbbbbbbbbabbbbb",
    "bbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbb",
    "bbbaaabbbbbbbbbb",  // brick over the ladder at column 5
    "bfbbbfbbbbbbbbbb",
    "bfbbbfbbbbbbbbbb",
    "bfbbbfbbabbbbbbb",  // brick at (8, 8)
    "aaaaaaaaaaaaaaaa",
};

class Man : public ::testing::Test {
 protected:
  TestMachine tm;
  void SetUp() override {
    makeTestPictures();
    defineStage(1, manRoom);
    enterStage(1);
  }
  // Writes the man's state directly, without drawing him or touching the board. The frame starts
  // at 1, so a step that flips it leaves 0.
  void place(int x, int y, bool facingRight, bool climbing = false) {
    g.manX = static_cast<std::int16_t>(x);
    g.manY = static_cast<std::int16_t>(y);
    g.manFacingRight = facingRight;
    g.manClimbing = climbing;
    g.manFrame = 1;
  }
};

constexpr std::uint8_t escape = 27;
// letter comes to 1001, outside the one-byte range of the scan codes, so it cannot be mistaken for
// an arrow or F1.
enum Key : int { up = scan::up, down = scan::down, left = scan::left, right = scan::right, f1 = scan::f1, esc = 1000, letter };

// Each case gives the start, the key and the expected result. An arrow flips the frame even when
// the man is blocked, but the step sounds only if his place or facing changed. A turn needs an
// open cell ahead: at (9, 8) the brick at (8, 8) stops even that. Only one step runs per case, so
// the man who leaves the ladder for (0, 7) is checked before he can fall into the open cell below.
TEST_F(Man, KeyTableTurnsBeforeMovingAndKeepsToTheLadderRules) {
  struct Case {
    const char* what;
    int x, y;
    bool facingRight, climbing;
    int key;
    int toX, toY;
    bool toRight, toClimbing, flips, steps;
  } cases[] = {
      {"up a ladder", 1, 7, false, false, up, 1, 6, false, true, true, true},
      {"up off the top of a ladder", 1, 6, false, true, up, 1, 5, false, true, true, true},
      {"up a ladder into brick", 5, 6, true, true, up, 5, 6, true, true, true, false},
      {"up without a ladder", 2, 8, true, false, up, 2, 8, true, false, true, false},
      {"up a ladder in the top row", 10, 0, true, true, up, 10, 0, true, true, true, false},
      {"down on a plain floor", 2, 8, true, false, down, 2, 8, true, false, true, false},
      {"down from above a ladder", 1, 5, true, false, down, 1, 6, true, true, true, true},
      {"down a ladder onto brick", 1, 8, true, true, down, 1, 8, true, true, true, false},
      {"left, facing left", 3, 8, false, false, left, 2, 8, false, false, true, true},
      {"left, facing right: turns only", 3, 8, true, false, left, 3, 8, false, false, true, true},
      {"left into brick, facing right: not even a turn", 9, 8, true, false, left, 9, 8, true, false, true, false},
      {"right, facing left: turns only", 3, 8, false, false, right, 3, 8, true, false, true, true},
      {"right, facing right", 3, 8, true, true, right, 4, 8, true, false, true, true},
      {"right at the right edge", 15, 8, true, false, right, 15, 8, true, false, true, false},
      {"left at the left edge", 0, 8, false, false, left, 0, 8, false, false, true, false},
      {"left off a ladder", 1, 7, false, true, left, 0, 7, false, false, true, true},
      {"an unlisted extended key", 3, 8, true, false, f1, 3, 8, true, false, false, false},
      {"an ordinary key", 3, 8, true, false, letter, 3, 8, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    place(c.x, c.y, c.facingRight, c.climbing);
    if (c.key == letter)
      pressChar('x');
    else
      pressArrow(static_cast<std::uint8_t>(c.key));
    // Taken before the step, so that tonesOf can play the expected sound from the same random
    // state the step started with.
    std::uint64_t state = machineRandomState();
    SpeakerLog log;
    manStep();
    EXPECT_EQ(keysBuffered(), 0) << "the whole key is read";
    EXPECT_EQ(g.manX, c.toX);
    EXPECT_EQ(g.manY, c.toY);
    EXPECT_EQ(g.manFacingRight, c.toRight);
    EXPECT_EQ(g.manClimbing, c.toClimbing);
    EXPECT_EQ(g.manFrame, c.flips ? 0 : 1);
    EXPECT_EQ(log.tones(), c.steps ? tonesOf(state, soundStep) : std::vector<int>{});
    // A man who only turned is still in his old cell, so there is nothing to look for there.
    if (c.toX != c.x || c.toY != c.y) {
      EXPECT_TRUE(cellShows(c.x, c.y, g.board.at(c.x, c.y))) << "the old cell is erased";
    }
    EXPECT_FALSE(g.gameOver);
  }
}

TEST_F(Man, EscapeEndsTheGameAndOneKeyIsObeyedATick) {
  place(3, 8, false);
  // Both keys wait at once: the first tick moves him from 3 to 2 and leaves Escape in the buffer,
  // the second ends the game without moving him.
  pressArrow(scan::left);
  pressChar(static_cast<char>(escape));
  manStep();
  EXPECT_EQ(g.manX, 2);
  EXPECT_FALSE(g.gameOver);
  EXPECT_EQ(keysBuffered(), 1);
  manStep();
  EXPECT_TRUE(g.gameOver);
  EXPECT_EQ(g.manX, 2);
}

TEST_F(Man, FallsOneRowATickWithoutReadingKeysStepFirstThenClicks) {
  // He faces right with a Left waiting. A key read too early would turn him, and the first landed
  // tick only turns him, so x stays 7 throughout.
  place(7, 0, true);
  pressArrow(scan::left);
  for (int row = 1; row <= 8; ++row) {
    std::uint64_t state = machineRandomState();
    SpeakerLog log;
    manStep();
    EXPECT_EQ(g.manY, row);
    EXPECT_EQ(g.manX, 7);
    EXPECT_TRUE(g.manClimbing);
    EXPECT_EQ(keysBuffered(), 1) << "a falling man reads no key";
    // Only the first of the eight rows sounds like a step; rows 2 to 8 click.
    EXPECT_EQ(log.tones(), row == 1 ? tonesOf(state, soundStep) : tonesOf(state, soundClicks)) << "row " << row;
  }
  EXPECT_TRUE(g.manFacingRight);
  manStep();  // landed on the floor: now the key is obeyed
  EXPECT_EQ(g.manY, 8);
  EXPECT_EQ(keysBuffered(), 0);
  EXPECT_FALSE(g.manFacingRight);
}

// The climbing pictures need both the climbing flag and a ladder in the cell: (1, 7) is ladder,
// (2, 8) is open. In the other cases facing and frame choose among four: right gives 'k' for frame
// 1 and 'w' for 0, left gives 't' and 'x'.
TEST_F(Man, PicturePicksThePoseAndTheFrame) {
  struct Case {
    int x, y;
    bool climbing, facingRight, frame;
    int picture;
  } cases[] = {
      {1, 7, true, true, true, 'y'},   {1, 7, true, false, false, 'z'},  // climbing on a ladder
      {2, 8, true, true, true, 'k'},                                     // climbing but off the ladder
      {1, 7, false, true, false, 'w'},                                   // on a ladder, not climbing
      {2, 8, false, true, true, 'k'},  {2, 8, false, true, false, 'w'},
      {2, 8, false, false, true, 't'}, {2, 8, false, false, false, 'x'},
  };
  for (const Case& c : cases) {
    place(c.x, c.y, c.facingRight, c.climbing);
    // Must follow place(), which sets the frame back to 1.
    g.manFrame = c.frame;
    drawMan();
    EXPECT_TRUE(cellShows(c.x, c.y, c.picture));
  }
}

// tonesOf takes a single function, so an effect made of several sounds is wrapped in one. The
// order counts, because the tones are compared as one list.
void drownSounds() {
  soundTwitter();
  soundTwitter();
  soundTwitter();
  soundFade();
}
void burnSounds() {
  soundCrackle();
  soundTwitter();
  soundFade();
}
void exitSounds() {
  soundSiren();
  soundNoise();
}
void keyAndExitSounds() {
  soundRise();
  exitSounds();
}

// Puts one cell code under a standing man with no key waiting, so whatever the step does comes
// from the cell. A case names the code left behind, the gold gained and the GameState flag that
// must become 1, with nullptr where no flag is checked.
TEST_F(Man, EveryCellHasItsEffect) {
  struct Case {
    const char* what;
    CellCode cell;
    bool shoes, keyTaken;
    CellCode after;
    bool died, solved;
    int gold;
    std::uint8_t GameState::*flag;
    void (*sounds)();
  } cases[] = {
      {"key", 'm', false, false, 'b', false, false, 0, &GameState::keyTaken, soundRise},
      {"open door with the key", 'c', false, true, 'c', false, true, 0, nullptr, exitSounds},
      {"door without the key", 'c', false, false, 'c', false, false, 0, nullptr, soundNone},
      {"water", 'i', false, false, 'i', true, false, 0, nullptr, drownSounds},
      {"water, with the shoes", 'i', true, false, 'i', true, false, 0, nullptr, drownSounds},
      {"deadly fire", 'N', false, false, 'N', true, false, 0, nullptr, burnSounds},
      {"deadly fire, with the shoes", 'N', true, false, 'N', false, false, 0, nullptr, soundNone},
      {"torch fire", 'g', false, false, 'g', false, false, 0, nullptr, soundNone},
      {"wine", 's', false, false, 's', false, false, 0, nullptr, soundNone},
      {"gold", 'n', false, false, 'b', false, false, 1, nullptr, soundRise},
      {"light", 'C', false, false, 'b', false, false, 0, &GameState::lightTaken, soundNone},
      {"sword", 'K', false, false, 'b', false, false, 0, &GameState::swordTaken, soundNone},
      {"shoes", 'M', false, false, 'b', false, false, 0, &GameState::shoesTaken, soundNone},
      {"amulet", '\\', false, false, 'b', false, false, 0, &GameState::amuletTaken, soundNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The sword overwrites pictures of the current set, so each case starts from fresh ones.
    makeTestPictures();
    enterStage(1);
    // The door lies away from the man, so taking the key does not also finish the stage. The open
    // door case still ends it at (3, 8): what counts there is the 'c' in his cell and the key
    // taken, not these coordinates.
    g.doorX = 12, g.doorY = 8;
    place(3, 8, true);
    g.board.set(3, 8, c.cell);
    g.shoesTaken = c.shoes;
    g.keyTaken = c.keyTaken;
    g.gold = 4;
    toneOn(440);  // an effect that touches nothing leaves this sounding
    std::uint64_t state = machineRandomState();
    // Made after the 440 tone has started, so the log holds only what the step plays.
    SpeakerLog log;
    manStep();
    std::vector<int> expected = tonesOf(state, c.sounds);
    EXPECT_EQ(log.tones(), expected);
    if (expected.empty()) {
      EXPECT_EQ(currentTone(), 440);
    }
    // Stops a tone the step may have left on before the next case.
    toneOff();
    EXPECT_EQ(g.board.at(3, 8), c.after);
    EXPECT_EQ(g.manDied, c.died);
    EXPECT_EQ(g.stageSolved, c.solved);
    EXPECT_EQ(g.gold, 4 + c.gold);
    if (c.flag) {
      EXPECT_EQ(g.*c.flag, 1);
    }
    manStep();  // a second tick in the same cell takes nothing twice
    EXPECT_EQ(g.gold, 4 + c.gold);
    EXPECT_EQ(g.manX, 3);
    EXPECT_EQ(g.manY, 8);
  }
}

TEST_F(Man, TakingTheKeyOpensTheDoorWhereverTheManIs) {
  // The door is far from the man and in another row, so it can only open through doorX and doorY.
  g.doorX = 12, g.doorY = 2;
  place(3, 8, true);
  g.board.set(3, 8, 'm');
  manStep();
  EXPECT_EQ(g.board.at(12, 2), 'c');
  EXPECT_TRUE(cellShows(12, 2, 'c'));
  EXPECT_TRUE(cellShows(3, 8, 'k')) << "the taken key is not redrawn under the man";
  EXPECT_FALSE(g.stageSolved);
}

TEST_F(Man, AKeyOnTheDoorsOwnCellOpensAndLeavesInOneTick) {
  // The effects run in their order, each on the cell as it is now.
  g.doorX = 3, g.doorY = 8;
  place(3, 8, true);
  g.board.set(3, 8, 'm');
  std::uint64_t state = machineRandomState();
  SpeakerLog log;
  // Taking the key writes the open door 'c' into the cell he stands in, and the exit effect,
  // coming later in the same step, finds it there. With the two in the other order he would need
  // another tick. The sounds follow suit: the rise for the key, then siren and noise for the exit.
  manStep();
  EXPECT_TRUE(g.stageSolved);
  EXPECT_EQ(log.tones(), tonesOf(state, keyAndExitSounds));
  EXPECT_TRUE(cellShows(3, 8, 'c'));
}

TEST_F(Man, DrowningSplashesAboveUnlessInTheTopRow) {
  place(3, 8, true);
  g.board.set(3, 8, 'i');
  manStep();
  EXPECT_TRUE(cellShows(3, 7, '['));
  EXPECT_TRUE(g.manDied);
  // Still 1 from the first drowning; without the reset the second check would pass whatever the
  // step did.
  g.manDied = 0;
  place(6, 0, true);
  g.board.set(6, 0, 'i');
  // Brick below keeps him standing in row 0; over an open cell he would fall instead of drowning
  // there.
  g.board.set(6, 1, 'a');
  manStep();  // nothing above row 0 to draw on; the rest as ever
  EXPECT_TRUE(g.manDied);
  EXPECT_TRUE(cellShows(6, 0, 'k'));
}

TEST_F(Man, TheSwordArmsEveryWalkingPictureOfTheSet) {
  place(3, 8, true);
  g.board.set(3, 8, 'K');
  manStep();
  // The targets are the four walking pictures of the pose test above; the climbing ones, 'y' and
  // 'z', are not among them.
  const std::pair<int, int> copies[] = {{'0', 'k'}, {'1', 't'}, {'2', 'w'}, {'3', 'x'}};
  for (auto [from, to] : copies) {
    // Stage 1 uses set 1, so the copies show there, while set 2 must still hold its own test
    // pictures.
    EXPECT_EQ(*pictures.find(1, to), testPicture(1, from)) << static_cast<char>(to);
    EXPECT_EQ(*pictures.find(2, to), testPicture(2, to)) << "other sets keep theirs";
  }
}

}  // namespace
