// Headless ticks per second on a busy stage (twenty waters, twenty torch fires, twenty deadly
// fires, the boat and the man walking to and fro), drawing, sounds and the tune included, on
// plainer stages, and on one with every creature in play. Also reports the virtual time a tick
// costs, the allocations per tick and the man's deaths.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string_view>

#include "common/headless_host.h"
#include "data/pictures.h"
#include "data/state.h"
#include "flow/flow.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "sound/sound.h"

namespace {
std::atomic<long> allocations{0};
}

// Counting allocations: the tick is to make none.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

HeadlessHost host;

void fillPictures() {
  for (int set = 1; set <= pictureSets; ++set)
    for (int code = firstCode; code <= lastCode; ++code) {
      Picture& p = *pictures.find(set, code);
      p.fill(static_cast<std::uint8_t>(code * 37 + set));
      p[0] = 2, p[1] = 0, p[2] = 20, p[3] = 0, p[4] = 20, p[5] = 0;
    }
  picturesReplaced();
}

void setUpStage(const std::array<std::string_view, 10>& rows, int manX, int manY, void (*actors)() = nullptr) {
  MachineOptions options;
  options.seedGiven = true;
  options.seed = 1;
  machineStart(&host, options);
  seedRandom();
  resetGameState();
  fillPictures();
  Board& b = g.stageBoards[1];
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 16; ++x) b.set(x, y, static_cast<CellCode>(rows[y][x]));
  g.stageCount = 1;
  g.stageTime[1] = 32767;  // no time-out in a long run
  g.stageManX[1] = static_cast<std::int16_t>(manX);
  g.stageManY[1] = static_cast<std::int16_t>(manY);
  g.stageFoolX[1] = g.stageFoolY[1] = -1;
  g.stageFoolDx[1] = g.stageFoolDy[1] = g.stageSpiderDx[1] = g.stageSpiderDy[1] = 1;
  g.stageMerlinDx[1] = g.stageMerlinDy[1] = g.stageMonkeyDx[1] = g.stageMonkeyDy[1] = 1;
  if (actors) actors();
  g.boatDx = 1;
  g.manFacingRight = 1;
  g.stage = 0;
  nextStage();
  pushKey(' ', 57);
  beginStage();
  startTune(tuneTick);
}

// Ticks with the man walking to and fro, one step in every `keyEvery` ticks.
void runTicks(benchmark::State& state, int keyEvery) {
  std::uint8_t direction = scan::right;
  std::int64_t micros0 = virtualMicros();
  long allocs0 = allocations.load();
  long n = 0, deaths = 0;
  for (auto _ : state) {
    if (++n % keyEvery == 0 && keysBuffered() == 0) {
      if (g.manX >= 15) direction = scan::left;
      if (g.manX <= 0) direction = scan::right;
      pushKey(0, direction);
    }
    tickStep();
    deaths += g.manDied;
    g.manDied = 0;  // a creature or the fireball finds the man now and then: play on
  }
  double ticks = static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  state.counters["virtual_ms_per_tick"] = static_cast<double>(virtualMicros() - micros0) / 1000.0 / ticks;
  state.counters["allocs_per_tick"] = static_cast<double>(allocations.load() - allocs0) / ticks;
  state.counters["deaths_per_1000_ticks"] = 1000.0 * static_cast<double>(deaths) / ticks;
  // Every creature of the stage still in play and awake at the end, or the figure measured less
  // than it claims.
  state.counters["creatures_in_play"] = g.foolPresent + (g.spiderPresent && g.spiderDelay == 0) +
                                        g.merlinPresent + g.wizardPresent + g.monkeyPresent;
  stopTune();
}

void BusyStage(benchmark::State& state) {
  setUpStage({"gggggggggggggggg",
              "ggggbbbbbbbbbbbo",
              "NNNNNNNNNNNNNNNN",
              "NNNNbbbbbbbbbbbb",
              "bbbbbbbbbbbbbbbb",
              "aaaaaaaaaaaaaaaa",
              "bbhbbmbbCbbbKbbb",
              "bbbbbbb@bbbbbbbb",
              "iiiiiiiiiiiiiiii",
              "iiiiaaaaaaaaaaaa"},
             0, 4);
  runTicks(state, 1);
}
BENCHMARK(BusyStage);

