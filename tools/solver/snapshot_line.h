// The snapshots of the line of ticks a search is on, from the attempt's first tick to the
// furthest it has reached, kept as the bytes in which they differ: the first tick's whole, every
// 32nd tick's as its differences from the first, and each tick between as its differences from
// the 32nd before it. From one tick to the next little of the game changes (the man, the
// creatures, the clock, the random generator), so a line as long as a stage's whole time limit
// holds some tens of bytes a tick instead of a whole snapshot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

template <typename Snap>
class SnapshotLine {
  static_assert(std::is_trivially_copyable_v<Snap>, "a snapshot is kept as its bytes");
  static_assert(sizeof(Snap) <= 0xffff, "a run's place and length are 16 bits");

 public:
  // Keeps `s` as the snapshot of tick `t`, at most one past the last kept; the line now ends
  // there (what was kept of later ticks belonged to a line given up).
  void put(std::size_t t, const Snap& s) {
    if (t == 0) {
      first_ = s;
      starts_.assign(1, Place{0, 0, 0});
      mark_ = s;
      markTick_ = 0;
      return;
    }
    // A mark kept for a later tick is not looked at again before that tick is put anew.
    starts_.resize(t);
    const bool mark = t % markEvery == 0;
    if (!mark) seeMark(t - t % markEvery);
    runs(mark ? first_ : mark_, s);
    const Place& last = starts_.back();
    Place at{last.block, last.offset + last.length, static_cast<std::uint32_t>(scratch_.size())};
    if (at.offset + at.length > blockBytes) at = Place{at.block + 1, 0, at.length};
    if (at.block == blocks_.size()) blocks_.push_back(std::make_unique_for_overwrite<unsigned char[]>(blockBytes));
    std::memcpy(blocks_[at.block].get() + at.offset, scratch_.data(), at.length);
    starts_.push_back(at);
    if (mark) {
      mark_ = s;
      markTick_ = t;
    }
  }

  // The snapshot of tick `t` (at most the last kept) into `s`.
  void get(std::size_t t, Snap& s) {
    const std::size_t m = t - t % markEvery;
    seeMark(m);
    s = mark_;
    if (t != m) apply(t, s);
  }

  // Ticks kept: 0 .. size() - 1.
  std::size_t size() const { return starts_.size(); }

 private:
  static constexpr std::size_t markEvery = 32;
  static constexpr std::size_t none = ~std::size_t{0};

  // mark_ made the snapshot of tick `m`, a multiple of markEvery.
  void seeMark(std::size_t m) {
    if (markTick_ == m) return;
    mark_ = first_;
    if (m) apply(m, mark_);
    markTick_ = m;
  }

  // The runs of bytes in which `now` differs from `was` into scratch_, each as its place and
  // length (16 bits each, low byte first) and its bytes.
  void runs(const Snap& was, const Snap& now) {
    scratch_.clear();
    const auto* a = reinterpret_cast<const unsigned char*>(&was);
    const auto* b = reinterpret_cast<const unsigned char*>(&now);
    constexpr std::size_t n = sizeof(Snap);
    constexpr std::size_t header = 4;  // a gap shorter than a run's header joins two runs
    std::size_t i = 0;
    while (i < n) {
      while (i + 8 <= n && std::memcmp(a + i, b + i, 8) == 0) i += 8;
      while (i < n && a[i] == b[i]) ++i;
      if (i == n) break;
      std::size_t end = i + 1;
      for (std::size_t k = end; k < n && k < end + header; ++k)
        if (a[k] != b[k]) end = k + 1;
      const unsigned char run[header] = {static_cast<unsigned char>(i), static_cast<unsigned char>(i >> 8),
                                         static_cast<unsigned char>(end - i), static_cast<unsigned char>((end - i) >> 8)};
      scratch_.insert(scratch_.end(), run, run + header);
      scratch_.insert(scratch_.end(), b + i, b + end);
      i = end;
    }
  }

  // Tick t's runs written over `s`.
  void apply(std::size_t t, Snap& s) const {
    auto* into = reinterpret_cast<unsigned char*>(&s);
    const Place& p = starts_[t];
    const unsigned char* c = blocks_[p.block].get() + p.offset;
    for (const unsigned char* end = c + p.length; c < end;) {
      const std::size_t place = c[0] | c[1] << 8, length = c[2] | c[3] << 8;
      std::memcpy(into + place, c + 4, length);
      c += 4 + length;
    }
  }

  // The runs are kept in blocks allocated as the line first grows that long and kept for the
  // rest of the search: a line that goes back and on again allocates nothing. Runs 4 or more
  // bytes apart make a tick's runs at most a snapshot and a few bytes: they fit in one block.
  static constexpr std::size_t blockBytes = 1 << 16;
  static_assert(2 * sizeof(Snap) <= blockBytes);
  struct Place {
    std::uint32_t block, offset, length;
  };
  Snap first_{};
  Snap mark_{};               // the snapshot of tick markTick_
  std::size_t markTick_ = none;
  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
  std::vector<Place> starts_;           // where each tick's runs are
  std::vector<unsigned char> scratch_;  // the runs being put
};
