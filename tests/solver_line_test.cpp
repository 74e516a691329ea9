// The search's line of snapshots keeps each tick as its differences: what it gives back must be
// the snapshot put, byte for byte, however the line went back and on again.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "solver/snapshot_line.h"

namespace {

template <std::size_t N>
struct Bytes {
  std::array<std::uint8_t, N> b;
};

// A search's walk: on mostly, now and then back some ticks (across the line's marks) and on
// again another way; each tick changes `touched` bytes of the one before, and every `everyByte`
// ticks changes every fifth byte (as many runs as there can be). Every snapshot
// asked for is checked against the whole ones kept beside the line.
template <std::size_t N>
int walkAndCheck(std::uint32_t seed, int steps, int touched, int everyByte) {
  std::mt19937 rng(seed);
  auto line = std::make_unique<SnapshotLine<Bytes<N>>>();
  std::vector<Bytes<N>> whole(1);
  for (auto& x : whole[0].b) x = static_cast<std::uint8_t>(rng());
  line->put(0, whole[0]);
  auto now = std::make_unique<Bytes<N>>(whole[0]);
  auto got = std::make_unique<Bytes<N>>();
  int wrong = 0;
  for (int step = 0; step < steps; ++step) {
    std::size_t t = whole.size() - 1;
    if (rng() % 8 == 0) {  // back, and the line goes on from there (looked at or not)
      t -= std::min<std::size_t>(t, rng() % 100);
      if (rng() % 2) {
        line->get(t, *got);
        wrong += got->b != whole[t].b;
      }
      *now = whole[t];
      whole.resize(t + 1);
    }
    for (int k = 0; k < touched; ++k) now->b[rng() % N] = static_cast<std::uint8_t>(rng());
    if (everyByte && step % everyByte == 0)
      for (std::size_t i = 0; i < N; i += 5) now->b[i] = static_cast<std::uint8_t>(~now->b[i]);
    line->put(t + 1, *now);
    whole.push_back(*now);
    const std::size_t asked = rng() % whole.size();
    line->get(asked, *got);
    wrong += got->b != whole[asked].b;
  }
  EXPECT_EQ(line->size(), whole.size());
  for (std::size_t t = 0; t < whole.size(); ++t) {
    line->get(t, *got);
    wrong += got->b != whole[t].b;
  }
  return wrong;
}

TEST(SnapshotLine, GivesBackEverySnapshotPutThroughGoingBackAndOn) {
  EXPECT_EQ(walkAndCheck<900>(1, 4000, 3, 0), 0);       // a few bytes a tick, as in play
  EXPECT_EQ(walkAndCheck<900>(2, 3000, 0, 7), 0);       // ticks that change nothing, and all
  EXPECT_EQ(walkAndCheck<23000>(3, 600, 40, 5), 0);     // large snapshots filling many blocks
  EXPECT_EQ(walkAndCheck<17>(4, 2000, 2, 3), 0);        // smaller than a word
}

}  // namespace
