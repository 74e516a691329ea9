// The bundled pictures do their jobs on the screen: the stage editor's cursor is seen over an
// empty cell, the dark picture stays dark, and the story menu's eraser covers the pointer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "data/cells.h"
#include "data/pictures.h"
#include "data/state.h"
#include "editor_support.h"
#include "editors/editors.h"
#include "machine/machine.h"

namespace {

const std::string gameDir = std::string(KV_BINARY_DIR) + "/game";

// The bundled picture file, loaded by the game itself in a scratch directory.
struct BundledPictures : ::testing::Test {
  EditorMachine em;
  void SetUp() override {
    std::filesystem::copy_file(gameDir + "/castle.CGA", em.dir / "castle.CGA");
    loadPictures();
  }
};

int cellDifferences(const Screen& a, const Screen& b, int cx, int cy) {
  int n = 0;
  for (int y = 20 * cy; y < 20 * cy + 20; ++y)
    for (int x = 20 * cx; x < 20 * cx + 20; ++x) n += a.at(x, y) != b.at(x, y);
  return n;
}

InputEvent shotAt(std::int64_t micros, const std::string& name) {
  InputEvent e;
  e.time = micros;
  e.kind = InputEvent::shot;
  e.file = name;
  return e;
}

}  // namespace

// One blink of the cursor over an empty cell, caught on the screen while the cursor shows
// (the first 75 ms) and after the cell is back (the last 100 ms).
TEST_F(BundledPictures, TheCursorBlinkChangesAFifthOfAnEmptyCellInEverySet) {
  const int cx = 6, cy = 4;
  for (int set = 1; set <= pictureSets; ++set) {
    SCOPED_TRACE("set " + std::to_string(set));
    g.pictureSet = static_cast<std::int16_t>(set);
    g.board.set(cx, cy, 'b');
    drawCell('b', cx, cy);
    const Screen before = screen;
    const std::int64_t t = virtualMicros();
    machineSetScript({shotAt(t + 40'000, "cursor"), shotAt(t + 150'000, "cell")}, t + 150'000);
    blinkCursor(cx, cy);
    const Screen& cursor = shotNamed("cursor");
    const Screen& cell = shotNamed("cell");
    EXPECT_GE(cellDifferences(cursor, cell, cx, cy), 80) << "of the 400 pixels of the cell";
    EXPECT_TRUE(sameOutside(cursor, before, 20 * cx, 20 * cy, 20 * cx + 19, 20 * cy + 19));
    EXPECT_EQ(cellDifferences(cell, before, cx, cy), 0) << "the empty cell comes back";
  }
}

// The dark picture covers most of a dark stage: it must stay a dim murk (no white, at most a
// quarter of its pixels lit), and fill its whole cell so that the story menu's eraser leaves
// nothing of the pointer behind.
TEST_F(BundledPictures, TheDarkPictureIsAWholeCellAndStaysDark) {
  for (int set = 1; set <= pictureSets; ++set) {
    SCOPED_TRACE("set " + std::to_string(set));
    const Picture* d = pictures.find(set, 'd');
    ASSERT_NE(d, nullptr);
    const int w = (*d)[2] | (*d)[3] << 8, h = (*d)[4] | (*d)[5] << 8;
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 20);
    int lit = 0, white = 0;
    for (int j = 0; j < 20; ++j)
      for (int i = 0; i < 20; ++i) {
        const int c = recordPixel(d->data(), i, j);
        lit += c != 0;
        white += c == 3;
      }
    EXPECT_LE(lit, 100);
    EXPECT_EQ(white, 0);
  }
}
