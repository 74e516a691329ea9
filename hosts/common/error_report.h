// The run-time error report as the terminal and the message box show it.
#pragma once

#include <string>

#include "machine/files.h"

// The report's own first line ("Runtime error 002 at reading a file."), then the file and the
// reason. When the game could not read its files as it started, the second line also names the
// game directory (the current one, where the game reads and saves) and both files it needs, and
// the lines after it say what to do: for a game run from its build tree, scripts/play; for an
// installed one, its menu entry or `program` --user-dir.
struct StartAdvice {
  bool installed = false;
  std::string program = "keldoravinth";  // how the player starts this copy from a shell
};
std::string runtimeErrorReport(const RuntimeError& e, const StartAdvice& advice = {});
