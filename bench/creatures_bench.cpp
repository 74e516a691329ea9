// Headless ticks per second on a stage with every creature in play and wandering every tick:
// the fool, the spider, Merlin, the Wizard with his fireball and the Monkey, among animated
// water, fires and the clock, while the man walks to and fro below them.
#include <benchmark/benchmark.h>

#include <array>
#include <string_view>

#include "app/headless.h"
#include "data/pictures.h"
#include "data/state.h"
#include "flow/flow.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "sound/sound.h"

namespace {

HeadlessHost host;

void setUpCreatureStage() {
  MachineOptions options;
  options.seedGiven = true;
  options.seed = 1;
  machineStart(&host, options);
  seedRandom();
  resetGameState();
  for (int set = 1; set <= pictureSets; ++set)
    for (int code = firstCode; code <= lastCode; ++code) {
      Picture& p = *pictures.find(set, code);
      p.fill(static_cast<std::uint8_t>(code * 37 + set));
      p[0] = 2, p[1] = 0, p[2] = 20, p[3] = 0, p[4] = 20, p[5] = 0;
    }
  // The creatures walk rows 2 and 4, joined by a ladder; the fool opens the chests of row 6;
  // the man walks row 8, out of their reach but not of the fireball.
  const std::array<std::string_view, 10> rows = {"giiiiibbbbgiiiio", "aaaaaaaaaaaaaaaa", "bbbhbbbfbbbbnbbb",
                                                 "aaaaaaafaaaaaaaa", "bbbnbbbfbbbhbbbb", "aaaaaaaaaaaaaaaa",
                                                 "bbhbbmbbCbbbKbbh", "aaaaaaaaaaaaaaaa", "bbbbbgbbbbbgbbbb",
                                                 "aaaaaaaaaaaaaaaa"};
  Board& b = g.stageBoards[1];
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 16; ++x) b.set(x, y, static_cast<CellCode>(rows[y][x]));
  g.stageCount = 1;
  g.stageTime[1] = 32767;
  g.stageManX[1] = 0, g.stageManY[1] = 8;
  g.stageFoolX[1] = 0, g.stageFoolY[1] = 6, g.stageFoolDx[1] = 1, g.stageFoolDy[1] = 1, g.foolActivity[1] = 1;
  g.stageSpiderX[1] = 1, g.stageSpiderY[1] = 2, g.stageSpiderDx[1] = 1, g.stageSpiderDy[1] = 1;
  g.spiderActivity[1] = 1, g.stageSpiderPresent[1] = 1;
  g.stageMerlinX[1] = 14, g.stageMerlinY[1] = 2, g.stageMerlinDx[1] = -1, g.stageMerlinDy[1] = 1;
  g.merlinActivity[1] = 1, g.stageMerlinPresent[1] = 1;
  g.stageWizardX[1] = 2, g.stageWizardY[1] = 4, g.wizardActivity[1] = 1, g.stageWizardPresent[1] = 1;
  g.stageMonkeyX[1] = 13, g.stageMonkeyY[1] = 4, g.stageMonkeyDx[1] = -1, g.stageMonkeyDy[1] = 1;
  g.monkeyActivity[1] = 1, g.stageMonkeyPresent[1] = 1;
  g.boatDx = 1;
  g.manFacingRight = 1;
  g.keyTaken = 1;
  g.stage = 0;
  nextStage();
  pushKey(' ', 57);
  beginStage();
  startTune(tuneTick);
}

void AllCreaturesStage(benchmark::State& state) {
  setUpCreatureStage();
  std::uint8_t direction = scan::right;
  std::int64_t micros0 = virtualMicros();
  long n = 0, kills = 0;
  for (auto _ : state) {
    if (++n % 4 == 0 && keysBuffered() == 0) {
      if (g.manX >= 15) direction = scan::left;
      if (g.manX <= 0) direction = scan::right;
      pushKey(0, direction);
    }
    tickStep();
    kills += g.manDied;
    g.manDied = 0;  // the fireball finds the man now and then: play on
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["virtual_ms_per_tick"] =
      static_cast<double>(virtualMicros() - micros0) / 1000.0 / static_cast<double>(state.iterations());
  state.counters["fireball_kills_per_1000_ticks"] =
      1000.0 * static_cast<double>(kills) / static_cast<double>(state.iterations());
  // All five still in play and awake at the end, or the figure measured less than it claims.
  state.counters["creatures_in_play"] = g.foolPresent + (g.spiderPresent && g.spiderDelay == 0) + g.merlinPresent +
                                        g.wizardPresent + g.monkeyPresent;
  stopTune();
}
BENCHMARK(AllCreaturesStage);

}  // namespace
