// The game speed: a host that paces the game to its wall clock may let virtual time run at a
// share of real time. It maps virtual time to paced time here, and paced time to its wall clock
// as it did before; at 100 % the two are one. Nothing inside the machine hears of it: the same
// keys at the same virtual moments give the same game at every speed, and a tone lasts its
// stretched time at its own pitch because the host plays the speaker on paced time.
#pragma once

#include <cstdint>
#include <string>

class GameSpeed {
 public:
  static constexpr int slowest = 50;
  static constexpr int fastest = 100;
  static constexpr int step = 10;

  explicit GameSpeed(int percent = fastest) : percent_(clamped(percent)) {}
  int percent() const { return percent_; }

  // The paced time of virtual time `v`, in microseconds, rounded down.
  std::int64_t paced(std::int64_t v) const { return anchorPaced_ + floorDiv((v - anchorVirtual_) * fastest, percent_); }
  // The latest virtual time whose paced time is at most `p`: paced(v) <= p exactly when
  // v <= virtualAt(p), so that a host waiting for paced time p never stops short of it.
  std::int64_t virtualAt(std::int64_t p) const {
    return anchorVirtual_ + floorDiv((p - anchorPaced_ + 1) * percent_ - 1, fastest);
  }

  // From virtual time `vnow` on the game runs at `percent` (kept within slowest..fastest);
  // paced time goes on from where it stands, so the wall clock and the sound do not jump.
  void set(int percent, std::int64_t vnow) {
    const std::int64_t p = paced(vnow);
    anchorVirtual_ = vnow;
    anchorPaced_ = p;
    percent_ = clamped(percent);
  }
  // A step slower or faster; false when the speed is at its limit already.
  bool slower(std::int64_t vnow) { return change(-step, vnow); }
  bool faster(std::int64_t vnow) { return change(step, vnow); }

  // What the player is told of a speed.
  static std::string notice(int percent) { return "game speed " + std::to_string(percent) + "%"; }
  static bool valid(int percent) { return percent >= slowest && percent <= fastest; }

 private:
  static int clamped(int percent) { return percent < slowest ? slowest : percent > fastest ? fastest : percent; }
  static std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
  }
  bool change(int by, std::int64_t vnow) {
    const int before = percent_;
    set(percent_ + by, vnow);
    return percent_ != before;
  }

  int percent_;
  std::int64_t anchorVirtual_ = 0;
  std::int64_t anchorPaced_ = 0;
};
