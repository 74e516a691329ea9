#include "common/rewind.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <tmmintrin.h>
#define KV_FILM_SSSE3 1
#endif

namespace {

#if defined(KV_FILM_SSSE3)
// Thirty-two pixels at once where the processor multiplies bytes and adds them in pairs
// (SSSE3, which nearly every x86-64 processor has): each pair of pixels becomes 4 a + b, each
// pair of those 16 a + b, a packed byte in the low end of every four. Returns the bytes made.
__attribute__((target("ssse3"))) std::size_t packThirtyTwos(const std::uint8_t* p, std::size_t bytes,
                                                             std::uint8_t* out) {
  const __m128i colour = _mm_set1_epi8(3), pairs = _mm_set1_epi16(0x0104), fours = _mm_set1_epi32(0x00010010);
  std::size_t done = 0;
  for (; done + 8 <= bytes; done += 8, p += 32) {
    const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), colour);
    const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), colour);
    const __m128i words = _mm_packs_epi32(_mm_madd_epi16(_mm_maddubs_epi16(a, pairs), fours),
                                          _mm_madd_epi16(_mm_maddubs_epi16(b, pairs), fours));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + done), _mm_packus_epi16(words, words));
  }
  return done;
}
const bool haveSsse3 = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
#endif

void putCount(std::vector<std::uint8_t>& out, std::size_t& at, std::size_t n) {
  while (n >= 0x80) {
    out[at++] = static_cast<std::uint8_t>(n | 0x80);
    n >>= 7;
  }
  out[at++] = static_cast<std::uint8_t>(n);
}

std::size_t getCount(const std::uint8_t*& p) {
  std::size_t n = 0;
  for (int shift = 0;; shift += 7) {
    std::uint8_t b = *p++;
    n |= std::size_t(b & 0x7F) << shift;
    if (!(b & 0x80)) return n;
  }
}

// Applies a frame's difference, `size` bytes at `p`, to the packed pixels: pairs of counts
// (bytes the same, bytes changed), each run of changed bytes followed by its XOR.
void applyDifference(const std::uint8_t* p, std::size_t size, std::vector<std::uint8_t>& pixels) {
  const std::uint8_t* end = p + size;
  std::size_t pos = 0;
  while (p < end && pos < RewindFilm::packedBytes) {
    pos += getCount(p);
    std::size_t l = getCount(p);
    for (std::size_t k = 0; k < l && pos < RewindFilm::packedBytes; ++k) pixels[pos++] ^= *p++;
  }
}

}  // namespace

RewindFilm::RewindFilm(std::size_t arenaBytes)
    // Taken whole but not written: the system gives it pages only as the film fills it.
    : arena_(new std::uint8_t[arenaBytes]),
      arenaBytes_(arenaBytes),
      newest_(packedBytes),
      work_(packedBytes),
      // The worst difference: every byte a literal, with a count before each run.
      scratch_(packedBytes + packedBytes / 2 + 16),
      shownPixels_(packedBytes) {}

static_assert(RewindFilm::packedBytes % (Screen::bandRows * screenWidth / 4) == 0, "whole bands");

void RewindFilm::pack(const std::uint8_t* p, std::size_t pixelCount, std::uint8_t* out) {
  std::size_t done = 0;  // bytes of `out` made
#if defined(KV_FILM_SSSE3)
  if (haveSsse3) {
    done = packThirtyTwos(p, pixelCount / 4, out);
    p += done * 4;
  }
#endif
#if defined(__SSE2__)
  // Thirty-two pixels at once: in each pair of pixel bytes the first goes two bits up beside
  // the second, then in each pair of those the first four bits up beside the second, which
  // leaves a packed byte in the low end of every four; two packs gather them.
  const __m128i colour = _mm_set1_epi8(3), lowByte = _mm_set1_epi16(0x00FF), lowHalf = _mm_set1_epi32(0xFFFF);
  auto fours = [&](const std::uint8_t* q) {
    const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), colour);
    const __m128i twos = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(v, 2), lowByte), _mm_srli_epi16(v, 8));
    return _mm_or_si128(_mm_and_si128(_mm_slli_epi32(twos, 4), lowHalf), _mm_srli_epi32(twos, 16));
  };
  for (; done + 8 <= pixelCount / 4; done += 8, p += 32) {
    const __m128i words = _mm_packs_epi32(fours(p), fours(p + 16));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + done), _mm_packus_epi16(words, words));
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    for (std::size_t i = done; i + 2 <= pixelCount / 4; i += 2, p += 8) {
      // Eight pixels at once. In a word of four pixel bytes (the first lowest), one multiply
      // moves each pixel's two bits to its place in the top byte: the first to bits 30-31, the
      // next to 28-29, and so on; what else the multiply makes stays below bit 24.
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      w &= 0x0303030303030303u;
      out[i] = static_cast<std::uint8_t>((static_cast<std::uint32_t>(w) * 0x40100401u) >> 24);
      out[i + 1] = static_cast<std::uint8_t>((static_cast<std::uint32_t>(w >> 32) * 0x40100401u) >> 24);
    }
  } else {
    for (std::size_t i = done; i < pixelCount / 4; ++i, p += 4)
      out[i] = static_cast<std::uint8_t>((p[0] & 3) << 6 | (p[1] & 3) << 4 | (p[2] & 3) << 2 | (p[3] & 3));
  }
}

