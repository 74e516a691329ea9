// The bundled pictures do their jobs on the screen: the stage editor's cursor is seen over an
// empty cell and the dark picture stays dark. And the data tool draws the game in the 4:3 shape
// the window shows when asked.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/screen_layout.h"
#include "data/cells.h"
#include "data/content_render.h"
#include "data/icon_render.h"
#include "data/picture_source.h"
#include "data/pictures.h"
#include "data/state.h"
#include "editor_support.h"
#include "editors/editors.h"
#include "machine/machine.h"

namespace {

const std::string gameDir = std::string(KV_BINARY_DIR) + "/game";
const std::string dataTool = std::string(KV_BINARY_DIR) + "/keldoravinth-data";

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
// quarter of its pixels lit) and fill its whole cell, or part of every darkened cell would
// show what it hides.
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

// What hunts the man must be seen: in every set each picture of the fool, the spider, Merlin, the
// Wizard and the Monkey lights at least 60 of its 400 pixels and differs from the empty cell and
// from the bricks in at least 60.
TEST_F(BundledPictures, EveryCreatureStandsOutOfTheSceneryInEverySet) {
  const char creatures[] = "ulvJUVGH` ";
  for (int set = 1; set <= pictureSets; ++set)
    for (const char* c = creatures; *c; ++c) {
      SCOPED_TRACE("set " + std::to_string(set) + " code '" + std::string(1, *c) + "'");
      const Picture* p = pictures.find(set, *c);
      const Picture* empty = pictures.find(set, 'b');
      const Picture* brick = pictures.find(set, 'a');
      ASSERT_TRUE(p && empty && brick);
      int lit = 0, offEmpty = 0, offBrick = 0;
      for (int j = 0; j < 20; ++j)
        for (int i = 0; i < 20; ++i) {
          const int px = recordPixel(p->data(), i, j);
          lit += px != 0;
          offEmpty += px != recordPixel(empty->data(), i, j);
          offBrick += px != recordPixel(brick->data(), i, j);
        }
      EXPECT_GE(lit, 60);
      EXPECT_GE(offEmpty, 60);
      EXPECT_GE(offBrick, 60);
    }
}

namespace {

// A stage with something in every row and column, so that a row shown twice or left out shows.
StageRecord busyStage() {
  StageRecord r;
  const char codes[] = "abfhigNos%";
  for (int x = 0; x < 16; ++x)
    for (int y = 0; y < 10; ++y) r.bytes[x * 10 + y] = static_cast<std::uint8_t>(codes[(x + 3 * y) % 10]);
  r.bytes[160] = 'L';
  r.bytes[161] = 3, r.bytes[162] = 4;
  r.bytes[163] = 8, r.bytes[164] = 8, r.bytes[165] = 1;
  return r;
}

// Every picture of every set made of random colours, each 20 x 20 or, with `anySize`, of a
// random size up to that.
PictureLibrary randomPictures(unsigned seed, bool anySize) {
  PictureLibrary library{};
  std::mt19937 rng(seed);
  for (int set = 1; set <= pictureSets; ++set)
    for (int code = firstCode; code <= lastCode; ++code) {
      PictureImage image;
      image.width = anySize ? 1 + static_cast<int>(rng() % 20) : 20;
      image.height = anySize ? 1 + static_cast<int>(rng() % 20) : 20;
      for (int k = 0; k < image.width * image.height; ++k) image.pixels.push_back(static_cast<std::uint8_t>(rng() & 3));
      *library.find(set, code) = joinPicture(image);
    }
  return library;
}

// The picture as the window draws it into an output of w x h pixels filled by the 4:3 picture.
std::vector<std::uint32_t> asTheWindowShows(const RgbImage& square, int w, int h) {
  Screen s;
  const std::uint32_t colours[4] = {paletteColour(3, 0), paletteColour(3, 1), paletteColour(3, 2),
                                    paletteColour(3, 3)};
  for (int y = 0; y < screenHeight; ++y)
    for (int x = 0; x < screenWidth; ++x) {
      const std::uint32_t rgb = square.pixels[static_cast<std::size_t>(y) * square.width + x];
      for (std::uint8_t c = 0; c < 4; ++c)
        if (colours[c] == rgb) s.pixels[y * screenWidth + x] = c;
    }
  std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h, 0x123456);
  ScreenRect changed[25];
  drawScreen(s, Screen{}, true, ScreenRect{0, 0, w, h}, out.data(), 4 * w, w, h, colours, changed);
  return out;
}

std::pair<int, int> pngSize(const std::string& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return {-1, -1};
  png_image_free(&image);
  return {static_cast<int>(image.width), static_cast<int>(image.height)};
}

}  // namespace

