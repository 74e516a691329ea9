// putImage draws whole pictures eight pixels at a time; every width and offset must land the
// same pixels as the image describes, and leave its neighbours alone.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/graphics.h"
#include "machine/machine.h"
#include "test_support.h"

TEST(PutImage, EveryWidthAndOffsetDrawsExactlyTheImage) {
  TestMachine tm;
  for (int w = 1; w <= 20; ++w) {
    for (int x : {100, 101, 103, 320 - w}) {
      int h = 1 + (w * 7) % 20;
      std::vector<std::uint8_t> image(imageBytes(w, h));
      image[0] = 2, image[2] = static_cast<std::uint8_t>(w), image[4] = static_cast<std::uint8_t>(h);
      for (std::size_t i = 6; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 151 + w * 17 + x);
      for (auto& p : screen.pixels) p = 1;
      int y = 150;
      putImage(image.data(), image.size(), x, y);
      std::size_t rowBytes = imageRowBytes(w);
      for (int sy = y - h - 1; sy <= y + 1; ++sy)
        for (int sx = x - 2; sx < x + w + 2; ++sx) {
          if (sx < 0 || sx >= screenWidth) continue;
          int i = sx - x, k = y - sy;
          int expected = 1;
          if (i >= 0 && i < w && k >= 0 && k < h) expected = (image[6 + k * rowBytes + i / 4] >> (6 - 2 * (i % 4))) & 3;
          ASSERT_EQ(screen.at(sx, sy), expected) << "width " << w << " at x " << x << ", pixel (" << sx << ", " << sy << ")";
        }
    }
  }
}
