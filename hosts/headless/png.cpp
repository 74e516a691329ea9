#include "headless/png.h"

#include <dlfcn.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "common/output_file.h"
#include "graphics/graphics.h"

namespace {

// zlib, loaded the first time a picture is written: a run that writes none (most headless
// runs, the tools' searches) starts without it.
struct Zlib {
  decltype(&deflateInit2_) init;
  decltype(&deflate) compress;
  decltype(&deflateEnd) end;
  decltype(&crc32) crc;
};

const Zlib* zlib() {
  static const Zlib* loaded = [] () -> const Zlib* {
    void* lib = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;
    static Zlib z;
    bool all = true;
    auto get = [&](auto& f, const char* name) {
      f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(lib, name));
      all = all && f;
    };
    get(z.init, "deflateInit2_");
    get(z.compress, "deflate");
    get(z.end, "deflateEnd");
    get(z.crc, "crc32");
    return all ? &z : nullptr;
  }();
  return loaded;
}

using RowOf = std::function<const std::uint32_t*(int y)>;

// The rows of an image held whole.
RowOf rowsOf(const std::uint32_t* rgb, int width) {
  return [=](int y) { return rgb + static_cast<std::size_t>(y) * static_cast<std::size_t>(width); };
}

// The file is written beside its name and renamed into place when whole (common/output_file.h).
bool writePngFile(const std::string& file, int width, int height, bool alpha, const RowOf& rowOf) {
  OutputFile out;
  std::string error;
  if (!out.create(file, error)) return false;
  if (!writePngRowsTo(out.file(), width, height, alpha, rowOf)) return false;
  return out.commit(error);
}

void put32(unsigned char* at, std::uint32_t v) {
  at[0] = static_cast<unsigned char>(v >> 24);
  at[1] = static_cast<unsigned char>(v >> 16);
  at[2] = static_cast<unsigned char>(v >> 8);
  at[3] = static_cast<unsigned char>(v);
}

// How far a filtered row is from all zeros: each byte as a distance from 0, 128 and more counted
// down from 256. The filter whose row is nearest zero compresses best, most of the time.
std::size_t distance(const unsigned char* row, std::size_t n) {
  std::size_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += row[i] < 128 ? row[i] : 256 - row[i];
  return sum;
}

