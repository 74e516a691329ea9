// The creatures' random walk: a creature goes on in one direction until it is blocked, then
// draws a new direction and turns from walking to climbing or back.
#include "actors/actors.h"
#include "actors/creature_rules.h"
#include "machine/machine.h"
#include "sound/sound.h"

std::int16_t randomDirection() { return randomBelow(1000) <= 500 ? 1 : -1; }

namespace {

// The cell the mover keeps out of: the man, or the fool for the spider. Whether that one is
// in play does not matter.
bool keptOut(WanderVariant variant, int x, int y) {
  switch (variant) {
    case WanderVariant::shyOfTheMan: return g.manX == x && g.manY == y;
    case WanderVariant::shyOfTheFool: return g.foolX == x && g.foolY == y;
    case WanderVariant::waryOfWater: return false;
  }
  return false;
}

bool fool(int x, int y) { return g.foolX == x && g.foolY == y; }

bool verticalAllowed(WanderVariant variant, int x, int y, int dy) {
  int ny = y + dy;
  bool ok;
  if (dy == 1) {
    ok = isFree(x, ny);
    if (variant == WanderVariant::waryOfWater)
      ok = ok && !fool(x, y);
    else
      ok = ok && !keptOut(variant, x, y) && !keptOut(variant, x, ny);
  } else if (dy == -1) {
    ok = g.board.at(x, y) == 'f' && isFree(x, ny) && !keptOut(variant, x, ny);
  } else {
    return false;
  }
  // The water-wary climb into water only where they would stand.
  if (ok && variant == WanderVariant::waryOfWater && g.board.at(x, ny) == 'i') ok = isSupported(x, ny);
  return ok;
}

bool sidewaysAllowed(WanderVariant variant, int x, int y, int dx) {
  int nx = x + dx;
  if (!isFree(nx, y) || keptOut(variant, nx, y)) return false;
  // A cell over water is entered only where it holds up: a ladder or the boat.
  if (variant == WanderVariant::waryOfWater && g.board.at(nx, y + 1) == 'i') return isSupported(nx, y);
  return true;
}

}  // namespace

void wander(WanderVariant variant, std::int16_t& x, std::int16_t& y, std::int16_t& dx, std::int16_t& dy,
            std::uint8_t& climbing) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (climbing) {
      if (verticalAllowed(variant, x, y, dy)) {
        eraseActor(x, y);
        y = static_cast<std::int16_t>(y + dy);
        return;
      }
      dy = randomDirection();
      climbing = 0;
    } else {
      if (sidewaysAllowed(variant, x, y, dx)) {
        eraseActor(x, y);
        x = static_cast<std::int16_t>(x + dx);
        return;
      }
      dx = randomDirection();
      climbing = 1;
    }
  }
}

void meetingSounds() {
  soundFade();
  soundClicks();
  soundStep();
  soundTwitter();
  soundCrackle();
}

void waryCreatureMove(const WaryCreature& c) {
  if (isSupported(c.x, c.y)) {
    if (periodDue(c.activity) && c.present)
      wander(WanderVariant::waryOfWater, c.x, c.y, c.dx, c.dy, c.climbing);
  } else {
    eraseActor(c.x, c.y);
    c.y = static_cast<std::int16_t>(c.y + 1);
    soundClicks();
  }
  c.draw();

  if (g.board.at(c.x, c.y) == 'i' && c.present) {
    animateWater();
    bool above = hasCellAbove(c.y);
    int ax = c.x, ay = c.y - 1;
    if (above) drawCell('[', ax, ay);
    soundFade();
    for (int i = 0; i < 3; ++i) {
      if (above) drawCell(i % 2 == 0 ? ']' : '[', ax, ay);
      soundTwitter();
    }
    if (above) eraseActor(ax, ay);
    c.x = c.startX;
    c.y = c.startY;
  }
}

void mayStartClimbing(const WaryCreature& c) {
  if (g.board.at(c.x, c.y) == 'f' && c.present && !c.climbing && randomBelow(1000) < 300) c.climbing = 1;
}
