// The game in the page: played live, or (a test run) playing a key script as fast as it can.
#pragma once

#include "web/bridge.h"

// Where the page puts the files that came with it, and the game directory it keeps in the
// browser's storage.
inline constexpr const char* bundledDir = "/bundled";
inline constexpr const char* gameDir = "/game";

// The game in real time on the canvas, from a machine that has just been switched on.
int runLive(const web::Config& config);

// The key script played as the headless runner plays it (no pacing; the run ends at the first
// wait for a key after the script's end), on a fresh copy of the bundled files; then the screen
// and the state dump go into the page.
int runTest(const web::Config& config);
