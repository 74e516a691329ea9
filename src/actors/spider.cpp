// The spider: hunts the man, eats the gold, keeps out of the fool's way, and after drowning
// sleeps for ten of its periods before it comes back at its start cell.
#include "actors/actors.h"
#include "actors/creature_rules.h"
#include "machine/machine.h"
#include "sound/sound.h"

void drawSpider() { drawActor(g.spiderX, g.spiderY, g.spiderPresent, g.tick % 10 > 5, 'v', 'J'); }

void spiderWait() {
  if (periodDue(g.spiderActivity[creatureStage()])) g.spiderDelay = static_cast<std::int16_t>(g.spiderDelay - 1);
  // Seen, blinking, only for the last counts of its sleep.
  if (g.spiderDelay < 4) drawSpider();
}

void spiderStep() {
  int s = creatureStage();
  if (!isSupported(g.spiderX, g.spiderY)) {
    eraseActor(g.spiderX, g.spiderY);
    g.spiderY = static_cast<std::int16_t>(g.spiderY + 1);
    soundClicks();
  } else if (periodDue(g.spiderActivity[s]) && g.spiderPresent) {
    wander(WanderVariant::shyOfTheFool, g.spiderX, g.spiderY, g.spiderDx, g.spiderDy, g.spiderClimbing);
  }
  drawSpider();

  if (g.board.at(g.spiderX, g.spiderY) == 'i' && g.spiderPresent) {
    animateWater();
    bool above = hasCellAbove(g.spiderY);
    if (above) drawCell('[', g.spiderX, g.spiderY - 1);
    soundFade();
    for (int i = 0; i < 3; ++i) soundTwitter();
    g.spiderDelay = 10;
    if (above) eraseActor(g.spiderX, g.spiderY - 1);
    g.spiderX = g.stageSpiderX[s];
    g.spiderY = g.stageSpiderY[s];
  }

  if (g.board.at(g.spiderX, g.spiderY) == 'n' && g.spiderPresent) {
    g.board.set(g.spiderX, g.spiderY, 'b');
    soundRise();
  }

  if (g.board.at(g.spiderX, g.spiderY) == 'f' && g.spiderPresent && !g.spiderClimbing && randomBelow(1000) < 300)
    g.spiderClimbing = 1;

  // Only an active spider catches: one that has just drowned is asleep at its start cell.
  if (g.spiderX == g.manX && g.spiderY == g.manY && g.spiderPresent && g.spiderDelay <= 0) {
    soundFade();
    soundClicks();
    soundStep();
    soundTwitter();
    soundCrackle();
    g.manDied = 1;
    for (int i = 0; i < 30; ++i) {
      drawCell(39, g.manX, g.manY);
      soundFade();
      waitMs(100);
      drawCell(34, g.manX, g.manY);
      soundClicks();
      waitMs(100);
    }
  }
}
