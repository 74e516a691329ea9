#include "graphics/graphics.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "machine/costs.h"
#include "machine/machine.h"

Screen screen;

namespace {

constexpr std::uint32_t cgaColours[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// Palettes 0 and 1 in low intensity, 2 and 3 the same in high intensity.
constexpr int paletteIndex[4][3] = {{2, 4, 6}, {3, 5, 7}, {10, 12, 14}, {11, 13, 15}};

// One packed byte to its four pixels, leftmost first, in memory order.
struct Unpack {
  // For example, byte 0x1B holds the bit pairs 00 01 10 11 and becomes 0, 1, 2, 3.
  std::uint8_t px[256][4];
  constexpr Unpack() : px() {
    for (int b = 0; b < 256; ++b)
      for (int i = 0; i < 4; ++i) px[b][i] = static_cast<std::uint8_t>((b >> (6 - 2 * i)) & 3);
  }
};
constexpr Unpack unpack;

inline bool inside(int x, int y) { return x >= 0 && x < screenWidth && y >= 0 && y < screenHeight; }
// Pixels off the screen are dropped and the colour keeps its low two bits, so lines and circles
// need no clipping of their own.
inline void put(int x, int y, int colour) {
  if (inside(x, y)) screen.pixels[y * screenWidth + x] = static_cast<std::uint8_t>(colour & 3);
}
inline int word(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

// The rows a drawing operation changed, marked once it is done: a picture put again where it
// stands, or a line drawn over itself, changes nothing, and whoever shows the screen has
// nothing to look at again.
class ChangedRows {
 public:
  void row(int y) {
    top_ = std::min(top_, y);
    bottom_ = std::max(bottom_, y);
  }
  void mark() const {
    if (bottom_ >= top_) screen.markRows(top_, bottom_);
  }

 private:
  int top_ = screenHeight, bottom_ = -1;
};

// Stores `n` bytes at `out`; true when that changed any of them.
inline bool store(std::uint8_t* out, const std::uint8_t* in, std::size_t n) {
  const bool differs = std::memcmp(out, in, n) != 0;
  std::memcpy(out, in, n);
  return differs;
}

// Twenty rows of twenty pixels to the screen: sixteen and four bytes a row, in registers.
// Returns the rows it changed, row r as bit r.
[[gnu::noinline]] std::uint32_t copyCell(std::uint8_t* out, const std::uint8_t* in) {
  std::uint32_t changed = 0;
#pragma GCC unroll 20
  for (int r = 0; r < 20; ++r, out += screenWidth, in += 20) {
    std::uint64_t a, b, oa, ob;
    std::uint32_t c, oc;
    std::memcpy(&a, in, 8);
    std::memcpy(&b, in + 8, 8);
    std::memcpy(&c, in + 16, 4);
    std::memcpy(&oa, out, 8);
    std::memcpy(&ob, out + 8, 8);
    std::memcpy(&oc, out + 16, 4);
    changed |= static_cast<std::uint32_t>(((a ^ oa) | (b ^ ob) | (c ^ oc)) != 0) << r;
    std::memcpy(out, &a, 8);
    std::memcpy(out + 8, &b, 8);
    std::memcpy(out + 16, &c, 4);
  }
  return changed;
}

}  // namespace

// Colour 0 is black in all four palettes, and so is any number out of range. Palette 1 with colour
// 2 gives entry 5, 0xAA00AA.
std::uint32_t paletteColour(int p, int c) {
  if (c <= 0 || c > 3) return cgaColours[0];
  return cgaColours[paletteIndex[p & 3][c - 1]];
}

void initGraphics() {
  screen.pixels.fill(0);
  screen.palette = 0;
  screen.textMode = false;
  screen.markRows(0, screenHeight - 1);
}

void setPalette(int n) {
  screen.palette = static_cast<std::uint8_t>(n & 3);
  ++screen.version;
  charge(cost::setPalette);
}

void clearWindow() {
  screen.pixels.fill(0);
  screen.markRows(0, screenHeight - 1);
  charge(cost::clearWindow);
}

void plotPixel(int x, int y, int colour) {
  if (!inside(x, y) || screen.pixels[y * screenWidth + x] != (colour & 3)) {
    put(x, y, colour);
    screen.markRows(y, y);
  }
  charge(cost::plotPixel);
}

// Off the screen the answer is -1, which no colour number can be; the time is charged either way.
int pixelAt(int x, int y) {
  charge(cost::pixelAt);
  return inside(x, y) ? screen.at(x, y) : -1;
}

void drawLine(int x1, int y1, int x2, int y2, int colour) {
  ChangedRows changed;
  const auto c = static_cast<std::uint8_t>(colour & 3);
  if (x1 == x2 || y1 == y2) {
    // Straight down or across: the same pixels as the general way below, without its steps.
    const bool down = x1 == x2;
    const int from = down ? std::min(y1, y2) : std::min(x1, x2), to = down ? std::max(y1, y2) : std::max(x1, x2);
    const int other = down ? x1 : y1;
    if (other >= 0 && other < (down ? screenWidth : screenHeight)) {
      const int first = std::max(from, 0), last = std::min(to, (down ? screenHeight : screenWidth) - 1);
      for (int k = first; k <= last; ++k) {
        std::uint8_t& p = down ? screen.pixels[k * screenWidth + other] : screen.pixels[other * screenWidth + k];
        if (p != c) {
          p = c;
          changed.row(down ? k : other);
        }
      }
    }
    changed.mark();
    charge(cost::lineBase + cost::linePixel * (to - from + 1));
    return;
  }
  int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
  int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  int count = 0;
  for (;;) {
    if (inside(x1, y1)) {
      std::uint8_t& p = screen.pixels[y1 * screenWidth + x1];
      if (p != c) {
        p = c;
        changed.row(y1);
      }
    }
    ++count;
    if (x1 == x2 && y1 == y2) break;
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x1 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y1 += sy;
    }
  }
  changed.mark();
  charge(cost::lineBase + cost::linePixel * count);
}

void drawCircle(int x, int y, int r, int colour) {
  // Midpoint circle; for r = 3 it sets the 16 pixels (±3, 0), (0, ±3), (±3, ±1), (±1, ±3), (±2, ±2).
  int px = r, py = 0, d = 1 - r;
  while (py <= px) {
    const int pts[8][2] = {{px, py}, {py, px}, {-py, px}, {-px, py},
                           {-px, -py}, {-py, -px}, {py, -px}, {px, -py}};
    for (const auto& p : pts) put(x + p[0], y + p[1], colour);
    ++py;
    if (d < 0) {
      d += 2 * py + 1;
    } else {
      --px;
      d += 2 * (py - px) + 1;
    }
  }
  screen.markRows(y - r, y + r);
  charge(cost::circle);
}

std::size_t getImage(std::uint8_t* image, std::size_t capacity, int x1, int y1, int x2, int y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, screenWidth - 1);
  y2 = std::min(y2, screenHeight - 1);
  int w = x2 >= x1 ? x2 - x1 + 1 : 0;
  int h = y2 >= y1 ? y2 - y1 + 1 : 0;
  if (w == 0 || h == 0) w = h = 0;
  if (capacity < 6) return 0;
  const std::uint8_t header[6] = {2, 0, static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                                  static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8)};
  std::memcpy(image, header, 6);
  std::size_t rowBytes = imageRowBytes(w);
  std::size_t written = 6;
  for (int k = 0; k < h && written + rowBytes <= capacity; ++k) {
    const std::uint8_t* src = &screen.pixels[(y2 - k) * screenWidth + x1];
    std::uint8_t* row = image + written;
    int i = 0;
    if constexpr (std::endian::native == std::endian::little) {
      // Four pixels a byte at once: in a word of four pixel bytes (the first lowest) one
      // multiply moves each pixel's two bits to its place in the top byte, the first to bits
      // 30-31, the next to 28-29, and so on; what else it makes stays below bit 24.
      for (; i + 4 <= w; i += 4) {
        std::uint32_t four;
        std::memcpy(&four, src + i, 4);
        if (four & 0xFCFCFCFCu) break;  // not colour numbers: the long way below, as ever
        row[i >> 2] = static_cast<std::uint8_t>((four * 0x40100401u) >> 24);
      }
    }
    std::memset(row + (i >> 2), 0, rowBytes - static_cast<std::size_t>(i >> 2));
    for (; i < w; ++i) row[i >> 2] |= static_cast<std::uint8_t>(src[i] << (6 - 2 * (i & 3)));
    written += rowBytes;
  }
  charge(cost::getImageBase + cost::getImageByte * static_cast<std::int64_t>(written - 6));
  return written;
}

