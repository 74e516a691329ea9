// The SDL window front end: the screen scaled in a desktop window, the speaker through SDL
// audio, the keyboard as a PC keyboard, virtual time paced to the wall clock.
#pragma once

#include <memory>
#include <string>

#include "machine/host.h"
#include "sdl/gamepad.h"

struct WindowOptions {
  bool fullscreen = false;
  bool squarePixels = false;   // no 4:3 aspect correction
  bool integerScale = false;   // scale by whole factors only
  bool grabKeyboard = false;   // take Ctrl+F-keys and the like before the desktop does
  int volume = 40;             // 0..100
  bool focusPause = true;      // the game stops while the window is in the background
  PadMapping pad = defaultPadMapping();  // what the controllers' buttons type
  std::string latencyLog;      // log key events and the frames that show them
  bool rewind = true;          // F11 quick save, F12 quick load, F9 rewind, F7/F8 game speed
  int gameSpeed = 100;         // virtual time runs at this share of real time, 50..100
};

// Opens the window and the audio device (a machine without audio runs silently, with one line
// on stderr). Throws std::runtime_error when no window can be opened.
std::unique_ptr<Host> makeWindowHost(const WindowOptions& options);
// Shows the run-time error report in a message box (the desktop user sees no terminal).
void showErrorBox(const std::string& text);
