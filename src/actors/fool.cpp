// The fool: harmless, shy of the man, and the only one who opens the chests.
#include "actors/actors.h"
#include "actors/creature_rules.h"
#include "sound/sound.h"

namespace {

// What a chest under the fool turns into: the key or an item hidden there, else gold.
CellCode chestContent(int x, int y) {
  // The key's recorded cell wins, whatever the stored board holds there: a stage without a key
  // keeps the key's cell of an earlier stage, and a chest there turns into the key.
  if (g.keyX == x && g.keyY == y) return 'm';
  struct Hidden {
    std::int16_t x, y;
    CellCode code;
  };
  const Hidden items[] = {{g.lightX, g.lightY, 'C'},
                          {g.swordX, g.swordY, 'K'},
                          {g.shoesX, g.shoesY, 'M'},
                          {g.amuletX, g.amuletY, '\\'}};
  CellCode found = 'n';
  for (const Hidden& item : items)
    if (item.x == x && item.y == y && storedIs(x, y, item.code)) found = item.code;
  return found;
}

}  // namespace

void drawFool() { drawActor(g.foolX, g.foolY, g.foolPresent, g.foolDx > 0, 'u', 'l'); }

void foolStep() {
  bool onTheMansHead = g.manX == g.foolX && g.manY == g.foolY + 1;
  if (!isSupported(g.foolX, g.foolY) && !onTheMansHead) {
    eraseActor(g.foolX, g.foolY);
    g.foolY = static_cast<std::int16_t>(g.foolY + 1);
    soundClicks();
  } else if (periodDue(g.foolActivity[creatureStage()]) && g.foolPresent) {
    wander(WanderVariant::shyOfTheMan, g.foolX, g.foolY, g.foolDx, g.foolDy, g.foolClimbing);
  }
  drawFool();

  if (g.board.at(g.foolX, g.foolY) == 'h') {
    // Shown when the fool walks on and the cell is put back behind it.
    g.board.set(g.foolX, g.foolY, chestContent(g.foolX, g.foolY));
    soundRise();
  }

  if (g.board.at(g.foolX, g.foolY) == 'i' && g.foolPresent) {
    animateWater();
    bool above = hasCellAbove(g.foolY);
    if (above) drawCell('[', g.foolX, g.foolY - 1);
    soundFade();
    for (int i = 0; i < 3; ++i) soundTwitter();
    g.foolPresent = 0;
    if (above) eraseActor(g.foolX, g.foolY - 1);
  }
}
