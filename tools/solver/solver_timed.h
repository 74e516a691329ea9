// Winning a story at a person's pace: timed key scripts, keys at moments of virtual time at
// least a gap apart, played by the real program as it plays any key script (not on demand).
// The search plays the program's own start-up, title, story menu, stages, flashes and status
// screens with the same keys at the same moments, so that the script, replayed, meets the game
// exactly where the search left it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "solver/solver.h"
#include "solver/solver_story.h"

struct TimedStageWin {
  int stage = 0;
  int ticks = 0;                  // ticks of the winning attempt
  int limit = 0;                  // the stage's time limit
  std::int64_t statusMs = 0;      // the status screen begins to be drawn
  std::int64_t spaceMs = 0;       // Space on the status screen
  std::int64_t startMicros = 0;   // the first tick of the attempt begins
  std::int64_t endMicros = 0;     // the winning tick ends
  bool lit = false;               // the light was carried into the stage
  bool fair = false;              // won by the player model (else by the search, after its loss)
  std::vector<TimedKey> keys;
};

// How the stages are played: keys at least `gapMs` apart, at the slow speed (the title's second
// question answered with its second answer) or the fast one, and by the search or, with
// `fair`, by the player model (a stage it loses is then won by the search, so that the story
// goes on and every stage of it is tried).
struct Pace {
  int gapMs = 120;
  bool slow = false;
  bool fair = false;
  FairPlayer player;
  // The least time between two keys: the player model's keys are never closer than its own gap.
  int keyGapMs() const { return fair ? std::max(gapMs, player.gapMs) : gapMs; }
};

struct TimedStoryProof {
  int story = 0;
  std::uint64_t seed = 0;
  Pace pace;
  std::vector<TimedKey> menuKeys;   // the title's questions and the story menu
  std::vector<TimedStageWin> wins;
  int lostStage = 0;
  std::int64_t afterMs = 0;   // the next status screen after the last win (0: the story ended)
  std::int64_t endMs = 0;     // the script's clock at its end
  long simulated = 0;
  std::string error;
};

// Plays stages first .. first + limits.stages - 1 of story `story` with `seed`, in the game
// directory `gameDir`.
TimedStoryProof proveStoryTimed(const std::string& gameDir, int story, std::uint64_t seed,
                                const StoryLimits& limits = {}, const Pace& pace = {});

// The proof as a timed key script for keldoravinth --headless --seed N --keys FILE. With
// `dumps`, the state is dumped to `dumps` + "stageN.json" on each status screen reached, to
// "stageN-first.json" with a screenshot "stageN-first.png" as each stage's first tick begins,
// and to "stageN-won.json" a moment after the winning tick.
std::string timedStoryScript(const TimedStoryProof& proof, const std::string& dumps = "");
