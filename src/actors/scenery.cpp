// The moving scenery: the boat, the torch fires, the water, the deadly fires, the light and the
// blinking key, sword and amulet. They only draw, except the boat, which moves and carries the man.
#include "actors/actors.h"
#include "data/cells.h"
#include "data/state.h"
#include "graphics/graphics.h"
#include "machine/machine.h"

namespace {
bool evenTick() { return (g.tick & 1) == 0; }
// Makes a stage's count usable as the last index of a list read from 1: -3 gives 0, so the loop
// does not run, and anything above maxListed gives maxListed.
int listed(std::int16_t count) { return count < 0 ? 0 : (count > maxListed ? maxListed : count); }
}  // namespace

void boatStep() {
  if (g.tick % 5 != 0 || !onBoard(g.boatX, g.boatY)) return;
  // Taken before the boat moves, since afterwards the man's cell no longer matches the boat's.
  bool manAboard = g.manX == g.boatX && g.manY == g.boatY;
  drawCell(g.board.at(g.boatX, g.boatY), g.boatX, g.boatY);
  int nx = g.boatX + g.boatDx;
  // Only the cell below counts: the boat floats on water and turns where the water ends.
  if (!onBoard(nx, g.boatY) || g.board.at(nx, g.boatY + 1) != 'i') {
    // A turn uses up the move: at x 7 heading right, with no water below 8, the boat stays at 7
    // and heads for 6 five ticks later.
    g.boatDx = static_cast<std::int16_t>(-g.boatDx);
    nx = g.boatX;
  }
  g.boatX = static_cast<std::int16_t>(nx);
  drawCell('@', g.boatX, g.boatY);
  if (manAboard) g.manX = static_cast<std::int16_t>(nx);
}

void drawBoat() {
  if (onBoard(g.boatX, g.boatY)) drawCell('@', g.boatX, g.boatY);
}

void animateFires() {
  for (int i = 1, n = listed(g.fireCount); i <= n; ++i) {
    Fire& f = g.fires[i];
    f.phase = static_cast<std::int16_t>(f.phase + 1);
    if (f.phase > 10) f.phase = 0;
    // Cells are 20 pixels square: a fire at (3, 2) has its corner at pixel (60, 40).
    int px = 20 * f.x, py = 20 * f.y;
    switch (f.phase) {
      case 1: case 2: case 3: case 5: case 8:
        plotPixel(px + 4, py + 2, 2);
        plotPixel(px + 5, py + 2, 0);
        plotPixel(px + 13, py + 2, 2);
        plotPixel(px + 14, py + 2, 0);
        plotPixel(px + 8, py + 1, 2);
        plotPixel(px + 10, py + 1, 0);
        break;
      case 10:
        drawCell('g', f.x, f.y);
        break;
      default:  // 0, 4, 6, 7, 9
        plotPixel(px + 4, py + 2, 0);
        plotPixel(px + 5, py + 2, 2);
        plotPixel(px + 13, py + 2, 0);
        plotPixel(px + 14, py + 2, 2);
        plotPixel(px + 8, py + 1, 0);
        plotPixel(px + 10, py + 1, 2);
        break;
    }
  }
}

void animateWater() {
  if (g.waterCount <= 0) return;
  int picture = evenTick() ? 'i' : 'j';
  for (int i = 1, n = listed(g.waterCount); i <= n; ++i) drawCell(picture, g.waters[i].x, g.waters[i].y);
}

void animateFlames() {
  for (int i = 1, n = listed(g.flameCount); i <= n; ++i) {
    const Spot& s = g.flames[i];
    // Neighbours alternate like a chessboard and swap as the tick advances: at tick 4, (2, 3) sums
    // to 9 and shows 'N', while (3, 3) sums to 10 and shows 'O'.
    drawCell(((s.x + s.y + g.tick) & 1) ? 'N' : 'O', s.x, s.y);
  }
}

void flickerLight() {
  // The stored board tells where the light belongs, the live one whether a chest still covers it.
  if (!storedIs(g.lightX, g.lightY, 'C') || g.board.at(g.lightX, g.lightY) == 'h' || g.lightTaken) return;
  int r = randomBelow(1000);
  drawCell(r < 333 ? 'C' : (r < 667 ? 'D' : 'I'), g.lightX, g.lightY);
}

void blinkItem(int x, int y, bool taken, int picture, int otherPicture) {
  if (!taken && storedIs(x, y, picture)) drawCell(evenTick() ? picture : otherPicture, x, y);
}

void blinkKey() {
  // The live cell decides: the key blinks only while 'm' stands there, and stops when the man's
  // pick-up leaves 'b'.
  drawActor(g.keyX, g.keyY, g.board.at(g.keyX, g.keyY) == 'm', evenTick(), 'b', 'm');
}
