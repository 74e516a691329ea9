// The picture editor: the picture under work stands at actual size in the top right corner of
// the screen, and eight times enlarged on a grid. Pixel edits change only the screen; a
// picture of the library changes only when 'u' captures the working area into it.
#include <array>
#include <cstdint>

#include "data/cells.h"
#include "data/pictures.h"
#include "data/state.h"
#include "editors/editing.h"
#include "editors/editors.h"
#include "flow/place.h"
#include "graphics/graphics.h"
#include "machine/console.h"
#include "machine/machine.h"

namespace {

constexpr int workX = 300;  // the working picture: x 300..319, y 0..19
constexpr int gridLeft = 10;
constexpr int gridEnd = 170;
constexpr int cornerRight = 80, cornerBottom = 48;

std::int16_t picX, picY;
std::uint8_t pictureCode;
bool quit;

std::array<std::uint8_t, imageBytes(cornerRight + 1, cornerBottom + 1)> cornerImage, menuImage;
std::array<std::uint8_t, imageBytes(20, 20)> tileImage;
std::array<std::uint8_t, imageBytes(1, 20)> columnImage;
// What a failure report covers: the top three text rows.
std::array<std::uint8_t, imageBytes(screenWidth, 24)> topRows;

void putCorner(const std::array<std::uint8_t, imageBytes(cornerRight + 1, cornerBottom + 1)>& image) {
  putImage(image.data(), image.size(), 0, cornerBottom);
}

void takeCorner(std::array<std::uint8_t, imageBytes(cornerRight + 1, cornerBottom + 1)>& image) {
  getImage(image.data(), image.size(), 0, 0, cornerRight, cornerBottom);
}

void drawGrid() {
  for (int k = 0; k <= 20; ++k) {
    drawLine(gridLeft + 8 * k, gridLeft, gridLeft + 8 * k, gridEnd, 3);
    drawLine(gridLeft, gridLeft + 8 * k, gridEnd, gridLeft + 8 * k, 3);
  }
}

void drawRectangle(int x1, int y1, int x2, int y2, int colour) {
  drawLine(x1, y1, x2, y1, colour);
  drawLine(x2, y1, x2, y2, colour);
  drawLine(x2, y2, x1, y2, colour);
  drawLine(x1, y2, x1, y1, colour);
}

void drawMarker(int lx, int ly, int colour) {
  const int x = gridLeft + 8 * lx, y = gridLeft + 8 * ly;
  drawLine(x, y, x, gridEnd, colour);
  drawLine(x, y, gridEnd, y, colour);
}

void drawCaptureFrame(int lx, int ly, int rx, int ry, int colour) {
  drawRectangle(gridLeft + 8 * lx, gridLeft + 8 * ly, 18 + 8 * rx, 18 + 8 * ry, colour);
}

// One pass of a corner step: the arrows move the corner within its bounds; false once the
// blank ends the step.
bool moveCorner(std::int16_t& x, std::int16_t& y, int low, int high) {
  if (!keyWaiting()) return true;
  std::uint8_t key = readKey();
  if (key == ' ') return false;
  if (key != 0) return true;
  switch (readKey()) {
    case scan::up:
      if (y > low) --y;
      break;
    case scan::down:
      if (y < high) ++y;
      break;
    case scan::left:
      if (x > low) --x;
      break;
    case scan::right:
      if (x < high) ++x;
      break;
    default:
      break;
  }
  return true;
}

// The answer to 'r' or 'u': a key that names no picture is ignored, and its prompt removed.
bool readCode(int column, const char* prompt, const char* blanks, std::uint8_t& code) {
  PlaceScope here(Place::pictureEditorCode);
  cursorTo(column, 1);
  writeText(prompt);
  std::uint8_t key = readKey();
  if (key < firstCode || key > lastCode) {
    cursorTo(column, 1);
    writeText(blanks);
    return false;
  }
  code = key;
  return true;
}

void showCode(const char* after) {
  cursorTo(8, 1);
  writeChar('[');
  writeChar(static_cast<char>(pictureCode));
  writeChar(']');
  writeText(after);
}

void selectPicture() {
  if (!readCode(8, ":_ ", "   ", pictureCode)) return;
  showCode("");
  drawCell(pictureCode, 15, 0);
  enlargePicture();
}

void updatePicture() {
  if (!readCode(12, " ->_ ", "     ", pictureCode)) return;
  showCode("    ");
  if (Picture* record = pictures.find(g.pictureSet, pictureCode)) {
    captureRectangle(record->data());
    pictureChanged(g.pictureSet, pictureCode);
    pictureStored(g.pictureSet, pictureCode);
  }
  drawCell(pictureCode, 15, 0);
  enlargePicture();
}

void restoreTopRows() { putImage(topRows.data(), topRows.size(), 0, 23); }

void guarded(void (*operation)()) {
  getImage(topRows.data(), topRows.size(), 0, 0, screenWidth - 1, 23);
  runGuarded(operation, restoreTopRows, 3);
}

void libraryHelp() {
  takeCorner(cornerImage);
  putCorner(menuImage);
  libraryMenu();
  putCorner(cornerImage);
}

void extendedCommand(std::uint8_t code) {
  switch (code) {
    case scan::up:
      if (picY > 0) --picY;
      break;
    case scan::down:
      if (picY < 19) ++picY;
      break;
    case scan::left:
      if (picX > 0) --picX;
      break;
    case scan::right:
      if (picX < 19) ++picX;
      break;
    case scan::f1:
      libraryHelp();
      break;
    default:
      break;
  }
}

void command(std::uint8_t key) {
  switch (key) {
    case '`': plotPixel(workX + picX, picY, 0); break;
    case '1': plotPixel(workX + picX, picY, 1); break;
    case '2': plotPixel(workX + picX, picY, 2); break;
    case '3': plotPixel(workX + picX, picY, 3); break;
    case 'r': selectPicture(); break;
    case 'u': updatePicture(); break;
    case 'z':
      mirrorPicture();
      enlargePicture();
      break;
    case 's': guarded(savePictures); break;
    case 'l': guarded(loadPictures); break;
    case 27: quit = true; break;
    default: break;
  }
}

void editorPass() {
  // The block under the cursor flickers and ends in its true colour. The flash lasts a fraction
  // of a frame, so a window is asked to show it: the white one, or the black one on a white
  // pixel. Which one is looked up without a read of the screen that would cost time.
  const bool blackFlash = screen.at(workX + picX, picY) == 3;
  paintBlock(picX, picY, 0);
  if (blackFlash) presentNow();
  paintBlock(picX, picY, 3);
  if (!blackFlash) presentNow();
  paintBlock(picX, picY, pixelAt(workX + picX, picY));
  if (keyWaiting()) {
    std::uint8_t key = readKey();
    if (key == 0)
      extendedCommand(readKey());
    else
      command(key);
  }
  // Four copies show how the picture tiles.
  getImage(tileImage.data(), tileImage.size(), workX, 0, workX + 19, 19);
  putImage(tileImage.data(), tileImage.size(), 300, 50);
  putImage(tileImage.data(), tileImage.size(), 280, 50);
  putImage(tileImage.data(), tileImage.size(), 300, 70);
  putImage(tileImage.data(), tileImage.size(), 280, 70);
}

}  // namespace

