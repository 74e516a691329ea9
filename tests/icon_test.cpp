// The desktop's icons drawn from a picture: its cell scaled whole where that fills the icon
// well, a transparent rim round it, and small sizes sampled to fill.
#include <gtest/gtest.h>

#include "data/icon_render.h"
#include "data/picture_source.h"
#include "graphics/graphics.h"

namespace {

// A picture whose pixels tell where they are: colour (x + 2y) mod 4, `w` x `h` pixels.
Picture pattern(int w, int h) {
  PictureImage image;
  image.width = w;
  image.height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.pixels.push_back(static_cast<std::uint8_t>((x + 2 * y) % 4));
  return joinPicture(image);
}

std::uint32_t colour(int c) { return 0xFF000000u | paletteColour(3, c); }

}  // namespace

TEST(Icon, TheCellScaledWholeWithATransparentRim) {
  const Picture p = pattern(20, 20);
  struct Case {
    int size, factor, rim;
  };
  for (const Case c : {Case{24, 1, 2}, Case{48, 2, 4}, Case{64, 3, 2}, Case{256, 12, 8}}) {
    SCOPED_TRACE(c.size);
    const RgbImage icon = renderIcon(p, c.size);
    ASSERT_EQ(icon.width, c.size);
    ASSERT_EQ(icon.height, c.size);
    auto at = [&](int x, int y) { return icon.pixels[static_cast<std::size_t>(y) * c.size + x]; };
    EXPECT_EQ(at(0, 0) >> 24, 0u);
    EXPECT_EQ(at(c.rim - 1, c.size / 2) >> 24, 0u);
    EXPECT_EQ(at(c.size - c.rim, c.size / 2) >> 24, 0u);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) {
        const int px = c.rim + x * c.factor, py = c.rim + y * c.factor;
        ASSERT_EQ(at(px, py), colour((x + 2 * y) % 4)) << x << "," << y;
        ASSERT_EQ(at(px + c.factor - 1, py + c.factor - 1), colour((x + 2 * y) % 4)) << x << "," << y;
      }
  }
}

TEST(Icon, SmallSizesAreSampledToFillAndASmallPictureStandsOnTheBottomRow) {
  for (int size : {16, 32}) {
    const RgbImage icon = renderIcon(pattern(20, 20), size);
    for (std::uint32_t px : icon.pixels) ASSERT_EQ(px >> 24, 0xFFu) << size << ": no rim";
    EXPECT_EQ(icon.pixels[0], colour(0));
    const int last = (size - 1) * 20 / size;  // the picture pixel the last icon pixel samples
    EXPECT_EQ(icon.pixels.back(), colour((last + 2 * last) % 4)) << size;
    EXPECT_EQ(icon.pixels[size / 2], colour(size / 2 * 20 / size % 4)) << size;
  }
  // A 10 x 10 image fills the cell's bottom left; the rest of the cell is black.
  const RgbImage icon = renderIcon(pattern(10, 10), 40);
  auto at = [&](int x, int y) { return icon.pixels[static_cast<std::size_t>(y) * 40 + x]; };
  EXPECT_EQ(at(0, 0), colour(0));
  EXPECT_EQ(at(2 * 9 + 1, 2 * 19 + 1), colour((9 + 2 * 9) % 4));
  EXPECT_EQ(at(2 * 3, 2 * 10), colour(3 % 4));
  EXPECT_EQ(at(2 * 15, 2 * 15), colour(0));
}
