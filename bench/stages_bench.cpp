// Headless ticks per second on the stages the game ships, read from its own files: the busiest
// of them (the most scenery and creatures) with everything they hold in play. ShippedStage has
// the man walk to and fro a step every fourth tick, as in the play benchmarks, and he dies
// often; WonStage plays the winning attempt the solver finds, as a player who knows the stage
// would, again and again. Both report the virtual time a tick costs. An attempt that ends is
// followed by a new one: its status screen and the board drawn again count with the tick that
// ended the attempt.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>

#include "data/pictures.h"
#include "data/stagefile.h"
#include "data/state.h"
#include "flow/flow.h"
#include "common/headless_host.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "solver/solver.h"
#include "solver/solver_world.h"
#include "sound/sound.h"

namespace {

HeadlessHost stageHost;

// False when the game's files are not where the build puts them.
bool setUpShippedStage(int stage) {
  if (chdir(KV_GAME_DIR) != 0) return false;
  MachineOptions options;
  options.seedGiven = true;
  options.seed = 1;
  machineStart(&stageHost, options);
  seedRandom();
  resetGameState();
  loadPictures();
  loadStages();
  startUpState();
  newGame();
  if (stage > g.stageCount) return false;
  g.stageTime[stage] = 32767;  // no time-out in a long run
  g.stage = static_cast<std::int16_t>(stage - 1);
  nextStage();
  pushKey(' ', 57);
  beginStage();
  startTune(tuneTick);
  return true;
}

void ShippedStage(benchmark::State& state) {
  const int stage = static_cast<int>(state.range(0));
  if (!setUpShippedStage(stage)) {
    state.SkipWithError("the game's files are missing");
    return;
  }
  std::uint8_t direction = scan::right;
  const std::int64_t micros0 = virtualMicros();
  long n = 0, deaths = 0;
  for (auto _ : state) {
    if (++n % 4 == 0 && keysBuffered() == 0) {
      if (g.manX >= 15) direction = scan::left;
      if (g.manX <= 0) direction = scan::right;
      pushKey(0, direction);
    }
    tickStep();
    if (g.manDied || g.stageSolved || g.gameOver) {  // a new attempt, as the game's loop begins it
      deaths += g.manDied;
      g.gameOver = g.stageSolved = 0;
      stopTune();
      pushKey(' ', 57);
      beginStage();
      startTune(tuneTick);
    }
  }
  const double ticks = static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  state.counters["virtual_ms_per_tick"] = static_cast<double>(virtualMicros() - micros0) / 1000.0 / ticks;
  state.counters["deaths_per_1000_ticks"] = 1000.0 * static_cast<double>(deaths) / ticks;
  stopTune();
}
BENCHMARK(ShippedStage)->Arg(5)->Arg(20)->Arg(23)->Arg(25);

void WonStage(benchmark::State& state) {
  const int stage = static_cast<int>(state.range(0));
  SolverWorld world;
  std::string error;
  if (!loadSolverWorld(KV_GAME_DIR "/boards", KV_GAME_DIR "/castle.CGA", world, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const StageStart start = freshStart(world, stage, 1);
  const SolveResult win = solveFrom(start, 1);
  if (!win.solved || win.keys.empty()) {
    state.SkipWithError("the solver found no win");
    return;
  }
  beginFrom(start);
  std::size_t k = 0;
  long attempts = 1;
  std::int64_t micros0 = virtualMicros(), micros = 0;
  for (auto _ : state) {
    if (k == win.keys.size() || g.stageSolved || g.manDied || g.gameOver) {
      micros += virtualMicros() - micros0;
      beginFrom(start);  // the machine switched on again: virtual time starts from 0
      micros0 = virtualMicros();
      k = 0;
      ++attempts;
    }
    clearKeyBuffer();
    if (win.keys[k])
      pushKey(0, win.keys[k]);
    else
      pushKey('.', 0);  // a key the man ignores, as the solver plays it
    ++k;
    tickStep();
  }
  micros += virtualMicros() - micros0;
  const double ticks = static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  state.counters["virtual_ms_per_tick"] = static_cast<double>(micros) / 1000.0 / ticks;
  state.counters["ticks_per_win"] = static_cast<double>(win.keys.size());
  state.counters["attempts"] = static_cast<double>(attempts);
  stopTune();
}
BENCHMARK(WonStage)->Arg(5)->Arg(20)->Arg(23)->Arg(25);

}  // namespace
