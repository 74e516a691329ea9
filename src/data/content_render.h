// Images of the game's content for the data tool: a sheet of every picture of a set with its
// code, and a stage as it looks when play begins.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "data/pictures.h"
#include "data/stage_source.h"

struct RgbImage {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB, row after row from the top
};

// An image made a band of rows at a time as its rows are asked for, top to bottom, so that a
// writer taking it row by row holds about 64 KB of it whatever its size.
class BandedImage {
 public:
  // `draw(top, band)` makes rows top .. top + band.height - 1 of the image into `band`, whose
  // width is the image's and whose pixels are sized for them.
  using Draw = std::function<void(int top, RgbImage& band)>;
  BandedImage(int width, int height, Draw draw);
  int width() const { return width_; }
  int height() const { return height_; }
  // Row `y` (0 .. height - 1); it stays valid until the next call.
  const std::uint32_t* row(int y);
  // The whole image in one piece.
  RgbImage whole();

 private:
  void makeBand(int top, int rows);
  int width_, height_;
  int top_ = 0;
  RgbImage band_;
  Draw draw_;
};

// The 91 pictures of `set` in 7 rows of 13, each labelled with its character and number;
// `scale` pixels a picture pixel (1..8).
RgbImage renderSheet(const PictureLibrary& library, int set, int scale);
// The same made band by band; it reads `library`, which must outlast it.
BandedImage sheetImage(const PictureLibrary& library, int set, int scale);

// The 320 x 200 screen of stage `record` at the end of its first tick: the live board (key and
// items in chests, the hidden door and the boat's cell empty), the boat, the man facing right,
// every present creature at its start cell, in picture set `set`. A dark stage is darkened
// as the game darkens it for a man without the light unless `lit`.
RgbImage renderStage(const StageRecord& record, const PictureLibrary& library, int set, bool lit,
                     int scale);
// The same made band by band.
BandedImage stageImage(const StageRecord& record, const PictureLibrary& library, int set, bool lit,
                       int scale);

// `image` with each pixel 1.2 times as tall as wide, the shape the 4:3 window gives the screen:
// (6 h + 2) div 5 rows (a 320 x 200 screen becomes 320 x 240), each the row of `image` that the
// window would show there, row d taking row floor(d * h / new height).
RgbImage tallPixels(const RgbImage& image);
// The height of an image of `height` rows drawn with tall pixels, and the row of the image that
// its row `d` shows.
inline int tallHeight(int height) { return (6 * height + 2) / 5; }
inline int tallRowSource(int d, int height) {
  return static_cast<int>(static_cast<long long>(d) * height / tallHeight(height));
}
