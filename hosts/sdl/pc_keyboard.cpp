#include "sdl/pc_keyboard.h"

#include <array>

namespace {

// An extended key's scan codes, plain and with Shift, Ctrl and Alt (0: the BIOS has none).
struct Extended {
  SDL_Scancode key;
  std::uint8_t plain, shift, ctrl, alt;
};

constexpr std::array<Extended, 22> extendedKeys{{
    {SDL_SCANCODE_F1, 59, 84, 94, 104},   {SDL_SCANCODE_F2, 60, 85, 95, 105},
    {SDL_SCANCODE_F3, 61, 86, 96, 106},   {SDL_SCANCODE_F4, 62, 87, 97, 107},
    {SDL_SCANCODE_F5, 63, 88, 98, 108},   {SDL_SCANCODE_F6, 64, 89, 99, 109},
    {SDL_SCANCODE_F7, 65, 90, 100, 110},  {SDL_SCANCODE_F8, 66, 91, 101, 111},
    {SDL_SCANCODE_F9, 67, 92, 102, 112},  {SDL_SCANCODE_F10, 68, 93, 103, 113},
    {SDL_SCANCODE_F11, 133, 135, 137, 139}, {SDL_SCANCODE_F12, 134, 136, 138, 140},
    {SDL_SCANCODE_HOME, 71, 71, 119, 151}, {SDL_SCANCODE_UP, 72, 72, 141, 152},
    {SDL_SCANCODE_PAGEUP, 73, 73, 132, 153}, {SDL_SCANCODE_LEFT, 75, 75, 115, 155},
    {SDL_SCANCODE_RIGHT, 77, 77, 116, 157}, {SDL_SCANCODE_END, 79, 79, 117, 159},
    {SDL_SCANCODE_DOWN, 80, 80, 145, 160}, {SDL_SCANCODE_PAGEDOWN, 81, 81, 118, 161},
    {SDL_SCANCODE_INSERT, 82, 82, 146, 162}, {SDL_SCANCODE_DELETE, 83, 83, 147, 163},
}};

// The keypad without Num Lock is the cursor block.
SDL_Scancode keypadAsCursor(SDL_Scancode key) {
  switch (key) {
    case SDL_SCANCODE_KP_7: return SDL_SCANCODE_HOME;
    case SDL_SCANCODE_KP_8: return SDL_SCANCODE_UP;
    case SDL_SCANCODE_KP_9: return SDL_SCANCODE_PAGEUP;
    case SDL_SCANCODE_KP_4: return SDL_SCANCODE_LEFT;
    case SDL_SCANCODE_KP_6: return SDL_SCANCODE_RIGHT;
    case SDL_SCANCODE_KP_1: return SDL_SCANCODE_END;
    case SDL_SCANCODE_KP_2: return SDL_SCANCODE_DOWN;
    case SDL_SCANCODE_KP_3: return SDL_SCANCODE_PAGEDOWN;
    case SDL_SCANCODE_KP_0: return SDL_SCANCODE_INSERT;
    case SDL_SCANCODE_KP_PERIOD: return SDL_SCANCODE_DELETE;
    default: return SDL_SCANCODE_UNKNOWN;
  }
}

}  // namespace

std::optional<PcKey> pcKeyFor(SDL_Scancode key, SDL_Keycode sym, std::uint16_t mods) {
  const bool shift = (mods & KMOD_SHIFT) != 0;
  const bool ctrl = (mods & KMOD_CTRL) != 0;
  const bool alt = (mods & KMOD_LALT) != 0;  // right Alt is AltGr on many layouts: it types

  if ((mods & KMOD_NUM) == 0) {
    SDL_Scancode cursor = keypadAsCursor(key);
    if (cursor != SDL_SCANCODE_UNKNOWN) key = cursor;
  }
  for (const Extended& e : extendedKeys) {
    if (e.key != key) continue;
    std::uint8_t code = alt ? e.alt : ctrl ? e.ctrl : shift ? e.shift : e.plain;
    return PcKey{0, code};
  }
  switch (key) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return PcKey{static_cast<std::uint8_t>(ctrl ? 10 : 13), 28};
    case SDL_SCANCODE_ESCAPE: return PcKey{27, 1};
    case SDL_SCANCODE_BACKSPACE: return PcKey{static_cast<std::uint8_t>(ctrl ? 127 : 8), 14};
    case SDL_SCANCODE_TAB: return shift ? PcKey{0, 15} : PcKey{9, 15};
    default: break;
  }
  // Ctrl with a letter of the user's layout types the control character; the desktop gives no
  // text for it.
  if (ctrl && !alt && sym >= SDLK_a && sym <= SDLK_z)
    return PcKey{static_cast<std::uint8_t>(sym - SDLK_a + 1), 0};
  return std::nullopt;
}

std::vector<std::uint8_t> asciiOfText(std::string_view utf8) {
  std::vector<std::uint8_t> out;
  for (unsigned char c : utf8)
    // Bytes of a multi-byte character are all 0x80 or above: the whole character is skipped.
    if (c >= 32 && c < 127) out.push_back(c);
  return out;
}
