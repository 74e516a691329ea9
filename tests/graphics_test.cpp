/*
 * Checks the bytes that getImage writes and putImage reads, the clipping at the screen's edges,
 * and the exact pixels of a small circle. The tests draw on the emulated screen, then compare
 * captured bytes, the whole pixel array or a count of coloured pixels. Each one constructs its
 * TestMachine before it draws.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "graphics/graphics.h"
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
