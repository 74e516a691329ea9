#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "graphics/graphics.h"
#include "machine/console.h"
#include "machine/costs.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "test_support.h"

TEST(ImageFormat, FourPixelsPackIntoOneByteLeftmostHigh) {
  TestMachine tm;
  plotPixel(0, 0, 3);
  plotPixel(1, 0, 0);
  plotPixel(2, 0, 1);
  plotPixel(3, 0, 2);
  std::array<std::uint8_t, 7> image{};
  ASSERT_EQ(getImage(image.data(), image.size(), 0, 0, 3, 0), 7u);
  EXPECT_EQ(image[0], 2);
  EXPECT_EQ(image[2], 4);
  EXPECT_EQ(image[4], 1);
  // Colours 3, 0, 1, 2 are the bit pairs 11 00 01 10, which read as 0xC6.
  EXPECT_EQ(image[6], 0xC6);
}

// Every width and start, packed four pixels at a time where it can, gives the bytes of the
// format's rule: pixel i of a row in bits 7-6 of byte i / 4 shifted right by 2 * (i % 4). A
// byte of the screen that is not a colour number (a screen loaded by hand) packs as it always did.
TEST(ImageFormat, GetImagePacksEveryWidthAndStartByTheRule) {
  TestMachine tm;
  for (std::size_t i = 0; i < screen.pixels.size(); ++i) screen.pixels[i] = static_cast<std::uint8_t>((i * 13 + i / 7) % 4);
  screen.pixels[3 * screenWidth + 9] = 6;
  for (int x1 : {0, 1, 2, 3, 5, 297})
    for (int w = 1; w <= 23; ++w) {
      SCOPED_TRACE(testing::Message() << "from column " << x1 << ", " << w << " wide");
      std::vector<std::uint8_t> image(imageBytes(w, 5));
      ASSERT_EQ(getImage(image.data(), image.size(), x1, 0, x1 + w - 1, 4), image.size());
      std::vector<std::uint8_t> want(image.size() - 6, 0);
      for (int k = 0; k < 5; ++k)
        for (int i = 0; i < w; ++i)
          want[k * imageRowBytes(w) + i / 4] |= static_cast<std::uint8_t>(screen.at(x1 + i, 4 - k) << (6 - 2 * (i % 4)));
      EXPECT_TRUE(std::equal(want.begin(), want.end(), image.begin() + 6));
    }
}

TEST(ImageFormat, RowsAreStoredBottomFirstAndPutBackInPlace) {
  TestMachine tm;
  for (int y = 10; y < 30; ++y)
    for (int x = 40; x < 60; ++x) plotPixel(x, y, (x + 2 * y) & 3);
  std::vector<std::uint8_t> image(imageBytes(20, 20));
  ASSERT_EQ(getImage(image.data(), image.size(), 59, 29, 40, 10), 106u);  // corners in either order
  // At (40, 29) the pattern gives 98 & 3 = 2, but at the top row's (40, 10) it gives 0, so rows
  // stored top first would fail here.
  EXPECT_EQ(image[6] >> 6, (40 + 2 * 29) & 3);  // first stored row is the bottom row
  auto before = screen.pixels;
  clearWindow();
  putImage(image.data(), image.size(), 40, 29);
  EXPECT_EQ(screen.pixels, before);
}

TEST(ImageFormat, PutClipsAtTheTopAndNotAtANonMultipleOfFour) {
  TestMachine tm;
  std::vector<std::uint8_t> image(imageBytes(20, 20), 0xFF);  // all colour 3
  image[0] = 2, image[1] = 0, image[2] = 20, image[3] = 0, image[4] = 20, image[5] = 0;
  plotPixel(4, 0, 1);
  putImage(image.data(), image.size(), 5, 10);  // only the bottom eleven rows land, on rows 10..0
  int drawn = 0;
  // Counting over the whole screen also catches a clipped row that lands somewhere else.
  for (int y = 0; y < screenHeight; ++y)
    for (int x = 0; x < screenWidth; ++x) drawn += screen.at(x, y) == 3;
  EXPECT_EQ(drawn, 20 * 11);
  EXPECT_EQ(screen.at(4, 0), 1);  // the neighbour sharing a byte keeps its colour
  EXPECT_EQ(screen.at(24, 10), 3);
  EXPECT_EQ(screen.at(25, 10), 0);
}

