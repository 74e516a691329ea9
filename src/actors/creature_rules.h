// Small rules every creature of the board shares: its period, the stage tables it reads, the
// random direction and erasing itself. Only the creatures' own files include this.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "data/cells.h"
#include "data/state.h"

// The stage the creatures read their tables for; 0 (an empty entry) when `stage` names none.
inline int creatureStage() { return g.stage >= 1 && g.stage <= maxStages ? g.stage : 0; }

// A creature with period n acts on ticks 0, n, 2n, ... A period of 0 never comes round, and a
// negative period counts as its size.
inline bool periodDue(std::int16_t activity) {
  int period = std::abs(static_cast<int>(activity));
  return period != 0 && g.tick % period == 0;
}

// Draws one direction: +1 with 501 chances in 1000, else -1.
std::int16_t randomDirection();

// Puts the live board's cell back over an actor that leaves (x, y).
inline void eraseActor(int x, int y) { drawCell(g.board.at(x, y), x, y); }

// The splash over water at (x, y): nothing is drawn above row 0.
inline bool hasCellAbove(int y) { return y > 0; }

// The five effects that open every catch and meeting.
void meetingSounds();

// Merlin, the Wizard and the Monkey walk alike: one of them, through its own variables.
struct WaryCreature {
  std::int16_t &x, &y, &dx, &dy;
  std::uint8_t &climbing, &present;
  std::int16_t activity, startX, startY;
  void (*draw)();
};
// Falls or wanders, is drawn, and after drowning stands at once at its start cell, undrawn.
void waryCreatureMove(const WaryCreature& c);
// On a ladder it may start to climb: 30 chances in 100 a tick.
void mayStartClimbing(const WaryCreature& c);
// It stands in the man's cell and takes part.
inline bool meetsTheMan(const WaryCreature& c) { return c.present && c.x == g.manX && c.y == g.manY; }
