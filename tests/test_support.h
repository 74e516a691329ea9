// A switched-on virtual PC for a test: headless, no script, game state reset.
#pragma once

#include <cstdint>

#include "machine/host.h"

class TestHost : public Host {
 public:
  std::int64_t pace(std::int64_t) override { return INT64_MAX; }
  std::int64_t idle(std::int64_t, std::int64_t until) override { return until; }
  bool realTime() const override { return false; }
};

struct TestMachine {
  TestHost host;
  explicit TestMachine(std::uint64_t seed = 1);
};
