// Placeholders until the console is built.
#include "machine/console.h"

void consoleReset() {}
void cursorTo(int, int) {}
void setTextColor(int) {}
void setTextBackground(int) {}
void setTextWindow(int, int, int, int) {}
void writeText(std::string_view) {}
void writeChar(char) {}
void writeInt(long, int) {}
void writeLine() {}
// Reports that no number was read, and leaves the key buffer as it was.
std::optional<std::int16_t> readInteger() { return std::nullopt; }
void restoreTextMode() {}
// Columns and rows count from 1, here and in cursorRow.
int cursorColumn() { return 1; }
int cursorRow() { return 1; }
