// The stage solver: plays one attempt at a stage in the deterministic simulation and searches
// for keys that win it, taking snapshots of the game so that it can go back and try again.
// Used by the proof that every stage can be won and by the solve tool.
#pragma once

#include <cstdint>
#include <vector>

#include "data/pictures.h"
#include "data/state.h"

// What a solve starts from: the stage store and the picture library as the game loaded them.
struct SolverWorld {
  GameState store;          // the stage store filled (by loadStages or decodeStage)
  PictureLibrary library;
};

struct SolverLimits {
  long maxTicks = 150000;   // simulated ticks the search may spend
};

struct SolveResult {
  bool solved = false;
  std::vector<std::uint8_t> keys;  // one per tick of the winning attempt: 0 none, else a scan code
  int ticks = 0;                   // ticks of the winning attempt
  long simulated = 0;              // ticks simulated by the search
};

// Switches on a headless machine seeded with `seed`, starts a new game with nothing carried
// and begins an attempt at stage `stage` (the status screen answered with Space).
void solverBegin(const SolverWorld& world, int stage, std::uint64_t seed);
// Searches keys for stage `stage` with the machine seeded with `seed`.
SolveResult solveStage(const SolverWorld& world, int stage, std::uint64_t seed,
                       const SolverLimits& limits = {});
// Plays `keys` one a tick from a fresh start of the stage; true when the stage is solved
// before the keys run out (or on the tick of the last key).
bool replayStage(const SolverWorld& world, int stage, std::uint64_t seed,
                 const std::vector<std::uint8_t>& keys);
