// The stage editor: opened from play with Ctrl+F10, it edits the live stage in place; Escape
// stores the stage and plays it again.
#include <cstdint>

#include "actors/actors.h"
#include "data/cells.h"
#include "data/pictures.h"
#include "data/stagefile.h"
#include "data/state.h"
#include "editors/editing.h"
#include "editors/editors.h"
#include "flow/flow.h"
#include "flow/place.h"
#include "machine/console.h"
#include "machine/files.h"
#include "machine/machine.h"
#include "sound/sound.h"

namespace {

std::int16_t cursorX, cursorY;
bool quit;

bool stageInStore() { return g.stage >= 1 && g.stage <= maxStages; }

void showItem(int x, int y, CellCode code) {
  if (!storedIs(x, y, code)) return;
  g.board.set(x, y, code);
  drawCell(code, x, y);
}

// The help lines are exactly as wide as the text window.
const char* const helpLines[16] = {
    "` - clock;         1,2 - bricks;        ",
    "3 - door;          4 - ladder;          ",
    "5 - fire;          6 - chest;           ",
    "7 - water;         8 - man;             ",
    "9 - fool;          0 - key;             ",
    "- - spider;        _ - spider activity; ",
    ") - fool activity; ! - wine;            ",
    "= - light;         \\ - sword;           ",
    "& - fire;          m - Merlin;          ",
    "w - Wizard;        a - amulet;          ",
    "e - edit pictures; | - shoes;           ",
    "t - time;          l - load from file;  ",
    "r - reset board;   g - select stage;    ",
    "s - save to file;  p - printer;         ",
    "u - update;        Esc - Quit editor.   ",
    "                                        ",
};

// A line as wide as the window has already taken the cursor to the next row; its line end
// would add a blank row after every line, and the last lines would scroll the board away.
void helpScreen() {
  PlaceScope here(Place::editorNote);
  cursorTo(1, 1);
  for (const char* line : helpLines) {
    writeText(line);
    if (cursorColumn() != 1) writeLine();
  }
  readKey();
  drawBoard();
}

// A cell key: the cell is shown by the next blink of the cursor.
void putCell(CellCode code) { g.board.set(cursorX, cursorY, code); }

// Every press lists the cell again, until the list is full; the cell is put all the same.
void listFire() {
  putCell('g');
  if (g.fireCount >= maxListed) return;
  ++g.fireCount;
  g.fires[g.fireCount] = Fire{cursorX, cursorY, 0};
}

void listSpot(CellCode code, std::array<Spot, maxListed + 1>& list, std::int16_t& count) {
  putCell(code);
  if (count >= maxListed) return;
  ++count;
  list[count] = Spot{cursorX, cursorY};
}

// Nothing stands on solid brick or in water; the clock alone may.
bool refused() {
  CellCode c = g.board.at(cursorX, cursorY);
  if (c != 'a' && c != 'i') return false;
  soundRise();
  return true;
}

// The man, the fool and the creatures are positions, never cells.
void placeActor(std::int16_t& x, std::int16_t& y, int picture) {
  if (refused()) return;
  if (onBoard(x, y)) drawCell(g.board.at(x, y), x, y);
  x = cursorX;
  y = cursorY;
  drawCell(picture, x, y);
}

void placeCreature(std::uint8_t& present, std::int16_t& x, std::int16_t& y, int picture) {
  present = !present;
  placeActor(x, y, picture);
}

// The key and the clock are cells: the old one becomes empty, whatever was put there since.
void placeMovingCell(std::int16_t& x, std::int16_t& y, CellCode code) {
  if (onBoard(x, y)) {
    g.board.set(x, y, 'b');
    drawCell('b', x, y);
  }
  x = cursorX;
  y = cursorY;
  g.board.set(x, y, code);
}

// An item leaves its old cell as it is, so its code may stand twice until overwritten.
void placeItem(std::int16_t& x, std::int16_t& y, CellCode code) {
  if (refused()) return;
  if (storedIs(x, y, code)) drawCell(g.board.at(x, y), x, y);
  x = cursorX;
  y = cursorY;
  drawCell(code, x, y);
  g.board.set(x, y, code);
}

// A reply that is not a number keeps the old value; redrawing the board takes the prompt away.
void askNumber(const char* label, std::int16_t& value, const char* closing) {
  PlaceScope here(Place::stageEditorNumber);
  cursorTo(1, 1);
  writeText(label);
  writeInt(value);
  writeText(closing);
  if (std::optional<std::int16_t> reply = readInteger()) value = *reply;
  drawBoard();
}

void askTime() {
  askNumber("Time[", g.stageTime[g.stage], "]:");
  g.clockMark1 = static_cast<std::int16_t>(g.stageTime[g.stage] / 4);
  g.clockMark2 = static_cast<std::int16_t>(2 * g.clockMark1);
  g.clockMark3 = static_cast<std::int16_t>(g.clockMark1 + g.clockMark2);
}

// A number beyond the last stage makes one new stage after it, empty, with the positions and
// the creatures of the stage that was being edited. A full store makes none.
void selectStage() {
  PlaceScope here(Place::stageEditorNumber);
  cursorTo(1, 1);
  writeText("Stage[");
  writeInt(g.stage);
  writeText("]: ");
  std::optional<std::int16_t> reply = readInteger();
  if (!reply || (*reply > g.stageCount && g.stageCount >= maxStages)) {
    drawBoard();
    return;
  }
  if (*reply > g.stageCount) {
    ++g.stageCount;
    g.stage = g.stageCount;
    clearBoard();
    storeStage(g.stage);
  } else {
    g.stage = *reply < 1 ? std::int16_t{1} : *reply;
  }
  g.pictureSet = static_cast<std::int16_t>(pictureSetOfStage(g.stage));
  showStageForEditing();
}

void toggleDark() {
  g.stageDark[g.stage] = !g.stageDark[g.stage];
  cursorTo(1, 1);
  writeText(g.stageDark[g.stage] ? "DARK STAGE" : "LIGHT STAGE");
  writeLine();
  PlaceScope here(Place::editorNote);
  readKey();
  drawBoard();
}

void extendedCommand(std::uint8_t code) {
  switch (code) {
    case scan::up:
      if (cursorY > 0) --cursorY;
      break;
    case scan::down:
      if (cursorY < boardRows - 1) ++cursorY;
      break;
    case scan::left:
      if (cursorX > 0) --cursorX;
      break;
    case scan::right:
      if (cursorX < boardColumns - 1) ++cursorX;
      break;
    case scan::f1:
      helpScreen();
      break;
    default:
      break;
  }
}

void command(std::uint8_t key) {
  const int s = g.stage;
  switch (key) {
    case '1': putCell('b'); break;
    case '2': putCell('a'); break;
    case '3': putCell('c'); break;
    case '#': putCell('%'); break;
    case '4': putCell('f'); break;
    case '5': listFire(); break;
    case '6': putCell('h'); break;
    case '7': listSpot('i', g.waters, g.waterCount); break;
    case '&': listSpot('N', g.flames, g.flameCount); break;
    case '!': putCell('s'); break;
    case 'x': putCell('@'); break;

    case '8': placeActor(g.manX, g.manY, 'k'); break;
    case '9': placeActor(g.foolX, g.foolY, 'u'); break;
    case '-': placeCreature(g.spiderPresent, g.spiderX, g.spiderY, 'v'); break;
    case 'm': placeCreature(g.merlinPresent, g.merlinX, g.merlinY, 'U'); break;
    case 'w': placeCreature(g.wizardPresent, g.wizardX, g.wizardY, 'E'); break;
    case 'z': placeCreature(g.monkeyPresent, g.monkeyX, g.monkeyY, '`'); break;
    case '0':
      if (!refused()) placeMovingCell(g.keyX, g.keyY, 'm');
      break;
    case '`': placeMovingCell(g.clockX, g.clockY, 'o'); break;
    case '=': placeItem(g.lightX, g.lightY, 'C'); break;
    case '\\': placeItem(g.swordX, g.swordY, 'K'); break;
    case '|': placeItem(g.shoesX, g.shoesY, 'M'); break;
    case 'a': placeItem(g.amuletX, g.amuletY, '\\'); break;

    case ')': askNumber("Fool activity[", g.foolActivity[s], "]: "); break;
    case '_': askNumber("Spider activity[", g.spiderActivity[s], "]: "); break;
    case 'M': askNumber("Merlin activity[", g.merlinActivity[s], "]: "); break;
    case 'W': askNumber("Wizard activity[", g.wizardActivity[s], "]: "); break;
    case 'Z': askNumber("Monkey activity[", g.monkeyActivity[s], "]: "); break;
    case 't': askTime(); break;
    case 'g': selectStage(); break;

    case ' ': toggleDark(); break;
    case 'r':
      clearBoard();
      drawBoard();
      break;
    case 'l': runGuarded(loadStages, drawBoard); break;
    case 's': runGuarded(saveStages, drawBoard); break;
    case 'p': runGuarded(printStage, drawBoard); break;
    case 'u': storeStage(s); break;
    case 'e': pictureEditor(); break;
    case 27: quit = true; break;
    default: break;
  }
}

// The light flickers and the sword and the amulet blink as in play, though here they stand
// in their own cells rather than in chests.
void showItems() {
  if (storedIs(g.lightX, g.lightY, 'C') && !g.lightTaken) {
    int r = randomBelow(1000);
    drawCell(r < 333 ? 'C' : r < 667 ? 'D' : 'I', g.lightX, g.lightY);
  }
  blinkItem(g.swordX, g.swordY, g.swordTaken, 'K', 'L');
  blinkItem(g.amuletX, g.amuletY, g.amuletTaken, '\\', '^');
}

void editorTick() {
  blinkCursor(cursorX, cursorY);
  if (keyWaiting()) {
    std::uint8_t key = readKey();
    if (key == 0)
      extendedCommand(readKey());
    else
      command(key);
  }
  animateFires();
  animateWater();
  animateFlames();
  drawBoat();
  if (onBoard(g.manX, g.manY)) drawCell('k', g.manX, g.manY);
  drawFool();
  drawSpider();
  drawMerlin();
  drawWizard();
  drawMonkey();
  blinkKey();
  showItems();
  g.tick = static_cast<std::int16_t>((g.tick + 1) % 1000);
}

}  // namespace

