// The speaker through the sound card: speaker changes go from the game's thread to the sound
// card's callback through a single-producer, single-consumer queue, and are rendered there as a
// band-limited square wave on the speaker's own timeline.
#pragma once

#include <SDL.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "common/speaker_render.h"

namespace sdlhost {

struct ToneChange {
  std::int64_t micros;
  int hz;
};

// Speaker changes from the game's thread to the sound card's.
class ToneQueue {
 public:
  bool push(const ToneChange& c) {
    std::uint32_t t = tail_.load(std::memory_order_relaxed);
    if (t - head_.load(std::memory_order_acquire) == capacity) return false;
    slots_[t % capacity] = c;
    tail_.store(t + 1, std::memory_order_release);
    return true;
  }
  // The producer's side: true when the consumer has taken every change.
  bool empty() const { return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_relaxed); }
  // The consumer's side: nothing more has come.
  bool emptyForConsumer() const {
    return tail_.load(std::memory_order_acquire) == head_.load(std::memory_order_relaxed);
  }
  // The consumer's side: the next change, left in the queue.
  bool peek(ToneChange& c) const {
    std::uint32_t h = head_.load(std::memory_order_relaxed);
    if (h == tail_.load(std::memory_order_acquire)) return false;
    c = slots_[h % capacity];
    return true;
  }
  bool pop(ToneChange& c) {
    std::uint32_t h = head_.load(std::memory_order_relaxed);
    if (h == tail_.load(std::memory_order_acquire)) return false;
    c = slots_[h % capacity];
    head_.store(h + 1, std::memory_order_release);
    return true;
  }
  // The producer's side: how many changes have been pushed, as a mark for dropBefore.
  std::uint32_t pushed() const { return tail_.load(std::memory_order_relaxed); }
  // The consumer's side: the changes pushed before `mark` that it has not taken go unheard.
  void dropBefore(std::uint32_t mark) {
    const std::uint32_t h = head_.load(std::memory_order_relaxed);
    if (mark - h <= tail_.load(std::memory_order_acquire) - h) head_.store(mark, std::memory_order_release);
  }

 private:
  static constexpr std::uint32_t capacity = 16384;
  std::array<ToneChange, capacity> slots_{};
  std::atomic<std::uint32_t> head_{0}, tail_{0};
};

class AudioOut {
 public:
  // Opens the default sound device; without one the game runs silently and says so once.
  static std::unique_ptr<AudioOut> open(int volume);
  ~AudioOut();

  // The game's thread. A full queue (the device stalled) keeps the newest change aside, so the
  // speaker's last state is never lost. A device at rest opens again first.
  void push(std::int64_t at, int hz) {
    if (device_ == 0 && (hz <= 0 || !openDevice())) return;  // silence is what a rested device makes
    flush();
    if (held_ || !queue_.push(ToneChange{at, hz})) held_ = ToneChange{at, hz};
  }
  void flush() {
    if (held_ && queue_.push(*held_)) held_.reset();
  }
  // The game's thread: every change pushed so far that has not sounded yet is dropped, and the
  // speaker falls silent until the next change (the tune sounded late, a stretch behind, while
  // the game waited for a key; the game goes on in step with the wall clock again).
  void cut() {
    held_.reset();
    if (device_ == 0) return;
    const std::uint64_t gen = (cut_.load(std::memory_order_relaxed) >> 32) + 1;
    cut_.store(gen << 32 | queue_.pushed(), std::memory_order_release);
  }
  // Virtual time is the wall clock less `base`.
  void setBase(std::int64_t base) { base_.store(base, std::memory_order_relaxed); }
  // The game's thread, now and then: after a second of silence with nothing to come, the device
  // is closed, so that the sound card's thread no longer wakes to make silence. The next change
  // opens it again; the timeline is tied to the wall clock as at the start, so the change sounds
  // at its moment.
  void rest(std::int64_t wall);
  bool resting() const { return device_ == 0; }

  static constexpr std::int64_t restAfter = 1000000;
  // How far ahead of the wall clock the game may make its changes: they wait for their turn.
  static constexpr std::int64_t aheadMost = 750000;

 private:
  AudioOut() = default;
  bool openDevice();

  static void SDLCALL callback(void* self, Uint8* stream, int len);
  // The sound card's thread.
  void fill(std::int16_t* out, std::size_t count);

  SDL_AudioDeviceID device_ = 0;
  int volume_ = 0;
  std::atomic<std::int64_t> quietSince_{0};  // the wall clock when the callback found silence, or 0
  std::optional<SpeakerRenderer> renderer_;
  ToneQueue queue_;
  std::optional<ToneChange> held_;
  std::int64_t latency_ = 0;
  std::int64_t offset_ = 0;
  std::int64_t estimate_ = 0;
  bool haveEstimate_ = false;
  bool anchored_ = false;
  static constexpr std::int64_t noBase = INT64_MIN;
  std::atomic<std::int64_t> base_{noBase};  // not yet known: the game has not started
  // The last cut asked for: its number (high half) and the queue's mark then (low half).
  std::atomic<std::uint64_t> cut_{0};
  std::uint64_t cutsDone_ = 0;  // the sound card's thread: the number of the last cut it made
};

}  // namespace sdlhost
