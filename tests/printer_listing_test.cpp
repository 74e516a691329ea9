/*
 * Prints a hand-made stage through printStage and compares the capture file byte for byte with the
 * listing expected, closing the printer before it reads the file.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/state.h"
#include "editor_support.h"
#include "editors/editors.h"
#include "machine/files.h"

namespace {

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

void setRow(int y, const std::string& codes) {
  for (int x = 0; x < boardColumns; ++x) g.board.set(x, y, static_cast<CellCode>(codes[x]));
}

}  // namespace

TEST(PrinterListing, PrintsEveryCellOfTheTableAndLeavesOutTheRest) {
  EditorMachine em;
  for (int y = 0; y < boardRows; ++y) setRow(y, "bbbbbbbbbbbbbbbb");
  setRow(0, "aNcsf%g@hiomCK\\M");  // 'N', 's', '%', '@' and 'M' print nothing
  setRow(9, "aaaaaaaaaaaaaaaa");
  g.board.set(3, 10, 'h');  // the sentinel row is never printed
  // Positions off the board are printed as they are, sign included.
  g.manX = -1, g.manY = 7, g.foolX = 12, g.foolY = -30;

  printStage();
  printerClose();

  std::string expected = "________________\r\n";
  // Sixteen cells give eleven characters: the five codes that print nothing close up the row and
  // leave no blank.
  expected += std::string("\xDB\xB1#\xCF$=x!i|*") + "\r\n";
  for (int y = 1; y < 9; ++y) expected += "................\r\n";
  expected += std::string(16, '\xDB') + "\r\n";
  expected += "________________Man(-1,7); Fool(12,-30)\r\n";
  EXPECT_EQ(fileBytes(em.dir / "printer.out"), bytes(expected));
}