// Writes the PNG of an 8-bit RGB or RGBA image as the common PNG library writes one with its
// defaults, byte for byte: an IHDR chunk and nothing else before the pixels; each row filtered by
// the one of the five filters (none, sub, up, average, Paeth, the first of equals) whose bytes are
// nearest zero; the rows compressed by zlib at its default level with the filtered strategy and a
// window no larger than the image needs; the stream cut into IDAT chunks of 8192 bytes; IEND.
class PngWriter {
 public:
  PngWriter(std::FILE* f, const Zlib& z) : f_(f), z_(z) {}
  ~PngWriter() {
    if (open_) z_.end(&stream_);
  }
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  bool write(int width, int height, bool alpha, const RowOf& rowOf) {
    if (width < 1 || height < 1) return false;
    const std::size_t bpp = alpha ? 4 : 3, rowBytes = static_cast<std::size_t>(width) * bpp;
    static const unsigned char signature[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};
    ok_ = std::fwrite(signature, 1, sizeof signature, f_) == sizeof signature;
    unsigned char header[13] = {};
    put32(header, static_cast<std::uint32_t>(width));
    put32(header + 4, static_cast<std::uint32_t>(height));
    header[8] = 8;                // bits a channel
    header[9] = alpha ? 6 : 2;    // RGBA or RGB; compression, filters and interlacing 0
    chunk("IHDR", header, sizeof header);
    // The window: 32 KB, halved while the whole image fits in half of it less zlib's look-ahead.
    imageBytes_ = rowBytes < 32768 && height < 32768 ? (rowBytes + 1) * static_cast<std::size_t>(height) : 0xffffffffU;
    int windowBits = 15;
    if (imageBytes_ <= 16384)
      for (std::size_t half = std::size_t{1} << (windowBits - 1); imageBytes_ + 262 <= half; half >>= 1) --windowBits;
    // A single row has no row above to filter by, a single column no pixel to the left; with
    // neither, the rows go unfiltered and zlib compresses them by its default strategy.
    allowed_ = {true, width > 1, height > 1, width > 1 && height > 1, width > 1 && height > 1};
    const bool filtering = width > 1 || height > 1;
    if (z_.init(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, filtering ? Z_FILTERED : Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                static_cast<int>(sizeof(z_stream))) != Z_OK)
      return false;
    open_ = true;
    out_.resize(8192);
    stream_.next_out = out_.data();
    stream_.avail_out = static_cast<uInt>(out_.size());
    std::vector<unsigned char> previous(rowBytes, 0), row(rowBytes);
    std::array<std::vector<unsigned char>, 5> filtered;
    for (auto& f : filtered) f.resize(rowBytes + 1);
    for (int y = 0; y < height && ok_; ++y) {
      const std::uint32_t* pixels = rowOf(y);
      for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
        const std::uint32_t c = pixels[x];
        unsigned char* p = &row[bpp * x];
        p[0] = static_cast<unsigned char>(c >> 16);
        p[1] = static_cast<unsigned char>(c >> 8);
        p[2] = static_cast<unsigned char>(c);
        if (alpha) p[3] = static_cast<unsigned char>(c >> 24);
      }
      const std::vector<unsigned char>& best = filter(row, previous, bpp, allowed_, filtered);
      compress(best.data(), best.size(), Z_NO_FLUSH);
      previous.swap(row);
    }
    compress(nullptr, 0, Z_FINISH);
    const std::size_t rest = out_.size() - stream_.avail_out;
    if (rest > 0) idat(rest);
    chunk("IEND", nullptr, 0);
    return ok_ && std::fflush(f_) == 0 && std::ferror(f_) == 0;
  }

 private:
  // The row filtered each way, the filter's number first; the nearest zero of them.
  static const std::vector<unsigned char>& filter(const std::vector<unsigned char>& row,
                                                  const std::vector<unsigned char>& up, std::size_t bpp,
                                                  const std::array<bool, 5>& allowed,
                                                  std::array<std::vector<unsigned char>, 5>& out) {
    const std::size_t n = row.size();
    for (std::size_t i = 0; i < n; ++i) {
      const int x = row[i], b = up[i];
      const int a = i >= bpp ? row[i - bpp] : 0, c = i >= bpp ? up[i - bpp] : 0;
      const int p = b - c, q = a - c;
      const int pa = std::abs(p), pb = std::abs(q), pc = std::abs(p + q);
      const int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      out[0][i + 1] = static_cast<unsigned char>(x);
      out[1][i + 1] = static_cast<unsigned char>(x - a);
      out[2][i + 1] = static_cast<unsigned char>(x - b);
      out[3][i + 1] = static_cast<unsigned char>(x - (a + b) / 2);
      out[4][i + 1] = static_cast<unsigned char>(x - paeth);
    }
    std::size_t best = 0, nearest = 0;
    for (std::size_t f = 0; f < out.size(); ++f) {
      if (!allowed[f]) continue;
      out[f][0] = static_cast<unsigned char>(f);
      const std::size_t d = distance(out[f].data() + 1, n);
      if (f == 0 || d < nearest) best = f, nearest = d;
    }
    return out[best];
  }

  void compress(const unsigned char* data, std::size_t n, int flush) {
    stream_.next_in = const_cast<Bytef*>(data);
    stream_.avail_in = static_cast<uInt>(n);
    for (;;) {
      const int result = z_.compress(&stream_, flush);
      if (result != Z_OK && result != Z_STREAM_END) {
        ok_ = false;
        return;
      }
      if (stream_.avail_out == 0) {
        idat(out_.size());
        stream_.next_out = out_.data();
        stream_.avail_out = static_cast<uInt>(out_.size());
        if (result == Z_OK && (flush != Z_NO_FLUSH || stream_.avail_in > 0)) continue;
      }
      if (flush == Z_NO_FLUSH ? stream_.avail_in == 0 : result == Z_STREAM_END) return;
    }
  }

  // The first chunk of the stream names the smallest window that holds the image in its header
  // (zlib names the one it was given).
  void idat(std::size_t n) {
    if (first_ && imageBytes_ <= 16384 && (out_[0] & 0x0f) == 8 && (out_[0] & 0xf0) <= 0x70) {
      unsigned info = out_[0] >> 4, half = 1U << (info + 7);
      if (imageBytes_ <= half) {
        do {
          half >>= 1;
          --info;
        } while (info > 0 && imageBytes_ <= half);
        const unsigned cmf = (out_[0] & 0x0fU) | info << 4;
        unsigned flags = out_[1] & 0xe0U;
        flags += 0x1f - ((cmf << 8) + flags) % 0x1f;
        out_[0] = static_cast<unsigned char>(cmf);
        out_[1] = static_cast<unsigned char>(flags);
      }
    }
    first_ = false;
    chunk("IDAT", out_.data(), n);
  }

  void chunk(const char* type, const unsigned char* data, std::size_t n) {
    unsigned char head[8];
    put32(head, static_cast<std::uint32_t>(n));
    std::copy_n(type, 4, head + 4);
    uLong crc = z_.crc(0, head + 4, 4);
    if (n) crc = z_.crc(crc, data, static_cast<uInt>(n));
    unsigned char tail[4];
    put32(tail, static_cast<std::uint32_t>(crc));
    ok_ = ok_ && std::fwrite(head, 1, 8, f_) == 8 && (n == 0 || std::fwrite(data, 1, n, f_) == n) &&
          std::fwrite(tail, 1, 4, f_) == 4;
  }

  std::FILE* f_;
  const Zlib& z_;
  z_stream stream_{};
  bool open_ = false, ok_ = false, first_ = true;
  std::array<bool, 5> allowed_{};  // the filters tried: none, sub, up, average, Paeth
  std::size_t imageBytes_ = 0;
  std::vector<unsigned char> out_;
};

}  // namespace

bool writePngTo(std::FILE* f, const std::uint32_t* rgb, int width, int height, bool alpha) {
  return writePngRowsTo(f, width, height, alpha, rowsOf(rgb, width));
}

bool writePngRowsTo(std::FILE* f, int width, int height, bool alpha, const RowOf& rowOf) {
  const Zlib* z = zlib();
  if (!z) return false;
  PngWriter writer(f, *z);
  return writer.write(width, height, alpha, rowOf);
}

bool writePng(const std::string& file, const std::uint32_t* rgb, int width, int height) {
  return writePngFile(file, width, height, false, rowsOf(rgb, width));
}

bool writePngWithAlpha(const std::string& file, const std::uint32_t* argb, int width, int height) {
  return writePngFile(file, width, height, true, rowsOf(argb, width));
}

bool writeScreenshot(const std::string& file) {
  // Row by row: a screenshot holds one row of colours, not a copy of the screen.
  std::array<std::uint32_t, screenWidth> row;
  return writePngFile(file, screenWidth, screenHeight, false, [&](int y) {
    for (int x = 0; x < screenWidth; ++x)
      row[static_cast<std::size_t>(x)] =
          paletteColour(screen.palette, screen.pixels[static_cast<std::size_t>(y) * screenWidth + static_cast<std::size_t>(x)]);
    return row.data();
  });
}
