// The stage editor, the picture editor and the printer listing.
#pragma once

#include <cstdint>

// Stage editor
void stageEditor();
void blinkCursor(int x, int y);

// Picture editor
void pictureEditor();
void libraryMenu();
void captureRectangle(std::uint8_t* record);
void enlargePicture();
void paintBlock(int i, int j, int colour);
void mirrorPicture();

// Printer listing
void printStage();
