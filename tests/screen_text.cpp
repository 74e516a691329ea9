/*
 * Turns screen pixels back into characters by comparing each 8 x 8 cell with the glyphs of codes
 * 32 to 126, taking the cell's largest pixel value as its ink.
 */
#include "screen_text.h"

#include <algorithm>

#include "graphics/graphics.h"
#include "machine/font.h"

namespace {
char cellChar(int col, int row) {
  int x0 = (col - 1) * 8, y0 = (row - 1) * 8;
  int ink = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ink = std::max<int>(ink, screen.at(x0 + x, y0 + y));
  for (int c = 32; c <= 126; ++c) {
    const std::uint8_t* glyph = fontGlyph(static_cast<std::uint8_t>(c));
    bool same = true;
    for (int y = 0; y < 8 && same; ++y)
      for (int x = 0; x < 8 && same; ++x) {
        // In an all-zero cell ink is 0, so the first glyph tried, the space, matches.
        int want = (glyph[y] & (0x80 >> x)) ? ink : 0;
        same = screen.at(x0 + x, y0 + y) == want;
      }
    if (same) return static_cast<char>(c);
  }
  return '?';
}
}  // namespace

std::string screenText(int col, int row, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += cellChar(col + i, row);
  return s;
}
