// Where the 320 x 200 picture goes in the window. The CGA screen was shown on a 4:3 monitor, so
// its pixels are drawn 1.2 times as tall as wide unless square pixels are asked for.
#pragma once

#include <cstdint>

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

struct Screen;

// Draws the screen into a 32-bit pixel buffer of `outW` x `outH` (`pitch` bytes a row) at
// `place`, each colour number as `colours[c]`: only the parts that differ from `shown` (the
// screen as the buffer holds it now) within the bands of eight rows `bands` names (bit b for
// band b: those written in since `shown`, Screen::bandsSince), or all of it when `full`. The
// output rectangles that changed, clipped to the buffer, go to `changed` (room for 25): one a
// band, from its first changed row to its last and its first changed column to its last.
// Returns their number.
int drawScreen(const Screen& now, const Screen& shown, bool full, const ScreenRect& place,
               std::uint32_t* pixels, int pitch, int outW, int outH, const std::uint32_t colours[4],
               ScreenRect* changed, std::uint32_t bands = ~0u);

// Brings `shown` up to `now` once a frame has drawn it: the pixels of the bands `bands` names
// (those drawn), the palette and the mode.
void keepShown(Screen& shown, const Screen& now, std::uint32_t bands);

// Joins each rectangle of `r` (as drawScreen gives them, top to bottom, none overlapping the
// next) to the one before it when the box round both, the rows between them included, covers
// at most `spare` pixels that neither covers: every rectangle sent to the desktop is a request
// of its own, which costs about as much as a few thousand pixels. Returns the number left (at
// the start of `r`).
int joinRects(ScreenRect* r, int n, long long spare);
