// The soak: hours of virtual play, headless, with random keys from a fixed seed. The run is cut
// into segments; each segment switches the PC on afresh, goes through the title and the story
// menu, opens the stage editor to select its stage (every stage of the store in turn), leaves
// it and plays on with random keys that also open and close both editors, answer their prompts,
// pause the game and give it up, but never save. Between segments it checks that the game
// directory still holds its two files unchanged and nothing else, and measures the memory the
// process holds (its resident set).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct SoakOptions {
  std::string boardsFile, picturesFile;  // copied into a scratch directory, never written
  std::int64_t playMicros = 3'600'000'000;  // at least this much virtual time in play
  std::int64_t segmentMicros = 120'000'000;
  std::uint64_t seed = 1;
  long rssGrowthLimitKb = 8192;  // allowed growth of the resident set after the first segment
  std::FILE* log = nullptr;      // a progress line every `logEvery` segments, when set
  int logEvery = 25;
};

struct SoakResult {
  bool ok = false;
  std::string failure;              // what failed, when !ok
  std::int64_t virtualMicros = 0;   // in all: play, the editors, the menus and the screens between
  std::int64_t playMicros = 0;      // in play: from the start of an attempt to its end
  double wallSeconds = 0;
  long segments = 0;
  long segmentsEndedByTheGame = 0;  // the player chose the story menu's last line
  long segmentsOutOfKeys = 0;       // ended early at a wait for a key when all were typed
  long keys = 0, editorKeys = 0;    // keys typed; of them Ctrl+F10 and the picture editor's 'e'
  int stageCount = 0;
  std::vector<int> segmentsOfStage;  // index 1..stageCount: segments that reached the stage
  long rssFirstKb = 0, rssLastKb = 0, rssMaxKb = 0;  // after the first segment, at the end
};

SoakResult runSoak(const SoakOptions& options);
// The resident set of this process in kilobytes (0 when it cannot be read).
long residentKb();
