// Building blocks for tests of play: a picture library in which every picture is distinct and
// can be named from the screen, stages written as text, and a directory holding them as the
// game's files.
//
//   TestMachine tm;
//   makeTestPictures();
//   defineStage(1, {"aaaaaaaaaaaaaaaa",
//                   ...                 // ten rows of sixteen codes, row 0 at the top
//                   "aaaaaaaaaaaaaaaa"}).man(3, 4).time(100);
//   enterStage(1);                       // nextStage + beginStage, the status screen passed
//   tickStep();
//   EXPECT_TRUE(cellShows(3, 4, 'k'));
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <map>
#include <utility>
#include <vector>

#include "data/pictures.h"
#include "data/state.h"
#include "machine/host.h"

// The test picture of a code in a set: a full 20 x 20 image whose pixels are a pattern drawn
// from (set, code), so no two of the 455 pictures agree; the spare bytes hold set and code.
Picture testPicture(int set, int code);
// Fills all five sets of `pictures` with the test pictures.
void makeTestPictures();

// Passes when cell (x, y) shows exactly the picture that `code` draws now in the current set
// (so after the sword's copies 'k' is the armed man). The failure names what the cell shows.
::testing::AssertionResult cellShows(int x, int y, int code);
// Names what cell (x, y) shows by the original test pictures: "'k' of set 1", or
// "no whole picture" when the cell matches none (a fire's flickering tips, text, a blank).
std::string describeCell(int x, int y);
// True when picture `code` of `set`, as the library holds it now, stands on the screen with
// its bottom-left pixel at (left, bottom), as putImage would put it.
bool pictureAt(int set, int code, int left, int bottom);
// The code whose original test picture of `set` fills cell (x, y) whole, or -1.
int shownCode(int x, int y, int set);

// A stage in the store, from ten rows of sixteen codes (row 0 at the top). Row 10 is brick.
// Unless set otherwise: the man at (0, 0), a time limit of 1000, light, no spider, Merlin,
// Wizard or Monkey (their positions (0, 0), directions +1, activities 5), and the fool off the
// board at (-1, -1) with activity 0, where he neither moves nor shows.
// `stageCount` grows to cover s.
class StageMaker {
 public:
  StageMaker(int s, const std::array<std::string_view, 10>& rows);
  StageMaker& man(int x, int y);
  StageMaker& fool(int x, int y, int dx = 1, int dy = 1, int activity = 1);
  StageMaker& spider(int x, int y, int dx = 1, int dy = 1, int activity = 1);
  StageMaker& merlin(int x, int y, int dx = 1, int dy = 1, int activity = 1);
  StageMaker& wizard(int x, int y, int activity = 1);
  StageMaker& monkey(int x, int y, int dx = 1, int dy = 1, int activity = 1);
  StageMaker& time(int ticks);
  StageMaker& dark(bool isDark = true);
  int stage() const { return s_; }

 private:
  int s_;
};
inline StageMaker defineStage(int s, const std::array<std::string_view, 10>& rows) { return StageMaker(s, rows); }

// A board of 'b' with a floor of 'a' in row 9, for tests that need only a few cells.
extern const std::array<std::string_view, 10> openRoom;

// Plays into stage s as the main loop does: `stage` := s - 1, nextStage, then beginStage with
// a Space waiting for the status screen. Leaves the key buffer empty.
void enterStage(int s);

// Only the live stage: `stage` := s, its picture set, unpackStage(s) and drawBoard(); no status
// screen, no flags of beginStage.
void showStage(int s);

// Key presses into the buffer.
void pressArrow(std::uint8_t scanCode);  // an extended key: 0, then its scan code
void pressChar(char c);                  // an ordinary key

// A fresh directory holding the store as "boards" (stages 1..stageCount) and the library as
// "castle.CGA"; the working directory while the object lives. Removed afterwards.
class GameFiles {
 public:
  GameFiles();
  ~GameFiles();
  GameFiles(const GameFiles&) = delete;
  GameFiles& operator=(const GameFiles&) = delete;
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_, previous_;
};

// Everything the speaker does while the object lives: (virtual time, Hz), 0 for silence.
class SpeakerLog : public SpeakerSink {
 public:
  SpeakerLog();
  ~SpeakerLog() override;
  SpeakerLog(const SpeakerLog&) = delete;
  SpeakerLog& operator=(const SpeakerLog&) = delete;
  void speaker(std::int64_t micros, int hz) override {
    if (!exclusive || exclusive == this) events.emplace_back(micros, hz);
  }
  std::vector<int> tones() const;  // the frequencies in order, 0 for each silence
  std::vector<std::pair<std::int64_t, int>> events;
  static inline SpeakerLog* exclusive = nullptr;  // while set, the other logs hear nothing
};

// The tones that `sounds` make when the random generator starts from `randomState`; the
// generator is left as it was. For comparing what an operation played with the effects it
// should have played:  EXPECT_EQ(log.tones(), tonesOf(state, [] { soundRise(); }));
template <typename F>
std::vector<int> tonesOf(std::uint64_t randomState, F sounds) {
  std::uint64_t saved = machineRandomState();
  machineRandomState() = randomState;
  SpeakerLog log;
  SpeakerLog::exclusive = &log;
  sounds();
  SpeakerLog::exclusive = nullptr;
  machineRandomState() = saved;
  return log.tones();
}

// Restarts the virtual PC (virtual time 0, no handlers, empty key buffer, seeded) with the
// given script. With `endWhenIdle`, the run ends by MachineHalt at the first wait for a key
// after the script is spent, as the headless runner does; without it, a key wait that nothing
// will answer ends it the same way, while a polling loop would spin.
void restartMachine(std::vector<InputEvent> script = {}, bool endWhenIdle = true, std::uint64_t seed = 1);
// Makes the script's snapshot events record into snapshot(label) (restartMachine does it too).
void installSnapshotHook();
// Script events: an ordinary key, an extended key, Ctrl-Break, and a snapshot of `g` under a
// label (read back with snapshot(label)).
InputEvent keyAt(std::int64_t micros, char c);
InputEvent arrowAt(std::int64_t micros, std::uint8_t scanCode);
InputEvent breakAt(std::int64_t micros);
InputEvent snapshotAt(std::int64_t micros, const std::string& label);
// The state and the screen at a snapshot; fails the test when the label was never reached.
struct Snapshot {
  GameState state;
  std::array<std::uint8_t, 320 * 200> pixels;
  int palette;
  std::int64_t micros;
};
const Snapshot& snapshot(const std::string& label);
// cellShows on the screen of a snapshot, in the picture set the snapshot was using.
::testing::AssertionResult snapshotShows(const Snapshot& shot, int x, int y, int code);
// Replaces the script with these events, their times counted from now.
void scriptFromNow(std::vector<InputEvent> events);
bool snapshotTaken(const std::string& label);
