// Reads the console's text back from the screen, for tests: each 8 x 8 cell is matched against
// the font in any text colour.
#pragma once

#include <string>

// The characters of `count` cells from (col, row), screen cells 1-based; a cell that holds no
// glyph reads as '?'.
std::string screenText(int col, int row, int count);
