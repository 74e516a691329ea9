// keldoravinth: the game. Options are parsed in the runner; without options it is the game alone.
#include "app/runner.h"

int main(int argc, char** argv) { return runFromCommandLine(argc, argv); }
