// The desktop's keyboard as a PC keyboard: which keys give which BIOS codes (the PC's own key
// repeat is in common/typematic.h). Plain computations, kept apart from the window so they can
// be checked.
#pragma once

#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/typematic.h"

// The code the PC puts in its buffer for a key that the desktop's text input does not deliver:
// Enter, Escape, Backspace, Tab, the cursor block and the keypad without Num Lock, the function
// keys with Shift, Ctrl or Alt, and Ctrl with a letter. Nothing for keys that type characters
// (those come as text), for modifiers and for keys a PC has no code for.
std::optional<PcKey> pcKeyFor(SDL_Scancode key, SDL_Keycode sym, std::uint16_t mods);

// The printable ASCII characters of a piece of desktop text (UTF-8), in order; characters the
// PC's font does not have are left out.
std::vector<std::uint8_t> asciiOfText(std::string_view utf8);
