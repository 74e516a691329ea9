#include "data/content_render.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "data/picture_source.h"
#include "graphics/graphics.h"

namespace {

constexpr std::uint32_t sheetBackground = 0x505050;
constexpr std::uint32_t labelColour = 0xffff55;
constexpr int playPalette = 3;

// A 3 x 5 font for the labels, codes 32..122: five rows of three bits (octal digits), the
// leftmost pixel in the highest bit.
const char* const glyphs[] = {
    "00000", "22202", "55000", "57575", "36236", "51245", "25353", "22000", "12221", "42224",
    "05250", "02720", "00024", "00700", "00002", "11244", "75557", "26227", "71747", "71717",
    "55711", "74717", "74757", "71111", "75757", "75717", "02020", "02024", "12421", "07070",
    "42124", "71202", "25743", "25755", "65756", "34443", "65556", "74647", "74644", "34553",
    "55755", "72227", "11153", "55655", "44447", "57555", "65555", "25552", "65644", "25573",
    "65655", "34716", "72222", "55557", "55552", "55575", "55255", "55222", "71247", "64446",
    "44211", "31113", "25000", "00007", "42000", "03553", "44656", "00343", "11353", "02743",
    "12722", "03536", "44655", "20222", "10116", "44565", "62227", "00775", "00655", "00252",
    "06564", "03531", "00344", "00326", "02723", "00557", "00552", "00577", "00525", "05316",
    "07247"};

// Draws into a band of an image: rows top .. top + band.height - 1 of it. What falls outside
// the band is left out, so that drawing the whole image into each band in turn makes it band by
// band.
struct Canvas {
  RgbImage& band;
  int top;
  Canvas(RgbImage& into, int firstRow, std::uint32_t fill) : band(into), top(firstRow) {
    std::fill(band.pixels.begin(), band.pixels.end(), fill);
  }
  // Rows y .. y + rows - 1 meet the band.
  bool meets(int y, int rows) const { return y < top + band.height && y + rows > top; }
  void block(int x, int y, int size, std::uint32_t c) {
    if (!meets(y, size)) return;
    const int x0 = std::max(x, 0), x1 = std::min(x + size, band.width);
    const int y0 = std::max(y, top), y1 = std::min(y + size, top + band.height);
    for (int py = y0; py < y1 && x0 < x1; ++py) {
      const auto at = band.pixels.begin() + static_cast<std::ptrdiff_t>(py - top) * band.width;
      std::fill(at + x0, at + x1, c);
    }
  }
  void text(int x, int y, const std::string& s, int size, std::uint32_t c) {
    if (!meets(y, 5 * size)) return;
    for (char ch : s) {
      const int code = static_cast<unsigned char>(ch);
      if (code >= 32 && code <= 122) {
        const char* g = glyphs[code - 32];
        for (int row = 0; row < 5; ++row)
          for (int col = 0; col < 3; ++col)
            if ((g[row] - '0') & (4 >> col)) block(x + col * size, y + row * size, size, c);
      }
      x += 4 * size;
    }
  }
};

// The images of the pictures of `set`, codes 32..122, split once for all the bands; a code the
// library holds no picture for is a raw record, which draws nothing.
std::vector<PictureImage> setImages(const PictureLibrary& library, int set) {
  std::vector<PictureImage> images(lastCode - firstCode + 1);
  for (int code = firstCode; code <= lastCode; ++code) {
    PictureImage& image = images[static_cast<std::size_t>(code - firstCode)];
    if (const Picture* p = library.find(set, code)) image = splitPicture(*p);
    else image.raw = true;
  }
  return images;
}

// Draws a picture as the game's putImage would, the top-left corner of its 20 x 20 cell at
// (x, y) on a grid of `scale`-pixel blocks; a raw record draws nothing.
void drawPicture(Canvas& canvas, const PictureImage& image, int x, int y, int scale) {
  if (image.raw || !canvas.meets(y + (20 - image.height) * scale, image.height * scale)) return;
  for (int r = 0; r < image.height; ++r)
    for (int i = 0; i < image.width; ++i)
      canvas.block(x + i * scale, y + (20 - image.height + r) * scale, scale,
                   paletteColour(playPalette, image.pixels[static_cast<std::size_t>(r) * image.width + i]));
}

}  // namespace

BandedImage::BandedImage(int width, int height, Draw draw)
    : width_(width), height_(height), draw_(std::move(draw)) {
  band_.width = width;
}

void BandedImage::makeBand(int top, int rows) {
  top_ = top;
  band_.height = rows;
  band_.pixels.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(rows));
  draw_(top, band_);
}

const std::uint32_t* BandedImage::row(int y) {
  if (band_.height == 0 || y < top_ || y >= top_ + band_.height) {
    constexpr int bandPixels = 16384;
    makeBand(y, std::min(height_ - y, std::max(1, bandPixels / std::max(width_, 1))));
  }
  return band_.pixels.data() + static_cast<std::size_t>(y - top_) * static_cast<std::size_t>(width_);
}