TEST(ImageFormat, AHeaderPromisingMoreThanTheRecordDrawsOnlyWhatItHolds) {
  TestMachine tm;
  std::vector<std::uint8_t> record(110, 0x55);  // colour 1 everywhere
  record[0] = 2, record[1] = 0, record[2] = 0xE8, record[3] = 0x03, record[4] = 0xE8, record[5] = 0x03;
  putImage(record.data(), record.size(), -300, 199);  // 1000 x 1000, 250 bytes a row
  int drawn = 0;
  for (auto p : screen.pixels) drawn += p == 1;
  // Six header bytes leave 104 of data, or 416 pixels; 300 of them lie left of the screen, so 116
  // remain.
  EXPECT_EQ(drawn, 104 * 4 - 300);  // the 104 bytes it holds of its first row, from column 300 on
  record[0] = 1;
  clearWindow();
  putImage(record.data(), record.size(), 0, 19);
  for (auto p : screen.pixels) ASSERT_EQ(p, 0);  // not a two-bit image: nothing drawn
}

TEST(Graphics, CircleOfRadiusThreeSetsSixteenPixels) {
  TestMachine tm;
  drawCircle(100, 100, 3, 3);
  std::vector<std::pair<int, int>> set;
  for (int y = 90; y < 110; ++y)
    for (int x = 90; x < 110; ++x)
      if (screen.at(x, y) == 3) set.emplace_back(x - 100, y - 100);
  // Six pixels at the sides, six at top and bottom and four diagonal ones make 16, so this count
  // and the loop below together fix the exact shape.
  EXPECT_EQ(set.size(), 16u);
  for (auto [dx, dy] : set) {
    int ax = std::abs(dx), ay = std::abs(dy);
    EXPECT_TRUE((ax == 3 && ay <= 1) || (ay == 3 && ax <= 1) || (ax == 2 && ay == 2)) << dx << "," << dy;
  }
  EXPECT_EQ(pixelAt(-1, 0), -1);
  EXPECT_EQ(pixelAt(0, 200), -1);
}

// A line straight down or across, either way round, sets the pixels from one end to the other
// that are on the screen, and costs its base and a step for every pixel, off the screen too.
TEST(Graphics, StraightLinesSetEveryPixelBetweenTheirEndsAndCostEachStep) {
  struct Case {
    int x1, y1, x2, y2;
  };
  const Case cases[] = {
      {12, 12, 12, 17}, {40, 30, 40, 3}, {7, 5, 300, 5}, {300, 199, 2, 199}, {5, -10, 5, 4},
      {319, 195, 319, 260}, {-3, 50, 10, 50}, {-1, 5, -1, 40}, {9, 9, 9, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2);
    TestMachine tm;
    const std::int64_t before = virtualMicros();
    drawLine(c.x1, c.y1, c.x2, c.y2, 2);
    const int steps = std::max(std::abs(c.x2 - c.x1), std::abs(c.y2 - c.y1)) + 1;
    EXPECT_EQ(virtualMicros() - before, cost::lineBase + cost::linePixel * steps);
    for (int y = 0; y < screenHeight; ++y)
      for (int x = 0; x < screenWidth; ++x) {
        const bool on = x >= std::min(c.x1, c.x2) && x <= std::max(c.x1, c.x2) && y >= std::min(c.y1, c.y2) &&
                        y <= std::max(c.y1, c.y2);
        ASSERT_EQ(screen.at(x, y), on ? 2 : 0) << x << "," << y;
      }
  }
}

