/*
 * Holds the shared game state; the reset also fills the unused stage board 0.
 */
#include "data/state.h"

GameState g;

void resetGameState() {
  g = GameState{};
  Board empty{};
  for (int x = 0; x < boardColumns; ++x)
    for (int y = 0; y < boardHeight; ++y) empty.set(x, y, y == boardRows ? 'a' : 'b');
  g.board = empty;
  g.stageBoards.fill(empty);
}
