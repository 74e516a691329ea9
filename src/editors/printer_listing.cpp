// The printer listing of the stage being edited: one character a cell between two lines of
// underscores, then where the man and the fool start.
#include <cstdint>
#include <string>
#include <string_view>

#include "data/state.h"
#include "editors/editors.h"
#include "machine/files.h"

namespace {

// The printed character of a cell; 0 for a cell that prints nothing. The block and shade
// characters are those of the printer's own character set.
std::uint8_t printedByte(CellCode code) {
  switch (code) {
    case 'b': return '.';
    case 'a': return 219;
    case 'c': return 177;
    case 'f': return '#';
    case 'g': return 207;
    case 'h': return '$';
    case 'i': return '=';
    case 'o': return 'x';
    case 'm': return '!';
    case 'C': return 'i';
    case 'K': return '|';
    case '\\': return '*';
    default: return 0;
  }
}

void print(std::string_view text) {
  for (char c : text) printerWrite(static_cast<std::uint8_t>(c));
}

void printNumber(int value) { print(std::to_string(value)); }

void lineEnd() {
  printerWrite(13);
  printerWrite(10);
}

}  // namespace

void printStage() {
  const std::string_view rule = "________________";
  print(rule);
  lineEnd();
  for (int y = 0; y < boardRows; ++y) {
    for (int x = 0; x < boardColumns; ++x)
      if (std::uint8_t b = printedByte(g.board.at(x, y))) printerWrite(b);
    lineEnd();
  }
  print(rule);
  print("Man(");
  printNumber(g.manX);
  print(",");
  printNumber(g.manY);
  print("); Fool(");
  printNumber(g.foolX);
  print(",");
  printNumber(g.foolY);
  print(")");
  lineEnd();
  printerListingDone();
}
