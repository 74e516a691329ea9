// Stage setup: the stored stage becomes the live stage and back, the step to the next stage,
// the start of an attempt, and the two whole-board operations.
#include "data/cells.h"
#include "data/pictures.h"
#include "data/state.h"
#include "flow/flow.h"

namespace {

// Stages count from 1, and the per-stage arrays are indexed by the stage number itself.
bool isStageIndex(int s) { return s >= 1 && s <= maxStages; }

// The count goes up before the store, so entries sit at 1..count and the count is also the index
// of the last one.
template <typename T>
void append(T& list, std::int16_t& count, typename T::value_type entry) {
  // The lists keep the first twenty cells in scan order; the rest stay on the board unanimated.
  if (count < maxListed) list[++count] = entry;
}

}  // namespace

// Row boardRows becomes 'a', which drawBoard never paints. The lists are emptied too, since their
// spots belong to the board just wiped.
void clearBoard() {
  for (int x = 0; x < boardColumns; ++x)
    for (int y = 0; y < boardHeight; ++y) g.board.set(x, y, y == boardRows ? 'a' : 'b');
  g.fireCount = 0;
  g.waterCount = 0;
  g.flameCount = 0;
}

void drawBoard() {
  for (int x = 0; x < boardColumns; ++x)
    for (int y = 0; y < boardRows; ++y) drawCell(g.board.at(x, y), x, y);
}

// Makes stage s live and leaves its stored board untouched, so each attempt can start from it
// again. A number out of range changes nothing. When a board holds two cells of a single item, the
// later in the scan wins: the larger x, then the larger y.
void unpackStage(int s) {
  if (!isStageIndex(s)) return;
  // append adds to whatever the counts hold, so they must start from zero here.
  g.waterCount = g.fireCount = g.flameCount = 0;
  // Off the board means no boat; storeStage tests this before it writes an '@'.
  g.boatX = g.boatY = -1;
  const Board& stored = g.stageBoards[s];
  for (std::int16_t x = 0; x < boardColumns; ++x) {
    for (std::int16_t y = 0; y < boardHeight; ++y) {
      CellCode c = stored.at(x, y);
      g.board.set(x, y, c);
      switch (c) {
        // From here on the item cells turn into 'h' on the live board and only the coordinates
        // tell what each holds. tickStep draws the light, sword and amulet once their cell is no
        // longer 'h'.
        case 'm':
          g.keyX = x, g.keyY = y;
          g.board.set(x, y, 'h');
          g.keyTaken = 0;
          break;
        case 'C':
          g.lightX = x, g.lightY = y;
          g.board.set(x, y, 'h');
          break;
        case 'K':
          g.swordX = x, g.swordY = y;
          g.board.set(x, y, 'h');
          break;
        case 'M':
          g.shoesX = x, g.shoesY = y;
          g.board.set(x, y, 'h');
          break;
        case '\\':
          g.amuletX = x, g.amuletY = y;
          g.board.set(x, y, 'h');
          break;
        case 'i':
          append(g.waters, g.waterCount, Spot{x, y});
          break;
        case 'N':
          append(g.flames, g.flameCount, Spot{x, y});
          break;
        case 'g':
          // The third number varies with position, so neighbouring fires start out of step: (5, 1)
          // gets 6, (6, 1) gets 7, and (11, 8) wraps round to 9.
          append(g.fires, g.fireCount, Fire{x, y, static_cast<std::int16_t>((x + y) % 10)});
          break;
        case 'o':
          g.clockX = x, g.clockY = y;
          break;
        case '@':
          g.boatX = x, g.boatY = y;
          g.board.set(x, y, 'b');
          break;
        // A door stored as 'c' is hidden under a 'b' with its position remembered, whereas '%'
        // below stays on the live board.
        case 'c':
          g.doorX = x, g.doorY = y;
          g.board.set(x, y, 'b');
          break;
        case '%':
          g.doorX = x, g.doorY = y;
          break;
        default:
          break;
      }
    }
  }
  // The actors are not board cells; their places and directions come from arrays of their own.
  g.manX = g.stageManX[s];
  g.manY = g.stageManY[s];
  g.foolX = g.stageFoolX[s];
  g.foolY = g.stageFoolY[s];
  g.foolDx = g.stageFoolDx[s];
  g.foolDy = g.stageFoolDy[s];
  g.spiderX = g.stageSpiderX[s];
  g.spiderY = g.stageSpiderY[s];
  g.spiderDx = g.stageSpiderDx[s];
  g.spiderDy = g.stageSpiderDy[s];
  g.spiderPresent = g.stageSpiderPresent[s];
  g.merlinX = g.stageMerlinX[s];
  g.merlinY = g.stageMerlinY[s];
  g.merlinDx = g.stageMerlinDx[s];
  g.merlinDy = g.stageMerlinDy[s];
  g.merlinPresent = g.stageMerlinPresent[s];
  g.wizardX = g.stageWizardX[s];
  g.wizardY = g.stageWizardY[s];
  g.wizardPresent = g.stageWizardPresent[s];
  g.monkeyX = g.stageMonkeyX[s];
  g.monkeyY = g.stageMonkeyY[s];
  g.monkeyDx = g.stageMonkeyDx[s];
  g.monkeyDy = g.stageMonkeyDy[s];
  g.monkeyPresent = g.stageMonkeyPresent[s];
  g.tick = 0;
}

