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
#include "solver/snapshot_line.h"
#include "solver/solver_ways.h"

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

// Which of the contents seen the set in play holds now.
std::size_t setVersionNow() {
  if (pictureChanges() != currentChanges || setVersions[currentVersion].index != setIndex()) {
    const int index = setIndex();
    const PictureSet& now = pictures.sets[static_cast<std::size_t>(index)];
    std::size_t v = 0;
    while (v < setVersions.size() && !(setVersions[v].index == index && setVersions[v].set == now)) ++v;
    if (v == setVersions.size()) setVersions.push_back(SetVersion{index, now});
    currentVersion = v;
    currentChanges = pictureChanges();
  }
  return currentVersion;
}

void putSetVersion(std::size_t version) {
  if (version != currentVersion || pictureChanges() != currentChanges) {
    const SetVersion& v = setVersions[version];
    pictures.sets[static_cast<std::size_t>(v.index)] = v.set;
    pictureSetReplaced(v.index + 1);
    currentVersion = version;
    currentChanges = pictureChanges();
  }
}

void takeLive(std::array<unsigned char, sizeof(GameState) - liveStateStart>& live) {
  std::memcpy(live.data(), reinterpret_cast<const unsigned char*>(&g) + liveStateStart, live.size());
}

void restoreLive(const std::array<unsigned char, sizeof(GameState) - liveStateStart>& live) {
  std::memcpy(reinterpret_cast<unsigned char*>(&g) + liveStateStart, live.data(), live.size());
}

void take(Snapshot& s) {
  takeLive(s.liveState);
  s.setVersion = setVersionNow();
  s.random = machineRandomState();
  s.tune = tuneState;
}

void restore(const Snapshot& s) {
  restoreLive(s.liveState);
  putSetVersion(s.setVersion);
  machineRandomState() = s.random;
  tuneState = s.tune;
  clearKeyBuffer();
}

// A search's way back: the snapshot of each tick it kept, and the machine put back to any of them
// (one snapshot of type S held whole, for the tick last kept or put back).
template <class S>
class Trail {
 public:
  void keep(int tick) {
    take(*here_);
    line_->put(static_cast<std::size_t>(tick), *here_);
    held_ = tick;
  }
  void back(int tick) {
    if (held_ != tick) line_->get(static_cast<std::size_t>(tick), *here_);
    held_ = tick;
    restore(*here_);
  }

 private:
  std::unique_ptr<SnapshotLine<S>> line_ = std::make_unique<SnapshotLine<S>>();
  std::unique_ptr<S> here_ = std::make_unique<S>();
  int held_ = 0;
};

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


// Every key failed at tick t: the search goes back a stretch that grows with the failures.
int stepBack(std::mt19937& rng, int t, int fails) {
  std::uniform_int_distribution<int> back(1, 3 + 3 * std::min(fails, 60));
  return std::max(0, t - back(rng));
}

// The keys to try this tick, the most promising first.
std::vector<std::uint8_t> candidates(std::mt19937& rng, double wander) {
  std::vector<std::uint8_t> order(manActions.begin(), manActions.end());
  std::shuffle(order.begin(), order.end(), rng);
  int best = wayToGoal().firstKey;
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
  Trail<Snapshot> trail;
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
  trail.keep(0);
  while (result.simulated < limits.maxTicks) {
    if (t >= longest) {  // out of time on this line: go back further
      ++fails;
    } else {
      const double wander = std::min(0.6, 0.05 + 0.03 * fails);
      bool moved = false;
      for (std::uint8_t key : candidates(rng, wander)) {
        trail.back(t);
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
        trail.keep(t);
        moved = true;
        break;
      }
      if (moved) continue;
      ++fails;
    }
    // Every key failed here: go back and try again.
    t = stepBack(rng, t, fails);
    trail.back(t);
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

// The ticks an attempt at the live stage may take: its share of the stage's time limit, and
// the ticks allowed over it.
int attemptTicks(const SolverLimits& limits) {
  return std::max<int>(g.stageTime[std::clamp<int>(g.stage, 1, maxStages)], 0) / std::max(limits.limitShare, 1) +
         std::max(limits.overTime, 0);
}

// The moment a key must reach the buffer to be read at the man's next look for one: just after
// his last look (only the man looks for keys while a stage is played).
std::int64_t nextKeyMs() { return lastKeyPollMicros() / 1000 + 1; }

}  // namespace

TimedSolve solveTimedHere(std::uint32_t searchSeed, const SolverLimits& limits,
                          std::int64_t lastKeyMs, int gapMs) {
  TimedSolve result;
  result.startMicros = virtualMicros();
  const int longest = attemptTicks(limits);
  if (longest < 1) return result;
  const auto size = static_cast<std::size_t>(longest) + 1;
  Trail<TimedSnapshot> trail;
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
  trail.keep(0);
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
        trail.back(t);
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
        trail.keep(t);
        moved = true;
        break;
      }
      if (moved) continue;
      ++fails;
    }
    t = stepBack(rng, t, fails);
    trail.back(t);
  }
  trail.back(0);
  return result;
}

