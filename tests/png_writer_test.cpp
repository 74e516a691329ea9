// The PNGs the headless runner and the data tool write: byte for byte what libpng writes with its
// defaults (so that screenshots and sheets stay the same files), and read back by libpng as the
// pixels given.
#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "headless/png.h"

namespace {

// Encodes the same pixels with writePngTo and with libpng at its default settings, requires equal
// bytes, then decodes the result and requires the pixels it began with. Both encoders write to a
// temporary file that is read back whole, so the comparison covers headers and compressed data
// alike. Pixels are 32-bit 0xAARRGGBB values, row by row. A second test checks that a write error
// reaches the caller.
std::vector<unsigned char> contents(std::FILE* f) {
  std::vector<unsigned char> bytes;
  // Writing leaves the position at the end of the file; the rewind also makes the change from
  // writing to reading legal on one stream.
  std::rewind(f);
  // The int keeps a 0xff byte apart from EOF.
  for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<unsigned char>(c));
  return bytes;
}

std::vector<unsigned char> ours(const std::vector<std::uint32_t>& pixels, int w, int h, bool alpha) {
  std::FILE* f = std::tmpfile();
  EXPECT_TRUE(writePngTo(f, pixels.data(), w, h, alpha));
  std::vector<unsigned char> bytes = contents(f);
  std::fclose(f);
  return bytes;
}

std::vector<unsigned char> libpngs(const std::vector<std::uint32_t>& pixels, int w, int h, bool alpha) {
  std::FILE* f = std::tmpfile();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_byte> row(static_cast<std::size_t>(w) * (alpha ? 4 : 3));
  // libpng reports an error by jumping back here with a nonzero value, which skips to the cleanup.
  // The row buffer is built earlier, so the jump passes over no destructor.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) {
      png_byte* p = row.data();
      for (int x = 0; x < w; ++x) {
        // PNG wants the bytes as red, green, blue, alpha: 0x80112233 becomes 11 22 33 80.
        const std::uint32_t c = pixels[static_cast<std::size_t>(y) * w + x];
        *p++ = static_cast<png_byte>(c >> 16);
        *p++ = static_cast<png_byte>(c >> 8);
        *p++ = static_cast<png_byte>(c);
        if (alpha) *p++ = static_cast<png_byte>(c >> 24);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  std::vector<unsigned char> bytes = contents(f);
  std::fclose(f);
  return bytes;
}

// The file read back by libpng, as 0xAARRGGBB (alpha 0xff for RGB); empty when it cannot be read.
std::vector<std::uint32_t> readBack(const std::vector<unsigned char>& file, bool alpha) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
  // On a little-endian machine the bytes blue, green, red, alpha read as one 0xAARRGGBB number.
  image.format = PNG_FORMAT_BGRA;
  std::vector<std::uint32_t> out(static_cast<std::size_t>(image.width) * image.height);
  if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
  // Reading an RGB file fills alpha with 0xff, while the pixels given have 0 there: 0xff123456
  // becomes 0x123456.
  if (!alpha)
    for (std::uint32_t& c : out) c &= 0xffffff;
  return out;
}

TEST(PngWriter, WritesWhatLibpngWritesAndReadsBackAsThePixels) {
  std::mt19937 rng(5);
  const struct {
    int w, h;
    const char* what;
  } cases[] = {
      {1, 1, "a single pixel (no filter, the smallest window)"},
      {1, 9, "one column (no pixel to the left)"},
      {9, 1, "one row (no row above)"},
      {16, 16, "an icon's size (a window cut down to the image)"},
      {320, 200, "a screen (many IDAT chunks)"},
      {701, 33, "an odd width"},
  };
  for (const auto& c : cases)
    for (int kind = 0; kind < 3; ++kind)
      for (bool alpha : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + (alpha ? ", alpha" : "") + ", kind " + std::to_string(kind));
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(c.w) * c.h);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
          const std::uint32_t r = static_cast<std::uint32_t>(rng());
          const std::uint32_t x = static_cast<std::uint32_t>(i % c.w), y = static_cast<std::uint32_t>(i / c.w);
          // For kind 1, x = 10 and y = 3 give (2 + 1) % 4 = 3, so 0xffffffff. For kind 2, x = y =
          // 1 give 14, so 0x0e0e0e0e, with noise in the two lowest alpha bits only.
          pixels[i] = kind == 0 ? r                                             // noise
                      : kind == 1 ? (x / 5 + y / 3) % 4 * 0x55555555u           // flat stretches, four colours
                                  : (x * 9 + y * 5) * 0x01010101u ^ (r & 0x03000000);  // gradients
          if (!alpha) pixels[i] &= 0xffffff;
        }
        const std::vector<unsigned char> file = ours(pixels, c.w, c.h, alpha);
        EXPECT_TRUE(file == libpngs(pixels, c.w, c.h, alpha));
        EXPECT_TRUE(readBack(file, alpha) == pixels);
      }
}

TEST(PngWriter, AWriteThatFailsSaysSo) {
  // This Linux device opens normally but refuses written data with "no space left". One flat
  // colour compresses to very little, so the error may appear only when the stream is flushed, and
  // the result must count that too.
  std::FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  const std::vector<std::uint32_t> pixels(320 * 200, 0x123456);
  EXPECT_FALSE(writePngTo(full, pixels.data(), 320, 200, false));
  std::fclose(full);
}

}  // namespace