void putImage(const std::uint8_t* image, std::size_t length, int x, int y) {
  if (length < 6 || image[0] != 2) return;
  int w = word(image + 2), h = word(image + 4);
  if (w <= 0 || h <= 0) return;
  std::size_t rowBytes = imageRowBytes(w);
  std::size_t rows = std::min<std::size_t>(static_cast<std::size_t>(h), (length - 6) / rowBytes);
  std::size_t tail = (length - 6) - rows * rowBytes;  // a last row the record holds only in part
  // The common case, a whole picture inside the screen, goes eight pixels a store.
  ChangedRows changed;
  if (rows == static_cast<std::size_t>(h) && x >= 0 && x + w <= screenWidth && y < screenHeight && y - h + 1 >= 0) {
    for (int k = 0; k < h; ++k) {
      const std::uint8_t* row = image + 6 + static_cast<std::size_t>(k) * rowBytes;
      std::uint8_t* out = &screen.pixels[static_cast<std::size_t>(y - k) * screenWidth + x];
      bool differs = false;
      int i = 0;
      for (; i + 8 <= w; i += 8, out += 8) {
        std::uint8_t eight[8];
        std::memcpy(eight, unpack.px[row[i >> 2]], 4);
        std::memcpy(eight + 4, unpack.px[row[(i >> 2) + 1]], 4);
        differs |= store(out, eight, 8);
      }
      for (; i + 4 <= w; i += 4, out += 4) differs |= store(out, unpack.px[row[i >> 2]], 4);
      for (; i < w; ++i) differs |= store(out++, &unpack.px[row[i >> 2]][i & 3], 1);
      if (differs) changed.row(y - k);
    }
    changed.mark();
    charge(cost::putImageBase + cost::putImageByte * static_cast<std::int64_t>(rows * rowBytes));
    return;
  }
  // Visible columns: image pixel i lands in screen column x + i.
  int iFirst = std::max(0, -x), iLast = std::min(w, screenWidth - x);  // [iFirst, iLast)
  for (std::size_t k = 0; k <= rows && k < static_cast<std::size_t>(h); ++k) {
    int sy = y - static_cast<int>(k);
    if (sy < 0) break;  // rows go upward: the rest is above the screen
    const std::uint8_t* row = image + 6 + k * rowBytes;
    int pixelsHeld = k < rows ? w : static_cast<int>(tail * 4);
    int last = std::min(iLast, pixelsHeld);
    if (sy >= screenHeight || iFirst >= last) continue;
    std::uint8_t* line = &screen.pixels[static_cast<std::size_t>(sy) * screenWidth];
    bool differs = false;
    int i = iFirst;
    if ((i & 3) == 0) {
      for (; i + 4 <= last; i += 4) differs |= store(line + x + i, unpack.px[row[i >> 2]], 4);
    }
    for (; i < last; ++i) differs |= store(line + x + i, &unpack.px[row[i >> 2]][i & 3], 1);
    if (differs) changed.row(sy);
  }
  changed.mark();
  charge(cost::putImageBase + cost::putImageByte * static_cast<std::int64_t>(rows * rowBytes));
}

