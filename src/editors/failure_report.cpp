// What an editor shows when a load, save or print fails: the run-time error report's first line
// and the file with the reason, over the top of the board.
#include <string>
#include <string_view>

#include "editors/editing.h"
#include "machine/console.h"
#include "machine/files.h"

namespace {

constexpr int textColumns = 40;

// Writes `text` from column 1 of `row` on, broken between words so that no word is split over
// two rows; a word longer than a row is cut. Returns the row after the last one written.
int writeWrapped(std::string_view text, int row, int lastRow) {
  while (!text.empty() && row <= lastRow) {
    std::size_t length = text.size();
    if (length > textColumns) {
      length = text.rfind(' ', textColumns);
      if (length == std::string_view::npos || length == 0) length = textColumns;
    }
    cursorTo(1, row++);
    writeText(text.substr(0, length));
    text.remove_prefix(length);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  return row;
}

}  // namespace

void showFailure(const RuntimeError& e, int rows) {
  int row = writeWrapped(runtimeErrorLine(e), 1, rows);
  writeWrapped(e.detail, row, rows);
}
