// The title screen with its two questions, and the story menu that opens every game.
#include <array>
#include <cstdint>

#include "actors/actors.h"
#include "data/cells.h"
#include "data/pictures.h"
#include "data/state.h"
#include "flow/flow.h"
#include "flow/place.h"
#include "graphics/graphics.h"
#include "machine/console.h"
#include "machine/machine.h"

namespace {

const char* const storyNames[6] = {nullptr, "Ancient Castle.", "Aztek Town.", "Love Story.",
                                   "Midnight Rogue.", "Sorry. Story not ready."};

void putPicture(int set, int code, int x, int y) {
  drawPicture(set, code, x, y);
}

// The menu takes its pointer away with a blank cell. The dark picture 'd' did that while it was
// blank; it is now also the stage editor's cursor, seen over an empty cell, and the menu keeps
// its look.
const auto blankCell = [] {
  std::array<std::uint8_t, pictureBytes> image{};
  image[0] = 2;
  image[2] = 20;
  image[4] = 20;
  return image;
}();

}  // namespace

void titleScreen() {
  PlaceScope here(Place::title);
  clearBoard();
  drawBoard();
  drawCell('g', 5, 1);
  drawCell('g', 11, 1);
  g.fireCount = 2;
  g.fires[1] = Fire{5, 1, 1};
  g.fires[2] = Fire{11, 1, 6};
  cursorTo(16, 5);
  setTextColor(3);
  writeText("KELDORAVINTH");
  writeLine();
  // A frame of bricks round rows 4..8, on the screen only.
  for (int x = 0; x <= 15; ++x) {
    drawCell('a', x, 3);
    drawCell('a', x, 9);
  }
  for (int y = 4; y <= 8; ++y) {
    drawCell('a', 0, y);
    drawCell('a', 15, y);
  }
  askChoice('Q', 'R');
  if (askChoice('S', 'T') == 6) g.tickDelay = 50;
  setTextWindow(1, 1, 40, 24);
}

int askChoice(int first, int second) {
  drawCell(first, 8, 5);
  drawCell(second, 8, 6);
  int r = 5;
  for (;;) {
    drawCell('P', 7, r);
    drawCell('b', 7, 11 - r);
    do {
      waitMs(150);
      animateFires();
    } while (!keyWaiting());
    // Any extended key moves the pointer to the other answer; any other key takes it.
    if (readKey() != 0) break;
    readKey();
    r = 11 - r;
  }
  waitMs((g.tickDelay + 1) * 350);
  return r;
}

void storyMenu() {
  PlaceScope here(Place::storyMenu);
  clearWindow();
  int p = g.pictureSet;
  for (int s = 1; s <= 5; ++s) putPicture(s, '4', 5, 25 * s + 2);
  for (int i = 1; i <= 5; ++i) {
    cursorTo(10, 3 * i);
    writeText(storyNames[i]);
  }
  putPicture(1, '8', 5, 152);
  putPicture(1, '7', 25, 152);
  g.pictureSet = static_cast<std::int16_t>(p);
  int c = p - 1;
  putPicture(g.pictureSet, '9', 49, 25 * c + 27);
  std::uint8_t key;
  do {
    key = readKey();
    if (key == 0) {
      std::uint8_t code = readKey();
      if (code == scan::up) c = (c + 5) % 6;
      if (code == scan::down) c = (c + 1) % 6;
    }
    for (int i = 1; i <= 6; ++i) putImage(blankCell.data(), blankCell.size(), 49, 25 * i + 2);
    if (c == 5) {
      putPicture(g.pictureSet, '9', 49, 152);
    } else {
      g.pictureSet = static_cast<std::int16_t>(c + 1);
      putPicture(g.pictureSet, '9', 49, 25 * g.pictureSet + 2);
    }
  } while (key != 32);
  if (c == 5) g.quitProgram = 1;
  g.stage = static_cast<std::int16_t>(5 * g.pictureSet - 5);
}
