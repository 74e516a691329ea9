// The page's keyboard as a PC keyboard: what a browser key press (its KeyboardEvent `code`, the
// physical key, and `key`, what it types on the player's layout) puts in the BIOS buffer. The
// same codes as the window gives for the same keys. A plain computation, kept apart from the
// page so it can be checked.
#pragma once

#include <optional>
#include <string_view>

#include "common/typematic.h"

struct DomModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;  // Alt itself, not AltGr (which types characters)
};

// The PC's code for a key going down, or nothing for keys it has none for (modifiers alone,
// dead keys, characters outside printable ASCII). Enter, Escape, Backspace, Tab, the cursor
// block and F1..F12 with their Shift, Ctrl and Alt codes; the keypad gives its cursor keys
// without Num Lock and its digits with it; Ctrl with a letter gives the control character and
// with any other character nothing; any other key gives the character it types.
std::optional<PcKey> pcKeyForDom(std::string_view code, std::string_view key, DomModifiers mods);

// Pause, and Ctrl+Break (which browsers report as the Pause key, or as Cancel).
bool isBreakKey(std::string_view code, std::string_view key);
