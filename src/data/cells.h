// Cell operations over the live board and the stage store.
#pragma once

#include <cstdint>

bool onBoard(int x, int y);
bool storedIs(int x, int y, int code);
// Puts picture `code` of the current set over cell (x, y); tests nothing (off the board it is
// clipped by the screen, a code without a picture draws nothing).
void drawCell(int code, int x, int y);
void drawActor(int x, int y, bool present, bool condition, int pictureIfTrue, int pictureIfFalse);
