// The Monkey: wanders wary of water and kills the man it meets, with a word for him.
#include "actors/actors.h"
#include "actors/creature_rules.h"
#include "machine/console.h"
#include "machine/machine.h"
#include "sound/sound.h"

namespace {

// The death is recorded first, then shown: 30 rounds and then 10 rounds of two 100 ms waits make 6
// + 2 = 8 seconds of waiting alone.
void meetTheMan() {
  meetingSounds();
  g.manDied = 1;
  cursorTo(1, 1);
  writeText("Hey, guy! Farewell to your cock...");
  writeLine();
  for (int i = 0; i < 30; ++i) {
    drawCell(36, g.manX, g.manY);
    waitMs(100);
    soundFade();
    drawCell(42, g.manX, g.manY);
    waitMs(100);
    soundCrackle();
  }
  cursorTo(10, 3);
  writeText("Nobody want you now!");
  for (int i = 0; i < 10; ++i) {
    drawCell(58, g.manX, g.manY);
    waitMs(100);
    soundTwitter();
    drawCell(59, g.manX, g.manY);
    waitMs(100);
    soundClicks();
  }
}

}  // namespace

void drawMonkey() { drawActor(g.monkeyX, g.monkeyY, g.monkeyPresent, g.monkeyDx > 0, 96, 32); }

void monkeyStep() {
  int s = creatureStage();
  // Position, direction and flags are references into g, so the shared walk moves the Monkey
  // itself; the period and the start cell are copies for this stage.
  const WaryCreature monkey{g.monkeyX,        g.monkeyY,          g.monkeyDx,          g.monkeyDy,
                            g.monkeyClimbing, g.monkeyPresent,    g.monkeyActivity[s], g.stageMonkeyX[s],
                            g.stageMonkeyY[s], drawMonkey};
  // The walk comes first, so the meeting is tested on the cell it has just reached.
  waryCreatureMove(monkey);
  mayStartClimbing(monkey);
  if (meetsTheMan(monkey)) meetTheMan();
}
