// The command line around the game: window or headless runner, key scripts, dumps, recordings.
#pragma once

int runFromCommandLine(int argc, char** argv);
