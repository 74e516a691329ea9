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

struct Canvas {
  RgbImage image;
  Canvas(int w, int h, std::uint32_t fill) {
    image.width = w;
    image.height = h;
    image.pixels.assign(static_cast<std::size_t>(w) * h, fill);
  }
  void block(int x, int y, int size, std::uint32_t c) {
    for (int j = 0; j < size; ++j)
      for (int i = 0; i < size; ++i) {
        const int px = x + i, py = y + j;
        if (px >= 0 && px < image.width && py >= 0 && py < image.height)
          image.pixels[static_cast<std::size_t>(py) * image.width + px] = c;
      }
  }
  void text(int x, int y, const std::string& s, int size, std::uint32_t c) {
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

// Draws a picture record as the game's putImage would, top-left corner at (x, y) on a grid of
// `scale`-pixel blocks; a raw record draws nothing.
void drawPicture(Canvas& canvas, const Picture& record, int x, int y, int scale) {
  const PictureImage image = splitPicture(record);
  if (image.raw) return;
  for (int r = 0; r < image.height; ++r)
    for (int i = 0; i < image.width; ++i)
      canvas.block(x + i * scale, y + (20 - image.height + r) * scale, scale,
                   paletteColour(playPalette, image.pixels[r * image.width + i]));
}

}  // namespace

RgbImage renderSheet(const PictureLibrary& library, int set, int scale) {
  const int columns = 13, rows = 7;
  const int font = scale >= 3 ? scale / 2 : 1;
  const int pad = 2 * scale + 2;
  const int cellW = 20 * scale + 2 * pad;
  const int cellH = 20 * scale + 2 * pad + 6 * font + 2;
  Canvas canvas(columns * cellW, rows * cellH, sheetBackground);
  for (int code = firstCode; code <= lastCode; ++code) {
    const int k = code - firstCode;
    const int x = (k % columns) * cellW + pad, y = (k / columns) * cellH + pad;
    // A black square under the picture shows its 20 x 20 cell, colour 0 included.
    canvas.block(x, y, 20 * scale, paletteColour(playPalette, 0));
    if (const Picture* p = library.find(set, code)) drawPicture(canvas, *p, x, y, scale);
    std::string label = std::string(1, static_cast<char>(code)) + " " + std::to_string(code);
    canvas.text(x, y + 20 * scale + 2, label, font, labelColour);
  }
  return std::move(canvas.image);  // the canvas goes: its picture is not copied out
}

RgbImage renderStage(const StageRecord& record, const PictureLibrary& library, int set, bool lit,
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
  Canvas canvas(320 * scale, 200 * scale, 0);
  auto draw = [&](int code, int x, int y) {
    if (x < 0 || x > 15 || y < 0 || y > 9) return;
    if (const Picture* p = shown.find(set, code)) drawPicture(canvas, *p, x * 20 * scale, y * 20 * scale, scale);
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
      draw(c, x, y);
    }
  auto present = [&](int at) { return b[at] == '@'; };
  auto right = [&](int at) { return static_cast<std::int8_t>(b[at]) > 0; };
  draw(right(165) ? 'u' : 'l', b[163], b[164]);  // the fool
  draw('k', b[161], b[162]);                      // the man
  if (present(173)) draw('J', b[168], b[169]);
  if (present(179)) draw(right(176) ? 'U' : 'V', b[174], b[175]);
  if (present(183)) draw('H', b[180], b[181]);
  if (present(189)) draw(right(186) ? '`' : ' ', b[184], b[185]);
  draw('@', boatX, boatY);
  return std::move(canvas.image);  // the canvas goes: its picture is not copied out
}

RgbImage tallPixels(const RgbImage& image) {
  RgbImage out;
  out.width = image.width;
  out.height = (6 * image.height + 2) / 5;
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  for (int d = 0; d < out.height; ++d) {
    const int s = static_cast<int>(static_cast<long long>(d) * image.height / out.height);
    std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(s) * image.width, image.width,
                out.pixels.begin() + static_cast<std::ptrdiff_t>(d) * out.width);
  }
  return out;
}
