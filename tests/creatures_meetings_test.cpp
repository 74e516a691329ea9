// Merlin, the Wizard and the Monkey: their climbing, drowning and meetings with the man,
// Merlin's chests, the Wizard's fireball and the spell that breaks with him.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actors/actors.h"
#include "creatures_support.h"
#include "data/cells.h"
#include "data/pictures.h"
#include "data/state.h"
#include "flow/flow.h"
#include "game_fixture.h"
#include "graphics/graphics.h"
#include "machine/machine.h"
#include "screen_text.h"
#include "test_support.h"

namespace {

// Rebuilds the test pictures before each test, since the spell that breaks with the Wizard changes
// pictures of the set and the cell checks compare against them.
class Meetings : public ::testing::Test {
 protected:
  TestMachine tm{11};
  void SetUp() override { makeTestPictures(); }
};

using I16 = std::int16_t GameState::*;
using Flag = std::uint8_t GameState::*;

// Describes one creature by a step function and pointers to members of GameState, so that one test
// body can drive several creatures through expressions such as g.*(c->x). The place function hides
// the difference between the StageMaker calls: the Wizard's takes two arguments fewer than the
// others.
struct Creature {
  const char* name;
  void (*step)();
  I16 x, y, dx;
  Flag climbing, present;
  StageMaker& (*place)(StageMaker&, int x, int y, int activity);
};

// The lambda captures nothing, which is what lets it convert to the plain function pointer held in
// place.
const Creature spider{"spider", spiderStep, &GameState::spiderX, &GameState::spiderY, &GameState::spiderDx,
                      &GameState::spiderClimbing, &GameState::spiderPresent,
                      [](StageMaker& m, int x, int y, int a) -> StageMaker& { return m.spider(x, y, 1, 1, a); }};
const Creature merlin{"Merlin", merlinStep, &GameState::merlinX, &GameState::merlinY, &GameState::merlinDx,
                      &GameState::merlinClimbing, &GameState::merlinPresent,
                      [](StageMaker& m, int x, int y, int a) -> StageMaker& { return m.merlin(x, y, 1, 1, a); }};
const Creature wizard{"the Wizard", wizardStep, &GameState::wizardX, &GameState::wizardY, &GameState::wizardDx,
                      &GameState::wizardClimbing, &GameState::wizardPresent,
                      [](StageMaker& m, int x, int y, int a) -> StageMaker& { return m.wizard(x, y, a); }};
const Creature monkey{"the Monkey", monkeyStep, &GameState::monkeyX, &GameState::monkeyY, &GameState::monkeyDx,
                      &GameState::monkeyClimbing, &GameState::monkeyPresent,
                      [](StageMaker& m, int x, int y, int a) -> StageMaker& { return m.monkey(x, y, 1, 1, a); }};

// Tries both sides of the limit: a draw of 299 sets the climbing flag and 300 leaves it at 0, with
// 0 and 999 as the ends of the range.
TEST_F(Meetings, OnALadderEachCreatureStartsClimbingWithDrawsBelow300) {
  for (const Creature* c : {&spider, &merlin, &wizard, &monkey}) {
    for (int draw : {0, 299, 300, 999}) {
      SCOPED_TRACE(std::string(c->name) + " drawing " + std::to_string(draw));
      StageMaker m = defineStage(1, openRoom).man(15, 8);
      c->place(m, 5, 8, 0);
      g.stageBoards[1].set(5, 8, 'f');
      enterStage(1);
      // The flag is cleared after entering the stage, so a 1 found later can only come from the
      // step itself.
      g.*(c->climbing) = 0;
      // The chosen value is only the next draw of the generator, so this must come directly before
      // the step; a draw in between would use it up.
      machineRandomState() = randomStateDrawing(draw);
      c->step();
      EXPECT_EQ(g.*(c->climbing), draw < 300 ? 1 : 0);
    }
  }
}

// Each creature is put in column 5 facing right, so its step takes it into the water at (6, 8).
// The start cell (2, 8) lies apart from that, so the return to it can be told from staying in
// place.
TEST_F(Meetings, ADrownedCreatureSplashesAndStandsAtOnceAtItsStartCell) {
  struct Drowning {
    const Creature* c;
    int picture;  // how it shows at its start cell on tick 1
  };
  for (Drowning d : {Drowning{&merlin, 'U'}, Drowning{&wizard, 'H'}, Drowning{&monkey, 96}}) {
    SCOPED_TRACE(d.c->name);
    StageMaker m = defineStage(1, openRoom).man(15, 8);
    // With an activity of 2 the creature moves on tick 0 but not on tick 1, so the second step
    // below only shows it standing at its start cell.
    d.c->place(m, 2, 8, 2);
    g.stageBoards[1].set(6, 8, 'i');
    enterStage(1);
    g.*(d.c->x) = 5;
    g.*(d.c->dx) = 1;
    {
      // The splash plays and is wiped inside the single step, so afterwards the cell above the
      // water shows plain 'b' again. Only a watch on the timer tick can see the two pictures; the
      // block ends it before the later checks.
      CellWatch above(6, 7, 1);
      d.c->step();
      EXPECT_TRUE(above.saw('[') && above.saw(']')) << "the two splash pictures by turns";
    }
    EXPECT_TRUE(cellShows(6, 7, 'b'));
    EXPECT_EQ(g.*(d.c->x), 2);
    EXPECT_EQ(g.*(d.c->y), 8);
    EXPECT_TRUE(g.*(d.c->present)) << "no sleep after drowning";
    EXPECT_TRUE(cellShows(2, 8, 'b')) << "not drawn on the tick it drowns";
    g.tick = 1;
    d.c->step();
    EXPECT_TRUE(cellShows(2, 8, d.picture));
  }
}

// Four different codes, 'n', 'A', 'm' and 'B', all turn into the same chest code 'h', while 'C'
// and 'b' stay as they are. The second part lets the fool walk over such a chest and expects the
// 'm' that Merlin shut in.
TEST_F(Meetings, MerlinShutsGoldAndTheKeyBackInChestsAndTheFoolOpensThemAgain) {
  struct Hide {
    char code, becomes;
  };
  for (Hide h : {Hide{'n', 'h'}, Hide{'A', 'h'}, Hide{'m', 'h'}, Hide{'B', 'h'}, Hide{'C', 'C'}, Hide{'b', 'b'}}) {
    SCOPED_TRACE(h.code);
    defineStage(1, openRoom).man(15, 8).merlin(5, 8, 1, 1, 1);
    enterStage(1);
    // The code goes on the live board after the stage is entered, as if it had come to light
    // during play; the stored stage keeps what it had there.
    g.board.set(6, 8, static_cast<CellCode>(h.code));
    merlinStep();
    ASSERT_EQ(g.merlinX, 6);
    EXPECT_EQ(g.board.at(6, 8), h.becomes);
    EXPECT_TRUE(cellShows(6, 8, 'U')) << "the change shows when he walks on";
  }

  defineStage(1, openRoom).man(15, 8).merlin(5, 8, 1, 1, 1).fool(4, 8, 1, 1, 1);
  g.stageBoards[1].set(6, 8, 'm');
  enterStage(1);
  g.board.set(6, 8, 'm');  // the fool had opened it
  merlinStep();
  EXPECT_EQ(g.board.at(6, 8), 'h');
  // Merlin is moved well away so that he neither meets the fool nor shuts the chest again. The
  // loop then advances the tick itself, because foolStep is called without tickStep, and ends once
  // the fool stands in column 6.
  g.merlinX = 12;
  for (g.tick = 0; g.foolX < 6; ++g.tick) foolStep();
  EXPECT_EQ(g.board.at(6, 8), 'm');
}

// Runs the same killing in two stages and lets the picture set of each decide whether the two
// lines of speech are expected.
TEST_F(Meetings, MerlinKillsWithHisLongSpellAndSpeaksOnlyInTheThirdSet) {
  for (int s : {1, 11}) {
    SCOPED_TRACE(s);
    defineStage(s, openRoom).man(10, 8).merlin(9, 8, 1, 1, 1);
    enterStage(s);
    std::int64_t start = virtualMicros();
    // The watch is made after the stage is entered because it takes the number of the picture set
    // once, at construction, and before the step because the whole spell plays inside it.
    CellWatch victim(10, 8, g.pictureSet);
    merlinStep();
    EXPECT_TRUE(g.manDied);
    EXPECT_TRUE(victim.saw(',') && victim.saw('.'));
    EXPECT_EQ(victim.seen().back(), '_') << "the last picture stays";
    // The lower bound is thirty rounds of 200 ms and a further five seconds: 6,000,000 + 5,000,000
    // = 11,000,000 microseconds of virtual time.
    EXPECT_GE(virtualMicros() - start, 30 * 200'000 + 5'000'000);
    bool third = g.pictureSet == 3;
    // Comparing the match with third checks both ways: the line must be on the screen in set 3 and
    // must be absent in another set.
    EXPECT_EQ(screenText(1, 1, 31) == "Oh! This old lady fuck so nice!", third);
    EXPECT_EQ(screenText(1, 2, 19) == "Too nice for you...", third);
  }
}

// The Monkey starts in column 11 facing left, so its one step carries it into the man's cell and
// plays the whole sequence before returning.
TEST_F(Meetings, TheMonkeyKillsWithItsSequenceAndTwoLines) {
  defineStage(1, openRoom).man(10, 8).monkey(11, 8, -1, 1, 1);
  enterStage(1);
  CellWatch victim(10, 8, 1);
  monkeyStep();
  EXPECT_TRUE(g.manDied);
  EXPECT_EQ(screenText(1, 1, 34), "Hey, guy! Farewell to your cock...");
  EXPECT_EQ(screenText(10, 3, 20), "Nobody want you now!");
  // The presence of the pictures has to be asserted first: for a code that was not seen, first()
  // gives the length of the list, and a missing ':' would then still count as later than '*'.
  ASSERT_TRUE(victim.saw('$') && victim.saw('*') && victim.saw(':') && victim.saw(';'));
  EXPECT_LT(victim.first('*'), victim.first(':'));
}

// The Wizard walks from column 6 into the man's cell. With the sword he vanishes, the stage is
// solved and the man lives; without it the man dies and the Wizard stays.
TEST_F(Meetings, TheWizardMetWithTheSwordIsSlainAndWinsTheStageDoorOrNoDoor) {
  struct Meeting {
    const char* what;
    bool sword;
    char doorCell;  // at (0, 8): '%' a closed door, 'b' none
  };
  // The strings are paired by position: when the spell breaks, the picture of 'a' becomes that of
  // '4', 'b' that of '5', 'f' that of '6', 'h' that of '7' and 'n' that of '8'.
  const char spellFrom[] = "45678", spellOver[] = "abfhn";
  for (Meeting m : {Meeting{"the sword, no door", true, 'b'}, Meeting{"the sword, a closed door", true, '%'},
                    Meeting{"no sword", false, 'b'}}) {
    SCOPED_TRACE(m.what);
    // The pictures are made anew in each round, because a round won with the sword leaves five of
    // them replaced and the round without the sword expects the originals.
    makeTestPictures();
    defineStage(1, openRoom).man(5, 8).wizard(6, 8, 1);
    defineStage(2, openRoom).man(5, 8);
    g.stageBoards[1].set(0, 8, static_cast<CellCode>(m.doorCell));
    enterStage(1);
    // The key is kept untaken, so it cannot be what solves the stage.
    g.keyTaken = 0;
    g.swordTaken = m.sword;
    wizardStep();
    ASSERT_EQ(g.wizardX, 5);
    EXPECT_EQ(g.stageSolved, m.sword);
    EXPECT_EQ(g.manDied, !m.sword);
    EXPECT_EQ(g.wizardPresent, !m.sword);
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(*pictures.find(1, spellOver[i]), testPicture(1, m.sword ? spellFrom[i] : spellOver[i]))
          << spellOver[i];
    if (m.sword) {
      // Entering another stage of the set must not bring the old pictures back: the brick 'a' at
      // (3, 9) now shows as '4' and the free cell 'b' at (3, 5) as '5'.
      enterStage(2);
      EXPECT_EQ(shownCode(3, 9, 1), '4') << "the next stage of the set shows the changed bricks";
      EXPECT_EQ(shownCode(3, 5, 1), '5');
    }
  }
}

TEST_F(Meetings, TheFireballIsThrownTowardTheMan) {
  struct Throw {
    int wizardX, wizardY, manX, manY, dx, dy;
  };
  // Each axis gives +1 when the man's coordinate is greater than the Wizard's and otherwise -1,
  // equality included, so the flight is diagonal in each row. From (5, 5) to (5, 7) the columns
  // are equal, giving -1, and 7 is greater than 5, giving +1.
  const Throw throws[] = {{5, 5, 5, 7, -1, 1},  // same column: toward lower columns
                          {5, 5, 8, 5, 1, -1},  // same row: upward
                          {5, 5, 2, 2, -1, -1},
                          {5, 5, 8, 8, 1, 1},
                          {5, 5, 5, 5, -1, -1}};
  for (Throw t : throws) {
    SCOPED_TRACE(::testing::Message() << "wizard " << t.wizardX << "," << t.wizardY << " man " << t.manX << ","
                                      << t.manY);
    defineStage(1, openRoom);
    enterStage(1);
    g.wizardX = static_cast<std::int16_t>(t.wizardX), g.wizardY = static_cast<std::int16_t>(t.wizardY);
    g.manX = static_cast<std::int16_t>(t.manX), g.manY = static_cast<std::int16_t>(t.manY);
    auto before = screen.pixels;
    fireballStep();
    EXPECT_TRUE(g.fireballActive);
    EXPECT_EQ(g.fireballX, t.wizardX);
    EXPECT_EQ(g.fireballY, t.wizardY);
    EXPECT_EQ(g.fireballDx, t.dx);
    EXPECT_EQ(g.fireballDy, t.dy);
    EXPECT_EQ(screen.pixels, before) << "launched unseen";
    // The last row puts the man in the Wizard's own cell: the throw alone does not kill him.
    EXPECT_FALSE(g.manDied);
  }
}

// From (2, 1) the ball crosses the brick at (4, 3) on its second step and reaches the brick floor
// at (10, 9) on its eighth, so neither stops it.
TEST_F(Meetings, TheFireballFliesThroughBricksUntilItLeavesAndIsThrownAgainTheTickAfter) {
  defineStage(1, {"bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbaaaaaaaaaaaa",
                  "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb",
                  "bbbbbbbbbbbbbbbb", "aaaaaaaaaaaaaaaa"})
      .man(14, 8);
  enterStage(1);
  g.wizardX = 2, g.wizardY = 1;
  fireballStep();  // thrown toward (+1, +1)
  for (int k = 1; k <= 8; ++k) {
    fireballStep();
    ASSERT_EQ(g.fireballX, 2 + k);
    ASSERT_EQ(g.fireballY, 1 + k);
    EXPECT_TRUE(g.fireballActive);
    // Cells are 20 pixels wide and high, so the middle lies 10 pixels in. At k = 1 the ball is in
    // cell (3, 2) with its middle at (70, 50), and the points tested are (73, 50), (70, 47) and
    // (68, 52).
    int cx = 20 * g.fireballX + 10, cy = 20 * g.fireballY + 10;
    EXPECT_TRUE(screen.at(cx + 3, cy) == 3 && screen.at(cx, cy - 3) == 3 && screen.at(cx - 2, cy + 2) == 3)
        << "a ring of radius 3 round the middle of the cell, step " << k;
    int px = g.fireballX - 1, py = g.fireballY - 1;
    EXPECT_TRUE(cellShows(px, py, g.board.at(px, py))) << "the cell behind is put back, step " << k;
  }
  fireballStep();  // to (11, 10): off the board
  EXPECT_FALSE(g.fireballActive);
  EXPECT_TRUE(cellShows(10, 9, 'a'));
  // The step that left the board only ended the flight. The Wizard is moved first, so that the
  // next step shows the new throw starting from where he stands now, not from the old path.
  g.wizardX = 12, g.wizardY = 2;
  fireballStep();
  EXPECT_TRUE(g.fireballActive);
  EXPECT_EQ(g.fireballX, 12);
  EXPECT_EQ(g.fireballY, 2);
  EXPECT_EQ(g.fireballDx, 1);
  EXPECT_EQ(g.fireballDy, 1);
  EXPECT_FALSE(g.manDied);
}

// The man at (9, 8) lies on the path at k = 7. The man at (9, 7) is missed by one row, since the
// ball passes (8, 7) and then (9, 8).
TEST_F(Meetings, TheFireballKillsOnlyWhereItLands) {
  struct Target {
    int manX, manY;
    int killedAtStep;  // 0: never
  };
  // Thrown from (2, 1) it lands on (2 + k, 1 + k).
  for (Target t : {Target{9, 8, 7}, Target{9, 7, 0}, Target{4, 3, 2}}) {
    SCOPED_TRACE(::testing::Message() << "man at " << t.manX << "," << t.manY);
    defineStage(1, openRoom);
    enterStage(1);
    g.wizardX = 2, g.wizardY = 1;
    g.manX = static_cast<std::int16_t>(t.manX), g.manY = static_cast<std::int16_t>(t.manY);
    fireballStep();
    int killedAt = 0;
    // Nine steps cover the whole flight, as the ninth takes the ball off the board at (11, 10); a
    // further step would start a new throw.
    for (int k = 1; k <= 9 && !killedAt; ++k) {
      fireballStep();
      if (g.manDied) killedAt = k;
    }
    EXPECT_EQ(killedAt, t.killedAtStep);
  }
}

// Merlin and the Monkey close in on the man from both sides in the same tick. The second sequence
// plays although the first has already killed him, so its ';' is the last picture in the cell.
TEST_F(Meetings, TwoMeetingsInOneTickPlayOneAfterTheOther) {
  defineStage(1, openRoom).man(5, 8).merlin(4, 8, 1, 1, 1).monkey(6, 8, -1, 1, 1);
  enterStage(1);
  CellWatch victim(5, 8, 1);
  tickStep();
  EXPECT_TRUE(g.manDied);
  ASSERT_TRUE(victim.saw('_') && victim.saw('$'));
  EXPECT_LT(victim.first('_'), victim.first('$')) << "Merlin's spell ends before the Monkey's begins";
  EXPECT_EQ(victim.seen().back(), ';');
}

TEST_F(Meetings, AbsentCreaturesOnlyFallUnseenAndTheMonkeyNotEven) {
  defineStage(1, openRoom).man(15, 8);
  // The start values are written straight into the stage's arrays without setting the present
  // flags, so the creatures have places and activities but are absent.
  g.stageSpiderX[1] = 2, g.stageMerlinX[1] = 4, g.stageWizardX[1] = 6, g.stageMonkeyX[1] = 8;
  g.stageSpiderY[1] = g.stageMerlinY[1] = g.stageWizardY[1] = g.stageMonkeyY[1] = 2;
  g.spiderActivity[1] = g.merlinActivity[1] = g.wizardActivity[1] = g.monkeyActivity[1] = 1;
  enterStage(1);
  for (int t = 0; t < 3; ++t) tickStep();
  // Three ticks of falling take the absent spider, Merlin and Wizard from row 2 to row 5, one row
  // a tick.
  EXPECT_EQ(g.spiderY, 5);
  EXPECT_EQ(g.merlinY, 5);
  EXPECT_EQ(g.wizardY, 5);
  EXPECT_EQ(g.monkeyY, 2);
  EXPECT_FALSE(g.fireballActive);
  for (int x : {2, 4, 6, 8})
    for (int y = 2; y <= 5; ++y) EXPECT_TRUE(cellShows(x, y, 'b')) << x << ", " << y;
}

}  // namespace

namespace {

// Gives the creatures start cells, steps and activities at or near the ends of the 16-bit range
// and just past the board's edge, then lets sixty ticks run over them.
TEST_F(Meetings, StartValuesFarOffTheBoardTouchNothingOutsideIt) {
  defineStage(1, openRoom).man(7, 8);
  g.stageBoards[1].set(3, 8, 'h');
  g.stageBoards[1].set(12, 8, 'i');
  g.stageFoolX[1] = -32768, g.stageFoolY[1] = 32767, g.stageFoolDx[1] = 32767, g.stageFoolDy[1] = -32768;
  g.foolActivity[1] = -32768;
  g.stageSpiderPresent[1] = g.stageMerlinPresent[1] = g.stageWizardPresent[1] = g.stageMonkeyPresent[1] = 1;
  g.stageSpiderX[1] = 32767, g.stageSpiderY[1] = 4, g.stageSpiderDx[1] = 32767, g.spiderActivity[1] = 1;
  g.stageMerlinX[1] = 16, g.stageMerlinY[1] = 10, g.stageMerlinDx[1] = 2, g.stageMerlinDy[1] = 0;
  g.merlinActivity[1] = 32767;
  g.stageWizardX[1] = -1, g.stageWizardY[1] = -32768, g.wizardActivity[1] = 1;
  g.stageMonkeyX[1] = 20000, g.stageMonkeyY[1] = -20000, g.stageMonkeyDx[1] = -32768, g.monkeyActivity[1] = 0;
  // Two copies are kept: this one of all stored stages, which play must not change, and one of the
  // live board as it stood on entering.
  auto store = g.stageBoards;
  enterStage(1);
  Board live = g.board;
  for (int t = 0; t < 60; ++t) {
    tickStep();
    // The flag is cleared after each tick so that a death does not carry over into the ticks that
    // follow.
    g.manDied = 0;
  }
  EXPECT_TRUE(g.stageBoards == store);
  // Merlin starts at (16, 10), one column and one row past the board's 16 by 10 cells, so row 10
  // is checked apart from the rows in play.
  for (int x = 0; x < 16; ++x) EXPECT_EQ(g.board.at(x, 10), 'a');
  for (int x = 0; x < 16; ++x)
    for (int y = 0; y < 10; ++y)
      EXPECT_EQ(g.board.at(x, y), live.at(x, y)) << "nobody reached (" << x << ", " << y << ")";
}

}  // namespace
