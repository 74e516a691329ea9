#include "headless/png.h"

#include <dlfcn.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <type_traits>
#include <vector>

#include "common/output_file.h"
#include "graphics/graphics.h"

namespace {

// libpng, loaded the first time a picture is written: a run that writes none (most headless
// runs, the tools' searches) starts without it.
struct Png {
  decltype(&png_create_write_struct) createWrite;
  decltype(&png_create_info_struct) createInfo;
  decltype(&png_destroy_write_struct) destroyWrite;
  decltype(&png_set_longjmp_fn) setLongjmp;
  decltype(&png_longjmp) longjmp;
  decltype(&png_init_io) initIo;
  decltype(&png_set_IHDR) setIhdr;
  decltype(&png_write_info) writeInfo;
  decltype(&png_write_row) writeRow;
  decltype(&png_write_end) writeEnd;
};

const Png* libpng() {
  static const Png* loaded = [] () -> const Png* {
    // The library the program was built with, by its soname.
#define KV_TEXT_OF(n) #n
#define KV_TEXT(n) KV_TEXT_OF(n)
    void* lib = dlopen("libpng" KV_TEXT(PNG_LIBPNG_VER_DLLNUM) ".so." KV_TEXT(PNG_LIBPNG_VER_DLLNUM), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;
    static Png p;
    bool all = true;
    auto get = [&](auto& f, const char* name) {
      f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(lib, name));
      all = all && f;
    };
    get(p.createWrite, "png_create_write_struct");
    get(p.createInfo, "png_create_info_struct");
    get(p.destroyWrite, "png_destroy_write_struct");
    get(p.setLongjmp, "png_set_longjmp_fn");
    get(p.longjmp, "png_longjmp");
    get(p.initIo, "png_init_io");
    get(p.setIhdr, "png_set_IHDR");
    get(p.writeInfo, "png_write_info");
    get(p.writeRow, "png_write_row");
    get(p.writeEnd, "png_write_end");
    return all ? &p : nullptr;
  }();
  return loaded;
}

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
  return writePngRowsTo(f, width, height, alpha,
                        [&](int y) { return rgb + static_cast<std::size_t>(y) * static_cast<std::size_t>(width); });
}

bool writePngRowsTo(std::FILE* f, int width, int height, bool alpha,
                    const std::function<const std::uint32_t*(int y)>& rowOf) {
  const Png* lib = libpng();
  if (!lib) return false;
  // A failed write is the caller's to report, with the file's name: libpng says nothing itself.
  static const Png* quietLib = lib;
  const auto quiet = [](png_structp p, png_const_charp) { quietLib->longjmp(p, 1); };
  png_structp png = lib->createWrite(PNG_LIBPNG_VER_STRING, nullptr, quiet, nullptr);
  png_infop info = png ? lib->createInfo(png) : nullptr;
  if (!png || !info) {
    lib->destroyWrite(&png, &info);
    return false;
  }
  const int channels = alpha ? 4 : 3;
  std::vector<png_byte> row(static_cast<std::size_t>(width) * channels);
  if (setjmp(*lib->setLongjmp(png, longjmp, sizeof(jmp_buf)))) {
    lib->destroyWrite(&png, &info);
    return false;
  }
  lib->initIo(png, f);
  lib->setIhdr(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  lib->writeInfo(png, info);
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* pixels = rowOf(y);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = pixels[x];
      png_byte* p = &row[static_cast<std::size_t>(channels) * x];
      p[0] = static_cast<png_byte>(c >> 16);
      p[1] = static_cast<png_byte>(c >> 8);
      p[2] = static_cast<png_byte>(c);
      if (alpha) p[3] = static_cast<png_byte>(c >> 24);
    }
    lib->writeRow(png, row.data());
  }
  lib->writeEnd(png, nullptr);
  lib->destroyWrite(&png, &info);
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
