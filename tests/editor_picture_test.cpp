#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "data/pictures.h"
#include "data/state.h"
#include "editor_support.h"
#include "game_fixture.h"
#include "screen_text.h"
#include "editors/editors.h"
#include "graphics/graphics.h"
#include "actors/actors.h"
#include "flow/flow.h"
#include "machine/files.h"
#include "machine/machine.h"

namespace {

struct PictureEditorTest : ::testing::Test {
  EditorMachine em;
  void SetUp() override {
    makeTestPictures();
    g.stage = 7;
    g.stageCount = 7;
    g.pictureSet = 2;
  }
  // Runs the editor over the keys; the run ends early (MachineHalt) if the editor waits for
  // a key the script does not give.
  static void edit(TypedKeys keys) {
    keys.start();
    EXPECT_NO_THROW(pictureEditor());
  }
  // The keys begin by closing the Library menu of the editor's entry.
  static TypedKeys script() { return TypedKeys().type("\x1b"); }
};

// Picture `code` of set 2 now holds the part x1..x2, y1..y2 (from the top left) of the
// picture `from`, or of its mirror image.
void expectCapture(int code, int from, int x1, int y1, int x2, int y2, bool mirrored = false) {
  const Picture& p = *pictures.find(2, code);
  ASSERT_EQ(p[2] | p[3] << 8, x2 - x1 + 1);
  ASSERT_EQ(p[4] | p[5] << 8, y2 - y1 + 1);
  for (int j = 0; j <= y2 - y1; ++j)
    for (int i = 0; i <= x2 - x1; ++i) {
      int x = x1 + i;
      ASSERT_EQ(recordPixel(p.data(), i, j), testPixel(2, from, mirrored ? 19 - x : x, y1 + j))
          << "pixel " << i << "," << j;
    }
  const Picture original = testPicture(2, code);
  for (int k = 106; k < pictureBytes; ++k) EXPECT_EQ(p[k], original[k]) << "the bytes after the image stay";
}

// The colours in the text cells col..col+count-1 of a row, as a mask (bit c for colour c).
int coloursIn(const Screen& shot, int col, int row, int count) {
  int mask = 0;
  for (int y = 8 * (row - 1); y < 8 * row; ++y)
    for (int x = 8 * (col - 1); x < 8 * (col - 1 + count); ++x) mask |= 1 << shot.at(x, y);
  return mask;
}

void expectWorkingPicture(int code) {
  for (int j = 0; j < 20; ++j)
    for (int i = 0; i < 20; ++i) ASSERT_EQ(screen.at(300 + i, j), testPixel(2, code, i, j)) << i << "," << j;
}

}  // namespace

