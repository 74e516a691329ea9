// The stage solver: plays one attempt at a stage in the deterministic simulation and searches
// for keys that win it, taking snapshots of the game so that it can go back and try again.
// Used by the proof that every stage can be won and by the solve tool.
#pragma once

#include <cstdint>
#include <vector>

#include "data/pictures.h"
#include "data/state.h"
#include "sound/sound.h"

// What a solve starts from: the stage store and the picture library as the game loaded them.
struct SolverWorld {
  GameState store;          // the stage store filled (by loadStages or decodeStage)
  PictureLibrary library;
};

// Where an attempt at a stage begins: everything the rest of the run depends on, as the status
// screen finds it (the game state, all the pictures, the random generator and the tune).
struct StageStart {
  GameState state;
  PictureLibrary library;
  std::uint64_t random = 0;
  TuneState tune{};
};

struct SolverLimits {
  long maxTicks = 150000;   // simulated ticks one search may spend
  // Ticks past the stage's time limit a win may take. The game lets the clock's time-out run
  // some sixty ticks before the man dies; a fair stage is won before the clock runs out.
  int overTime = 0;
  // A win must come within this share of the time limit (3: within a third of it), so that
  // the limit leaves a player that much more time than the search needed.
  int limitShare = 1;
};

struct SolveResult {
  bool solved = false;
  std::vector<std::uint8_t> keys;   // one per tick of the winning attempt: 0 none, else a scan code
  // One per time the man looked for a key (he does not while he falls): 0 for the ignored
  // key '.', else a scan code. Typed on demand, these replay the attempt in the real program.
  std::vector<std::uint8_t> polls;
  int ticks = 0;                    // ticks of the winning attempt
  long simulated = 0;               // ticks simulated by the search
};

// The start of stage `stage` in a new game with nothing carried, the machine seeded with `seed`.
StageStart freshStart(const SolverWorld& world, int stage, std::uint64_t seed);
// Switches on a headless machine, puts back `start` and begins the attempt (the status screen
// answered with Space).
void beginFrom(const StageStart& start);
// Searches keys that win the attempt beginning at `start`; `searchSeed` varies the search.
SolveResult solveFrom(const StageStart& start, std::uint32_t searchSeed,
                      const SolverLimits& limits = {});
// Plays `keys` one a tick from `start`; true when the stage is solved before the keys run out
// (or on the tick of the last key).
bool replayFrom(const StageStart& start, const std::vector<std::uint8_t>& keys);

// The same from a fresh start of stage `stage` with the machine seeded with `seed`.
SolveResult solveStage(const SolverWorld& world, int stage, std::uint64_t seed,
                       const SolverLimits& limits = {});
bool replayStage(const SolverWorld& world, int stage, std::uint64_t seed,
                 const std::vector<std::uint8_t>& keys);

// --- timed play: keys at moments of virtual time, at a person's pace ---------------------------

// A key as a timed key script gives it: it reaches the key buffer at `ms` of virtual time.
struct TimedKey {
  std::int64_t ms = 0;
  std::uint8_t ascii = 0, scan = 0;
};

struct TimedSolve {
  bool solved = false;
  std::vector<TimedKey> keys;   // the man's keys of the winning attempt
  int ticks = 0;                // ticks of the winning attempt
  std::int64_t startMicros = 0; // virtual time when the attempt's first tick began
  std::int64_t endMicros = 0;   // and when its last tick ended
  long simulated = 0;
};

// Searches the attempt that the live game is about to play (the program as it stands at the
// start of the attempt's first tick, the tune playing), with keys at least `gapMs` apart and
// the first no sooner than `gapMs` after `lastKeyMs`. The virtual PC's whole moment is part of
// every snapshot, so the keys, given at their times to the real program, play the same attempt.
// On a win the live game is left at the end of the winning tick.
TimedSolve solveTimedHere(std::uint32_t searchSeed, const SolverLimits& limits,
                          std::int64_t lastKeyMs, int gapMs);

// --- a player model: what a person could do, not what the dice will do ----------------------

struct FairPlayer {
  int gapMs = 150;        // its keys are at least this far apart
  int reactionMs = 200;   // it decides from the game as it was this long before
  int thinkMs = 100;      // and thinks again at most this often while it may press a key
  int futures = 4;        // futures it imagines for each key it weighs
  int horizonMs = 1500;   // how far each looks ahead
};

// Plays the attempt that the live game is about to play (as solveTimedHere), once and for
// good: no going back. At each moment it may press a key it looks at the game as it was
// `reactionMs` before, imagines how the keys it pressed since then and each key it might press
// now play out in copies of the machine whose random generator is drawn afresh (never the real
// one's future), and presses the key that does best over those futures. On a win the live game
// is left at the end of the winning tick; on a loss it is put back where the attempt began.
TimedSolve playFairHere(std::uint32_t diceSeed, const FairPlayer& player, const SolverLimits& limits,
                        std::int64_t lastKeyMs);
