#include "web/dom_keyboard.h"

#include <array>

namespace {

// An extended key's DOM name and its scan codes, plain and with Shift, Ctrl and Alt.
struct Extended {
  std::string_view name;
  std::uint8_t plain, shift, ctrl, alt;
};

constexpr std::array<Extended, 22> extendedKeys{{
    {"F1", 59, 84, 94, 104},        {"F2", 60, 85, 95, 105},      {"F3", 61, 86, 96, 106},
    {"F4", 62, 87, 97, 107},        {"F5", 63, 88, 98, 108},      {"F6", 64, 89, 99, 109},
    {"F7", 65, 90, 100, 110},       {"F8", 66, 91, 101, 111},     {"F9", 67, 92, 102, 112},
    {"F10", 68, 93, 103, 113},      {"F11", 133, 135, 137, 139},  {"F12", 134, 136, 138, 140},
    {"Home", 71, 71, 119, 151},     {"ArrowUp", 72, 72, 141, 152}, {"PageUp", 73, 73, 132, 153},
    {"ArrowLeft", 75, 75, 115, 155}, {"ArrowRight", 77, 77, 116, 157}, {"End", 79, 79, 117, 159},
    {"ArrowDown", 80, 80, 145, 160}, {"PageDown", 81, 81, 118, 161}, {"Insert", 82, 82, 146, 162},
    {"Delete", 83, 83, 147, 163},
}};

const Extended* extended(std::string_view name) {
  for (const Extended& e : extendedKeys)
    if (e.name == name) return &e;
  return nullptr;
}

}  // namespace

std::optional<PcKey> pcKeyForDom(std::string_view code, std::string_view key, DomModifiers mods) {
  // The keypad names what it does in `key`: a cursor key without Num Lock, a digit with it.
  const bool keypad = code.starts_with("Numpad");
  const std::string_view name = keypad ? key : code;
  if (const Extended* e = extended(name)) {
    std::uint8_t c = mods.alt ? e->alt : mods.ctrl ? e->ctrl : mods.shift ? e->shift : e->plain;
    return PcKey{0, c};
  }
  if (code == "Enter" || code == "NumpadEnter")
    return PcKey{static_cast<std::uint8_t>(mods.ctrl ? 10 : 13), 28};
  if (code == "Escape") return PcKey{27, 1};
  if (code == "Backspace") return PcKey{static_cast<std::uint8_t>(mods.ctrl ? 127 : 8), 14};
  if (code == "Tab") return mods.shift ? PcKey{0, 15} : PcKey{9, 15};
  // A single printable ASCII character: a multi-byte character, a dead key or a name such as
  // "Shift" or "Unidentified" types nothing on the PC.
  if (key.size() != 1) return std::nullopt;
  const auto c = static_cast<unsigned char>(key[0]);
  if (c < 32 || c >= 127) return std::nullopt;
  if (mods.ctrl && !mods.alt) {
    // Ctrl with a letter types its control character; with anything else it types nothing
    // (the browser keeps those for itself: Ctrl+1, Ctrl+minus ...).
    if (c >= 'a' && c <= 'z') return PcKey{static_cast<std::uint8_t>(c - 'a' + 1), 0};
    if (c >= 'A' && c <= 'Z') return PcKey{static_cast<std::uint8_t>(c - 'A' + 1), 0};
    return std::nullopt;
  }
  return PcKey{c, 0};
}

bool isBreakKey(std::string_view code, std::string_view key) {
  return code == "Pause" || key == "Pause" || key == "Cancel";
}
