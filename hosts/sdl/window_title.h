// The window's title: the game's name and, after it, where the player is and which keys do
// what there. It stands outside the game's screen, which stays as the game draws it.
#pragma once

#include <string>

#include "flow/place.h"

// The hint for `place` alone ("play: Esc ends the game, ..."); empty where there is none.
const char* placeHint(Place place);
// The whole title. While the window is in the background and the game waits for it, that is
// what the title says. A game started by practice (`practisedFrom`, its first stage) says so
// after the name. In play it names the window's own keys too: Alt+Enter, and with `stateKeys`
// the quick save, the quick load, the rewind and the game speed.
std::string windowTitle(Place place, bool pausedInBackground, int practisedFrom = 0, bool stateKeys = false);
// The title while the window shows a notice (a state saved, the rewind): its words in place of
// the hints.
std::string noticeTitle(const std::string& notice, int practisedFrom = 0);
