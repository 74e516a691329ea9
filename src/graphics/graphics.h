// The CGA screen in 320 x 200 four-colour mode: a framebuffer of colour numbers and the drawing
// operations the game uses. Every operation clips to the screen and costs virtual time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr int screenWidth = 320;
constexpr int screenHeight = 200;

struct Screen {
  std::array<std::uint8_t, screenWidth * screenHeight> pixels{};  // colour 0..3, row after row
  std::uint8_t palette = 0;        // 0..3
  bool textMode = false;           // restoreTextMode was called
  std::uint32_t version = 0;       // changes whenever the picture on the screen may have changed

  // The screen's rows in bands of eight: each drawing operation marks the bands it wrote in
  // with its version, so that whoever shows the screen reads only those bands again.
  static constexpr int bandRows = 8;
  static constexpr int bands = screenHeight / bandRows;
  static constexpr std::uint32_t allBands = (1u << bands) - 1;
  std::array<std::uint32_t, bands> bandVersion{};  // the version that last wrote in each band
  std::uint32_t markedVersion = 0;  // the version of the newest mark

  std::uint8_t at(int x, int y) const { return pixels[y * screenWidth + x]; }
  // A drawing operation wrote in rows `top` to `bottom` (clipped here; none when bottom < top).
  void markRows(int top, int bottom) {
    markedVersion = ++version;
    top = top < 0 ? 0 : top;
    bottom = bottom >= screenHeight ? screenHeight - 1 : bottom;
    for (int b = top / bandRows; top <= bottom && b <= bottom / bandRows; ++b) bandVersion[b] = version;
  }
  // The bands written in since `since` (a version seen before), as bits (band b is bit b). A
  // change of the screen that said nothing of where (the palette, the text mode, pixels set by
  // hand, a screen put back whole) counts as all of them.
  std::uint32_t bandsSince(std::uint32_t since) const {
    if (version == since) return 0;
    if (markedVersion != version || static_cast<std::int32_t>(version - since) < 0) return allBands;
    std::uint32_t mask = 0;
    for (int b = 0; b < bands; ++b)
      if (static_cast<std::int32_t>(bandVersion[b] - since) > 0) mask |= 1u << b;
    return mask;
  }
};
extern Screen screen;

// The RGB colour (0xRRGGBB) of colour number c (0..3) in palette p (0..3).
std::uint32_t paletteColour(int p, int c);

void initGraphics();
void setPalette(int n);
void clearWindow();
void plotPixel(int x, int y, int colour);
int pixelAt(int x, int y);
void drawLine(int x1, int y1, int x2, int y2, int colour);
void drawCircle(int x, int y, int r, int colour);

// The Image format: words bits-per-pixel (2), width, height, little-endian; then the rows,
// bottom row first, ceil(2w / 8) bytes each, four pixels a byte, leftmost in bits 7-6.
constexpr std::size_t imageRowBytes(int width) { return static_cast<std::size_t>((2 * width + 7) / 8); }
constexpr std::size_t imageBytes(int width, int height) {
  return 6 + static_cast<std::size_t>(height) * imageRowBytes(width);
}

// Stores the rectangle (x1, y1)-(x2, y2), corners in either order, clipped to the screen, as an
// Image into `image`, which holds `capacity` bytes; rows that do not fit are left out.
// Returns the bytes written.
std::size_t getImage(std::uint8_t* image, std::size_t capacity, int x1, int y1, int x2, int y2);
// Puts an Image with its bottom-left pixel at (x, y), rows upward. Only the `length` bytes of
// the buffer are read: a header that promises more than the buffer holds draws what it holds.
void putImage(const std::uint8_t* image, std::size_t length, int x, int y);

// An Image unpacked to one byte a pixel, top row first, so that drawing it again and again is a
// copy of whole rows. Only an image whose every row the buffer holds is kept this way (all the
// library's pictures that fill their 110 bytes); it draws and costs exactly as putImage.
struct UnpackedImage {
  static constexpr std::size_t capacity = 416;  // the most pixels 104 bytes of rows can hold
  std::int16_t width = 0, height = 0;
  std::int64_t cost = 0;  // what putImage charges for the packed image
  std::array<std::uint8_t, capacity> pixels{};
};
// Unpacks the `length` bytes of `image` into `out`; false when putImage would draw only part of
// a row, more pixels than `capacity` or nothing at all, and the packed form must be drawn instead.
bool unpackImage(const std::uint8_t* image, std::size_t length, UnpackedImage& out);
// Draws an unpacked image with its bottom-left pixel at (x, y), as putImage draws the packed one.
void putUnpacked(const UnpackedImage& image, int x, int y);
