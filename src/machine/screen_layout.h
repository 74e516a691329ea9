// Where the 320 x 200 picture goes in the window. The CGA screen was shown on a 4:3 monitor, so
// its pixels are drawn 1.2 times as tall as wide unless square pixels are asked for.
#pragma once

struct ScreenRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const ScreenRect&) const = default;
};

// The picture's place, centred in an output of `outW` x `outH` pixels. With `integerScale` each
// screen pixel covers a whole number of output pixels across and down (with the 4:3 shape, the
// down factor is the across factor times 1.2, rounded); the picture may then be smaller than
// the output, and at least one pixel a pixel.
ScreenRect screenRect(int outW, int outH, bool squarePixels, bool integerScale);

// The window to open: the picture four times across (1280 x 960 with the 4:3 shape), or the
// largest smaller multiple that fits in `maxW` x `maxH`.
ScreenRect windowSize(int maxW, int maxH, bool squarePixels, bool integerScale);
