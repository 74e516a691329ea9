// Game flow: start-up and the main loop, stage setup, the tick cycle with its clock, the title
// and story screens, and the outcome screens.
#pragma once

// Main program
void startUp();
void startUpState();  // the variables start-up sets, the files aside
void newGame();
void pauseHandler();
int mainProgram();  // the whole run; returns the exit code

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
