#include "test_support.h"

#include "data/state.h"
#include "graphics/graphics.h"
#include "machine/machine.h"

TestMachine::TestMachine(std::uint64_t seed) {
  MachineOptions options;
  options.seedGiven = true;
  options.seed = seed;
  machineStart(&host, options);
  seedRandom();
  initGraphics();
  resetGameState();
}