// A stage drawn with tall pixels is, pixel for pixel, what the window shows in an output of the
// same size with the 4:3 shape: 320 x 240 at scale 1, 640 x 480 at scale 2.
TEST(TallPixels, AStageDrawnTallIsWhatTheWindowShows) {
  const PictureLibrary library = randomPictures(7, false);
  const RgbImage square = renderStage(busyStage(), library, 2, false, 1);
  ASSERT_EQ(square.height, 200);
  for (int scale : {1, 2, 3}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    const RgbImage tall = tallPixels(renderStage(busyStage(), library, 2, false, scale));
    ASSERT_EQ(tall.width, 320 * scale);
    ASSERT_EQ(tall.height, 240 * scale);
    EXPECT_TRUE(tall.pixels == asTheWindowShows(square, tall.width, tall.height));
  }
}

TEST(TallPixels, TheDataToolDrawsStagesAndSheetsTallWhenAsked) {
  const std::string out = (std::filesystem::temp_directory_path() / "kv-tall.png").string();
  const std::string boards = gameDir + "/boards", castle = gameDir + "/castle.CGA";
  const struct {
    std::string args;
    int width, height;
  } cases[] = {
      {"render-stage " + boards + " " + castle + " 1 " + out, 640, 400},
      {"render-stage " + boards + " " + castle + " 1 " + out + " --tall-pixels", 640, 480},
      {"render-stage --tall-pixels " + boards + " " + castle + " 6 " + out + " --scale 1 --lit", 320, 240},
      {"sheet " + castle + " 1 " + out + " --scale 1", 364, 252},
      {"sheet " + castle + " 1 " + out + " --scale 1 --tall-pixels", 364, 302},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::filesystem::remove(out);
    ASSERT_EQ(std::system((dataTool + " " + c.args).c_str()), 0);
    EXPECT_EQ(pngSize(out), std::make_pair(c.width, c.height));
  }
  std::filesystem::remove(out);
}

// The data tool writes its images a band of rows at a time: every band, whatever the scale,
// holds the rows of the whole image, with pictures of any size (a wide short one drawn above
// its cell's top rows, a raw record that draws nothing) cut where the bands meet.
TEST(BandedImages, RowByRowTheyAreTheWholeImage) {
  PictureLibrary library = randomPictures(11, true);
  library.find(2, 'k')->fill(0xff);  // raw
  StageRecord dark = busyStage();
  dark.bytes[160] = 'D';
  dark.bytes[173] = '@', dark.bytes[168] = 5, dark.bytes[169] = 9;  // a creature on the bottom row
  const Picture& icon = *library.find(2, 'a');
  const struct {
    const char* what;
    std::function<BandedImage()> make;
  } cases[] = {
      {"sheet, scale 1", [&] { return sheetImage(library, 2, 1); }},
      {"sheet, scale 3", [&] { return sheetImage(library, 2, 3); }},
      {"sheet, scale 8", [&] { return sheetImage(library, 2, 8); }},
      {"stage, scale 1", [&] { return stageImage(busyStage(), library, 2, false, 1); }},
      {"dark stage, scale 3", [&] { return stageImage(dark, library, 2, false, 3); }},
      {"dark stage lit, scale 8", [&] { return stageImage(dark, library, 2, true, 8); }},
      {"icon 48", [&] { return iconImage(icon, 48); }},
      {"icon 512", [&] { return iconImage(icon, 512); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RgbImage whole = c.make().whole();
    BandedImage banded = c.make();
    ASSERT_EQ(banded.width(), whole.width);
    ASSERT_EQ(banded.height(), whole.height);
    int differing = 0;
    for (int y = 0; y < whole.height; ++y) {
      const std::uint32_t* row = banded.row(y);
      differing += !std::equal(row, row + whole.width, whole.pixels.begin() + static_cast<std::ptrdiff_t>(y) * whole.width);
    }
    EXPECT_EQ(differing, 0);
  }
}
