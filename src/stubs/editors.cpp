// Placeholders until the editors are built: each does nothing yet.
#include "editors/editors.h"

void stageEditor() {}
void blinkCursor(int, int) {}
void pictureEditor() {}
void libraryMenu() {}
void captureRectangle(std::uint8_t*) {}
void enlargePicture() {}
void paintBlock(int, int, int) {}
void mirrorPicture() {}
void printStage() {}