void paintBlock(int i, int j, int colour) {
  for (int x = 12 + 8 * i; x <= 17 + 8 * i; ++x) drawLine(x, 12 + 8 * j, x, 17 + 8 * j, colour);
}

void enlargePicture() {
  for (int i = 0; i < 20; ++i)
    for (int j = 0; j < 20; ++j) paintBlock(i, j, pixelAt(workX + i, j));
}

// Column by column from the preview copy below the working picture, which equals it.
void mirrorPicture() {
  for (int p = workX; p < workX + 20; ++p) {
    getImage(columnImage.data(), columnImage.size(), 619 - p, 31, 619 - p, 50);
    putImage(columnImage.data(), columnImage.size(), p, 19);
  }
}

void captureRectangle(std::uint8_t* record) {
  PlaceScope here(Place::pictureEditorCorner);
  cursorTo(14, 1);
  writeText("Left upper corner:");
  std::int16_t lx = 0, ly = 0, rx = 19, ry = 19;
  bool moving = true;
  while (moving) {
    drawMarker(lx, ly, 3);  // the grid's colour wipes the marker where it stood
    moving = moveCorner(lx, ly, 0, 18);
    drawMarker(lx, ly, 2);
  }
  cursorTo(14, 1);
  writeText("Right lower corner:");
  moving = true;
  while (moving) {
    drawCaptureFrame(lx, ly, rx, ry, 3);
    moving = moveCorner(rx, ry, 1, 19);
    drawCaptureFrame(lx, ly, rx, ry, 2);
  }
  cursorTo(14, 1);
  writeText("                   ");
  getImage(record, pictureBytes, workX + lx, ly, workX + rx, ry);
  drawCaptureFrame(lx, ly, rx, ry, 3);
}

void libraryMenu() {
  PlaceScope here(Place::libraryMenu);
  static const char* const lines[5] = {"Library", "Load   ", "Update ", "Reverse", "Quit   "};
  int selected = 1;
  auto drawList = [&selected] {
    for (int k = 1; k <= 5; ++k) {
      cursorTo(2, k + 1);
      setTextColor(k == selected ? 2 : 3);
      writeText(lines[k - 1]);
      writeLine();
    }
    setTextColor(3);
    setTextBackground(0);
  };
  drawList();
  drawLine(0, 48, 80, 48, 3);
  drawLine(80, 48, 80, 0, 3);
  drawLine(80, 0, 0, 0, 3);
  drawLine(0, 0, 0, 48, 3);
  for (;;) {
    drawList();
    std::uint8_t key = readKey();
    if (key == 27) return;
    if (key != 0) continue;
    std::uint8_t code = readKey();
    if (code == scan::up) selected = selected == 1 ? 5 : selected - 1;
    if (code == scan::down) selected = selected == 5 ? 1 : selected + 1;
  }
}

void pictureEditor() {
  PlaceScope here(Place::pictureEditor);
  clearWindow();
  quit = false;
  pictureCode = 'a';
  picX = 0;
  picY = 0;
  takeCorner(cornerImage);
  libraryMenu();
  takeCorner(menuImage);
  putCorner(cornerImage);
  drawCell(pictureCode, 15, 0);
  drawGrid();
  enlargePicture();
  while (!quit) editorPass();
  showStageForEditing();
}