// The way back from unpackStage, for the live board as it stands. Cells that unpackStage replaced
// are not turned back, except for the boat's.
void storeStage(int s) {
  if (!isStageIndex(s)) return;
  Board& stored = g.stageBoards[s];
  stored = g.board;
  g.stageManX[s] = g.manX;
  g.stageManY[s] = g.manY;
  g.stageFoolX[s] = g.foolX;
  g.stageFoolY[s] = g.foolY;
  g.stageFoolDx[s] = g.foolDx;
  g.stageFoolDy[s] = g.foolDy;
  g.stageSpiderX[s] = g.spiderX;
  g.stageSpiderY[s] = g.spiderY;
  g.stageSpiderDx[s] = g.spiderDx;
  g.stageSpiderDy[s] = g.spiderDy;
  g.stageSpiderPresent[s] = g.spiderPresent;
  g.stageMerlinX[s] = g.merlinX;
  g.stageMerlinY[s] = g.merlinY;
  g.stageMerlinDx[s] = g.merlinDx;
  g.stageMerlinDy[s] = g.merlinDy;
  g.stageMerlinPresent[s] = g.merlinPresent;
  g.stageWizardX[s] = g.wizardX;
  g.stageWizardY[s] = g.wizardY;
  g.stageWizardPresent[s] = g.wizardPresent;
  g.stageMonkeyX[s] = g.monkeyX;
  g.stageMonkeyY[s] = g.monkeyY;
  g.stageMonkeyDx[s] = g.monkeyDx;
  g.stageMonkeyDy[s] = g.monkeyDy;
  g.stageMonkeyPresent[s] = g.monkeyPresent;
  // The boat is stored where it floats now.
  if (onBoard(g.boatX, g.boatY)) stored.set(g.boatX, g.boatY, '@');
  g.tick = 0;
}

// Moves on one stage and prepares what stays fixed over all attempts at it. storyMenu leaves the
// stage just before a story's first: picture set 3 gives 10, and this step makes it 11. Past the
// last stage it goes round to 1.
void nextStage() {
  g.stage = static_cast<std::int16_t>(g.stage + 1);
  if (g.stage > g.stageCount || g.stage > maxStages || g.stage < 1) g.stage = 1;
  g.stageSolved = 0;
  // Quarter marks for clockStep, rounded down: a stage time of 1003 gives 250, 500 and 750.
  g.clockMark1 = static_cast<std::int16_t>(g.stageTime[g.stage] / 4);
  g.clockMark2 = static_cast<std::int16_t>(2 * g.clockMark1);
  g.clockMark3 = static_cast<std::int16_t>(g.clockMark1 + g.clockMark2);
  // beginStage puts this amount back, so gold gathered in a lost attempt does not count.
  g.goldAtStageStart = g.gold;
  g.pictureSet = static_cast<std::int16_t>(pictureSetOfStage(g.stage));
  if (g.stageDark[g.stage] && !g.lightTaken) {
    // A dark stage without the light: these pictures of the set stay dark for the whole run.
    for (int c = 'J'; c <= 'j'; ++c) copyPicture('d', c);
    // These codes lie outside the run from 'J' to 'j' and have to be named one by one.
    for (int c : {'l', 'm', 'n', 's', 'u', 'v', 'A', 'B'}) copyPicture('d', c);
  }
}

// The status screen must come first: it clears the live board and the lists, and would wipe out
// what unpackStage loads.
void beginStage() {
  statusScreen();
  unpackStage(g.stage);
  drawBoard();
  g.manDied = 0;
  g.foolPresent = 1;
  g.tick = 0;
  g.gold = g.goldAtStageStart;
  // The wizard starts out towards the man, so this needs the positions unpackStage has just set. A
  // man at x 4 and a wizard at x 9 give -1; equal positions give 1.
  g.wizardDx = g.manX < g.wizardX ? -1 : 1;
  g.wizardDy = g.manY < g.wizardY ? -1 : 1;
  g.wizardClimbing = 1;
  g.fireballActive = 0;
  // An item of this stage taken in a lost attempt is back in its chest.
  if (storedIs(g.lightX, g.lightY, 'C')) g.lightTaken = 0;
  // unpackStage leaves old coordinates in place when a stage has no such item, so the stored cell
  // has to confirm them. Without the test, entering a stage could take away a sword won earlier.
  if (storedIs(g.swordX, g.swordY, 'K')) g.swordTaken = 0;
  if (storedIs(g.shoesX, g.shoesY, 'M')) g.shoesTaken = 0;
  if (storedIs(g.amuletX, g.amuletY, '\\')) g.amuletTaken = 0;
}
