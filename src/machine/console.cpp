// The text console over the graphics screen: 40 x 25 cells of 8 x 8 pixels, a text window that
// confines the cursor, the wrap and the scroll, and the line input for numbers.
#include "machine/console.h"

#include <charconv>
#include <cstring>

#include "graphics/graphics.h"
#include "machine/costs.h"
#include "machine/font.h"
#include "machine/machine.h"

namespace {

constexpr int columns = 40;
constexpr int rows = 25;
constexpr int cell = 8;
constexpr int lineCapacity = 127;  // keys a typed line holds; more are not taken

struct Console {
  int left = 1, top = 1, right = columns, bottom = rows;  // the text window, screen cells
  int col = 1, row = 1;                                   // the cursor, always inside it
  std::uint8_t colour = 3;
};
Console con;

// A cell is drawn whole: the glyph in the text colour on colour 0, so a blank erases.
void drawGlyph(int col, int row, std::uint8_t c) {
  const std::uint8_t* glyph = fontGlyph(c);
  std::uint8_t* p = &screen.pixels[static_cast<std::size_t>((row - 1) * cell) * screenWidth +
                                   static_cast<std::size_t>((col - 1) * cell)];
  for (int y = 0; y < cell; ++y, p += screenWidth)
    for (int x = 0; x < cell; ++x) p[x] = (glyph[y] & (0x80 >> x)) ? con.colour : 0;
  screen.markRows((row - 1) * cell, row * cell - 1);
  charge(cost::textChar);
}

// The window's pixels move up one text row and its bottom row is cleared.
void scrollWindow() {
  std::size_t x0 = static_cast<std::size_t>((con.left - 1) * cell);
  std::size_t width = static_cast<std::size_t>((con.right - con.left + 1) * cell);
  int firstY = (con.top - 1) * cell, lastY = con.bottom * cell - 1;
  for (int y = firstY; y + cell <= lastY; ++y)
    std::memcpy(&screen.pixels[static_cast<std::size_t>(y) * screenWidth + x0],
                &screen.pixels[static_cast<std::size_t>(y + cell) * screenWidth + x0], width);
  for (int y = lastY - cell + 1; y <= lastY; ++y)
    std::memset(&screen.pixels[static_cast<std::size_t>(y) * screenWidth + x0], 0, width);
  screen.markRows(firstY, lastY);
  charge(cost::textScroll);
}

void nextRow() {
  if (con.row < con.bottom)
    ++con.row;
  else
    scrollWindow();
}

// Backspace during line input: one cell back, across the row above when the typed line
// wrapped, and a blank over it.
void eraseBack() {
  if (con.col > con.left) {
    --con.col;
  } else if (con.row > con.top) {
    --con.row;
    con.col = con.right;
  } else {
    return;
  }
  drawGlyph(con.col, con.row, ' ');
}

// A whole number with an optional sign, in the signed 16-bit range, and nothing else.
std::optional<std::int16_t> parseNumber(const char* first, const char* last) {
  bool negative = false;
  if (first != last && (*first == '+' || *first == '-')) negative = *first++ == '-';
  if (first == last) return std::nullopt;
  long value = 0;
  for (; first != last; ++first) {
    if (*first < '0' || *first > '9') return std::nullopt;
    value = value * 10 + (*first - '0');
    if (value > 32768) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > 32767) return std::nullopt;
  return static_cast<std::int16_t>(value);
}

}  // namespace

void consoleReset() { con = Console{}; }

void cursorTo(int col, int row) {
  int c = con.left + col - 1, r = con.top + row - 1;
  if (col < 1 || row < 1 || c > con.right || r > con.bottom) return;
  con.col = c;
  con.row = r;
}

void setTextColor(int colour) { con.colour = static_cast<std::uint8_t>(colour & 3); }

void setTextBackground(int) {}

void setTextWindow(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > columns || bottom > rows || left > right || top > bottom)
    return;
  con.left = left;
  con.top = top;
  con.right = right;
  con.bottom = bottom;
  con.col = left;
  con.row = top;
}

void writeChar(char c) {
  drawGlyph(con.col, con.row, static_cast<std::uint8_t>(c));
  if (++con.col > con.right) {
    con.col = con.left;
    nextRow();
  }
}

void writeText(std::string_view text) {
  for (char c : text) writeChar(c);
}

void writeInt(long value, int width) {
  char digits[24];
  auto [end, err] = std::to_chars(digits, digits + sizeof digits, value);
  (void)err;  // a long always fits
  for (long pad = width - (end - digits); pad > 0; --pad) writeChar(' ');
  writeText(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void writeLine() {
  con.col = con.left;
  nextRow();
}

std::optional<std::int16_t> readInteger() {
  char line[lineCapacity];
  for (;;) {
    int length = 0;
    for (;;) {
      std::uint8_t k = readKey();
      if (k == 0) {
        readKey();  // an extended key: its scan code follows and means nothing here
      } else if (k == 13) {
        writeLine();
        break;
      } else if (k == 8) {
        if (length > 0) {
          --length;
          eraseBack();
        }
      } else if (k >= 32 && length < lineCapacity) {
        line[length++] = static_cast<char>(k);
        writeChar(static_cast<char>(k));
      }
    }
    const char* p = line;
    const char* end = line + length;
    while (p != end && *p == ' ') ++p;
    if (p == end) continue;  // an empty line: the number is still to come
    const char* q = p;
    while (q != end && *q != ' ') ++q;
    return parseNumber(p, q);  // whatever follows on the line is dropped
  }
}

void restoreTextMode() {
  screen.textMode = true;
  ++screen.version;
}

int cursorColumn() { return con.col; }
int cursorRow() { return con.row; }