TEST_F(PictureEditorTest, UpdateStoresTheWorkingPictureIntoTheChosenCode) {
  struct Case {
    const char* name;
    const char* keys;
    int target, from;
    bool mirrored;
  };
  const Case cases[] = {
      {"two blanks copy the whole picture", "uB  \x1b", 'B', 'a', false},
      {"a selected code copied to another", "rcuD  \x1b", 'D', 'c', false},
      {"reverse then update stores the mirror", "zuE  \x1b", 'E', 'a', true},
      {"reverse twice restores the picture", "zzuF  \x1b", 'F', 'a', false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeTestPictures();
    PictureLibrary before = pictures;
    // A moment for the first passes to draw the tiling preview, which the mirror reads.
    edit(script().pause(50).type(c.keys));
    expectCapture(c.target, c.from, 0, 0, 19, 19, c.mirrored);
    *pictures.find(2, c.target) = *before.find(2, c.target);
    pictureChanged(2, c.target);
    EXPECT_TRUE(pictures.sets == before.sets) << "no other picture changes";
  }
}

TEST_F(PictureEditorTest, TheCaptureCornersStayWithinTheirBounds) {
  struct Case {
    const char* name;
    int right1, down1;  // moves of the left-upper corner (negative: left, up)
    int right2, down2;  // moves of the right-lower corner
    int x1, y1, x2, y2;
  };
  const Case cases[] = {
      {"one pixel wide", 3, 2, -16, -5, 3, 2, 3, 14},
      {"the left corner stops at 18, the right at 1", 25, -2, -25, 3, 1, 0, 18, 19},
      {"the same for rows, the corners taken in either order", -2, 30, 0, -30, 0, 1, 19, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeTestPictures();
    TypedKeys keys = script().type("uG");
    keys.press(c.right1 > 0 ? scan::right : scan::left, std::abs(c.right1));
    keys.press(c.down1 > 0 ? scan::down : scan::up, std::abs(c.down1));
    keys.type(" ");
    keys.press(c.right2 > 0 ? scan::right : scan::left, std::abs(c.right2));
    keys.press(c.down2 > 0 ? scan::down : scan::up, std::abs(c.down2));
    edit(keys.type(" \x1b"));
    expectCapture('G', 'a', c.x1, c.y1, c.x2, c.y2);
  }
}

TEST_F(PictureEditorTest, PixelKeysChangeOnlyTheScreenAndTheCursorStopsAtTheEdges) {
  PictureLibrary before = pictures;
  TypedKeys keys = script().type("3");
  keys.press(scan::right, 25).press(scan::down, 25).type("1");
  edit(keys.type("\x1b"));
  EXPECT_TRUE(pictures.sets == before.sets) << "leaving without 'u' keeps the library";

  // Colours unlike those of picture 'a' at its two corners; '`' is the key of colour 0.
  const int first = (testPixel(2, 'a', 0, 0) + 1) & 3, last = (testPixel(2, 'a', 19, 19) + 1) & 3;
  const std::string firstKey(1, "`123"[first]), lastKey(1, "`123"[last]);
  keys = script().type(firstKey == "3" ? "2" : "3").press(scan::left).press(scan::up).type(firstKey);
  keys.press(scan::right, 30).press(scan::down, 30).type(lastKey);
  edit(keys.type("uH  \x1b"));
  const Picture& h = *pictures.find(2, 'H');
  for (int j = 0; j < 20; ++j)
    for (int i = 0; i < 20; ++i) {
      int expected = i == 0 && j == 0 ? first : i == 19 && j == 19 ? last : testPixel(2, 'a', i, j);
      ASSERT_EQ(recordPixel(h.data(), i, j), expected) << i << "," << j;
    }
}

TEST_F(PictureEditorTest, TheGridTheBlocksAndThePreviewShowTheWorkingPicture) {
  edit(script().type("rq").shot("end").type("\x1b"));
  EXPECT_TRUE(cellShows(15, 0, 'b')) << "leaving shows the stage again";
  screen = shotNamed("end");
  expectWorkingPicture('q');
  for (int j = 0; j < 20; ++j)
    for (int i = 0; i < 20; ++i) {
      int colour = testPixel(2, 'q', i, j);
      ASSERT_EQ(screen.at(12 + 8 * i, 12 + 8 * j), colour);
      ASSERT_EQ(screen.at(17 + 8 * i, 17 + 8 * j), colour);
      ASSERT_EQ(screen.at(280 + i, 51 + j), colour) << "the tiling preview";
      ASSERT_EQ(screen.at(300 + i, 31 + j), colour) << "the tiling preview";
    }
  for (int k = 0; k <= 20; ++k) {
    EXPECT_EQ(screen.at(10 + 8 * k, 100), 3);
    EXPECT_EQ(screen.at(100, 10 + 8 * k), 3);
  }
}

TEST_F(PictureEditorTest, AnAnswerThatNamesNoPictureIsIgnored) {
  PictureLibrary before = pictures;
  // '{' lies beyond 'z'. F1 answers 0 and leaves its code, read next as ';', which does
  // nothing: had it opened the menu, the Escape would only close it.
  TypedKeys keys = script().type("r{u{u").press(scan::f1);
  edit(keys.type("  ").shot("end").type("\x1b"));
  EXPECT_TRUE(pictures.sets == before.sets);
  screen = shotNamed("end");
  expectWorkingPicture('a');
}

TEST_F(PictureEditorTest, SaveWritesTheLibraryAndLoadReadsItBackWithoutRedrawing) {
  edit(script().type("s\x1b"));
  std::vector<std::uint8_t> saved = fileBytes(em.dir / "castle.CGA");
  ASSERT_EQ(saved.size(), 50050u);
  EXPECT_EQ(saved[(2 - 1) * 91 * 110 + ('a' - 32) * 110 + 107], 'a');

  PictureLibrary before = pictures;
  edit(script().type("rcuA  l").shot("end").type("\x1b"));
  EXPECT_TRUE(pictures.sets == before.sets) << "the load undid the update";
  screen = shotNamed("end");
  expectWorkingPicture('c');
}

// Play changes pictures in memory (a dark stage, the sword, the slain Wizard, a won stage's
// flash); a save writes the designer's library, with only what the editor stored added to it.
TEST_F(PictureEditorTest, SaveLeavesOutWhatPlayChangedAndKeepsWhatTheEditorStored) {
  PictureLibrary designed = pictures;
  g.stage = 6;  // nextStage goes to stage 7 of set 2, a dark stage
  g.stageDark[7] = 1;
  g.lightTaken = 0;
  nextStage();
  ASSERT_EQ(g.pictureSet, 2);
  for (auto [from, to] : {std::pair{'0', 'k'}, {'1', 't'}, {'2', 'w'}, {'3', 'x'}}) copyPicture(from, to);
  breakSpell();
  stageSolvedFlash();
  const PictureLibrary played = pictures;
  ASSERT_NE(*played.find(2, 'J'), *designed.find(2, 'J'));
  ASSERT_NE(*played.find(2, '+'), *designed.find(2, '+'));

  // 'z' is one play left alone; 'k' is one it changed (the armed man), 'y' one it did not.
  edit(script().type("rzuk  uy  s\x1b"));
  // A capture stores the image, 106 bytes; the record's bytes after it stay.
  auto stored = [](PictureLibrary& library, int code, const Picture& from) {
    std::copy_n(from.begin(), 106, library.find(2, code)->begin());
  };
  const Picture z = *designed.find(2, 'z');
  stored(designed, 'k', z);
  stored(designed, 'y', z);
  std::vector<std::uint8_t> expected;
  for (const auto& set : designed.sets)
    for (const auto& picture : set) expected.insert(expected.end(), picture.begin(), picture.end());
  EXPECT_TRUE(fileBytes(em.dir / "castle.CGA") == expected) << "the file holds the designer's pictures";

  // Play goes on with its own pictures.
  PictureLibrary inMemory = played;
  stored(inMemory, 'k', z);
  stored(inMemory, 'y', z);
  EXPECT_TRUE(pictures.sets == inMemory.sets) << "the save leaves the pictures in memory as they were";

  // A second save, and a load and save, write the same again; the load also ends what play did.
  edit(script().type("s\x1b"));
  EXPECT_TRUE(fileBytes(em.dir / "castle.CGA") == expected);
  edit(script().type("ls\x1b"));
  EXPECT_TRUE(fileBytes(em.dir / "castle.CGA") == expected);
  EXPECT_EQ(*pictures.find(2, 'J'), *designed.find(2, 'J')) << "the load brings back the lit pictures";
}

TEST_F(PictureEditorTest, AFailedSaveOrLoadIsShownAndTheEditorGoesOn) {
  const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
  std::ofstream(em.dir / "castle.CGA", std::ios::binary).write("old", 3);
  PictureLibrary before = pictures;
  fileFaults.failWriteAt = 3;
  // The report waits for a key ('x'); then the editor takes 'u' as before.
  edit(script().type("3sxuB  \x1b"));
  EXPECT_EQ(fileBytes(em.dir / "castle.CGA"), old);
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(recordPixel(pictures.find(2, 'B')->data(), i, 0), i == 0 ? 3 : testPixel(2, 'a', i, 0));
  *pictures.find(2, 'B') = *before.find(2, 'B');
  pictureChanged(2, 'B');
  EXPECT_TRUE(pictures.sets == before.sets);

  fileFaults = FileFaults{};
  std::filesystem::remove(em.dir / "castle.CGA");
  TypedKeys keys = script();
  keys.press(scan::right, 5).press(scan::down, 10).shot("before").type("l").shot("report");
  edit(keys.type("x").shot("after").type("\x1b"));
  EXPECT_TRUE(pictures.sets == before.sets);
  screen = shotNamed("report");
  const std::string report = "Runtime error 002 at reading a file.";
  EXPECT_EQ(screenText(1, 1, static_cast<int>(report.size())), report);
  const std::string file = "\"castle.CGA\": No such file or directory";
  EXPECT_EQ(screenText(1, 2, static_cast<int>(file.size())), file);
  // Everything but the flickering cursor block is as it was.
  EXPECT_TRUE(sameOutside(shotNamed("before"), shotNamed("after"), 52, 92, 57, 97));
}

TEST_F(PictureEditorTest, TheLibraryMenuPutsBackWhatLayUnderIt) {
  TypedKeys keys = script().type("rq").press(scan::right, 5).press(scan::down, 10).shot("before");
  keys.press(scan::f1).press(scan::down, 2).press(scan::up, 4).type("z").shot("menu").type("\x1b");
  edit(keys.shot("after").type("\x1b"));
  screen = shotNamed("menu");
  const char* const lines[] = {"Library", "Load   ", "Update ", "Reverse", "Quit   "};
  for (int k = 1; k <= 5; ++k) {
    EXPECT_EQ(screenText(2, k + 1, 7), lines[k - 1]);
    // Down twice, Up four times: from line 1 to 3, then back round to 4.
    EXPECT_EQ(coloursIn(screen, 2, k + 1, 7), k == 4 ? 0b0101 : 0b1001) << "line " << k;
  }
  const Screen& menu = shotNamed("menu");
  for (int k = 0; k <= 80; ++k) {
    EXPECT_EQ(menu.at(k, 48), 3);
    EXPECT_EQ(menu.at(k, 0), 3);
  }
  for (int k = 0; k <= 48; ++k) {
    EXPECT_EQ(menu.at(0, k), 3);
    EXPECT_EQ(menu.at(80, k), 3);
  }
  EXPECT_TRUE(sameOutside(shotNamed("before"), shotNamed("after"), 52, 92, 57, 97));
  screen = shotNamed("after");
  expectWorkingPicture('q');
}

TEST_F(PictureEditorTest, ThePromptsAndTheCodeStandOnTheTopLine) {
  TypedKeys keys = script().type("r").shot("select").type("q").shot("selected").type("u").shot("update");
  keys.type("B").shot("left corner").type(" ").shot("right corner").type(" ").shot("stored");
  edit(keys.type("\x1b"));
  struct Case {
    const char* shot;
    const char* text;  // from text column 8
  };
  const Case cases[] = {
      {"select", ":_                       "},
      {"selected", "[q]                      "},
      {"update", "[q]  ->_                 "},
      {"left corner", "[B]   Left upper corner: "},
      {"right corner", "[B]   Right lower corner:"},
      {"stored", "[B]                      "},
  };
  for (const Case& c : cases) {
    screen = shotNamed(c.shot);
    EXPECT_EQ(screenText(8, 1, 25), c.text) << c.shot;
  }
}