namespace {

// The live game and the virtual PC's whole moment, the pictures of the set by their version.
struct MomentSnapshot {
  std::array<unsigned char, sizeof(GameState) - liveStateStart> liveState;
  std::size_t setVersion;
  TuneState tune;
  MachineMoment moment;
};

void take(MomentSnapshot& s) {
  takeLive(s.liveState);
  s.setVersion = setVersionNow();
  s.tune = tuneState;
  s.moment = machineMoment();
}

void restore(const MomentSnapshot& s) {
  restoreLive(s.liveState);
  putSetVersion(s.setVersion);
  tuneState = s.tune;
  restoreMachineMoment(s.moment);
}

constexpr double lostScore = -1e9, wonScore = 1e9, stepScore = 1e5;

// How far an imagined future has come: every thing taken towards the win counts more than any
// way still to go, and a way to what is wanted most more than one to what is wanted less. A man
// on the boat is nearer than one who walks to it; one who has no way at all is furthest.
double progress() {
  double s = 0;
  if (g.keyTaken) s += 3 * stepScore;
  if (g.lightTaken) s += stepScore;
  if (g.swordTaken) s += stepScore;
  if (g.shoesTaken) s += stepScore;
  const auto groups = manGoals();
  const bool boatStage = onBoard(g.boatX, g.boatY);
  const bool onBoat = boatStage && g.manX == g.boatX && g.manY == g.boatY;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const Way w = wayTowards(groups[i]);
    if (w.firstKey < 0) continue;
    const bool boat = boatStage && !onBoat && i + 1 == groups.size();
    return s - (boat ? 5000.0 : 1000.0 * static_cast<double>(i)) - 10.0 * w.steps;
  }
  return s - (onBoat ? 4000.0 : 6000.0);
}

// A man on the boat with no way on faces the way it goes and steps off onto the bank at its end.
std::uint8_t offTheBoat() {
  if (!onBoard(g.boatX, g.boatY) || g.manX != g.boatX || g.manY != g.boatY) return 0;
  const std::uint8_t ahead = g.boatDx > 0 ? scan::right : scan::left;
  if (g.manFacingRight != (g.boatDx > 0)) return ahead;
  const int x = g.manX + g.boatDx, y = g.manY;
  return isFree(x, y) && (!isFree(x, y + 1) || g.board.at(x, y) == 'f' || g.board.at(x, y + 1) == 'f') ? ahead : 0;
}

struct FairPlay {
  const FairPlayer& player;
  std::mt19937_64 dice;
  std::int64_t limitTick;     // ticks the attempt may take
};

