// The main program: start-up, the game, stage and attempt loops, the Ctrl-Break pause.
#include <utility>

#include "data/pictures.h"
#include "data/stagefile.h"
#include "data/state.h"
#include "flow/flow.h"
#include "flow/place.h"
#include "graphics/graphics.h"
#include "machine/console.h"
#include "machine/machine.h"
#include "sound/sound.h"

namespace {
Handler savedBreakHandler = nullptr;
int practiceOption = 0;
int practiceGame = 0;

// The game starts where a game that had solved the stage before would be: nextStage takes it
// on to `stage`, with its picture set and the darkness of a stage entered without the light.
// A stage beyond the stage file's is stage 1, as the stage after the last one is.
void startPractice(int stage) {
  if (stage > g.stageCount) stage = 1;
  g.stage = static_cast<std::int16_t>(stage - 1);
  g.pictureSet = static_cast<std::int16_t>((stage + 4) / 5);
  practiceGame = stage;
}
}  // namespace

void setPracticeStage(int stage) { practiceOption = stage >= 1 && stage <= maxStages ? stage : 0; }
int practiceStage() { return practiceOption; }
int practisedFrom() { return practiceGame; }

void startUpState() {
  g.foolDx = 1;
  g.foolDy = 1;
  g.foolPresent = 1;
  g.spiderPresent = 0;
  g.spiderDelay = 0;
  g.spiderX = 0;
  g.spiderY = 0;
  g.merlinPresent = 0;
  g.merlinX = 0;
  g.merlinY = 0;
  g.keyTaken = 1;
  clearBoard();
  g.tickDelay = 0;
  g.quitProgram = 0;
  g.boatDx = 1;
  g.pictureSet = 1;
  // Decided for the game: the man faces right and no creature climbs when the program starts.
  g.manFacingRight = 1;
  g.foolClimbing = g.spiderClimbing = g.merlinClimbing = g.monkeyClimbing = 0;
}

void startUp() {
  initGraphics();
  setPalette(3);
  consoleReset();
  seedRandom();
  loadPictures();
  loadStages();  // only the store: the order against the settings below shows nowhere
  startUpState();
  // The old handler must be read before the new one is set, or the exit would put pauseHandler
  // back instead.
  savedBreakHandler = getVector(Vector::breakKey);
  setVector(Vector::breakKey, pauseHandler);
}

void newGame() {
  g.gameOver = 0;
  g.stage = 0;
  g.pictureSet = 1;
  g.manFrame = 1;
  g.manClimbing = 0;
  g.lightTaken = g.swordTaken = g.shoesTaken = g.amuletTaken = 0;
  g.goldAtStageStart = 0;
  g.gold = 0;
}

// Keys other than Escape are swallowed; the redraw of the board then wipes the two lines of text.
void pauseHandler() {
  PlaceScope here(Place::paused);
  cursorTo(1, 1);
  writeText("Game paused.    ");
  writeLine();
  writeText("ESC to continue.");
  writeLine();
  while (readKey() != 27) {
  }
  drawBoard();
}

int mainProgram() {
  practiceGame = 0;
  startUp();
  titleScreen();
  bool practice = practiceOption > 0;
  do {
    newGame();
    if (std::exchange(practice, false))
      startPractice(practiceOption);
    else
      storyMenu();
    if (!g.quitProgram) {
      do {
        nextStage();
        do {
          beginStage();
          startTune(tuneTick);
          {
            PlaceScope here(Place::play);
            do {
              tickStep();
            } while (!g.stageSolved && !g.gameOver && !g.manDied);
          }
          stopTune();
          if (!g.stageSolved) {
            g.goldAtStageStart = static_cast<std::int16_t>(g.goldAtStageStart - 5);
            if (g.goldAtStageStart < 0) g.gameOver = 1;
          }
        } while (!g.gameOver && !g.stageSolved);
        toneOff();
        if (g.stage % 5 == 0) g.gameOver = 1;
        if (g.stageSolved) {
          if (g.gameOver)
            congratulations();
          else
            stageSolvedFlash();
        }
      } while (!g.gameOver);
      PlaceScope here(Place::gameOver);
      cursorTo(15, 11);
      writeText("GAME  OVER");
      writeLine();
      waitMs(1000);
      practiceGame = 0;
    }
  } while (!g.quitProgram);
  restoreTextMode();
  setVector(Vector::breakKey, savedBreakHandler);
  return 0;
}
