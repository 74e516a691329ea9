// A desktop without a window manager: a bare X server (a kiosk, an X session that starts
// only the game, a test's Xvfb). There SDL's fullscreen asks a manager that nobody runs, and the
// window keeps its size while SDL takes it for the whole screen.
#pragma once

#include <SDL.h>

// True when `window` is on an X server that has no window manager running.
bool withoutWindowManager(SDL_Window* window);
