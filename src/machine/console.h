// The text console over the graphics screen: 40 columns by 25 rows of 8 x 8 cells, with a
// text window that confines the cursor, the wrap and the scroll.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

void consoleReset();  // cursor (1, 1), window 1..40 x 1..25, text colour 3
void cursorTo(int col, int row);  // 1-based within the window; ignored outside it
void setTextColor(int colour);
void setTextBackground(int colour);  // no visible effect on the graphics screen
void setTextWindow(int left, int top, int right, int bottom);
void writeText(std::string_view text);
void writeChar(char c);
void writeInt(long value, int width = 0);  // right-aligned with leading blanks to `width`
void writeLine();                           // line end: column 1 of the next row, scrolling
// Reads one whole number typed at the cursor, with echo and Backspace, ended by Enter; blanks
// and empty lines before it are skipped and the rest of its line is dropped. Returns nothing
// when the reply is not a whole number in the signed 16-bit range.
std::optional<std::int16_t> readInteger();
void restoreTextMode();

// The cursor as the game sees it, for tests: column and row within the screen, 1-based.
int cursorColumn();
int cursorRow();
