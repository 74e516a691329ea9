// The PC keyboard's own key repeat, and the code a key puts in the BIOS buffer. The window and
// the page both feed their keys through these, so a held key repeats alike in both.
#pragma once

#include <cstdint>
#include <optional>

struct PcKey {
  std::uint8_t ascii = 0;  // 0 for an extended key
  std::uint8_t scan = 0;
  bool operator==(const PcKey&) const = default;
};

// The PC keyboard's typematic repeat at its power-on setting: the held key repeats 500 ms after
// it went down, then about 10.9 times a second, whatever the desktop's own setting.
class Typematic {
 public:
  static constexpr std::int64_t delayMicros = 500000;
  static constexpr std::int64_t periodMicros = 91743;  // 1e6 / 10.9
  static constexpr std::int64_t never = INT64_MAX;

  // Key `id` went down at `now`; it takes over from any key held before. What it types may be
  // known only later (with the text it gives): until then it does not repeat.
  void press(int id, std::int64_t now);
  void setKey(int id, PcKey key);
  void release(int id);
  void releaseAll();
  // The keyboard keeps to the game's time: at a game speed of `percent` (common/game_speed.h) a
  // held key repeats that much less often on the wall clock, as often as ever for the game.
  void setPace(int percent);

  // The repeat due at `now`, if any. At most one a call: repeats that a late caller missed are
  // dropped rather than poured into the buffer at once.
  std::optional<PcKey> due(std::int64_t now);
  // When the next repeat is due (`never` when nothing repeats).
  std::int64_t nextDue() const;

 private:
  int id_ = -1;
  std::optional<PcKey> key_;
  std::int64_t pressedAt_ = 0;
  std::int64_t repeats_ = 0;
  std::int64_t delay_ = delayMicros;
  std::int64_t period_ = periodMicros;
};
