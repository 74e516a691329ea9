// Ctrl-Break during play: the game stops with its two lines at the top left, only Escape goes
// on, and the board is drawn again.
#include <gtest/gtest.h>

#include "data/state.h"
#include "flow/flow.h"
#include "game_fixture.h"
#include "graphics/graphics.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "screen_text.h"
#include "test_support.h"

namespace {

TEST(Pause, CtrlBreakStopsPlayUntilEscapeAndRedrawsTheBoard) {
  TestMachine tm;
  restartMachine({}, false);
  makeTestPictures();
  defineStage(1, openRoom).man(3, 8);
  enterStage(1);
  bool enteredFacingRight = g.manFacingRight;  // facing left, a Left would move him
  setVector(Vector::breakKey, pauseHandler);
  for (int x = 0; x < 40; ++x) plotPixel(x, 20, 3);  // a scribble over cells (0, 1) and (1, 1)
  scriptFromNow({breakAt(50000), snapshotAt(100000, "paused"), arrowAt(150000, scan::left),
                 keyAt(200000, 'q'), snapshotAt(300000, "still paused"), keyAt(400000, 27)});
  std::int64_t start = virtualMicros();
  while (virtualMicros() - start < 600000) tickStep();
  const Snapshot& paused = snapshot("paused");
  const Snapshot& stillPaused = snapshot("still paused");
  EXPECT_EQ(paused.state.tick, stillPaused.state.tick) << "no tick runs during the pause";
  auto now = screen.pixels;
  screen.pixels = stillPaused.pixels;
  EXPECT_EQ(screenText(1, 1, 16), "Game paused.    ");
  EXPECT_EQ(screenText(1, 2, 16), "ESC to continue.");
  screen.pixels = now;
  EXPECT_GT(g.tick, stillPaused.state.tick) << "play goes on after Escape";
  ASSERT_FALSE(enteredFacingRight);
  EXPECT_EQ(g.manX, 3) << "the Left read by the pause does not reach the man";
  EXPECT_EQ(keysBuffered(), 0);
  EXPECT_TRUE(cellShows(0, 0, 'b')) << "the message is gone";
  EXPECT_TRUE(cellShows(1, 1, 'b')) << "the board is drawn again";
  EXPECT_FALSE(g.gameOver) << "the Escape that ends the pause does not end the game";
}

}  // namespace
