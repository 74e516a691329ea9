// The one set of game state. Every subsystem reads and writes these variables directly;
// nothing here is allocated after start-up, and a copy of `g` is a complete snapshot of play
// (the picture library is kept apart, in `pictures`, because play rarely changes it).
#pragma once

#include <array>
#include <cstdint>

constexpr int boardColumns = 16;
constexpr int boardRows = 10;      // visible rows 0..9
constexpr int boardHeight = 11;    // row 10 is the sentinel row of solid brick
constexpr int boardCells = boardColumns * boardHeight;
constexpr int maxStages = 50;
constexpr int maxListed = 20;      // entries of fires, waters and flames

using CellCode = std::uint8_t;

// 176 cells stored column after column: cell (x, y) is element x * 11 + y.
// A read off the board answers 'a' (solid brick) and a write off the board is dropped, so
// positions taken from a file can never reach outside the board.
struct Board {
  std::array<CellCode, boardCells> cells;

  static constexpr bool inside(int x, int y) {
    return x >= 0 && x < boardColumns && y >= 0 && y < boardHeight;
  }
  CellCode at(int x, int y) const { return inside(x, y) ? cells[x * boardHeight + y] : 'a'; }
  void set(int x, int y, CellCode c) {
    if (inside(x, y)) cells[x * boardHeight + y] = c;
  }
  bool operator==(const Board&) const = default;
};

struct Fire {
  std::int16_t x, y, phase;
};
struct Spot {
  std::int16_t x, y;
};

// Per-stage tables are indexed by stage number 1..50; element 0 is never a stage.
template <typename T>
using PerStage = std::array<T, maxStages + 1>;

struct GameState {
  // --- stage store -----------------------------------------------------------------------
  PerStage<Board> stageBoards;
  PerStage<std::uint8_t> stageDark;
  PerStage<std::int16_t> stageTime;
  PerStage<std::int16_t> stageManX, stageManY;
  PerStage<std::int16_t> stageFoolX, stageFoolY, stageFoolDx, stageFoolDy, foolActivity;
  PerStage<std::int16_t> stageSpiderX, stageSpiderY, stageSpiderDx, stageSpiderDy, spiderActivity;
  PerStage<std::uint8_t> stageSpiderPresent;
  PerStage<std::int16_t> stageMerlinX, stageMerlinY, stageMerlinDx, stageMerlinDy, merlinActivity;
  PerStage<std::uint8_t> stageMerlinPresent;
  PerStage<std::int16_t> stageWizardX, stageWizardY, wizardActivity;
  PerStage<std::uint8_t> stageWizardPresent;
  PerStage<std::int16_t> stageMonkeyX, stageMonkeyY, stageMonkeyDx, stageMonkeyDy, monkeyActivity;
  PerStage<std::uint8_t> stageMonkeyPresent;

  // --- live stage ------------------------------------------------------------------------
  Board board;
  std::int16_t manX, manY;
  std::uint8_t manFacingRight, manFrame, manClimbing;
  std::int16_t foolX, foolY, foolDx, foolDy;
  std::uint8_t foolClimbing, foolPresent;
  std::int16_t spiderX, spiderY, spiderDx, spiderDy;
  std::uint8_t spiderClimbing, spiderPresent;
  std::int16_t spiderDelay;
  std::int16_t merlinX, merlinY, merlinDx, merlinDy;
  std::uint8_t merlinClimbing, merlinPresent;
  std::int16_t wizardX, wizardY, wizardDx, wizardDy;
  std::uint8_t wizardClimbing, wizardPresent;
  std::int16_t fireballX, fireballY, fireballDx, fireballDy;
  std::uint8_t fireballActive;
  std::int16_t monkeyX, monkeyY, monkeyDx, monkeyDy;
  std::uint8_t monkeyClimbing, monkeyPresent;
  std::int16_t boatX, boatY, boatDx;
  std::int16_t doorX, doorY;
  std::int16_t keyX, keyY;
  std::int16_t lightX, lightY, swordX, swordY, shoesX, shoesY, amuletX, amuletY;
  std::int16_t clockX, clockY;
  std::array<Fire, maxListed + 1> fires;   // entries 1..fireCount
  std::int16_t fireCount;
  std::array<Spot, maxListed + 1> waters;  // entries 1..waterCount
  std::int16_t waterCount;
  std::array<Spot, maxListed + 1> flames;  // entries 1..flameCount
  std::int16_t flameCount;
  std::int16_t tick;
  std::int16_t clockMark1, clockMark2, clockMark3;
  std::uint8_t keyTaken, stageSolved, manDied;

  // --- game-wide state -------------------------------------------------------------------
  std::int16_t stage, stageCount, pictureSet;
  std::int16_t gold, goldAtStageStart;
  std::uint8_t lightTaken, swordTaken, shoesTaken, amuletTaken;
  std::int16_t tickDelay;
  std::uint8_t gameOver, quitProgram;
};

extern GameState g;

// Sets every variable to zero and every board to solid brick in row 10 and 'b' elsewhere;
// the state of a machine that has just been switched on.
void resetGameState();
