// The rewind's film: the screens of the last 30 seconds of virtual time, a frame every 50 ms,
// in memory of a fixed size. The newest frame is kept whole (2 bits a pixel); each older one
// as its difference from the frame after it (the two XORed, the runs of zeros counted), so
// that stepping backwards is one XOR a frame and a still screen costs a few bytes a frame.
// When the film's memory is full the oldest frames go first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "graphics/graphics.h"

class RewindFilm {
 public:
  static constexpr std::int64_t frameMicros = 50000;     // a frame every 50 ms of virtual time
  static constexpr std::int64_t lengthMicros = 30000000;  // 30 s
  static constexpr std::size_t maxFrames = lengthMicros / frameMicros + 2;
  static constexpr std::size_t packedBytes = screenWidth * screenHeight / 4;

  // `arenaBytes` holds the differences; all memory is taken here, none while playing.
  explicit RewindFilm(std::size_t arenaBytes = 4u << 20);

  // Takes a frame of `s` when one is due at virtual time `vnow`.
  void capture(std::int64_t vnow, const Screen& s);
  // Frames held, the newest first (0) and the oldest last.
  std::size_t frames() const { return count_; }
  std::int64_t timeOf(std::size_t back) const;
  // Steps through the film backwards: begin() puts the newest frame in `out`; each step() then
  // puts the frame before the one shown (false at the oldest).
  void begin(Screen& out);
  bool step(Screen& out);
  std::size_t shownBack() const { return shown_; }
  // Forgets the frames after virtual time `t` (the run went back there) and any frame from
  // a later time line; the next frame is taken at once.
  void keepUntil(std::int64_t t);
  void clear();
  // Memory the film holds: what the frames use of the arena, and all it keeps.
  std::size_t bytesUsed() const;
  std::size_t bytesKept() const;

 private:
  struct Frame {
    std::int64_t time = 0;
    std::uint8_t palette = 0;
    bool textMode = false;
    std::size_t offset = 0, size = 0;  // its difference from the next newer frame, in the arena
  };
  Frame& at(std::size_t back) { return ring_[(head_ + maxFrames - back) % maxFrames]; }
  const Frame& at(std::size_t back) const { return ring_[(head_ + maxFrames - back) % maxFrames]; }
  void dropOldest();
  bool reserve(std::size_t n);  // room for n bytes at writePos_, dropping old frames for it
  static void pack(const std::uint8_t* pixels, std::size_t pixelCount, std::uint8_t* out);
  // The bands of `s` written in since the newest frame, packed into work_; returns them as bits.
  std::uint32_t packChanges(const Screen& s);
  static constexpr std::size_t bandPixels = Screen::bandRows * screenWidth;
  static constexpr std::size_t bandBytes = bandPixels / 4;
  static void unpack(const std::uint8_t* in, std::uint8_t palette, bool textMode, Screen& out);

  std::array<Frame, maxFrames> ring_{};
  std::size_t head_ = 0, count_ = 0;  // head_: the newest frame
  std::unique_ptr<std::uint8_t[]> arena_;
  std::size_t arenaBytes_;
  std::size_t readPos_ = 0, writePos_ = 0;
  std::vector<std::uint8_t> newest_, work_, scratch_, shownPixels_;
  std::int64_t nextCapture_ = 0;
  // The screen's version in the newest frame, while work_ is that frame packed.
  std::optional<std::uint32_t> newestVersion_;
  std::size_t shown_ = 0;
};
