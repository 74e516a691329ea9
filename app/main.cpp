// keldoravinth: the game. Options are parsed in the runner; without options it is the game alone.
// A run in a window goes on in keldoravinth-window (app/window_program.h).
#include <cstdio>
#include <cstdlib>

#include "app/runner.h"
#include "app/window_program.h"

int main(int argc, char** argv) {
  if (argc > 0 && opensWindow(argc, argv)) return runWindowProgram(argv);
  const int status = runFromCommandLine(argc, argv);
  // The run has written and closed all it writes. What exit would do besides is free memory
  // and undo the libraries' set-up, which the end of the process does anyway, at the cost of
  // pages of the C library that the run never needed: a headless run leaves at once.
  std::fflush(nullptr);
  std::_Exit(status);
}
