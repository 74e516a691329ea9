// The man's ways over the board as it stands now: which key takes him along a shortest safe way
// to a cell, and how far it is. The searches and the player model plan with them.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "machine/machine.h"

// No key, then the four arrows.
inline constexpr std::array<std::uint8_t, 5> manActions = {0, scan::left, scan::right, scan::up, scan::down};

struct Way {
  int firstKey = -1;  // the arrow's scan code, 0 when he is there or only falls; -1: no way
  int steps = 0;      // ticks of the way (turns and falls count)
};

// A shortest way to any of `targets` that enters no deadly cell (water, fire without the shoes, a
// creature's cell) before the target.
Way wayTowards(const std::vector<std::pair<int, int>>& targets);
// The first key of it; -1 when none is reachable.
inline int firstKeyTowards(const std::vector<std::pair<int, int>>& targets) { return wayTowards(targets).firstKey; }

// The live board holds `code` at (x, y).
bool shows(int x, int y, int code);

// True when `key` changes where the man stands or which way he faces (he is not falling).
bool keyMoves(std::uint8_t key);

// The places the man heads for, most wanted first: the light where it is offered (a dark stage
// later in the story wants it); the freed key, or the open door, and the Wizard once the sword is
// carried; the sword where the Wizard is, the shoes where fire burns; the boat.
std::vector<std::vector<std::pair<int, int>>> manGoals();
// The way to the first of those groups that he can reach (firstKey -1: none).
Way wayToGoal();