void showStageForEditing() {
  if (!stageInStore()) return;
  unpackStage(g.stage);
  g.board.set(g.doorX, g.doorY, g.stageBoards[g.stage].at(g.doorX, g.doorY));
  drawBoard();
  showItem(g.keyX, g.keyY, 'm');
  showItem(g.lightX, g.lightY, 'C');
  showItem(g.swordX, g.swordY, 'K');
  showItem(g.shoesX, g.shoesY, 'M');
  showItem(g.amuletX, g.amuletY, '\\');
}

bool runGuarded(void (*operation)(), void (*redraw)(), int reportRows) {
  try {
    operation();
    return true;
  } catch (const RuntimeError& e) {
    PlaceScope here(Place::editorNote);
    showFailure(e, reportRows);
    readKey();
    redraw();
    return false;
  }
}

void blinkCursor(int x, int y) {
  drawCell('d', x, y);
  waitMs(75);
  drawCell(g.board.at(x, y), x, y);
  waitMs(100);
}

void stageEditor() {
  // Play enters only with a stage of the store; anything else has nothing to edit.
  if (!stageInStore()) return;
  PlaceScope here(Place::stageEditor);
  stopTune();
  cursorX = 0;
  cursorY = 0;
  quit = false;
  cursorTo(1, 1);
  writeText("Timer: ");
  writeInt(g.tick);
  writeLine();
  {
    PlaceScope note(Place::editorNote);
    readKey();
  }
  showStageForEditing();
  while (!quit) editorTick();
  storeStage(g.stage);
  beginStage();
  startTune(tuneTick);
}
