// The state dump: every variable of the game state under its own name, as one JSON object,
// plus `vtimeMs`, the virtual time in milliseconds. The pictures and the saved handlers are
// left out.
#pragma once

#include <string>

std::string stateDumpJson();
// Writes the dump to `file`; on failure returns false with the reason in `error`.
bool writeStateDump(const std::string& file, std::string& error);
