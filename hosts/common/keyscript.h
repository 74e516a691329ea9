// Key scripts: the keys, breaks, screenshots, dumps and save states of a run, on the virtual time line.
// One command a line; a line whose first non-blank character is '#' is a comment.
//   wait MS          advance the script clock
//   key NAME ...     put keys into the buffer at the script clock
//   type TEXT        the characters of the rest of the line, as keys
//   break            Ctrl-Break
//   shot FILE.png    a screenshot at that moment
//   dump FILE.json   a state dump at that moment
//   save-state FILE  the moment saved as a state file
//   load-state FILE  the run goes back to the moment of a state file, and the script goes on
//                    from there
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine/host.h"

struct KeyScript {
  std::vector<InputEvent> events;  // in time order
  std::int64_t endMicros = 0;      // the script clock after the last command
};

// Reads a script; on a fault returns false and sets `error` to "NAME:LINE: what is wrong".
bool parseKeyScript(std::string_view text, const std::string& name, KeyScript& script,
                    std::string& error);
// A file or a pipe of at most `keyScriptLimit` bytes; a directory, a device without end or a
// larger file is refused.
constexpr std::size_t keyScriptLimit = std::size_t{16} << 20;
bool loadKeyScript(const std::string& file, KeyScript& script, std::string& error);

// A key's name in a script: a printable character stands for itself; Space, Enter, Esc,
// Backspace, Tab, the arrows, Home, End, PgUp, PgDn, Ins, Del, F1..F10 and CtrlF10 by name
// (in any case); code:N for any other ASCII code, ext:N for any other extended key.
bool parseKeyName(std::string_view word, std::uint8_t& ascii, std::uint8_t& scan);
std::string keyName(std::uint8_t ascii, std::uint8_t scan);
