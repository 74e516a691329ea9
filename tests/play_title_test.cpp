// The title screen's two questions and the story menu.
#include <gtest/gtest.h>

#include <vector>

#include "data/cells.h"
#include "data/state.h"
#include "flow/flow.h"
#include "game_fixture.h"
#include "graphics/graphics.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "screen_text.h"
#include "test_support.h"

namespace {

// Feeds key presses to titleScreen and storyMenu and checks the answers they leave in g and what
// they draw. Both wait for keys, so the whole sequence, up to the key that ends the call, must be
// buffered or scripted beforehand. storyMenu leaves g.stage one before the chosen story's first
// stage, and nextStage then enters it. The fixture starts each test with picture set 1 and an
// empty board.
class Title : public ::testing::Test {
 protected:
  TestMachine tm;
  void SetUp() override {
    makeTestPictures();
    g.pictureSet = 1;
    clearBoard();
  }
};

// A key as the keyboard buffer holds it: an ordinary key has its character in ascii, while an
// extended key has 0 there and is told by its scan code.
struct Press {
  std::uint8_t ascii, scan;
};
constexpr Press enter{13, 0}, space{' ', 0}, rightKey{0, scan::right}, leftKey{0, scan::left},
    upKey{0, scan::up}, downKey{0, scan::down}, letterX{'x', 0}, f2Key{0, scan::f2};

// The 20 x 20 pixels with their bottom-left corner at (left, bottom) are all colour 0.
bool blankCellAt(int left, int bottom) {
  // Both ends are included, so a bottom of 152 covers rows 133 to 152.
  for (int y = bottom - 19; y <= bottom; ++y)
    for (int x = left; x < left + 20; ++x)
      if (screen.at(x, y) != 0) return false;
  return true;
}

void press(const std::vector<Press>& keys) {
  clearKeyBuffer();
  // A key refused by the buffer ends the helper at once, since a shortened sequence could leave
  // the screen waiting for its last key.
  for (const Press& p : keys) ASSERT_TRUE(pushKey(p.ascii, p.scan));
}

TEST_F(Title, ExtendedKeysMoveThePointerAndOtherKeysAnswer) {
  const struct {
    const char* what;
    // In {space, rightKey, enter} the Space answers the first question, Right moves the second
    // question's pointer from row 5 to row 6 and Enter accepts it, for a delay of 50. In {leftKey,
    // enter, letterX} the moved pointer belongs to the first question, so the delay stays 0.
    std::vector<Press> keys;
    int delay;
    int pointerRow;
  } cases[] = {
      {"Enter twice", {enter, enter}, 0, 5},
      {"Right twice goes there and back", {rightKey, rightKey, enter, enter}, 0, 5},
      {"the second answer of the second question", {space, rightKey, enter}, 50, 6},
      {"any extended key moves the pointer", {letterX, f2Key, letterX}, 50, 6},
      {"the first question's answer is not used", {leftKey, enter, letterX}, 0, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Reset for each case, so a 50 from the case before cannot pass for an answer.
    g.tickDelay = 0;
    press(c.keys);
    titleScreen();
    EXPECT_EQ(keysBuffered(), 0);
    EXPECT_EQ(g.tickDelay, c.delay);
    EXPECT_TRUE(cellShows(7, c.pointerRow, 'P'));
    // The two pointer rows add up to 11, so this is the row not chosen, which must be blank again.
    EXPECT_TRUE(cellShows(7, 11 - c.pointerRow, 'b'));
  }
}

TEST_F(Title, BricksFrameTheNameOnTheScreenOnlyAndTwoTorchesBurn) {
  press({enter, enter});
  titleScreen();
  for (int x = 0; x <= 15; ++x) {
    EXPECT_TRUE(cellShows(x, 3, 'a'));
    EXPECT_TRUE(cellShows(x, 9, 'a'));
  }
  for (int y = 4; y <= 8; ++y) {
    EXPECT_TRUE(cellShows(0, y, 'a'));
    EXPECT_TRUE(cellShows(15, y, 'a'));
  }
  EXPECT_EQ(screenText(16, 5, 12), "KELDORAVINTH");
  EXPECT_TRUE(cellShows(8, 5, 'S'));
  EXPECT_TRUE(cellShows(8, 6, 'T'));
  // The live board stays empty under the frame, and the torches exist only in the fire list.
  for (int x = 0; x < 16; ++x)
    for (int y = 0; y < 10; ++y) ASSERT_EQ(g.board.at(x, y), 'b');
  ASSERT_EQ(g.fireCount, 2);
  EXPECT_EQ(g.fires[1].x, 5);
  EXPECT_EQ(g.fires[1].y, 1);
  EXPECT_EQ(g.fires[2].x, 11);
  EXPECT_EQ(g.fires[2].y, 1);
}

TEST_F(Title, TorchesFlickerWhileTheQuestionWaits) {
  // The torches take a flicker step every 150 ms that a question waits: a first answer given
  // 160 ms later finds them one or two steps further on.
  auto phaseAfter = [](std::int64_t micros) {
    // The machine is restarted for each measurement, so both runs begin alike and differ only in
    // when the first answer comes.
    restartMachine({keyAt(micros, '\r'), keyAt(micros + 100000, '\r')}, false);
    titleScreen();
    // Adding 11 before the remainder keeps the difference from going negative: phases 9 and 3 give
    // (3 - 9 + 11) % 11 = 5.
    EXPECT_EQ((g.fires[2].phase - g.fires[1].phase + 11) % 11, 5) << "the torches keep their distance";
    return g.fires[1].phase;
  };
  // A span of 160 ms contains one or two of the moments that come every 150 ms, depending on where
  // it falls.
  int steps = (phaseAfter(2160000) - phaseAfter(2000000) + 11) % 11;
  EXPECT_TRUE(steps == 1 || steps == 2) << steps;
}

TEST_F(Title, StoryMenuWrapsAndChoosesTheStoryOrTheWayOut) {
  const struct {
    const char* what;
    std::vector<Press> keys;
    bool quit;
    // The stage is five times the number of stories before the chosen one: the third gives 10, so
    // that nextStage goes to 11. The way out is the sixth entry and changes neither set nor stage,
    // so arriving from the fifth story leaves 5 and 20.
    int set, stage;
  } cases[] = {
      {"Space takes the first story", {space}, false, 1, 0},
      {"down twice: the third story", {downKey, downKey, space}, false, 3, 10},
      {"up from the first story: the way out", {upKey, space}, true, 1, 0},
      {"down five times: the way out keeps the last story's set", {downKey, downKey, downKey, downKey, downKey, space},
       true, 5, 20},
      {"down from the way out: the first story", {upKey, downKey, space}, false, 1, 0},
      {"up twice: the fifth story", {upKey, upKey, space}, false, 5, 20},
      {"other keys leave the pointer", {letterX, leftKey, enter, space}, false, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, because an earlier one may have chosen the way out.
    g.quitProgram = 0;
    g.pictureSet = 1;
    press(c.keys);
    storyMenu();
    EXPECT_EQ(g.quitProgram, c.quit);
    EXPECT_EQ(g.pictureSet, c.set);
    EXPECT_EQ(g.stage, c.stage);
    EXPECT_EQ(keysBuffered(), 0);
  }
}

TEST_F(Title, StoryMenuShowsIconsAndThePointerInTheSetUnderIt) {
  press({downKey, downKey, space});
  storyMenu();
  // The entries are 25 pixels apart, with bottom lines at 27, 52, 77, 102 and 127. Each icon comes
  // from its own story's picture set.
  for (int s = 1; s <= 5; ++s) EXPECT_TRUE(pictureAt(s, '4', 5, 25 * s + 2)) << "icon of story " << s;
  const std::string names[] = {"Ancient Castle.", "Aztek Town.", "Love Story.", "Midnight Rogue.",
                               "Sorry. Story not ready."};
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(screenText(10, 3 * i, static_cast<int>(names[i - 1].size())), names[i - 1]);
  // The way out is the sixth entry, 25 * 6 + 2 = 152, drawn with set 1 and made of two pictures
  // side by side.
  EXPECT_TRUE(pictureAt(1, '8', 5, 152));
  EXPECT_TRUE(pictureAt(1, '7', 25, 152));
  // The pointer stood at the first and the second entry on its way: both are blank again.
  for (int e = 1; e <= 6; ++e)
    if (e == 3) EXPECT_TRUE(pictureAt(3, '9', 49, 25 * e + 2));
    else EXPECT_TRUE(blankCellAt(49, 25 * e + 2)) << "entry " << e;
  // Up from the first entry wraps to the way out. It has no picture set of its own, so its pointer
  // is drawn in the set used last, here set 1.
  press({upKey, space});
  g.pictureSet = 1;
  storyMenu();
  EXPECT_TRUE(pictureAt(1, '9', 49, 152)) << "the way out's pointer";
  EXPECT_TRUE(blankCellAt(49, 27)) << "the first story's entry";
}

TEST_F(Title, TheThirdStoryStartsAtStageElevenWithItsSet) {
  // Twelve stages are defined so that stage 11 exists and nextStage does not wrap to stage 1.
  for (int s = 1; s <= 12; ++s) defineStage(s, openRoom);
  press({downKey, downKey, space});
  storyMenu();
  nextStage();
  EXPECT_EQ(g.stage, 11);
  // The set follows from the stage number: stages 11 to 15 belong to the third group of five.
  EXPECT_EQ(g.pictureSet, 3);
}

}  // namespace
