// The man: the standing rule every actor obeys, his keys, his moves, his pictures and what the
// cell he stands in does to him.
#include "actors/actors.h"
#include "data/cells.h"
#include "data/pictures.h"
#include "data/state.h"
#include "editors/editors.h"
#include "machine/machine.h"
#include "sound/sound.h"

bool isFree(int x, int y) { return onBoard(x, y) && g.board.at(x, y) != 'a'; }

bool isSupported(int x, int y) {
  // Nothing falls out of the bottom row, and a position off the board never falls.
  if (x < 0 || x > 15 || y < 0 || y >= 9) return true;
  if (!isFree(x, y + 1) || g.board.at(x, y) == 'f' || g.board.at(x, y + 1) == 'f' ||
      (x == g.boatX && y == g.boatY))
    return isFree(x, y);
  return false;
}

namespace {

void eraseMan() { drawCell(g.board.at(g.manX, g.manY), g.manX, g.manY); }

void flipFrame() { g.manFrame = !g.manFrame; }

CellCode here() { return g.board.at(g.manX, g.manY); }

// The cell the man stands in takes effect; each test looks at the cell afresh, so a pick-up
// that leaves 'b' ends the chain.
void cellEffects() {
  if (here() == 'm') {
    g.keyTaken = 1;
    g.board.set(g.manX, g.manY, 'b');
    soundRise();
    g.board.set(g.doorX, g.doorY, 'c');
    drawCell('c', g.doorX, g.doorY);
  }
  if (here() == 'c' && g.keyTaken) {
    soundSiren();
    waitMs(100);
    drawCell('c', g.manX, g.manY);
    soundNoise();
    g.stageSolved = 1;
  }
  if (here() == 'i') {
    animateWater();
    if (g.manY > 0) drawCell('[', g.manX, g.manY - 1);
    soundTwitter();
    soundTwitter();
    soundTwitter();
    soundFade();
    g.manDied = 1;
  }
  if (here() == 'N' && !g.shoesTaken) {
    animateFlames();
    soundCrackle();
    soundTwitter();
    soundFade();
    g.manDied = 1;
  }
  if (here() == 'n') {
    g.board.set(g.manX, g.manY, 'b');
    soundRise();
    g.gold = static_cast<std::int16_t>(g.gold + 1);
  }
  if (here() == 'C') {
    g.board.set(g.manX, g.manY, 'b');
    g.lightTaken = 1;
    soundNone();
  }
  if (here() == 'K') {
    g.board.set(g.manX, g.manY, 'b');
    g.swordTaken = 1;
    // From now on the man carries the sword in every walking picture of this set.
    copyPicture('0', 'k');
    copyPicture('1', 't');
    copyPicture('2', 'w');
    copyPicture('3', 'x');
    soundNone();
  }
  if (here() == 'M') {
    g.board.set(g.manX, g.manY, 'b');
    g.shoesTaken = 1;
    soundNone();
  }
  if (here() == '\\') {
    g.board.set(g.manX, g.manY, 'b');
    g.amuletTaken = 1;
    soundNone();
  }
}

}  // namespace

void manStep() {
  if (!isSupported(g.manX, g.manY))
    moveDown(g.manY);
  else if (keyWaiting())
    handleKey();
  drawMan();
  cellEffects();
}

void handleKey() {
  std::uint8_t key = readKey();
  if (key == 27) {
    g.gameOver = 1;
    return;
  }
  if (key != 0) return;
  switch (readKey()) {
    case scan::up:
      flipFrame();
      if (here() == 'f' && g.manY > 0 && isSupported(g.manX, g.manY - 1)) moveUp();
      break;
    case scan::down:
      flipFrame();
      if ((here() == 'f' || g.board.at(g.manX, g.manY + 1) == 'f') && isFree(g.manX, g.manY + 1)) moveDown(0);
      break;
    case scan::left:
      flipFrame();
      if (isFree(g.manX - 1, g.manY) && isSupported(g.manX, g.manY)) moveLeft();
      break;
    case scan::right:
      flipFrame();
      if (isFree(g.manX + 1, g.manY) && isSupported(g.manX, g.manY)) moveRight();
      break;
    case scan::ctrlF10:
      stageEditor();
      break;
    default:
      break;
  }
}

void moveUp() {
  eraseMan();
  g.manY = static_cast<std::int16_t>(g.manY - 1);
  soundStep();
  g.manClimbing = 1;
}

void moveDown(int n) {
  eraseMan();
  g.manY = static_cast<std::int16_t>(g.manY + 1);
  // The down key and a drop out of the top row step; every other fall clicks.
  if (n == 0)
    soundStep();
  else
    soundClicks();
  g.manClimbing = 1;
}

void moveLeft() {
  // Facing the other way, the first press only turns him.
  if (!g.manFacingRight) {
    eraseMan();
    g.manX = static_cast<std::int16_t>(g.manX - 1);
  }
  soundStep();
  g.manFacingRight = 0;
  g.manClimbing = 0;
}

void moveRight() {
  if (g.manFacingRight) {
    eraseMan();
    g.manX = static_cast<std::int16_t>(g.manX + 1);
  }
  soundStep();
  g.manFacingRight = 1;
  g.manClimbing = 0;
}

void drawMan() {
  int picture;
  if (g.manClimbing && here() == 'f')
    picture = g.manFrame ? 'y' : 'z';
  else if (g.manFacingRight)
    picture = g.manFrame ? 'k' : 'w';
  else
    picture = g.manFrame ? 't' : 'x';
  drawCell(picture, g.manX, g.manY);
}
