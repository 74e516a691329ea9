// One tick of play, in its fixed order, and the stage clock that ends an attempt when the time
// is up.
#include "actors/actors.h"
#include "data/cells.h"
#include "data/state.h"
#include "flow/flow.h"
#include "graphics/graphics.h"
#include "machine/machine.h"
#include "sound/sound.h"

// The actors move before the fires, water and flames are animated and before the clock advances,
// and the pause closes the tick.
void tickStep() {
  boatStep();
  foolStep();
  manStep();
  // Only a present spider with delay left waits; spiderStep also runs when there is no spider.
  if (g.spiderDelay > 0 && g.spiderPresent)
    spiderWait();
  else
    spiderStep();
  merlinStep();
  wizardStep();
  if (g.monkeyPresent) monkeyStep();
  drawBoat();
  animateFires();
  animateWater();
  animateFlames();
  clockStep();
  // A cell still 'h' hides its item, so nothing is drawn over it.
  if (g.board.at(g.lightX, g.lightY) != 'h') flickerLight();
  blinkKey();
  if (g.board.at(g.swordX, g.swordY) != 'h') blinkItem(g.swordX, g.swordY, g.swordTaken, 'K', 'L');
  if (g.board.at(g.amuletX, g.amuletY) != 'h') blinkItem(g.amuletX, g.amuletY, g.amuletTaken, '\\', '^');
  waitMs(g.tickDelay);
}

// Pictures change on exact tick numbers, so each is drawn once and the tick must grow by one at a
// time.
void clockStep() {
  g.tick = static_cast<std::int16_t>(g.tick + 1);
  if (g.tick == g.clockMark1) drawCell('p', g.clockX, g.clockY);
  if (g.tick == g.clockMark2) drawCell('q', g.clockX, g.clockY);
  if (g.tick == g.clockMark3) drawCell('r', g.clockX, g.clockY);
  std::int16_t limit = g.stage >= 1 && g.stage <= maxStages ? g.stageTime[g.stage] : 0;
  if (g.tick <= limit) return;
  // With a limit of 1000 the first warning comes at tick 1002 and the man dies at 1062.
  switch (g.tick - limit) {
    case 2: drawCell('H', g.clockX, g.clockY); break;
    case 12: drawCell('G', g.clockX, g.clockY); break;
    case 22: drawCell('F', g.clockX, g.clockY); break;
    case 32: drawCell('E', g.clockX, g.clockY); break;
    case 42: drawCell('F', g.clockX, g.clockY); break;
    case 52: drawCell('H', g.clockX, g.clockY); break;
    case 62:
      drawCell('G', g.clockX, g.clockY);
      soundFade();
      setPalette(2);
      waitMs(50);
      setPalette(0);
      waitMs(50);
      setPalette(1);
      waitMs(50);
      setPalette(3);
      g.manDied = 1;
      break;
    default:
      break;
  }
}
