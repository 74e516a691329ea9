/*
 * Records what one cell shows at each timer tick, so that pictures replaced within a single step
 * can be checked later, and finds random states by trial. The tick handler receives no object, so
 * the current watch sits in one global and only one can be live at a time.
 */
#include "creatures_support.h"

#include <algorithm>

#include "game_fixture.h"
#include "machine/host.h"
#include "machine/machine.h"

namespace {
CellWatch* watching = nullptr;
}

CellWatch::CellWatch(int x, int y, int set) : x_(x), y_(y), set_(set) {
  seen_.reserve(256);
  watching = this;
  setVector(Vector::timerTick, onTick);
}

CellWatch::~CellWatch() {
  setVector(Vector::timerTick, nullptr);
  watching = nullptr;
}

void CellWatch::onTick() {
  if (!watching) return;
  int code = shownCode(watching->x_, watching->y_, watching->set_);
  if (watching->seen_.empty() || watching->seen_.back() != code) watching->seen_.push_back(code);
}

bool CellWatch::saw(int code) const { return first(code) < seen_.size(); }

std::size_t CellWatch::first(int code) const {
  return static_cast<std::size_t>(std::find(seen_.begin(), seen_.end(), code) - seen_.begin());
}

std::uint64_t randomStateDrawing(int value) {
  std::uint64_t saved = machineRandomState();
  std::uint64_t s = 0;
  for (;; ++s) {
    machineRandomState() = s;
    if (randomBelow(1000) == value) break;
  }
  // The search overwrites the generator's state, so the caller's is put back.
  machineRandomState() = saved;
  return s;
}
