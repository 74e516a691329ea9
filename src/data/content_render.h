// Images of the game's content for the data tool: a sheet of every picture of a set with its
// code, and a stage as it looks when play begins.
#pragma once

#include <cstdint>
#include <vector>

#include "data/pictures.h"
#include "data/stage_source.h"

struct RgbImage {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB, row after row from the top
};

// The 91 pictures of `set` in 7 rows of 13, each labelled with its character and number;
// `scale` pixels a picture pixel (1..8).
RgbImage renderSheet(const PictureLibrary& library, int set, int scale);

// The 320 x 200 screen of stage `record` at the end of its first tick: the live board (key and
// items in chests, the hidden door and the boat's cell empty), the boat, the man facing right,
// every present creature at its start cell, in picture set `set`. A dark stage is darkened
// as the game darkens it for a man without the light unless `lit`.
RgbImage renderStage(const StageRecord& record, const PictureLibrary& library, int set, bool lit,
                     int scale);

// `image` with each pixel 1.2 times as tall as wide, the shape the 4:3 window gives the screen:
// (6 h + 2) div 5 rows (a 320 x 200 screen becomes 320 x 240), each the row of `image` that the
// window would show there, row d taking row floor(d * h / new height).
RgbImage tallPixels(const RgbImage& image);
