// What the editor tests share: a headless PC in a scratch directory, keys typed one at a time
// and the screens seen on the way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "data/state.h"
#include "graphics/graphics.h"
#include "machine/host.h"
#include "test_support.h"

// A switched-on PC that ends the run (MachineHalt) when it waits for a key that nobody will
// type, with the game's files in a scratch directory of its own.
struct EditorMachine {
  TestMachine tm;
  std::filesystem::path home, dir;
  EditorMachine();
  ~EditorMachine();
};

// Pixel (i, j) from the top-left corner of the image held in a picture record.
int recordPixel(const std::uint8_t* record, int i, int j);
// Pixel (i, j) of the test picture of a code (game_fixture.h).
int testPixel(int set, int code, int i, int j);

// Keys typed by a typist who waits for the program: each comes when the program finds the
// buffer empty, so a loop that reads one key a pass meets every one of them whatever drawing
// costs; a shot or a dump is taken when the keys before it have been read.
class TypedKeys {
 public:
  TypedKeys& type(std::string_view keys);
  TypedKeys& press(std::uint8_t scanCode, int times = 1);
  TypedKeys& pause(int ms);  // the program waits this long for the next key
  TypedKeys& shot(const std::string& name);  // the script hook `shot` runs here
  TypedKeys& dump(const std::string& name);  // and here the hook `dump`
  void start();

 private:
  std::vector<InputEvent> events_;
  std::int64_t gap_ = 0;  // how long the program waits for the next event
};

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& file);

// The screens taken by the `shot` steps of a TypedKeys, by name.
const Screen& shotNamed(const std::string& name);
// The game states taken by the `dump` steps, by name.
const GameState& stateNamed(const std::string& name);
// True when the two screens agree everywhere outside the rectangle x1..x2, y1..y2.
bool sameOutside(const Screen& a, const Screen& b, int x1, int y1, int x2, int y2);
