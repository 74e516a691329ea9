// Game flow: start-up and the main loop, stage setup, the tick cycle with its clock, the title
// and story screens, and the outcome screens.
#pragma once

// Main program
void startUp();
void startUpState();  // the variables start-up sets, the files aside
void newGame();
void pauseHandler();
int mainProgram();  // the whole run; returns the exit code

// Practice: the first game after the title starts at stage `stage` (1..maxStages) instead of
// the story menu, as a game that has reached it with no gold and no items would play it; the
// games after it begin at the story menu as usual. 0 (the default) is the game alone. An
// option the hosts set before the program runs; it stays set until they change it.
void setPracticeStage(int stage);
int practiceStage();
// The stage the game now going was started at by practice, or 0 for a game of the story menu.
int practisedFrom();

// Stage setup and store-back
void clearBoard();
void drawBoard();
void unpackStage(int s);
void storeStage(int s);
void nextStage();
void beginStage();

// Tick cycle, stage clock, status screen
void tickStep();
void clockStep();
void statusScreen();

// Title screen and story selection
void titleScreen();
int askChoice(int first, int second);
void storyMenu();

// Stage outcomes
void stageSolvedFlash();
void congratulations();
