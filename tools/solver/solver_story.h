// Winning a whole story in the real program: the headless runner plays the game from the title
// screen with the keys typed on demand; at each stage's status screen the state the program
// reached is taken, the solver searches keys from it, and they are added to the script.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "solver/solver.h"

struct StageWin {
  int stage = 0;
  int ticks = 0;                     // ticks of the winning attempt
  int limit = 0;                     // the stage's time limit
  std::vector<std::uint8_t> polls;   // the man's keys, one a poll: 0 for '.', else a scan code
};

struct StoryProof {
  int story = 0;
  std::uint64_t seed = 0;
  std::vector<StageWin> wins;   // the stages won, in the order played
  int lostStage = 0;            // the stage no search could win (0: none)
  long simulated = 0;           // ticks the searches simulated
  std::string error;            // the real program went another way than the keys should take it
};

struct StoryLimits {
  SolverLimits search;
  int searches = 3;   // searches of a stage, each seeded afresh, before it counts as lost
  int stages = 5;     // stages of the story to play
};

// Plays story `story` (1..5) with seed `seed` in the game directory `gameDir` (which holds
// "boards" and "castle.CGA"), stage by stage until one is lost or the story is done.
StoryProof proveStory(const std::string& gameDir, int story, std::uint64_t seed,
                      const StoryLimits& limits = {});

// The keys of the proof as a key script for keldoravinth --headless --keys-on-demand --seed N.
// With `dumps`, each status screen reached dumps the state to `dumps` + "stageN.json", and the
// first poll after the last key to `dumps` + "end.json".
std::string storyScript(const StoryProof& proof, const std::string& dumps = "");
