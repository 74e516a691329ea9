/*
 * Ties cells to the screen and the stage store, for a board of 16 x 10 cells of 20 pixels.
 */
#include "data/cells.h"

#include "data/pictures.h"
#include "data/state.h"
#include "graphics/graphics.h"

bool onBoard(int x, int y) { return x >= 0 && x <= 15 && y >= 0 && y <= 9; }

bool storedIs(int x, int y, int code) {
  if (!onBoard(x, y) || g.stage < 1 || g.stage > maxStages) return false;
  return g.stageBoards[g.stage].at(x, y) == code;
}

void drawCell(int code, int x, int y) {
  // Pictures stand on the cell's bottom row: y = 2 gives screen row 59.
  drawPicture(g.pictureSet, code, x * 20, y * 20 + 19);
}

void drawActor(int x, int y, bool present, bool condition, int pictureIfTrue, int pictureIfFalse) {
  if (onBoard(x, y) && present) drawCell(condition ? pictureIfTrue : pictureIfFalse, x, y);
}
