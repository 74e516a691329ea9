#include "data/icon_render.h"

#include <algorithm>
#include <array>

#include "data/picture_source.h"
#include "graphics/graphics.h"

namespace {
constexpr int playPalette = 3;
constexpr int cell = 20;
}  // namespace

BandedImage iconImage(const Picture& picture, int size) {
  // The cell as the screen shows it: black where the image does not reach, the image standing
  // on the cell's bottom row as putImage puts it.
  std::array<std::array<std::uint8_t, cell>, cell> colours{};
  const PictureImage image = splitPicture(picture);
  if (!image.raw)
    for (int r = 0; r < image.height && r < cell; ++r)
      for (int i = 0; i < image.width && i < cell; ++i)
        colours[cell - image.height + r][i] = image.pixels[static_cast<std::size_t>(r) * image.width + i] & 3;

  // Whole factors unless they would leave more than a quarter of the icon empty.
  int side = size / cell * cell;
  if (side == 0 || size - side > size / 4) side = size;
  const int offset = (size - side) / 2;
  return BandedImage(size, size, [=](int top, RgbImage& band) {
    std::fill(band.pixels.begin(), band.pixels.end(), 0);
    for (int y = std::max(top, offset); y < std::min(top + band.height, offset + side); ++y)
      for (int x = 0; x < side; ++x)
        band.pixels[static_cast<std::size_t>(y - top) * size + x + offset] =
            0xFF000000u | paletteColour(playPalette, colours[(y - offset) * cell / side][x * cell / side]);
  });
}

RgbImage renderIcon(const Picture& picture, int size) { return iconImage(picture, size).whole(); }
