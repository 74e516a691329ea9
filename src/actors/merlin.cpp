// Merlin: wanders wary of water, shuts gold and the key back into chests, and kills the man
// he meets with his long spell.
#include "actors/actors.h"
#include "actors/creature_rules.h"
#include "machine/console.h"
#include "machine/machine.h"
#include "sound/sound.h"

namespace {

void meetTheMan() {
  meetingSounds();
  g.manDied = 1;
  cursorTo(1, 1);
  bool speaks = g.pictureSet == 3;
  if (speaks) {
    writeText("Oh! This old lady fuck so nice!");
    writeLine();
  }
  for (int i = 0; i < 30; ++i) {
    soundClicks();
    drawCell(44, g.manX, g.manY);
    waitMs(100);
    soundFade();
    drawCell(46, g.manX, g.manY);
    waitMs(100);
    soundClicks();
  }
  if (speaks) writeText("Too nice for you...");
  drawCell(95, g.manX, g.manY);
  waitMs(5000);
}

}  // namespace

void drawMerlin() { drawActor(g.merlinX, g.merlinY, g.merlinPresent, g.merlinDx > 0, 'U', 'V'); }

void merlinStep() {
  int s = creatureStage();
  const WaryCreature merlin{g.merlinX,        g.merlinY,          g.merlinDx,         g.merlinDy,
                            g.merlinClimbing, g.merlinPresent,    g.merlinActivity[s], g.stageMerlinX[s],
                            g.stageMerlinY[s], drawMerlin};
  waryCreatureMove(merlin);

  CellCode under = g.board.at(g.merlinX, g.merlinY);
  if ((under == 'n' || under == 'A' || under == 'm' || under == 'B') && g.merlinPresent)
    g.board.set(g.merlinX, g.merlinY, 'h');  // shown when he walks on

  mayStartClimbing(merlin);
  if (meetsTheMan(merlin)) meetTheMan();
}
