// The page's host: the CGA screen on a canvas, the speaker through WebAudio, the keyboard as a
// PC keyboard, and virtual time held to the page's animation frames. The game runs inside a
// frame until its virtual time has reached the wall clock, then gives the browser the rest of
// the frame; it never runs ahead of the wall clock by more than the millisecond at which keys
// are delivered. A hidden page has no frames: the game waits.
#pragma once

#include <memory>
#include <string>

#include "machine/host.h"

struct WebHostOptions {
  std::string gameDir;     // the game directory, kept in the browser's storage
  std::string bundledDir;  // the files that came with the page
  std::string sharedLink;  // the game plays a shared stage (in a directory of its own): its link's text
  int volume = 40;
  int gameSpeed = 100;     // the share of real time virtual time runs at, 50..100
};

// Where the page puts a state file the player chose to load.
inline constexpr const char* chosenStateFile = "/chosen/chosen.state";

std::unique_ptr<Host> makeWebHost(const WebHostOptions& options);

// True once the player has loaded a file or put the bundled ones back: the host has ended the
// run (with MachineHalt) so that the game starts again and reads the new files. Asking clears it.
bool webRestartAsked();
