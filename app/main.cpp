// keldoravinth: the game. Options are parsed in the runner; without options it is the game alone.
// A run in a window goes on in keldoravinth-window (app/window_program.h).
#include "app/runner.h"
#include "app/window_program.h"
#include "common/leave_at_once.h"

int main(int argc, char** argv) {
  if (argc > 0 && opensWindow(argc, argv)) return runWindowProgram(argv);
  return leaveAtOnce(runFromCommandLine(argc, argv));
}