// Every drawing operation marks the bands of eight rows it wrote in: whoever shows the screen
// reads only those again, so a band written in but not marked would show what it held before.
// Each operation runs on a screen of noise (so that whatever it writes changes pixels); every
// band whose pixels changed must be among those marked, and an operation marks no band it
// could not have written in.
TEST(Graphics, EachOperationMarksTheBandsItWroteIn) {
  std::vector<std::uint8_t> image(6 + 30 * imageRowBytes(21));
  image[0] = 2, image[2] = 21, image[4] = 30;
  for (std::size_t i = 6; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 37 + 11);
  UnpackedImage cell;
  std::vector<std::uint8_t> cellImage(6 + 20 * imageRowBytes(20));
  cellImage[0] = 2, cellImage[2] = 20, cellImage[4] = 20;
  for (std::size_t i = 6; i < cellImage.size(); ++i) cellImage[i] = static_cast<std::uint8_t>(i * 53 + 5);
  ASSERT_TRUE(unpackImage(cellImage.data(), cellImage.size(), cell));
  struct Case {
    const char* what;
    void (*draw)(const std::vector<std::uint8_t>& image, const UnpackedImage& cell);
    int top, bottom;  // the rows it may write in
    bool again = true;  // drawn again over itself, it changes nothing
  };
  const Case cases[] = {
      {"a pixel", [](auto&, auto&) { plotPixel(5, 77, 3); }, 77, 77},
      {"a pixel off the screen", [](auto&, auto&) { plotPixel(5, 230, 3); }, 1, 0, false},
      {"a line upward", [](auto&, auto&) { drawLine(300, 150, 10, 9, 2); }, 9, 150},
      {"a line leaving the screen", [](auto&, auto&) { drawLine(10, 190, 30, 260, 1); }, 190, 199},
      {"a circle", [](auto&, auto&) { drawCircle(60, 40, 3, 1); }, 37, 43, false},
      {"a picture inside", [](auto& im, auto&) { putImage(im.data(), im.size(), 40, 100); }, 71, 100},
      {"a picture over the top", [](auto& im, auto&) { putImage(im.data(), im.size(), 40, 12); }, 0, 12},
      {"a picture over the bottom and the side", [](auto& im, auto&) { putImage(im.data(), im.size(), 310, 215); }, 186, 199},
      {"a cell", [](auto&, auto& c) { putUnpacked(c, 100, 59); }, 40, 59},
      {"a cell clipped", [](auto&, auto& c) { putUnpacked(c, -5, 205); }, 186, 199},
      {"the window cleared", [](auto&, auto&) { clearWindow(); }, 0, 199, false},
      {"text", [](auto&, auto&) { cursorTo(3, 11); writeText("AB"); }, 80, 87, false},
      {"text scrolled up", [](auto&, auto&) { cursorTo(1, 25); writeLine(); }, 0, 199, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestMachine tm;
    initGraphics();
    consoleReset();
    for (std::size_t i = 0; i < screen.pixels.size(); ++i) screen.pixels[i] = static_cast<std::uint8_t>((i * 7 + i / 320) % 4);
    ++screen.version;  // set by hand: all of it counts as written
    EXPECT_EQ(screen.bandsSince(screen.version - 1), Screen::allBands);
    const Screen before = screen;
    c.draw(image, cell);
    const std::uint32_t marked = screen.bandsSince(before.version);
    std::uint32_t changed = 0, possible = 0;
    for (int b = 0; b < Screen::bands; ++b) {
      for (int i = b * Screen::bandRows * screenWidth; i < (b + 1) * Screen::bandRows * screenWidth; ++i)
        if (screen.pixels[static_cast<std::size_t>(i)] != before.pixels[static_cast<std::size_t>(i)]) changed |= 1u << b;
      if (c.top <= (b + 1) * Screen::bandRows - 1 && c.bottom >= b * Screen::bandRows) possible |= 1u << b;
    }
    EXPECT_EQ(changed & ~marked, 0u) << "written in but not marked";
    EXPECT_EQ(marked & ~possible, 0u) << "marked where it could not write";
    EXPECT_EQ(screen.bandsSince(screen.version), 0u);
    // The same again, where it now stands, changes nothing and marks nothing: the screen's
    // version stays. (The window cleared and text always mark what they cover.)
    if (c.again) {
      const Screen drawn = screen;
      c.draw(image, cell);
      EXPECT_EQ(screen.version, drawn.version) << "drawn again over itself";
      EXPECT_TRUE(screen.pixels == drawn.pixels);
    }
  }
}

// A picture put where it stands with one pixel under it changed marks the band of that pixel's
// row alone: the rows it did not change are not read again.
TEST(Graphics, APictureDrawnAgainMarksOnlyTheRowsItChanged) {
  std::vector<std::uint8_t> cellImage(6 + 20 * imageRowBytes(20));
  cellImage[0] = 2, cellImage[2] = 20, cellImage[4] = 20;
  for (std::size_t i = 6; i < cellImage.size(); ++i) cellImage[i] = static_cast<std::uint8_t>(i * 53 + 5);
  UnpackedImage cell;
  ASSERT_TRUE(unpackImage(cellImage.data(), cellImage.size(), cell));
  struct Case {
    const char* what;
    void (*draw)(const std::vector<std::uint8_t>& image, const UnpackedImage& cell);
    int column;  // one under the picture
  };
  const Case cases[] = {
      {"a cell", [](auto&, auto& c) { putUnpacked(c, 100, 59); }, 105},
      {"a cell clipped", [](auto&, auto& c) { putUnpacked(c, 310, 59); }, 312},
      {"a picture inside", [](auto& im, auto&) { putImage(im.data(), im.size(), 100, 59); }, 105},
      {"a picture clipped", [](auto& im, auto&) { putImage(im.data(), im.size(), 310, 59); }, 312},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestMachine tm;
    initGraphics();
    c.draw(cellImage, cell);
    screen.pixels[45 * screenWidth + c.column] ^= 1;  // row 45, in band 5
    screen.markRows(45, 45);
    const std::uint32_t before = screen.version;
    c.draw(cellImage, cell);
    EXPECT_EQ(screen.bandsSince(before), 1u << 5);
  }
}
