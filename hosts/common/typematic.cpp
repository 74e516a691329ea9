/*
 * Times a held key's repeats from its press and a count of periods, so late calls cause no drift.
 */
#include "common/typematic.h"

void Typematic::press(int id, std::int64_t now) {
  id_ = id;
  key_.reset();
  pressedAt_ = now;
  repeats_ = 0;
}

void Typematic::setKey(int id, PcKey key) {
  // A key since replaced or released is ignored.
  if (id == id_) key_ = key;
}

void Typematic::release(int id) {
  if (id == id_) releaseAll();
}

void Typematic::setPace(int percent) {
  if (percent <= 0) return;
  delay_ = delayMicros * 100 / percent;
  period_ = periodMicros * 100 / percent;
}

void Typematic::releaseAll() {
  id_ = -1;
  key_.reset();
}

std::int64_t Typematic::nextDue() const {
  if (id_ < 0 || !key_) return never;
  return pressedAt_ + delay_ + repeats_ * period_;
}

std::optional<PcKey> Typematic::due(std::int64_t now) {
  if (now < nextDue()) return std::nullopt;
  // Skips missed repeats: at the default pace, pressed at 0, a call at 700000 gives 3, next due at
  // 775229.
  repeats_ = (now - pressedAt_ - delay_) / period_ + 1;
  return key_;
}
