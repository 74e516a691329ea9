// The stage file "boards" from the input, then the whole program on it: the title, the story
// menu, the stages unpacked and played for some hundreds of ticks with the input's keys, and
// the stage and picture editors wherever the keys open them (Ctrl+F10, then 'e').
//
// Input: byte 0 the start (bits 0-2 the story chosen in the menu, bit 3 the slow speed, bits
// 4-6 the random seed, bit 7 a full disk: every save of the editors fails at its close); bytes 1-2 the length L of the stage file, low byte first; then L bytes
// of "boards" (fewer when the input ends first); the rest are keys, typed one at a time when
// the program finds the key buffer empty:
//   0x00 S        the extended key with scan code S
//   0x01..0x7f    that ASCII key (Enter 13, Esc 27, Backspace 8 ...)
//   0x80..0xef    one of the keys the game knows best (arrows, Ctrl+F10, F1, Space, Enter, Esc)
//   0xf0..0xfe    the typist waits 1..15 ticks before the next key
//   0xff          Ctrl-Break
// The run ends when the program waits for a key that never comes, or after 12 s of virtual
// time. Everything happens in a scratch directory, so the editors' saves and the printer's
// output stay there; the picture file is the game's own, written afresh for every input.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "data/stagefile.h"
#include "flow/flow.h"
#include "fuzz_support.h"

namespace {

constexpr std::int64_t runMicros = 12'000'000;
constexpr std::int64_t tickMicros = 54'925;

HeadlessHost host;
std::vector<std::uint8_t> pictureFile;

struct Key {
  std::uint8_t ascii, scan;
};
constexpr Key favourites[] = {
    {0, scan::left},  {0, scan::right}, {0, scan::up},     {0, scan::down}, {0, scan::left},
    {0, scan::right}, {0, scan::up},    {0, scan::down},   {0, scan::ctrlF10}, {0, scan::f1},
    {' ', 0},         {13, 0},          {27, 0},           {'e', 0},        {'g', 0},
    {'u', 0},         {'r', 0},         {'z', 0},          {'5', 0},        {'7', 0},
};

void addKey(std::vector<InputEvent>& events, std::int64_t& wait, std::uint8_t ascii, std::uint8_t scan) {
  InputEvent e;
  e.kind = InputEvent::key;
  e.time = wait;
  e.ascii = ascii;
  e.scan = scan;
  events.push_back(e);
  wait = 0;
}

std::vector<InputEvent> keysOf(std::uint8_t start, const std::uint8_t* p, std::size_t n) {
  std::vector<InputEvent> events;
  std::int64_t wait = 0;
  // The title's two questions, the story menu and the status screen of the first stage.
  addKey(events, wait, 13, 0);
  if (start & 8) addKey(events, wait, 0, scan::down);
  addKey(events, wait, 13, 0);
  for (int i = 0; i < (start & 7); ++i) addKey(events, wait, 0, scan::down);
  addKey(events, wait, ' ', 0);
  addKey(events, wait, ' ', 0);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t b = p[i];
    if (b == 0) {
      addKey(events, wait, 0, i + 1 < n ? p[++i] : 0);
    } else if (b < 0x80) {
      addKey(events, wait, b, 0);
    } else if (b < 0xf0) {
      const Key& k = favourites[(b - 0x80) % std::size(favourites)];
      addKey(events, wait, k.ascii, k.scan);
    } else if (b < 0xff) {
      wait += (b - 0xef) * tickMicros;
    } else {
      InputEvent e;
      e.kind = InputEvent::breakKey;
      e.time = wait;
      events.push_back(e);
      wait = 0;
    }
  }
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pictureFile = fuzz::readFile(KV_GAME_DIR "/castle.CGA");
  FUZZ_CHECK(pictureFile.size() == static_cast<std::size_t>(pictureRecords) * pictureBytes,
             "the game's picture file " KV_GAME_DIR "/castle.CGA is missing");
  return 0;
}

namespace {

// What a run leaves behind, to tell two runs apart: the virtual time, the random generator, the
// screen, the store and the counters of play.
struct Outcome {
  std::int64_t micros;
  std::uint64_t random;
  std::array<std::uint8_t, screenWidth * screenHeight> pixels;
  std::uint8_t palette;
  PerStage<Board> store;
  std::int16_t stage, stageCount, gold, tick;
  bool operator==(const Outcome&) const = default;
};

Outcome play(std::uint8_t start, const std::uint8_t* boards, std::size_t length, const std::uint8_t* keys,
             std::size_t keyBytes) {
  fuzz::writeFile("boards", boards, length);
  fuzz::writeFile("castle.CGA", pictureFile.data(), pictureFile.size());
  std::remove("printer.out");

  fuzz::switchOn(host, (start >> 4) & 7, runMicros, false);
  fileFaults.failClose = (start & 0x80) != 0;
  machineSetScriptOnDemand(keysOf(start, keys, keyBytes));
  try {
    mainProgram();
  } catch (const MachineHalt&) {
  }
  if (std::getenv("FUZZ_VERBOSE"))
    std::fprintf(stderr, "virtual %lld ms, stage %d of %d, tick %d, keys left %d\n",
                 static_cast<long long>(virtualMicros() / 1000), g.stage, g.stageCount, g.tick, keysBuffered());
  const Outcome o{virtualMicros(), machineRandomState(), screen.pixels, screen.palette, g.stageBoards,
                  g.stage, g.stageCount, g.gold, g.tick};
  // The printer's device may still be open; the next run starts with a fresh one.
  printerClose();
  machineStart(nullptr, MachineOptions{});
  fileFaults = FileFaults{};
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InScratchDirectory scratch;
  if (size < 3) return 0;
  const std::uint8_t start = data[0];
  const std::size_t length = std::min<std::size_t>(data[1] | data[2] << 8, size - 3);
  const std::uint8_t* boards = data + 3;
  const std::uint8_t* keys = boards + length;

  const Outcome first = play(start, boards, length, keys, size - 3 - length);
  FUZZ_CHECK(g.stageCount >= 1 && g.stageCount <= maxStages, "the stage count left 1..50");
  FUZZ_CHECK(g.stage >= 0 && g.stage <= maxStages, "the stage number left 0..50");
  FUZZ_CHECK(g.pictureSet >= 1 && g.pictureSet <= pictureSets, "the picture set left 1..5");
  FUZZ_CHECK(fuzz::screenHoldsOnlyColours(), "a pixel or the palette holds no colour");
  // A save either replaced its file or failed cleanly: nothing half-written stays behind.
  for (const std::string& name : fuzz::scratchFiles())
    FUZZ_CHECK(name == "boards" || name == "castle.CGA" || name == "printer.out",
               ("a stray file in the game directory: " + name).c_str());
  // The same file and the same keys give the same game: nothing of one run reaches the next.
  FUZZ_CHECK(play(start, boards, length, keys, size - 3 - length) == first,
             "the same input played twice went differently");
  return 0;
}
