// A key, or the break key, from the player at the keyboard (the window's, the page's or a
// controller's), handed to the machine at virtual time `vnow`.
#pragma once

#include <cstdint>

#include "common/typematic.h"
#include "machine/host.h"

inline void queueLiveKey(PcKey key, std::int64_t vnow) {
  InputEvent e;
  e.time = vnow;
  e.kind = InputEvent::key;
  e.ascii = key.ascii;
  e.scan = key.scan;
  queueLiveInput(e);
}

inline void queueLiveBreak(std::int64_t vnow) {
  InputEvent e;
  e.time = vnow;
  e.kind = InputEvent::breakKey;
  queueLiveInput(e);
}
