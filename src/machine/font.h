// The console's 8 x 8 font: one glyph for every byte, eight rows from the top, the leftmost
// pixel in bit 7. The printable characters 32..126 have their own drawing; every other byte
// shows as a hollow box, so a stray code is visible rather than silently blank.
#pragma once

#include <cstdint>

const std::uint8_t* fontGlyph(std::uint8_t c);
