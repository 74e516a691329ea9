/*
 * Plans the man's way by a breadth-first search over the live board in `g`, one step a tick. A
 * state is a cell together with the way he faces, because turning costs a tick of its own; next
 * gives the moves of a single tick and deadly bars cells from the way. manGoals ranks groups of
 * targets, and wayToGoal searches for one group after another until one can be reached. Creatures
 * count where they stand now, so a way has to be asked for again as they move.
 */
#include "solver/solver_ways.h"

#include "actors/actors.h"
#include "data/cells.h"
#include "data/state.h"

namespace {

bool creatureAt(int x, int y) {
  if (g.spiderPresent && g.spiderDelay == 0 && g.spiderX == x && g.spiderY == y) return true;
  if (g.merlinPresent && g.merlinX == x && g.merlinY == y) return true;
  if (g.monkeyPresent && g.monkeyX == x && g.monkeyY == y) return true;
  // With the sword taken the Wizard is no danger but a target, see manGoals.
  if (g.wizardPresent && !g.swordTaken && g.wizardX == x && g.wizardY == y) return true;
  return false;
}

bool deadly(int x, int y) {
  const int c = g.board.at(x, y);
  if (c == 'i') return true;
  if (c == 'N' && !g.shoesTaken) return true;
  return creatureAt(x, y);
}

// Undone by s / 2 / boardRows for x, s / 2 % boardRows for y and s % 2 for `right`, which must be
// 0 or 1.
int stateOf(int x, int y, int right) { return (x * boardRows + y) * 2 + right; }

// The cell the man reaches from (x, y, right) with `key` in one tick, or -1 when the key does
// nothing; a man who is not supported falls whatever the key.
int next(int x, int y, int right, std::uint8_t key) {
  if (!isSupported(x, y)) return y + 1 <= 9 ? stateOf(x, y + 1, right) : -1;
  switch (key) {
    case scan::left:
      // A blocked neighbour stops the turn as well as the step. Otherwise a man facing right
      // spends this tick turning and needs another to move.
      if (!isFree(x - 1, y)) return -1;
      return right ? stateOf(x, y, 0) : stateOf(x - 1, y, 0);
    case scan::right:
      if (!isFree(x + 1, y)) return -1;
      return right ? stateOf(x + 1, y, 1) : stateOf(x, y, 1);
    case scan::up:
      if (g.board.at(x, y) == 'f' && y > 0 && isSupported(x, y - 1)) return stateOf(x, y - 1, right);
      return -1;
    case scan::down:
      if ((g.board.at(x, y) == 'f' || g.board.at(x, y + 1) == 'f') && isFree(x, y + 1))
        return stateOf(x, y + 1, right);
      return -1;
    default:
      return -1;
  }
}

}  // namespace

Way wayTowards(const std::vector<std::pair<int, int>>& targets) {
  if (targets.empty() || !onBoard(g.manX, g.manY)) return {};
  constexpr int states = boardColumns * boardRows * 2;
  // firstKey also marks the states seen: -2 not reached, -1 the start. A state is queued at most
  // once, so the queue cannot overflow; `steps` is set only for reached states.
  std::array<int, states> firstKey, steps;
  firstKey.fill(-2);
  std::array<int, states> queue;
  int head = 0, tail = 0;
  const int start = stateOf(g.manX, g.manY, g.manFacingRight ? 1 : 0);
  firstKey[start] = -1;
  steps[start] = 0;
  queue[tail++] = start;
  auto isTarget = [&](int s) {
    const int x = s / 2 / boardRows, y = s / 2 % boardRows;
    for (auto [tx, ty] : targets)
      if (tx == x && ty == y) return true;
    return false;
  };
  if (isTarget(start)) return {0, 0};
  while (head < tail) {
    const int s = queue[head++];
    const int x = s / 2 / boardRows, y = s / 2 % boardRows, right = s % 2;
    const bool falling = !isSupported(x, y);
    for (std::uint8_t key : manActions) {
      // A falling man has the single choice 0; a supported one has only the arrows, as waiting
      // leaves his state unchanged.
      if (key == 0 && !falling) continue;
      if (key != 0 && falling) continue;
      const int n = next(x, y, right, falling ? 0 : key);
      if (n < 0 || firstKey[n] != -2) continue;
      const int nx = n / 2 / boardRows, ny = n / 2 % boardRows;
      // A deadly cell may end the way when it is the target, but never lies on it.
      if (deadly(nx, ny) && !isTarget(n)) continue;
      // Each state inherits the key that left the start. States come off the queue in order of
      // steps, so the first target met is a nearest one.
      firstKey[n] = s == start ? key : firstKey[s];
      steps[n] = steps[s] + 1;
      if (isTarget(n)) return {firstKey[n], steps[n]};
      queue[tail++] = n;
    }
  }
  return {};
}

bool shows(int x, int y, int code) { return onBoard(x, y) && g.board.at(x, y) == code; }

bool keyMoves(std::uint8_t key) {
  if (!onBoard(g.manX, g.manY) || !isSupported(g.manX, g.manY)) return false;
  return next(g.manX, g.manY, g.manFacingRight ? 1 : 0, key) >= 0;
}

std::vector<std::vector<std::pair<int, int>>> manGoals() {
  std::vector<std::vector<std::pair<int, int>>> groups;
  if (!g.lightTaken && shows(g.lightX, g.lightY, 'C')) groups.push_back({{g.lightX, g.lightY}});
  std::vector<std::pair<int, int>> goals, items;
  if (g.keyTaken) goals.push_back({g.doorX, g.doorY});
  else if (shows(g.keyX, g.keyY, 'm')) goals.push_back({g.keyX, g.keyY});
  if (g.wizardPresent && g.swordTaken) goals.push_back({g.wizardX, g.wizardY});
  if (g.wizardPresent && !g.swordTaken && shows(g.swordX, g.swordY, 'K')) items.push_back({g.swordX, g.swordY});
  if (!g.shoesTaken && g.flameCount > 0 && shows(g.shoesX, g.shoesY, 'M')) items.push_back({g.shoesX, g.shoesY});
  // Within a group only the distance decides; the order of the groups decides between them.
  if (!goals.empty()) groups.push_back(goals);
  if (!items.empty()) groups.push_back(items);
  if (onBoard(g.boatX, g.boatY) && !(g.manX == g.boatX && g.manY == g.boatY)) groups.push_back({{g.boatX, g.boatY}});
  return groups;
}

Way wayToGoal() {
  for (const auto& group : manGoals()) {
    const Way w = wayTowards(group);
    // 0 is a way too: he is there already, or has to fall first.
    if (w.firstKey >= 0) return w;
  }
  return {};
}
