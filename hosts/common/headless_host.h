// The host of a run without a window: virtual time runs as fast as the machine allows.
#pragma once

#include <cstdint>
#include <limits>

#include "machine/host.h"

class HeadlessHost : public Host {
 public:
  std::int64_t pace(std::int64_t) override { return std::numeric_limits<std::int64_t>::max(); }
  std::int64_t idle(std::int64_t, std::int64_t until) override { return until; }
  bool realTime() const override { return false; }
};
