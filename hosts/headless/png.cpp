#include "headless/png.h"

#include <png.h>

#include <cstdio>
#include <vector>

#include "common/output_file.h"
#include "graphics/graphics.h"

// The file is written beside its name and renamed into place when whole (common/output_file.h).
bool writePng(const std::string& file, const std::uint32_t* rgb, int width, int height) {
  OutputFile out;
  std::string error;
  if (!out.create(file, error)) return false;
  std::FILE* f = out.file();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint32_t c = rgb[static_cast<std::size_t>(y) * width + x];
      row[3 * x] = static_cast<png_byte>(c >> 16);
      row[3 * x + 1] = static_cast<png_byte>(c >> 8);
      row[3 * x + 2] = static_cast<png_byte>(c);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out.commit(error);
}

bool writeScreenshot(const std::string& file) {
  std::vector<std::uint32_t> rgb(screen.pixels.size());
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = paletteColour(screen.palette, screen.pixels[i]);
  return writePng(file, rgb.data(), screenWidth, screenHeight);
}
