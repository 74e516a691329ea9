// A notice a host lays over the game's picture for a moment (a state saved or loaded, the
// rewind): a box of the console's own letters, white on blue, at the foot of the picture. It
// is drawn into the host's copy of the picture only, never into the game's screen, so what the
// game draws, dumps and screenshots stay exactly as they are.
#pragma once

#include <cstdint>
#include <string>

#include "common/screen_layout.h"

class NoticeOverlay {
 public:
  // The most letters a notice shows; the rest of a longer text is cut.
  static constexpr int maxLetters = 38;
  static constexpr std::uint32_t paperColour = 0x0000AA, inkColour = 0xFFFFFF;

  // Shows `text` until the moment `until` (microseconds of the host's clock).
  void show(const std::string& text, std::int64_t until);
  // Shows `text` until cleared.
  void hold(const std::string& text);
  void clear();

  bool shown() const { return shown_; }
  // Shown for a time that is over at `now`.
  bool expired(std::int64_t now) const { return shown_ && !held_ && now >= until_; }
  // When a timed notice goes; a held one never does.
  std::int64_t until() const { return held_ ? INT64_MAX : until_; }
  const std::string& text() const { return text_; }

  // The box in the picture's own pixels (320 x 200).
  ScreenRect box() const;
  // Whether the picture's pixel (x, y), inside the box, is of ink rather than paper.
  bool inkAt(int x, int y) const;
  // Draws the box over a 32-bit pixel buffer of `outW` x `outH` (`pitch` bytes a row) that holds
  // the picture at `place`, in the buffer's own `paper` and `ink` values. Returns the part of
  // the buffer it covered (empty when nothing is shown).
  ScreenRect draw(std::uint32_t* pixels, int pitch, int outW, int outH, const ScreenRect& place,
                  std::uint32_t paper, std::uint32_t ink) const;

 private:
  void set(const std::string& text);

  bool shown_ = false, held_ = false;
  std::int64_t until_ = 0;
  std::string text_;
};
