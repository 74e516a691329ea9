// Helpers for the creatures' tests: a watch on one cell through the timer tick, which sees the
// pictures of a sequence that plays inside a step, and random states that give a chosen draw.
#pragma once

#include <cstdint>
#include <vector>

// While it lives, every timer tick looks at cell (x, y) and notes the code of the set's test
// picture it shows (-1 for none), each change once.
class CellWatch {
 public:
  CellWatch(int x, int y, int set);
  ~CellWatch();
  CellWatch(const CellWatch&) = delete;
  CellWatch& operator=(const CellWatch&) = delete;
  const std::vector<int>& seen() const { return seen_; }
  // Whether `code` was seen, and where it first was (seen().size() when never).
  bool saw(int code) const;
  std::size_t first(int code) const;

 private:
  static void onTick();
  int x_, y_, set_;
  std::vector<int> seen_;
};

// A state of the random generator whose next randomBelow(1000) draws `value`.
std::uint64_t randomStateDrawing(int value);
