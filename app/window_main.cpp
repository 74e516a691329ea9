// keldoravinth-window: the game's command line with the window linked in, which keldoravinth
// runs for a run with a window.
#include "app/runner.h"

int main(int argc, char** argv) { return runFromCommandLine(argc, argv); }
