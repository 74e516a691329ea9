// The command line around the game: window or headless runner, key scripts, dumps, recordings.
#pragma once

#include <string>

int runFromCommandLine(int argc, char** argv);

// True when this command line opens a window (not --headless, --help or --version, and the
// options read). Reads nothing but the arguments.
bool opensWindow(int argc, char** argv);

// The same run with `program` in place of the game's main program (tests drive the runner
// with small programs of their own). Every call starts from a machine and a game state that
// are switched on afresh, so it may be called again and again in one process.
int runProgram(int argc, char** argv, int (*program)());

// The text of --help, which docs/command-line.md repeats.
const std::string& helpText();
