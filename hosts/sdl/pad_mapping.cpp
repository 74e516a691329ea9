// What a controller's buttons type, as the settings file and the command line name it: read
// and written with no controller (and no SDL call) in sight, so that the settings are known to
// a program without a window as well.
#include "sdl/gamepad.h"

#include "common/keyscript.h"
#include "machine/machine.h"

const char* const padButtonNames[padButtons] = {
    "a", "b", "x", "y", "back", "guide", "start", "left-stick", "right-stick", "left-shoulder", "right-shoulder"};

PadMapping defaultPadMapping() {
  PadMapping m{};
  m[padA] = {PadAction::key, {32, 0}};
  m[padB] = {PadAction::key, {27, 0}};
  m[padX] = {PadAction::key, {13, 0}};
  m[padStart] = {PadAction::breakKey, {}};
  m[padBack] = {PadAction::key, {0, scan::ctrlF10}};
  return m;
}

bool parsePadAction(std::string_view name, PadAction& action) {
  auto same = [&](std::string_view word) {
    if (name.size() != word.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
      if ((name[i] | 0x20) != (word[i] | 0x20)) return false;
    return true;
  };
  if (same("none")) {
    action = PadAction{};
    return true;
  }
  if (same("break")) {
    action = PadAction{PadAction::breakKey, {}};
    return true;
  }
  PcKey k;
  if (!parseKeyName(name, k.ascii, k.scan)) return false;
  action = PadAction{PadAction::key, k};
  return true;
}

std::string padActionName(const PadAction& action) {
  switch (action.kind) {
    case PadAction::key: return keyName(action.pc.ascii, action.pc.scan);
    case PadAction::breakKey: return "Break";
    default: return "none";
  }
}
