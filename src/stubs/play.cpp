// Placeholders until play is built: each does nothing yet.
#include "actors/actors.h"
#include "flow/flow.h"
#include "sound/sound.h"

// Defined here so that code which uses the tune's state links; nothing below changes it.
TuneState tuneState;

void clearBoard() {}
void drawBoard() {}
void unpackStage(int) {}
void storeStage(int) {}
void nextStage() {}
void beginStage() {}
void tickStep() {}
void clockStep() {}
void statusScreen() {}
void titleScreen() {}
// Gives 5 for all arguments, without checking that it lies between them.
int askChoice(int, int) { return 5; }
void storyMenu() {}
void playNote(int, int) {}
void soundNone() {}
void soundRise() {}
void soundClicks() {}
void soundStep() {}
void soundSiren() {}
void soundCrackle() {}
void soundNoise() {}
void soundTwitter() {}
void soundFade() {}
void loadTune() {}
// Drops the function it is given, so a tick handler passed in is not called from here.
void startTune(void (*)()) {}
void stopTune() {}
void tuneTick() {}
// Together with isSupported, gives one answer for all arguments: not free, but supported.
bool isFree(int, int) { return false; }
bool isSupported(int, int) { return true; }
void manStep() {}
void handleKey() {}
void moveUp() {}
void moveDown(int) {}
void moveLeft() {}
void moveRight() {}
void drawMan() {}
void boatStep() {}
void drawBoat() {}
void animateFires() {}
void animateWater() {}
void animateFlames() {}
void flickerLight() {}
void blinkItem(int, int, bool, int, int) {}
void blinkKey() {}
