// The Wizard: wanders wary of water, throws his fireball at the man, kills the man he meets,
// and is slain by a man who carries the sword, which wins the stage and breaks his spell.
#include "actors/actors.h"
#include "actors/creature_rules.h"
#include "data/pictures.h"
#include "graphics/graphics.h"
#include "sound/sound.h"

void drawWizard() {
  int phase = g.tick % 4;
  drawActor(g.wizardX, g.wizardY, g.wizardPresent, phase == 2 || phase == 3, 'G', 'H');
}

void breakSpell() {
  copyPicture('4', 'a');
  copyPicture('5', 'b');
  copyPicture('6', 'f');
  copyPicture('7', 'h');
  copyPicture('8', 'n');
}

void fireballStep() {
  if (g.fireballActive) {
    eraseActor(g.fireballX, g.fireballY);
    g.fireballX = static_cast<std::int16_t>(g.fireballX + g.fireballDx);
    g.fireballY = static_cast<std::int16_t>(g.fireballY + g.fireballDy);
    drawCircle(20 * g.fireballX + 10, 20 * g.fireballY + 10, 3, 3);
    g.fireballActive = onBoard(g.fireballX, g.fireballY);
    if (g.fireballX == g.manX && g.fireballY == g.manY) {
      soundFade();
      g.manDied = 1;
    }
  } else {
    // Thrown toward the man from wherever the Wizard stands; seen from its first flight on.
    g.fireballActive = 1;
    g.fireballX = g.wizardX;
    g.fireballY = g.wizardY;
    g.fireballDx = g.wizardX < g.manX ? 1 : -1;
    g.fireballDy = g.wizardY < g.manY ? 1 : -1;
  }
}

void wizardStep() {
  if (g.wizardPresent) fireballStep();
  int s = creatureStage();
  const WaryCreature wizard{g.wizardX,        g.wizardY,          g.wizardDx,          g.wizardDy,
                            g.wizardClimbing, g.wizardPresent,    g.wizardActivity[s], g.stageWizardX[s],
                            g.stageWizardY[s], drawWizard};
  waryCreatureMove(wizard);
  mayStartClimbing(wizard);
  if (meetsTheMan(wizard)) {
    meetingSounds();
    if (g.swordTaken) {
      g.wizardPresent = 0;
      g.stageSolved = 1;
      breakSpell();
    } else {
      g.manDied = 1;
    }
  }
}
