#include "solver/solver.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <deque>
#include <type_traits>
#include <memory>
#include <random>

#include "actors/actors.h"
#include "common/headless_host.h"
#include "data/cells.h"
#include "flow/flow.h"
#include "graphics/graphics.h"
#include "machine/console.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "sound/sound.h"

namespace {

HeadlessHost solverHost;

// Everything a tick can change: the game state, the pictures of the set in play, the random
// generator and the tune. The pictures change on few ticks (the sword, the slain Wizard): a
// snapshot names one of the few contents the set has had in this search instead of copying it.
// The stage store, which begins the game state, is left out: only the editors change it, and a
// search never opens them.
constexpr std::size_t liveStateStart = offsetof(GameState, board);
static_assert(std::is_trivially_copyable_v<GameState> && std::is_standard_layout_v<GameState>);

struct Snapshot {
  std::array<unsigned char, sizeof(GameState) - liveStateStart> liveState;
  std::size_t setVersion;
  std::uint64_t random;
  TuneState tune;
};

int setIndex() { return std::clamp<int>(g.pictureSet, 1, pictureSets) - 1; }

struct SetVersion {
  int index;  // which set
  PictureSet set;
};
std::vector<SetVersion> setVersions;  // the contents seen since the search began
std::size_t currentVersion = 0;       // what the set holds while the picture changes stay at
std::uint64_t currentChanges = ~0ULL; // this count

void forgetSetVersions() {
  setVersions.clear();
  currentChanges = ~0ULL;
}

void take(Snapshot& s) {
  std::memcpy(s.liveState.data(), reinterpret_cast<const unsigned char*>(&g) + liveStateStart, s.liveState.size());
  if (pictureChanges() != currentChanges || setVersions[currentVersion].index != setIndex()) {
    const int index = setIndex();
    const PictureSet& now = pictures.sets[static_cast<std::size_t>(index)];
    std::size_t v = 0;
    while (v < setVersions.size() && !(setVersions[v].index == index && setVersions[v].set == now)) ++v;
    if (v == setVersions.size()) setVersions.push_back(SetVersion{index, now});
    currentVersion = v;
    currentChanges = pictureChanges();
  }
  s.setVersion = currentVersion;
  s.random = machineRandomState();
  s.tune = tuneState;
}

void restore(const Snapshot& s) {
  std::memcpy(reinterpret_cast<unsigned char*>(&g) + liveStateStart, s.liveState.data(), s.liveState.size());
  if (s.setVersion != currentVersion || pictureChanges() != currentChanges) {
    const SetVersion& v = setVersions[s.setVersion];
    pictures.sets[static_cast<std::size_t>(v.index)] = v.set;
    pictureSetReplaced(v.index + 1);
    currentVersion = s.setVersion;
    currentChanges = pictureChanges();
  }
  machineRandomState() = s.random;
  tuneState = s.tune;
  clearKeyBuffer();
}

constexpr std::array<std::uint8_t, 5> actions = {0, scan::left, scan::right, scan::up, scan::down};

// One tick with `key` waiting for the man, or with no key the ignored key '.', which he reads
// and drops as a typist on demand would give it; true when he looked for a key (a man who falls
// does not).
bool playTick(std::uint8_t key) {
  clearKeyBuffer();
  if (key) pushKey(0, key);
  else pushKey('.', 0);
  tickStep();
  const bool looked = keysBuffered() == 0;
  clearKeyBuffer();
  return looked;
}

bool ended() { return g.stageSolved || g.manDied || g.gameOver; }

// --- the man's ways over the board as it stands now -------------------------------------------

bool creatureAt(int x, int y) {
  if (g.spiderPresent && g.spiderDelay == 0 && g.spiderX == x && g.spiderY == y) return true;
  if (g.merlinPresent && g.merlinX == x && g.merlinY == y) return true;
  if (g.monkeyPresent && g.monkeyX == x && g.monkeyY == y) return true;
  if (g.wizardPresent && !g.swordTaken && g.wizardX == x && g.wizardY == y) return true;
  return false;
}

bool deadly(int x, int y) {
  const int c = g.board.at(x, y);
  if (c == 'i') return true;
  if (c == 'N' && !g.shoesTaken) return true;
  return creatureAt(x, y);
}

int stateOf(int x, int y, int right) { return (x * boardRows + y) * 2 + right; }

// The cell the man reaches from (x, y, right) with `key` in one tick, or -1 when the key does
// nothing; a man who is not supported falls whatever the key.
int next(int x, int y, int right, std::uint8_t key) {
  if (!isSupported(x, y)) return y + 1 <= 9 ? stateOf(x, y + 1, right) : -1;
  switch (key) {
    case scan::left:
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

// The first key of a shortest safe way to any of `targets`; -1 when none is reachable.
int firstKeyTowards(const std::vector<std::pair<int, int>>& targets) {
  if (targets.empty() || !onBoard(g.manX, g.manY)) return -1;
  constexpr int states = boardColumns * boardRows * 2;
  std::array<int, states> firstKey;
  firstKey.fill(-2);
  std::array<int, states> queue;
  int head = 0, tail = 0;
  const int start = stateOf(g.manX, g.manY, g.manFacingRight ? 1 : 0);
  firstKey[start] = -1;
  queue[tail++] = start;
  auto isTarget = [&](int s) {
    const int x = s / 2 / boardRows, y = s / 2 % boardRows;
    for (auto [tx, ty] : targets)
      if (tx == x && ty == y) return true;
    return false;
  };
  if (isTarget(start)) return 0;
  while (head < tail) {
    const int s = queue[head++];
    const int x = s / 2 / boardRows, y = s / 2 % boardRows, right = s % 2;
    const bool falling = !isSupported(x, y);
    for (std::uint8_t key : actions) {
      if (key == 0 && !falling) continue;
      if (key != 0 && falling) continue;
      const int n = next(x, y, right, falling ? 0 : key);
      if (n < 0 || firstKey[n] != -2) continue;
      const int nx = n / 2 / boardRows, ny = n / 2 % boardRows;
      if (deadly(nx, ny) && !isTarget(n)) continue;
      firstKey[n] = s == start ? key : firstKey[s];
      if (isTarget(n)) return firstKey[n];
      queue[tail++] = n;
    }
  }
  return -1;
}

bool shows(int x, int y, int code) { return onBoard(x, y) && g.board.at(x, y) == code; }

// Every key failed at tick t: the search goes back a stretch that grows with the failures.
int stepBack(std::mt19937& rng, int t, int fails) {
  std::uniform_int_distribution<int> back(1, 3 + 3 * std::min(fails, 60));
  return std::max(0, t - back(rng));
}

// The keys to try this tick, the most promising first.
std::vector<std::uint8_t> candidates(std::mt19937& rng, double wander) {
  std::vector<std::pair<int, int>> goals, items;
  if (g.keyTaken) goals.push_back({g.doorX, g.doorY});
  else if (shows(g.keyX, g.keyY, 'm')) goals.push_back({g.keyX, g.keyY});
  if (g.wizardPresent && g.swordTaken) goals.push_back({g.wizardX, g.wizardY});
  if (g.wizardPresent && !g.swordTaken && shows(g.swordX, g.swordY, 'K'))
    items.push_back({g.swordX, g.swordY});
  if (!g.shoesTaken && g.flameCount > 0 && shows(g.shoesX, g.shoesY, 'M'))
    items.push_back({g.shoesX, g.shoesY});

  std::vector<std::uint8_t> order(actions.begin(), actions.end());
  std::shuffle(order.begin(), order.end(), rng);
  // The light is taken wherever it is offered, so that a dark stage later in the story is lit.
  int best = !g.lightTaken && shows(g.lightX, g.lightY, 'C') ? firstKeyTowards({{g.lightX, g.lightY}}) : -1;
  if (best < 0) best = firstKeyTowards(goals);
  if (best < 0 && !items.empty()) best = firstKeyTowards(items);
  if (best < 0 && onBoard(g.boatX, g.boatY) && !(g.manX == g.boatX && g.manY == g.boatY))
    best = firstKeyTowards({{g.boatX, g.boatY}});
  std::uniform_real_distribution<double> chance(0, 1);
  if (best < 0) best = chance(rng) < 0.7 ? 0 : -1;  // nothing to reach: mostly keep still
  if (best >= 0 && chance(rng) >= wander) {
    auto it = std::find(order.begin(), order.end(), static_cast<std::uint8_t>(best));
    std::rotate(order.begin(), it, it + 1);
  }
  return order;
}

}  // namespace

StageStart freshStart(const SolverWorld& world, int stage, std::uint64_t seed) {
  MachineOptions options;
  options.seedGiven = true;
  options.seed = seed;
  machineStart(&solverHost, options);
  seedRandom();
  initGraphics();
  setPalette(3);
  consoleReset();
  g = world.store;
  pictures = world.library;
  picturesReplaced();
  // What the program sets at start-up, then a new game with nothing carried.
  startUpState();
  newGame();
  g.stage = static_cast<std::int16_t>(stage - 1);
  nextStage();
  StageStart start;
  start.state = g;
  start.library = pictures;
  start.random = machineRandomState();
  start.tune = tuneState;
  return start;
}

void beginFrom(const StageStart& start) {
  machineStart(&solverHost, MachineOptions{});
  initGraphics();
  setPalette(3);
  consoleReset();
  g = start.state;
  pictures = start.library;
  picturesReplaced();
  machineRandomState() = start.random;
  // The tune's timer handler stays out of the search: it only sounds the speaker.
  tuneState = start.tune;
  clearKeyBuffer();
  pushKey(' ', 57);
  beginStage();
  clearKeyBuffer();
}

SolveResult solveFrom(const StageStart& start, std::uint32_t searchSeed,
                      const SolverLimits& limits) {
  SolveResult result;
  beginFrom(start);
  forgetSetVersions();
  const int stage = g.stage;
  const int longest =
      std::max<int>(g.stageTime[std::clamp<int>(stage, 1, maxStages)], 0) + std::max(limits.overTime, 0);
  if (longest < 1) return result;  // no time to win in
  // Snapshots are kept up to the furthest tick the search has reached, not for the whole limit.
  auto history = std::make_unique<std::deque<Snapshot>>(1);
  auto& snaps = *history;
  std::vector<std::uint8_t> chosen(static_cast<std::size_t>(longest) + 1, 0);
  std::vector<bool> taken(static_cast<std::size_t>(longest) + 1, false);
  auto probe = std::make_unique<Snapshot>();
  std::mt19937 rng(searchSeed);
  auto won = [&](int ticks) {
    result.solved = true;
    result.ticks = ticks;
    result.keys.assign(chosen.begin(), chosen.begin() + ticks);
    for (int i = 0; i < ticks; ++i)
      if (taken[static_cast<std::size_t>(i)]) result.polls.push_back(chosen[static_cast<std::size_t>(i)]);
  };
  int t = 0;
  int fails = 0;
  take(snaps[0]);
  while (result.simulated < limits.maxTicks) {
    if (t >= longest) {  // out of time on this line: go back further
      ++fails;
    } else {
      const double wander = std::min(0.6, 0.05 + 0.03 * fails);
      bool moved = false;
      for (std::uint8_t key : candidates(rng, wander)) {
        restore(snaps[t]);
        const bool looked = playTick(key);
        ++result.simulated;
        if (g.stageSolved) {
          chosen[t] = key;
          taken[t] = looked;
          won(t + 1);
          return result;
        }
        if (ended()) continue;
        // Look two ticks on without a key: a step onto a ledge over water shows only then.
        take(*probe);
        bool survives = true;
        for (int k = 0; k < 2 && survives; ++k) {
          playTick(0);
          ++result.simulated;
          survives = !(g.manDied || g.gameOver);
        }
        restore(*probe);
        if (!survives) continue;
        chosen[t] = key;
        taken[t] = looked;
        ++t;
        if (snaps.size() <= static_cast<std::size_t>(t)) snaps.emplace_back();
        take(snaps[t]);
        moved = true;
        break;
      }
      if (moved) continue;
      ++fails;
    }
    // Every key failed here: go back and try again.
    t = stepBack(rng, t, fails);
    restore(snaps[t]);
  }
  return result;
}

namespace {

// A snapshot of timed play: the game, the pictures of the set, the tune and the virtual PC's
// whole moment (clock, timer ticks, key buffer, handlers, random generator).
struct TimedSnapshot {
  GameState state;
  PictureSet set;
  TuneState tune;
  MachineMoment moment;
};

void take(TimedSnapshot& s) {
  s.state = g;
  s.set = pictures.sets[setIndex()];
  s.tune = tuneState;
  s.moment = machineMoment();
}

void restore(const TimedSnapshot& s) {
  g = s.state;
  pictures.sets[setIndex()] = s.set;
  pictureSetReplaced(setIndex() + 1);
  tuneState = s.tune;
  restoreMachineMoment(s.moment);
}

// The moment a key must reach the buffer to be read at the man's next look for one: just after
// his last look (only the man looks for keys while a stage is played).
std::int64_t nextKeyMs() { return lastKeyPollMicros() / 1000 + 1; }

}  // namespace

TimedSolve solveTimedHere(std::uint32_t searchSeed, const SolverLimits& limits,
                          std::int64_t lastKeyMs, int gapMs) {
  TimedSolve result;
  result.startMicros = virtualMicros();
  const int stage = g.stage;
  const int longest =
      std::max<int>(g.stageTime[std::clamp<int>(stage, 1, maxStages)], 0) / std::max(limits.limitShare, 1) +
      std::max(limits.overTime, 0);
  if (longest < 1) return result;
  const auto size = static_cast<std::size_t>(longest) + 1;
  auto history = std::make_unique<std::deque<TimedSnapshot>>(1);
  auto& snaps = *history;
  std::vector<std::uint8_t> chosen(size, 0);
  std::vector<std::int64_t> keyMs(size, -1), lastMs(size, lastKeyMs);
  auto probe = std::make_unique<TimedSnapshot>();
  const bool needLight = storedIs(g.lightX, g.lightY, 'C') && !g.lightTaken;
  std::mt19937 rng(searchSeed);
  // After a key the man stands for the gap before the next one: he must live through it.
  auto standTicks = [&](int t) {
    const std::int64_t perTick =
        t > 0 ? std::max<std::int64_t>(1000, (virtualMicros() - result.startMicros) / t) : 15000;
    return static_cast<int>(std::clamp<std::int64_t>(gapMs * 1000 / perTick + 2, 3, 24));
  };
  auto survives = [&](int ticks) {
    take(*probe);
    bool alive = true;
    for (int k = 0; k < ticks && alive && !g.stageSolved; ++k) {
      tickStep();
      ++result.simulated;
      alive = !(g.manDied || g.gameOver);
    }
    restore(*probe);
    return alive;
  };
  int t = 0, fails = 0;
  take(snaps[0]);
  while (result.simulated < limits.maxTicks) {
    if (t >= longest) {
      ++fails;
    } else {
      const double wander = std::min(0.6, 0.05 + 0.03 * fails);
      const std::int64_t at = nextKeyMs();
      const bool allowed = at >= lastMs[static_cast<std::size_t>(t)] + gapMs;
      const int stand = standTicks(t);
      std::vector<std::uint8_t> order{0};
      if (allowed) order = candidates(rng, wander);
      bool moved = false;
      for (std::uint8_t key : order) {
        restore(snaps[static_cast<std::size_t>(t)]);
        if (key) pushKey(0, key);
        tickStep();
        ++result.simulated;
        const auto ti = static_cast<std::size_t>(t);
        // A stage that holds the light is left only with the light: a dark stage later in the
        // story must not begin without it.
        if (g.stageSolved && needLight && !g.lightTaken) continue;
        if (g.stageSolved) {
          chosen[ti] = key;
          keyMs[ti] = key ? at : -1;
          result.solved = true;
          result.ticks = t + 1;
          result.endMicros = virtualMicros();
          for (int i = 0; i <= t; ++i)
            if (chosen[static_cast<std::size_t>(i)])
              result.keys.push_back(TimedKey{keyMs[static_cast<std::size_t>(i)], 0, chosen[static_cast<std::size_t>(i)]});
          return result;
        }
        if (ended()) continue;
        if (!survives(key ? stand : 2)) continue;
        chosen[ti] = key;
        keyMs[ti] = key ? at : -1;
        lastMs[ti + 1] = key ? at : lastMs[ti];
        ++t;
        if (snaps.size() <= static_cast<std::size_t>(t)) snaps.emplace_back();
        take(snaps[static_cast<std::size_t>(t)]);
        moved = true;
        break;
      }
      if (moved) continue;
      ++fails;
    }
    t = stepBack(rng, t, fails);
    restore(snaps[static_cast<std::size_t>(t)]);
  }
  restore(snaps[0]);
  return result;
}

bool replayFrom(const StageStart& start, const std::vector<std::uint8_t>& keys) {
  beginFrom(start);
  for (std::uint8_t key : keys) {
    playTick(key);
    if (g.stageSolved) return true;
    if (ended()) return false;
  }
  return false;
}

SolveResult solveStage(const SolverWorld& world, int stage, std::uint64_t seed,
                       const SolverLimits& limits) {
  return solveFrom(freshStart(world, stage, seed),
                   static_cast<std::uint32_t>(seed * 2654435761u + static_cast<unsigned>(stage)),
                   limits);
}

bool replayStage(const SolverWorld& world, int stage, std::uint64_t seed,
                 const std::vector<std::uint8_t>& keys) {
  return replayFrom(freshStart(world, stage, seed), keys);
}