// All the refusals come before the first write, so on false `out` keeps its old contents.
bool unpackImage(const std::uint8_t* image, std::size_t length, UnpackedImage& out) {
  if (length < 6 || image[0] != 2) return false;
  const int w = word(image + 2), h = word(image + 4);
  if (w <= 0 || h <= 0) return false;
  const std::size_t rowBytes = imageRowBytes(w);
  if (static_cast<std::size_t>(h) * rowBytes > length - 6) return false;  // a row held in part
  if (static_cast<std::size_t>(w) * static_cast<std::size_t>(h) > UnpackedImage::capacity) return false;
  out.width = static_cast<std::int16_t>(w);
  out.height = static_cast<std::int16_t>(h);
  // The same sum as in putImage, kept so that putUnpacked charges alike.
  out.cost = cost::putImageBase + cost::putImageByte * static_cast<std::int64_t>(h * rowBytes);
  for (int k = 0; k < h; ++k) {  // stored row k is the (h - 1 - k)-th from the top
    const std::uint8_t* row = image + 6 + static_cast<std::size_t>(k) * rowBytes;
    // Turns the picture the right way up: with h = 20, stored row 0 goes to row 19.
    std::uint8_t* to = &out.pixels[static_cast<std::size_t>(h - 1 - k) * w];
    for (int i = 0; i < w; ++i) to[i] = unpack.px[row[i >> 2]][i & 3];
  }
  return true;
}

namespace {
// The rest of putUnpacked: a picture of another size, or one the screen's edges clip.
[[gnu::noinline]] void putUnpackedClipped(const UnpackedImage& image, int x, int y) {
  ChangedRows changed;
  const int w = image.width, h = image.height;
  const int top = y - h + 1;
  const int iFirst = std::max(0, -x), iLast = std::min<int>(w, screenWidth - x);
  const int rFirst = std::max(0, -top), rLast = std::min<int>(h, screenHeight - top);
  if (iFirst < iLast) {
    const std::size_t n = static_cast<std::size_t>(iLast - iFirst);
    std::uint8_t* out = &screen.pixels[0] + (x + iFirst);
    const std::uint8_t* in = image.pixels.data() + iFirst;
    for (int r = rFirst; r < rLast; ++r)
      if (store(out + static_cast<std::size_t>(top + r) * screenWidth, in + static_cast<std::size_t>(r) * w, n))
        changed.row(top + r);
  }
  changed.mark();
}
}  // namespace

void putUnpacked(const UnpackedImage& image, int x, int y) {
  const int top = y - image.height + 1;  // the screen row of the image's top row
  // A board cell, or any whole 20 x 20 picture inside the screen, goes the short way.
  if (image.width == 20 && image.height == 20 && static_cast<unsigned>(x) <= screenWidth - 20u &&
      static_cast<unsigned>(top) <= screenHeight - 20u) {
    const std::uint32_t rows =
        copyCell(&screen.pixels[static_cast<std::size_t>(top) * screenWidth + static_cast<std::size_t>(x)],
                 image.pixels.data());
    if (rows != 0) screen.markRows(top + std::countr_zero(rows), top + 31 - std::countl_zero(rows));
  } else {
    putUnpackedClipped(image, x, y);
  }
  charge(image.cost);
}
