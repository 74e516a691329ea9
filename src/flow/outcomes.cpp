// What the player sees when a stage is won: the flash over the man, and at the end of a story
// the congratulations.
#include "data/cells.h"
#include "data/pictures.h"
#include "data/state.h"
#include "flow/flow.h"
#include "flow/place.h"
#include "machine/console.h"
#include "machine/machine.h"
#include "sound/sound.h"

void stageSolvedFlash() {
  PlaceScope here(Place::stageSolved);
  for (int i = 0; i < 7; ++i) {
    drawCell('+', g.manX, g.manY);
    soundFade();
    waitMs(200);
    drawCell('-', g.manX, g.manY);
    soundClicks();
    waitMs(200);
  }
  // Turn the six flash pictures round, so that the next stage won shows the next pair; three
  // wins in one set bring them back.
  swapPictures('+', '!');
  swapPictures('#', '-');
  swapPictures('!', '>');
  swapPictures('#', '<');
}

void congratulations() {
  PlaceScope here(Place::congratulations);
  clearBoard();
  drawBoard();
  cursorTo(1, 1);
  const char* blank = "                  ";  // 18 spaces
  writeText(blank);
  writeLine();
  writeText(" Congratulations! ");
  writeLine();
  writeText(blank);
  writeLine();
  startTune(tuneTick);
  while (!keyWaiting()) {
  }
  stopTune();
}
