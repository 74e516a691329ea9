/*
 * Pure arithmetic on sizes: one helper turns a factor into a picture size for both the opening
 * window and the whole-multiple fit, while the free fit works from the aspect ratio.
 */
#include "machine/screen_layout.h"

#include <algorithm>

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
    // Factor 1 is taken untested, so a smaller output can get negative offsets. For 1920 x 1080 at
    // 4:3, factor 5 needs 1200 rows, so 4 stays: 1280 x 1000.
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
    // Cross-multiplying compares the shapes without division: 1920 x 1080 at 4:3 gives 5760 >=
    // 4320, so height limits and the width becomes 1440.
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
  // Stops at 1 even if that does not fit.
  while (k > 1) {
    ScreenRect r = sizeFor(k, squarePixels, integerScale);
    if (r.w <= maxW && r.h <= maxH) break;
    --k;
  }
  return sizeFor(k, squarePixels, integerScale);
}
