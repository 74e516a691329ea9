#include "common/screen_layout.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "graphics/graphics.h"

namespace {

// The down factor that goes with an across factor k for the 4:3 shape: 1.2 k, rounded.
int tallFactor(int k) { return (6 * k + 2) / 5; }

ScreenRect sizeFor(int k, bool squarePixels, bool integerScale) {
  if (squarePixels) return ScreenRect{0, 0, 320 * k, 200 * k};
  if (integerScale) return ScreenRect{0, 0, 320 * k, 200 * tallFactor(k)};
  return ScreenRect{0, 0, 320 * k, 240 * k};
}

}  // namespace

ScreenRect screenRect(int outW, int outH, bool squarePixels, bool integerScale) {
  outW = std::max(outW, 1);
  outH = std::max(outH, 1);
  ScreenRect r;
  if (integerScale) {
    int k = 1;
    while (true) {
      ScreenRect bigger = sizeFor(k + 1, squarePixels, true);
      if (bigger.w > outW || bigger.h > outH) break;
      ++k;
    }
    r = sizeFor(k, squarePixels, true);
  } else {
    // The largest rectangle of the picture's shape (aw : ah) that fits.
    const long long aw = squarePixels ? 8 : 4, ah = squarePixels ? 5 : 3;
    if (outW * ah >= outH * aw) {
      r.h = outH;
      r.w = static_cast<int>((outH * aw + ah / 2) / ah);
    } else {
      r.w = outW;
      r.h = static_cast<int>((outW * ah + aw / 2) / aw);
    }
  }
  r.x = (outW - r.w) / 2;
  r.y = (outH - r.h) / 2;
  return r;
}

ScreenRect windowSize(int maxW, int maxH, bool squarePixels, bool integerScale) {
  int k = 4;
  while (k > 1) {
    ScreenRect r = sizeFor(k, squarePixels, integerScale);
    if (r.w <= maxW && r.h <= maxH) break;
    --k;
  }
  return sizeFor(k, squarePixels, integerScale);
}

namespace {

// The first output column (or row) that shows source column (or row) `s` of `n` spread over
// `size` output pixels: output pixel d shows source floor(d * n / size).
int firstShowing(int s, int n, int size) {
  return static_cast<int>((static_cast<long long>(s) * size + n - 1) / n);
}

// The first and the last column in which two rows of the screen differ, looked for eight
// columns at a time; false when they are the same.
bool changedColumns(const std::uint8_t* a, const std::uint8_t* b, int& first, int& last) {
  static_assert(screenWidth % 8 == 0);
  if (std::memcmp(a, b, screenWidth) == 0) return false;  // most rows of a band written in
  if constexpr (std::endian::native == std::endian::little) {
    auto differ = [&](int x) {
      std::uint64_t u, v;
      std::memcpy(&u, a + x, 8);
      std::memcpy(&v, b + x, 8);
      return u ^ v;  // byte k of the word is column x + k
    };
    int x = 0;
    std::uint64_t d = 0;
    while ((d = differ(x)) == 0) x += 8;
    first = x + std::countr_zero(d) / 8;
    x = screenWidth - 8;
    while ((d = differ(x)) == 0) x -= 8;
    last = x + 7 - std::countl_zero(d) / 8;
    return true;
  } else {
    first = 0;
    last = screenWidth - 1;
    while (a[first] == b[first]) ++first;
    while (a[last] == b[last]) --last;
    return true;
  }
}

template <int k>
void spreadRow(std::uint32_t* out, const std::uint8_t* src, int n, const std::uint32_t colours[4]) {
  for (int s = 0; s < n; ++s, out += k) {
    const std::uint32_t c = colours[src[s] & 3];
    for (int j = 0; j < k; ++j) out[j] = c;
  }
}

// `n` screen pixels from `src`, each `k` output pixels wide.
void spreadRow(std::uint32_t* out, const std::uint8_t* src, int n, int k, const std::uint32_t colours[4]) {
  switch (k) {
    case 1: return spreadRow<1>(out, src, n, colours);
    case 2: return spreadRow<2>(out, src, n, colours);
    case 3: return spreadRow<3>(out, src, n, colours);
    case 4: return spreadRow<4>(out, src, n, colours);
    case 5: return spreadRow<5>(out, src, n, colours);
    case 6: return spreadRow<6>(out, src, n, colours);
    default:
      for (int s = 0; s < n; ++s, out += k) std::fill(out, out + k, colours[src[s] & 3]);
  }
}

}  // namespace

