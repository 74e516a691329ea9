// PNG output for screenshots and the data tool's sheets.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

// The PNG into an open file (with alpha: `rgb` is 0xAARRGGBB); false when a write failed.
bool writePngTo(std::FILE* file, const std::uint32_t* rgb, int width, int height, bool alpha);
// The same with the image's rows asked for one at a time, top to bottom: `row(y)` gives the
// width pixels of row y, which need stay valid only until the next call.
bool writePngRowsTo(std::FILE* file, int width, int height, bool alpha,
                    const std::function<const std::uint32_t*(int y)>& row);
// Writes `rgb` (width * height pixels of 0xRRGGBB) as an 8-bit RGB PNG; false on failure.
bool writePng(const std::string& file, const std::uint32_t* rgb, int width, int height);
// The same with an alpha channel: `argb` is 0xAARRGGBB (alpha 0 transparent).
bool writePngWithAlpha(const std::string& file, const std::uint32_t* argb, int width, int height);
// The screen as it looks now: 320 x 200, one image pixel per screen pixel, in the palette's colours.
bool writeScreenshot(const std::string& file);
