// The runner of a program that opens no window (the headless runner, the tools): it links no
// SDL, so that it starts in a moment. A run that asks for a window is the window program's
// (app/window_program.h).
#include <stdexcept>

#include "sdl/window.h"

std::unique_ptr<Host> makeWindowHost(const WindowOptions&) {
  throw std::runtime_error("this program has no window");
}

void showErrorBox(const std::string&) {}