// A stage as the stories have them: a few waters and fires, ladders, chests, the clock.
void TypicalStage(benchmark::State& state) {
  setUpStage({"aaaaaaaaaaaaaaao",
              "abbgbbbbbbbbgbba",
              "abbbbbhiibbbbbba",
              "aaaafaaaaaaafaaa",
              "abbbfbbbbbbbfbba",
              "abbbfbbbNbbbfbba",
              "aaaaaaaaaaaaaaaa",
              "abbbbbbbmbbbbhba",
              "bbbbbbbbbbbbbbbc",
              "aaaaaaaaaaaaaaaa"},
             1, 8);
  runTicks(state, 4);  // a player's pace: a step every fourth tick
}
BENCHMARK(TypicalStage);

// The same with the fool, the spider and Merlin wandering in a gallery of their own above.
void TypicalStageWithCreatures(benchmark::State& state) {
  setUpStage({"aaaaaaaaaaaaaaao",
              "abbgbbbbbbbbgbba",
              "abbbbbhbbbhbbbba",
              "aaaaaaaaaaaaaaaa",
              "abbbbbbbbbbbbbba",
              "abbbbiibNbbbbbba",
              "aaaaaaaaaaaaaaaa",
              "abbbbbbbmbbbbhba",
              "bbbbbbbbbbbbbbbc",
              "aaaaaaaaaaaaaaaa"},
             1, 8, [] {
               g.stageFoolX[1] = 2, g.stageFoolY[1] = 2, g.foolActivity[1] = 3;
               g.stageSpiderX[1] = 8, g.stageSpiderY[1] = 1, g.spiderActivity[1] = 5, g.stageSpiderPresent[1] = 1;
               g.stageMerlinX[1] = 13, g.stageMerlinY[1] = 2, g.merlinActivity[1] = 6, g.stageMerlinPresent[1] = 1;
             });
  runTicks(state, 4);
}
BENCHMARK(TypicalStageWithCreatures);

// Every creature in play and wandering every tick: the fool opens the chests of row 6, the
// spider, Merlin, the Wizard with his fireball and the Monkey walk rows 2 and 4, joined by a
// ladder, and the man walks row 8, out of their reach but not of the fireball.
void AllCreaturesStage(benchmark::State& state) {
  setUpStage({"giiiiibbbbgiiiio", "aaaaaaaaaaaaaaaa", "bbbhbbbfbbbbnbbb", "aaaaaaafaaaaaaaa",
              "bbbnbbbfbbbhbbbb", "aaaaaaaaaaaaaaaa", "bbhbbmbbCbbbKbbh", "aaaaaaaaaaaaaaaa",
              "bbbbbgbbbbbgbbbb", "aaaaaaaaaaaaaaaa"},
             0, 8, [] {
               g.stageFoolX[1] = 0, g.stageFoolY[1] = 6, g.foolActivity[1] = 1;
               g.stageSpiderX[1] = 1, g.stageSpiderY[1] = 2, g.spiderActivity[1] = 1, g.stageSpiderPresent[1] = 1;
               g.stageMerlinX[1] = 14, g.stageMerlinY[1] = 2, g.stageMerlinDx[1] = -1;
               g.merlinActivity[1] = 1, g.stageMerlinPresent[1] = 1;
               g.stageWizardX[1] = 2, g.stageWizardY[1] = 4, g.wizardActivity[1] = 1, g.stageWizardPresent[1] = 1;
               g.stageMonkeyX[1] = 13, g.stageMonkeyY[1] = 4, g.stageMonkeyDx[1] = -1;
               g.monkeyActivity[1] = 1, g.stageMonkeyPresent[1] = 1;
               g.keyTaken = 1;
             });
  runTicks(state, 4);
}
BENCHMARK(AllCreaturesStage);

}  // namespace
