/*
 * Gives an editor test a machine to run on, scripted typing to drive it and copies of what it
 * showed. EditorMachine installs two hooks that copy the global screen and g into maps under a
 * name. TypedKeys gathers events in order, and start() hands them to the machine, so an
 * EditorMachine has to exist by then. After the run the test looks the copies up by name. The maps
 * are emptied when the next EditorMachine is built, not when the old one goes.
 */
#include "editor_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "data/pictures.h"
#include "game_fixture.h"
#include "machine/console.h"
#include "machine/files.h"
#include "machine/machine.h"

namespace {
std::map<std::string, Screen> shots;
std::map<std::string, GameState> dumps;
void takeShot(const std::string& name) { shots[name] = screen; }
void takeDump(const std::string& name) { dumps[name] = g; }
}  // namespace

// An unknown name fails the test but still yields a zeroed state, so the caller's later checks can
// run.
const GameState& stateNamed(const std::string& name) {
  static const GameState none{};
  auto it = dumps.find(name);
  if (it == dumps.end()) ADD_FAILURE() << "no dump " << name;
  return it == dumps.end() ? none : it->second;
}

const Screen& shotNamed(const std::string& name) {
  static const Screen none{};
  auto it = shots.find(name);
  if (it == shots.end()) ADD_FAILURE() << "no shot " << name;
  return it == shots.end() ? none : it->second;
}

// Both corners belong to the excluded rectangle: with x1 = 20 and x2 = 39, columns 20 to 39 are
// ignored.
bool sameOutside(const Screen& a, const Screen& b, int x1, int y1, int x2, int y2) {
  for (int y = 0; y < screenHeight; ++y)
    for (int x = 0; x < screenWidth; ++x)
      if ((x < x1 || x > x2 || y < y1 || y > y2) && a.at(x, y) != b.at(x, y)) return false;
  return true;
}

EditorMachine::EditorMachine() {
  shots.clear();
  dumps.clear();
  ScriptHooks hooks;
  hooks.shot = takeShot;
  hooks.dump = takeDump;
  setScriptHooks(hooks);
  MachineOptions options;
  options.endWhenIdle = true;
  options.seedGiven = true;
  options.seed = 1;
  machineStart(&tm.host, options);
  seedRandom();
  home = std::filesystem::current_path();
  std::string pattern = (std::filesystem::temp_directory_path() / "kv-editor-XXXXXX").string();
  // mkdtemp writes the final name over the X's in place, so the path is taken from pattern only
  // afterwards.
  if (!mkdtemp(pattern.data())) ADD_FAILURE() << "no scratch directory";
  dir = pattern;
  std::filesystem::current_path(dir);
  fileFaults = FileFaults{};
  printerSetCommand("");
  printerSetCaptureFile("printer.out");
  // The text window of the game, as the title screen leaves it.
  consoleReset();
  setTextWindow(1, 1, 40, 24);
}

EditorMachine::~EditorMachine() {
  setScriptHooks(ScriptHooks{});
  printerClose();
  fileFaults = FileFaults{};
  // The scratch directory is left before it is deleted; the error_code form keeps the destructor
  // from throwing.
  std::filesystem::current_path(home);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

int recordPixel(const std::uint8_t* record, int i, int j) {
  int w = record[2] | record[3] << 8, h = record[4] | record[5] << 8;
  int rowBytes = (2 * w + 7) / 8;
  // Rows are stored bottom first, four pixels to a byte, leftmost in the high bits. With w = h =
  // 20, pixel (5, 0) is in row 19, at byte 6 + 95 + 1 = 102, shifted by 4.
  return record[6 + (h - 1 - j) * rowBytes + i / 4] >> (6 - 2 * (i % 4)) & 3;
}

int testPixel(int set, int code, int i, int j) { return recordPixel(testPicture(set, code).data(), i, j); }

TypedKeys& TypedKeys::type(std::string_view keys) {
  for (char c : keys) {
    InputEvent e;
    // Only the first key after a pause carries the gap; the rest follow with 0.
    e.time = gap_;
    gap_ = 0;
    e.ascii = static_cast<std::uint8_t>(c);
    events_.push_back(e);
  }
  return *this;
}

TypedKeys& TypedKeys::press(std::uint8_t scanCode, int times) {
  for (int k = 0; k < times; ++k) {
    InputEvent e;
    e.time = gap_;
    gap_ = 0;
    e.scan = scanCode;
    events_.push_back(e);
  }
  return *this;
}

TypedKeys& TypedKeys::pause(int ms) {
  // Milliseconds become microseconds, and successive pauses add up.
  gap_ += ms * 1000LL;
  return *this;
}

TypedKeys& TypedKeys::shot(const std::string& name) {
  InputEvent e;
  e.time = gap_;
  gap_ = 0;
  e.kind = InputEvent::shot;
  e.file = name;
  events_.push_back(e);
  return *this;
}

TypedKeys& TypedKeys::dump(const std::string& name) {
  // shot() already spends the gap and stores the name, so only the kind is changed.
  shot(name);
  events_.back().kind = InputEvent::dump;
  return *this;
}

void TypedKeys::start() { machineSetScriptOnDemand(events_); }

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