std::uint32_t RewindFilm::packChanges(const Screen& s) {
  // Drawing changes a few places: only the bands of rows written in since the newest frame are
  // packed again; work_ holds the newest frame in the others.
  // A band drawn over with what it showed (a flicker that repeats, a creature redrawn where it
  // stands) packs to the newest frame's bytes: it is no change, and is neither looked through
  // for differences nor copied.
  std::uint32_t bands = count_ == 0 || !newestVersion_ ? Screen::allBands : s.bandsSince(*newestVersion_);
  for (int b = 0; b < Screen::bands; ++b)
    if (bands >> b & 1) {
      std::uint8_t* packed = work_.data() + b * bandBytes;
      pack(s.pixels.data() + b * bandPixels, bandPixels, packed);
      if (std::memcmp(packed, newest_.data() + b * bandBytes, bandBytes) == 0) bands &= ~(1u << b);
    }
  return bands;
}

void RewindFilm::unpack(const std::uint8_t* in, std::uint8_t palette, bool textMode, Screen& out) {
  std::uint8_t* p = out.pixels.data();
  for (std::size_t i = 0; i < packedBytes; ++i, p += 4) {
    p[0] = in[i] >> 6 & 3;
    p[1] = in[i] >> 4 & 3;
    p[2] = in[i] >> 2 & 3;
    p[3] = in[i] & 3;
  }
  out.palette = palette;
  out.textMode = textMode;
  ++out.version;
}

std::int64_t RewindFilm::timeOf(std::size_t back) const { return at(back).time; }

void RewindFilm::clear() {
  count_ = 0;
  readPos_ = writePos_ = 0;
  nextCapture_ = 0;
  newestVersion_.reset();  // a machine switched on again counts its versions afresh
  shown_ = 0;
}

void RewindFilm::dropOldest() {
  if (count_ == 0) return;
  --count_;
  if (count_ <= 1)
    readPos_ = writePos_ = 0;
  else
    readPos_ = at(count_ - 1).offset;
}

bool RewindFilm::reserve(std::size_t n) {
  for (;;) {
    if (count_ <= 1) {
      readPos_ = writePos_ = 0;
      return n <= arenaBytes_;
    }
    if (writePos_ >= readPos_) {
      if (arenaBytes_ - writePos_ >= n) return true;
      if (readPos_ > n) {
        writePos_ = 0;  // the rest of the arena's end stays unused until the frames there go
        return true;
      }
    } else if (readPos_ - writePos_ > n) {
      return true;
    }
    dropOldest();
  }
}