// One imagined future from the game as it stands: `first` now (0: no key), then the man keeps
// to his shortest safe way with keys a gap apart, for the player's horizon.
double imagine(const FairPlay& play, std::uint8_t first, std::int64_t lastKey) {
  const std::int64_t until = virtualMicros() + play.player.horizonMs * 1000LL;
  for (int k = 0; virtualMicros() < until && g.tick < play.limitTick; ++k) {
    const std::int64_t at = nextKeyMs();
    std::uint8_t key = 0;
    if (k == 0) key = first;
    else if (at >= lastKey + play.player.gapMs) {
      const int w = wayToGoal().firstKey;
      if (w > 0 && keyMoves(static_cast<std::uint8_t>(w))) key = static_cast<std::uint8_t>(w);
      else if (w < 0) key = offTheBoat();
    }
    if (key) {
      pushKey(0, key);
      lastKey = at;
    }
    tickStep();
    if (g.stageSolved) return wonScore - k;
    if (g.manDied || g.gameOver) return lostScore + 1000.0 * k;
  }
  return progress();
}

}  // namespace

TimedSolve playFairHere(std::uint32_t diceSeed, const FairPlayer& player, const SolverLimits& limits,
                        std::int64_t lastKeyMs) {
  TimedSolve result;
  result.startMicros = virtualMicros();
  forgetSetVersions();
  const int longest = attemptTicks(limits);
  FairPlay play{player, std::mt19937_64(diceSeed), longest};
  auto start = std::make_unique<MomentSnapshot>();
  take(*start);
  // The game at the start of each recent tick, the oldest the newest that is a reaction old.
  struct Seen {
    MomentSnapshot snap;
    int tick;
  };
  std::deque<Seen> seen;
  std::vector<std::uint8_t> pressed(static_cast<std::size_t>(std::max(longest, 0)) + 1, 0);
  auto now = std::make_unique<MomentSnapshot>();
  auto present = std::make_unique<MomentSnapshot>();
  std::int64_t lastKey = lastKeyMs, lastThought = -1000000;
  const std::int64_t reaction = player.reactionMs * 1000LL;
  for (int t = 0; t < longest; ++t) {
    seen.push_back(Seen{{}, t});
    take(seen.back().snap);
    while (seen.size() > 1 && seen[1].snap.moment.now <= virtualMicros() - reaction) seen.pop_front();
    const std::int64_t at = nextKeyMs();
    std::uint8_t key = 0;
    if (at >= lastKey + player.gapMs && at >= lastThought + player.thinkMs &&
        virtualMicros() - result.startMicros >= reaction) {
      lastThought = at;
      take(*now);
      // The futures: from what it saw, the keys it pressed since then, then each key it weighs.
      std::vector<std::uint8_t> weighed{0};
      for (std::uint8_t k : manActions)
        if (k && keyMoves(k)) weighed.push_back(k);
      const int towards = wayToGoal().firstKey;
      if (towards > 0) {  // its way first: ties go to it
        auto it = std::find(weighed.begin(), weighed.end(), static_cast<std::uint8_t>(towards));
        if (it != weighed.end()) std::rotate(weighed.begin(), it, it + 1);
      }
      std::vector<double> score(weighed.size(), 0.0);
      if (weighed.size() > 1)
        for (int f = 0; f < player.futures; ++f) {
          const Seen& old = seen.front();
          restore(old.snap);
          machineRandomState() = play.dice();
          bool alive = true;
          for (int k = old.tick; k < t && alive; ++k) {
            if (pressed[static_cast<std::size_t>(k)]) pushKey(0, pressed[static_cast<std::size_t>(k)]);
            tickStep();
            alive = !ended();
          }
          if (!alive) continue;  // in this future he is already lost whatever he presses
          take(*present);
          for (std::size_t c = 0; c < weighed.size(); ++c) {
            restore(*present);
            score[c] += imagine(play, weighed[c], lastKey);
          }
        }
      std::size_t best = 0;
      for (std::size_t c = 1; c < weighed.size(); ++c)
        if (score[c] > score[best]) best = c;
      key = weighed[best];
      restore(*now);
    }
    if (key) {
      pushKey(0, key);
      pressed[static_cast<std::size_t>(t)] = key;
      lastKey = at;
      result.keys.push_back(TimedKey{at, 0, key});
    }
    tickStep();
    ++result.simulated;
    if (g.stageSolved) {
      result.solved = true;
      result.ticks = t + 1;
      result.endMicros = virtualMicros();
      return result;
    }
    if (ended()) break;
  }
  restore(*start);
  result.keys.clear();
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
