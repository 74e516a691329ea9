// The window's latency log: when keys came from the desktop and when the frames that showed them
// were presented.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>

#include "machine/host.h"

namespace sdlhost {

// "key <us>" when a key comes from the desktop, and "frame <us>" for the first frame presented
// after the game took that key from its buffer: one frame line for each key line, in order.
// Times are wall-clock microseconds since the window opened. The first line, "first-frame <us>",
// is the time from the program's start to its first presented frame. Every presented frame
// also gives "shown <us> <pixels>", the window pixels it sent (for measuring the window's work),
// and "sound <us> 1" and "sound <us> 0" say when the sound device opened and closed (the window
// closes it after a second of silence): a program measured against the window does the same.
class LatencyLog {
 public:
  explicit LatencyLog(std::FILE* file) : file_(file) {}
  ~LatencyLog() { std::fclose(file_); }

  void firstFrame(std::int64_t sinceStart) {
    if (firstFrameLogged_) return;
    firstFrameLogged_ = true;
    std::fprintf(file_, "first-frame %lld\n", static_cast<long long>(sinceStart));
    std::fflush(file_);  // a measurement should survive the program being killed
  }

  void key(std::int64_t wall, std::int64_t deliveredAt) {
    std::fprintf(file_, "key %lld\n", static_cast<long long>(wall));
    waiting_.push_back(deliveredAt);
  }
  // The keys delivered by now that are no longer in the buffer have been read.
  void check(std::int64_t vnow) {
    std::size_t delivered = 0;
    while (delivered < waiting_.size() && waiting_[delivered] <= vnow) ++delivered;
    auto buffered = static_cast<std::size_t>(keysBuffered());
    std::size_t read = delivered > buffered ? delivered - buffered : 0;
    for (std::size_t i = 0; i < read; ++i) waiting_.pop_front();
    readAwaitingFrame_ += read;
  }
  // Written at every frame: put together by hand, for far less than printf costs.
  void shown(std::int64_t wall, long long pixels) {
    char line[64];
    char* p = put(put(line, "shown ", static_cast<long long>(wall)), " ", pixels);
    *p++ = '\n';
    std::fwrite(line, 1, static_cast<std::size_t>(p - line), file_);
  }
  void sound(std::int64_t wall, bool open) {
    std::fprintf(file_, "sound %lld %d\n", static_cast<long long>(wall), open ? 1 : 0);
  }
  void frame(std::int64_t wall) {
    for (; readAwaitingFrame_ > 0; --readAwaitingFrame_)
      std::fprintf(file_, "frame %lld\n", static_cast<long long>(wall));
  }

 private:
  // `text` and then `n` in decimal at `p`; returns the end.
  static char* put(char* p, const char* text, long long n) {
    while (*text) *p++ = *text++;
    if (n < 0) {
      *p++ = '-';
      n = -n;
    }
    char digits[20];
    int k = 0;
    do digits[k++] = static_cast<char>('0' + n % 10);
    while ((n /= 10) > 0);
    while (k > 0) *p++ = digits[--k];
    return p;
  }

  std::FILE* file_;
  std::deque<std::int64_t> waiting_;  // virtual times at which queued keys reach the buffer
  std::size_t readAwaitingFrame_ = 0;
  bool firstFrameLogged_ = false;
};

}  // namespace sdlhost
