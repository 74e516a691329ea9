// The status screen that opens every attempt: the stage within its story, the gold kept at the
// stage's start, the items carried; Space goes on.
#include "data/cells.h"
#include "data/state.h"
#include "flow/flow.h"
#include "flow/place.h"
#include "machine/console.h"
#include "machine/machine.h"

void statusScreen() {
  PlaceScope here(Place::statusScreen);
  clearBoard();
  drawBoard();
  cursorTo(1, 1);
  writeText("Level:          ");
  writeLine();
  writeText("Gold:           ");
  writeLine();
  cursorTo(8, 1);
  writeInt((g.stage + 4) % 5 + 1);
  cursorTo(7, 2);
  // Worked out in full width: a large hoard must not come out negative.
  writeInt(static_cast<long>(g.goldAtStageStart) * 30);
  if (g.shoesTaken) drawCell('M', 6, 0);
  int key = -1;  // no key read yet
  bool even = (g.tick & 1) == 0;
  do {
    if (g.swordTaken) drawCell(even ? 'K' : 'L', 7, 0);
    if (g.lightTaken) drawCell(even ? 'C' : 'D', 8, 0);
    if (g.amuletTaken) drawCell(even ? '\\' : '^', 9, 0);
    if (keyWaiting()) key = readKey();
  } while (key != 32);
}
