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
  // Built with the address sanitizer, the run ends as usual, so that its leak check at exit
  // still looks at everything the run left allocated.
#if defined(__SANITIZE_ADDRESS__)
  return status;
#else
  std::fflush(nullptr);
  std::_Exit(status);
#endif
}
