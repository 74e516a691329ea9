// Small pieces the window's parts share: the wall clock, and a guard that keeps the libraries
// under SDL quiet while they look for a display or a sound card.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace sdlhost {

constexpr std::int64_t micros = 1000000;
// Behind the wall clock by more than this (a slow host, a window being dragged), the game does
// not race to catch up: the lag is dropped.
constexpr std::int64_t maxLag = 100000;
// A speaker change later than this for the sound card makes it start its timeline again.
constexpr std::int64_t lateLimit = 20000;

inline std::int64_t wallMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Keeps stderr shut while it lives. The libraries under SDL write their own complaints when
// they find no display or no sound card (a dozen lines of them, for ALSA); the game says it in
// one.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(2);
    int null = ::open("/dev/null", O_WRONLY);
    if (saved_ >= 0 && null >= 0) dup2(null, 2);
    if (null >= 0) close(null);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      dup2(saved_, 2);
      close(saved_);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace sdlhost