void RewindFilm::capture(std::int64_t vnow, const Screen& s) {
  if (count_ > 0 && vnow < at(0).time) clear();  // another time line: a state was loaded
  if (vnow < nextCapture_) return;
  nextCapture_ = (vnow / frameMicros + 1) * frameMicros;  // on the grid: a late frame does not delay the rest
  // A screen nothing has drawn on since the last frame is that frame again: no difference.
  const bool same = newestVersion_ && *newestVersion_ == s.version;
  const std::uint32_t bands = same ? 0 : packChanges(s);
  if (count_ > 0) {
    // The frame that was the newest becomes its difference from this one.
    std::size_t n = 0, i = same ? packedBytes : 0;
    if (same) {
      putCount(scratch_, n, packedBytes);
      putCount(scratch_, n, 0);
    }
    // Plain pointers: the compiler need not fear that writing the difference changes the frames.
    const std::uint8_t* const older = newest_.data();
    const std::uint8_t* const newer = work_.data();
    std::uint8_t* const out = scratch_.data();
    auto word = [&](std::size_t at) {
      std::uint64_t a, b;
      std::memcpy(&a, older + at, 8);
      std::memcpy(&b, newer + at, 8);
      return a ^ b;
    };
    constexpr bool little = std::endian::native == std::endian::little;
    // The first byte at or after `z` in which the two differ, or the end; the bands not written
    // in are the same in both, and are passed over whole.
    auto firstDifference = [&](std::size_t z) {
      while (z < packedBytes) {
        const std::size_t end = (z / bandBytes + 1) * bandBytes;
        if (bands >> (z / bandBytes) & 1) {
          if constexpr (little)
            for (; z + 8 <= end; z += 8)
              if (const std::uint64_t d = word(z); d != 0) return z + static_cast<std::size_t>(std::countr_zero(d) / 8);
          for (; z < end; ++z)
            if (older[z] != newer[z]) return z;
        }
        z = end;
      }
      return packedBytes;
    };
    while (i < packedBytes) {
      const std::size_t z = firstDifference(i);
      // A literal run ends at three equal bytes in a row, or at equal bytes up to the end.
      std::size_t l = z;
      while (l < packedBytes) {
        if (l + 8 <= packedBytes) {
          // Eight bytes that all differ are all in the run.
          const std::uint64_t d = word(l);
          if (((d - 0x0101010101010101u) & ~d & 0x8080808080808080u) == 0) {
            l += 8;
            continue;
          }
        }
        if (older[l] != newer[l]) {
          ++l;
          continue;
        }
        std::size_t r = l;
        while (r < packedBytes && r < l + 3 && older[r] == newer[r]) ++r;
        if (r - l >= 3 || r == packedBytes) break;
        l = r;
      }
      putCount(scratch_, n, z - i);
      putCount(scratch_, n, l - z);
      for (std::size_t k = z; k < l; ++k) out[n + k - z] = older[k] ^ newer[k];
      n += l - z;
      i = l;
    }
    if (count_ == maxFrames) dropOldest();
    while (count_ > 1 && at(count_ - 1).time < vnow - lengthMicros) dropOldest();
    if (!reserve(n)) {
      clear();
    } else {
      std::copy(scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(n),
                arena_.get() + writePos_);
      at(0).offset = writePos_;
      at(0).size = n;
      writePos_ += n;
      if (count_ == 1) readPos_ = at(0).offset;
    }
  }
  head_ = (head_ + 1) % maxFrames;
  ++count_;
  at(0) = Frame{vnow, s.palette, s.textMode, 0, 0};
  // The new frame is the newest; work_ stays the same as it for the next frame.
  for (int b = 0; b < Screen::bands; ++b)
    if (bands >> b & 1)
      std::memcpy(newest_.data() + b * bandBytes, work_.data() + b * bandBytes, bandBytes);
  newestVersion_ = s.version;
}

void RewindFilm::begin(Screen& out) {
  shown_ = 0;
  if (count_ == 0) return;
  shownPixels_ = newest_;
  unpack(shownPixels_.data(), at(0).palette, at(0).textMode, out);
}

bool RewindFilm::step(Screen& out) {
  if (shown_ + 1 >= count_) return false;
  const Frame& f = at(shown_ + 1);
  applyDifference(arena_.get() + f.offset, f.size, shownPixels_);
  ++shown_;
  unpack(shownPixels_.data(), f.palette, f.textMode, out);
  return true;
}

void RewindFilm::keepUntil(std::int64_t t) {
  while (count_ > 0 && at(0).time > t) {
    if (count_ == 1) {
      clear();
      return;
    }
    // The frame before the newest comes back whole; its difference's room is free again.
    const Frame& f = at(1);
    applyDifference(arena_.get() + f.offset, f.size, newest_);
    writePos_ = f.offset;
    head_ = (head_ + maxFrames - 1) % maxFrames;
    --count_;
    at(0).size = 0;
    if (count_ <= 1) readPos_ = writePos_ = 0;
  }
  nextCapture_ = count_ > 0 ? (at(0).time / frameMicros + 1) * frameMicros : 0;
  newestVersion_.reset();  // the newest frame is an older one now
  shown_ = 0;
}

std::size_t RewindFilm::bytesUsed() const {
  std::size_t n = 0;
  for (std::size_t b = 1; b < count_; ++b) n += at(b).size;
  return n;
}

std::size_t RewindFilm::bytesKept() const {
  return arenaBytes_ + newest_.size() + work_.size() + scratch_.size() + shownPixels_.size() + sizeof ring_;
}
