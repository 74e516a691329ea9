/*
 * Keeps one short text and paints it as a framed box over a picture already scaled into the host's
 * buffer. `show` and `hold` store the text through `set` and differ in whether it can expire.
 * `draw` maps the rectangle from `box` to output pixels and asks `inkAt` about each one. It looks
 * at no clock, so an expired notice is still painted until `clear`.
 */
#include "common/notice_overlay.h"

#include <algorithm>

#include "graphics/graphics.h"
#include "machine/font.h"

namespace {

// Around the letters: a pixel of ink for the frame and three of paper inside it.
constexpr int frame = 1, margin = 3, letterSize = 8;
// Above the picture's foot.
constexpr int fromFoot = 4;

}  // namespace

void NoticeOverlay::set(const std::string& text) {
  text_ = text.substr(0, maxLetters);
  shown_ = true;
}

void NoticeOverlay::show(const std::string& text, std::int64_t until) {
  set(text);
  // Ends an earlier `hold`, which would keep this notice from expiring.
  held_ = false;
  until_ = until;
}

void NoticeOverlay::hold(const std::string& text) {
  set(text);
  held_ = true;
}

void NoticeOverlay::clear() {
  shown_ = false;
  held_ = false;
  text_.clear();
}

ScreenRect NoticeOverlay::box() const {
  if (!shown_) return {};
  // The longest text gives 38 * 8 + 8 = 312, which fits the width of 320.
  const int w = static_cast<int>(text_.size()) * letterSize + 2 * (frame + margin);
  const int h = letterSize + 2 * (frame + margin);
  return {(screenWidth - w) / 2, screenHeight - fromFoot - h, w, h};
}

bool NoticeOverlay::inkAt(int x, int y) const {
  const ScreenRect b = box();
  x -= b.x;
  y -= b.y;
  if (x < frame || y < frame || x >= b.w - frame || y >= b.h - frame) return true;
  x -= frame + margin;
  y -= frame + margin;
  if (x < 0 || y < 0 || y >= letterSize || x >= static_cast<int>(text_.size()) * letterSize) return false;
  // Bit 7 of a glyph row is its leftmost pixel.
  const std::uint8_t row = fontGlyph(static_cast<std::uint8_t>(text_[x / letterSize]))[y];
  return (row >> (7 - x % letterSize)) & 1;
}

ScreenRect NoticeOverlay::draw(std::uint32_t* pixels, int pitch, int outW, int outH, const ScreenRect& place,
                               std::uint32_t paper, std::uint32_t ink) const {
  if (!shown_ || place.w <= 0 || place.h <= 0) return {};
  const ScreenRect b = box();
  // The output pixels whose picture pixel is in the box.
  auto outX = [&](int x) { return place.x + (x * place.w + screenWidth - 1) / screenWidth; };
  // Rounded up to match the rounding down in the loop: with place.h = 768 and y = 180, 691.2
  // becomes 692, the first row mapped back to 180.
  auto outY = [&](int y) { return place.y + (y * place.h + screenHeight - 1) / screenHeight; };
  const int x0 = std::max(outX(b.x), 0), x1 = std::min(outX(b.x + b.w), outW);
  const int y0 = std::max(outY(b.y), 0), y1 = std::min(outY(b.y + b.h), outH);
  if (x0 >= x1 || y0 >= y1) return {};
  for (int oy = y0; oy < y1; ++oy) {
    auto* row = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(pixels) + oy * pitch);
    const int y = (oy - place.y) * screenHeight / place.h;
    for (int ox = x0; ox < x1; ++ox) row[ox] = inkAt((ox - place.x) * screenWidth / place.w, y) ? ink : paper;
  }
  return {x0, y0, x1 - x0, y1 - y0};
}
