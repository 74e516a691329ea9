#include "headless/png.h"

#include <png.h>

#include <cstdio>
#include <vector>

#include "common/output_file.h"
#include "graphics/graphics.h"

namespace {

// The file is written beside its name and renamed into place when whole (common/output_file.h).
bool writePngOf(const std::string& file, const std::uint32_t* rgb, int width, int height, bool alpha) {
  OutputFile out;
  std::string error;
  if (!out.create(file, error)) return false;
  if (!writePngTo(out.file(), rgb, width, height, alpha)) return false;
  return out.commit(error);
}

}  // namespace

bool writePngTo(std::FILE* f, const std::uint32_t* rgb, int width, int height, bool alpha) {
  // A failed write is the caller's to report, with the file's name: libpng says nothing itself.
  const auto quiet = [](png_structp p, png_const_charp) { png_longjmp(p, 1); };
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  const int channels = alpha ? 4 : 3;
  std::vector<png_byte> row(static_cast<std::size_t>(width) * channels);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint32_t c = rgb[static_cast<std::size_t>(y) * width + x];
      png_byte* p = &row[static_cast<std::size_t>(channels) * x];
      p[0] = static_cast<png_byte>(c >> 16);
      p[1] = static_cast<png_byte>(c >> 8);
      p[2] = static_cast<png_byte>(c);
      if (alpha) p[3] = static_cast<png_byte>(c >> 24);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fflush(f) == 0 && std::ferror(f) == 0;
}

bool writePng(const std::string& file, const std::uint32_t* rgb, int width, int height) {
  return writePngOf(file, rgb, width, height, false);
}

bool writePngWithAlpha(const std::string& file, const std::uint32_t* argb, int width, int height) {
  return writePngOf(file, argb, width, height, true);
}

bool writeScreenshot(const std::string& file) {
  std::vector<std::uint32_t> rgb(screen.pixels.size());
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = paletteColour(screen.palette, screen.pixels[i]);
  return writePng(file, rgb.data(), screenWidth, screenHeight);
}