RgbImage BandedImage::whole() {
  makeBand(0, height_);
  RgbImage image = std::move(band_);
  band_ = RgbImage{};
  band_.width = width_;
  return image;
}

BandedImage sheetImage(const PictureLibrary& library, int set, int scale) {
  const int columns = 13, rows = 7;
  const int font = scale >= 3 ? scale / 2 : 1;
  const int pad = 2 * scale + 2;
  const int cellW = 20 * scale + 2 * pad;
  const int cellH = 20 * scale + 2 * pad + 6 * font + 2;
  auto draw = [=, images = setImages(library, set)](int top, RgbImage& band) {
    Canvas canvas(band, top, sheetBackground);
    for (int code = firstCode; code <= lastCode; ++code) {
      const int k = code - firstCode;
      const int x = (k % columns) * cellW + pad, y = (k / columns) * cellH + pad;
      // A black square under the picture shows its 20 x 20 cell, colour 0 included.
      canvas.block(x, y, 20 * scale, paletteColour(playPalette, 0));
      drawPicture(canvas, images[static_cast<std::size_t>(k)], x, y, scale);
      const std::string label = std::string(1, static_cast<char>(code)) + " " + std::to_string(code);
      canvas.text(x, y + 20 * scale + 2, label, font, labelColour);
    }
  };
  return BandedImage(columns * cellW, rows * cellH, std::move(draw));
}

RgbImage renderSheet(const PictureLibrary& library, int set, int scale) {
  return sheetImage(library, set, scale).whole();
}

BandedImage stageImage(const StageRecord& record, const PictureLibrary& library, int set, bool lit,
                       int scale) {
  const auto& b = record.bytes;
  PictureLibrary shown = library;
  auto copy = [&](int from, int to) {
    const Picture* a = shown.find(set, from);
    Picture* t = shown.find(set, to);
    if (a && t) *t = *a;
  };
  if (b[160] == 'D' && !lit) {
    for (int c = 'J'; c <= 'j'; ++c) copy('d', c);
    for (int c : {'l', 'm', 'n', 's', 'u', 'v', 'A', 'B'}) copy('d', c);
  }
  // What is drawn, in its order: the board column by column, then the fool, the man, the
  // present creatures and the boat, each at its cell; what is off the board or has no picture
  // is left out here, once for all the bands.
  struct Put {
    int code, x, y;
  };
  std::vector<Put> puts;
  auto put = [&](int code, int x, int y) {
    if (x >= 0 && x <= 15 && y >= 0 && y <= 9 && code >= firstCode && code <= lastCode) puts.push_back({code, x, y});
  };
  int boatX = -1, boatY = -1;
  for (int x = 0; x < 16; ++x)
    for (int y = 0; y < 10; ++y) {
      int c = b[x * 10 + y];
      switch (c) {
        case 'm': case 'C': case 'K': case 'M': case '\\': c = 'h'; break;
        case 'c': c = 'b'; break;
        case '@': c = 'b'; boatX = x; boatY = y; break;
        case 'N': c = (x + y) % 2 ? 'N' : 'O'; break;  // the flames' frames at tick 0
        default: break;
      }
      put(c, x, y);
    }
  auto present = [&](int at) { return b[at] == '@'; };
  auto right = [&](int at) { return static_cast<std::int8_t>(b[at]) > 0; };
  put(right(165) ? 'u' : 'l', b[163], b[164]);  // the fool
  put('k', b[161], b[162]);                      // the man
  if (present(173)) put('J', b[168], b[169]);
  if (present(179)) put(right(176) ? 'U' : 'V', b[174], b[175]);
  if (present(183)) put('H', b[180], b[181]);
  if (present(189)) put(right(186) ? '`' : ' ', b[184], b[185]);
  put('@', boatX, boatY);
  auto draw = [=, images = setImages(shown, set)](int top, RgbImage& band) {
    Canvas canvas(band, top, 0);
    for (const Put& p : puts)
      drawPicture(canvas, images[static_cast<std::size_t>(p.code - firstCode)], p.x * 20 * scale, p.y * 20 * scale,
                  scale);
  };
  return BandedImage(320 * scale, 200 * scale, std::move(draw));
}

RgbImage renderStage(const StageRecord& record, const PictureLibrary& library, int set, bool lit,
                     int scale) {
  return stageImage(record, library, set, lit, scale).whole();
}

RgbImage tallPixels(const RgbImage& image) {
  RgbImage out;
  out.width = image.width;
  out.height = tallHeight(image.height);
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  for (int d = 0; d < out.height; ++d) {
    const int s = tallRowSource(d, image.height);
    std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(s) * image.width, image.width,
                out.pixels.begin() + static_cast<std::ptrdiff_t>(d) * out.width);
  }
  return out;
}
