// A host's main loop over the program and its save states: a state loaded or the rewind leaves
// the program (StateRestore), and it runs again from a PC switched on afresh up to the moment
// (common/timeline.h); a replay that ends before its moment goes back where the player was, or
// ends the run. The window, the headless runner and the page run the game through it.
#pragma once

#include <optional>
#include <string>

#include "machine/files.h"

struct ProgramEnd {
  int status = 0;                     // the program's own, or its halt's
  std::optional<RuntimeError> error;  // the run-time error that ended the live run
  std::string failure;                // a state refused, a replay with no way back, or another fault
};

// Runs `program` between timelineBegin and timelineEnd, which the caller makes.
ProgramEnd runThroughStates(int (*program)());
