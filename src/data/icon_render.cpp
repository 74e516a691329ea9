#include "data/icon_render.h"

#include "data/picture_source.h"
#include "graphics/graphics.h"

namespace {
constexpr int playPalette = 3;
constexpr int cell = 20;
}  // namespace

RgbImage renderIcon(const Picture& picture, int size) {
  // The cell as the screen shows it: black where the image does not reach, the image standing
  // on the cell's bottom row as putImage puts it.
  std::uint8_t colours[cell][cell] = {};
  const PictureImage image = splitPicture(picture);
  if (!image.raw)
    for (int r = 0; r < image.height && r < cell; ++r)
      for (int i = 0; i < image.width && i < cell; ++i)
        colours[cell - image.height + r][i] = image.pixels[static_cast<std::size_t>(r) * image.width + i] & 3;

  // Whole factors unless they would leave more than a quarter of the icon empty.
  int side = size / cell * cell;
  if (side == 0 || size - side > size / 4) side = size;
  const int offset = (size - side) / 2;
  RgbImage icon;
  icon.width = icon.height = size;
  icon.pixels.assign(static_cast<std::size_t>(size) * size, 0);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      icon.pixels[static_cast<std::size_t>(y + offset) * size + x + offset] =
          0xFF000000u | paletteColour(playPalette, colours[y * cell / side][x * cell / side]);
  return icon;
}