void keepShown(Screen& shown, const Screen& now, std::uint32_t bands) {
  constexpr std::size_t bandBytes = Screen::bandRows * screenWidth;
  for (int b = 0; b < Screen::bands; ++b)
    if (bands >> b & 1) std::memcpy(shown.pixels.data() + b * bandBytes, now.pixels.data() + b * bandBytes, bandBytes);
  shown.palette = now.palette;
  shown.textMode = now.textMode;
}

int drawScreen(const Screen& now, const Screen& shown, bool full, const ScreenRect& place,
               std::uint32_t* pixels, int pitch, int outW, int outH, const std::uint32_t colours[4],
               ScreenRect* changed, std::uint32_t bands) {
  constexpr int band = 8;
  static_assert(band == Screen::bandRows);
  int count = 0;
  // A whole number of output columns a screen column (the window's usual size): each colour is
  // looked up once and stored that many times.
  const int whole = place.w % screenWidth == 0 ? place.w / screenWidth : 0;
  for (int top = 0; top < screenHeight; top += band) {
    if (!full && !(bands >> (top / band) & 1)) continue;  // nothing was written there
    // The rows and the columns that changed in this band of rows.
    int x0 = 0, x1 = screenWidth - 1, y0 = top, y1 = top + band - 1;
    if (!full) {
      x0 = screenWidth;
      x1 = -1;
      y0 = -1;
      for (int y = top; y < top + band; ++y) {
        int l = 0, r = 0;
        if (!changedColumns(&now.pixels[y * screenWidth], &shown.pixels[y * screenWidth], l, r)) continue;
        if (y0 < 0) y0 = y;
        y1 = y;
        x0 = std::min(x0, l);
        x1 = std::max(x1, r);
      }
      if (x1 < 0) continue;
    }
    // The output pixels that show them, clipped to the buffer.
    int left = std::max(place.x + firstShowing(x0, screenWidth, place.w), 0);
    int right = std::min(place.x + firstShowing(x1 + 1, screenWidth, place.w), outW);
    int upper = std::max(place.y + firstShowing(y0, screenHeight, place.h), 0);
    int lower = std::min(place.y + firstShowing(y1 + 1, screenHeight, place.h), outH);
    if (left >= right || upper >= lower) continue;
    int lastSource = -1;
    for (int dy = upper; dy < lower; ++dy) {
      auto* row = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(pixels) +
                                                   static_cast<std::ptrdiff_t>(dy) * pitch);
      int sy = static_cast<int>(static_cast<long long>(dy - place.y) * screenHeight / place.h);
      if (sy == lastSource) {
        // Rows showing the same screen row are copies of the one above.
        std::copy(row - pitch / 4 + left, row - pitch / 4 + right, row + left);
        continue;
      }
      lastSource = sy;
      const std::uint8_t* src = &now.pixels[sy * screenWidth];
      if (whole > 0 && left == place.x + x0 * whole && right == place.x + (x1 + 1) * whole) {
        spreadRow(row + left, src + x0, x1 - x0 + 1, whole, colours);
        continue;
      }
      // Output column dx shows source column floor((dx - place.x) * screenWidth / place.w):
      // divided once, then carried along from column to column.
      const long long first = static_cast<long long>(left - place.x) * screenWidth;
      int sx = static_cast<int>(first / place.w), rest = static_cast<int>(first % place.w);
      for (int dx = left; dx < right; ++dx) {
        row[dx] = colours[src[sx] & 3];
        rest += screenWidth;
        while (rest >= place.w) {
          rest -= place.w;
          ++sx;
        }
      }
    }
    changed[count++] = ScreenRect{left, upper, right - left, lower - upper};
  }
  return count;
}

int joinRects(ScreenRect* r, int n, long long spare) {
  int kept = 0;
  long long covered = 0;  // pixels the rectangles joined into r[kept - 1] cover themselves
  for (int i = 0; i < n; ++i) {
    const ScreenRect& next = r[i];
    const long long area = static_cast<long long>(next.w) * next.h;
    if (kept > 0) {
      ScreenRect& last = r[kept - 1];
      if (next.y >= last.y + last.h) {
        const int left = std::min(last.x, next.x), right = std::max(last.x + last.w, next.x + next.w);
        const int height = next.y + next.h - last.y;
        const long long box = static_cast<long long>(right - left) * height;
        if (box - covered - area <= spare) {
          last = ScreenRect{left, last.y, right - left, height};
          covered += area;
          continue;
        }
      }
    }
    r[kept++] = next;
    covered = area;
  }
  return kept;
}
