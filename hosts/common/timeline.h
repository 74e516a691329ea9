// Going back to a moment: a loaded state, the window's quick load, the rewind. The program is
// plain procedures that wait deep in their call stacks, so a moment cannot be put back in
// place; instead the run now going is left (StateRestore is thrown out of it), the PC is
// switched on afresh and the moment's run is played again at headless speed from its journal,
// with nothing written anywhere, up to the very machine event at which the moment was taken.
// There the replay turns into the live run: the host, the outputs and the rest of the key
// script take over, and the program goes on from where it stands.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/save_state.h"
#include "machine/host.h"

class ScriptRecorder;

// The window's quick-save slot, in the game directory.
constexpr const char* quickSaveFile = "quicksave.state";

// Thrown out of the program to bring back a moment; the runner catches it and calls
// timelineReplay, then runs the program again.
struct StateRestore {
  std::shared_ptr<const SavedState> target;
  std::string name;  // the state file, for messages; empty for the rewind
  // Where to go back to when the target does not bring its moment back (the window keeps
  // playing then); none for the headless runner.
  std::shared_ptr<const SavedState> fallback;
  // What the key script still had to give when the run was left, due from `restFrom` on.
  ScriptRest rest;
  std::int64_t restFrom = 0;
};

// Thrown when a state cannot be loaded in a run that ends then (the headless runner).
struct StateRefused {
  std::string message;
};

// What the run is when it does not replay.
struct LiveRun {
  Host* host = nullptr;
  MachineOptions options;
  std::vector<SpeakerSink*> sinks;
  ScriptRecorder* recorder = nullptr;
  bool refusalEndsRun = true;     // headless; the window shows the refusal and plays on
  bool* outputFailed = nullptr;   // set when a state could not be written
};

// The game state, the pictures, the tune, the screen and the console as a PC that has just been
// switched on has them.
void switchOnAfresh();

void timelineBegin(const LiveRun& live);
void timelineEnd();
// The saveState, loadState and resume events (the runner puts it among the script hooks).
void timelineStateEvent(const InputEvent& event);
// Switches the PC on afresh and starts the replay towards `r`'s moment.
void timelineReplay(const StateRestore& r);
bool timelineReplaying();
// The replay ended before its moment (the program ended or failed on its way): the restore to
// try instead, if there is one; otherwise false with the message in `message`, which is empty
// when the player ended the run meanwhile (closed the window).
bool timelineReplayFailed(StateRestore& next, std::string& message);

// The window's rewind: leaves the run for the moment `moment` (at most now) of its journal, at
// once, or when the file or listing under way ends (the run then goes on until it does).
void rewindTo(std::int64_t moment);
