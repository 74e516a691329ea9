/*
 * Builds known game data for the tests, drives the machine with timed scripts and checks what
 * reaches the screen. Test pictures are computed from set and code, so the picture in a cell can
 * be recognised from its pixels alone. StageMaker writes stages straight into the global g, from
 * where they can be entered, drawn or saved. restartMachine starts the machine and installs the
 * hook behind snapshots; scripted dump events then store copies of g and the screen under a label
 * for later checks.
 */
#include "game_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

#include "data/stagefile.h"
#include "data/state.h"
#include "flow/flow.h"
#include "graphics/graphics.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "test_support.h"

namespace {

// Scrambles 64 bits with steps that can each be undone, so two different inputs never give the
// same result; unsigned overflow just wraps.
std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Compares the screen with a full 20 x 20 picture record put at (left, bottom), pixel by pixel.
bool matchesAt(int left, int bottom, const Picture& p) {
  // The whole 20 x 20 square has to be on the screen: left may be at most screenWidth - 20 and
  // bottom at least 19.
  if (left < 0 || left + 19 >= screenWidth || bottom - 19 < 0 || bottom >= screenHeight) return false;
  for (int k = 0; k < 20; ++k) {
    const std::uint8_t* bytes = p.data() + 6 + k * 5;  // stored row k lies on screen row bottom - k
    for (int col = 0; col < 20; ++col) {
      // Two bits a pixel, leftmost highest: column 5 is in byte 1, shifted right by 4.
      int colour = (bytes[col / 4] >> (6 - 2 * (col % 4))) & 3;
      if (screen.at(left + col, bottom - k) != colour) return false;
    }
  }
  return true;
}

// matchesAt wants the bottom row, so cell (8, 3) becomes left 160, bottom 79.
bool cellMatches(int x, int y, const Picture& p) { return matchesAt(20 * x, 20 * y + 19, p); }

// Other entries may be added without moving a stored Snapshot, so references to it stay good until
// the map is cleared.
std::map<std::string, Snapshot>& snapshots() {
  static std::map<std::string, Snapshot> taken;
  return taken;
}

std::function<void(const std::string&)>& snapshotAction() {
  static std::function<void(const std::string&)> action;
  return action;
}

void takeSnapshot(const std::string& label) {
  // An empty label runs the action but stores nothing.
  if (label.empty()) {  // only the action
    if (snapshotAction()) snapshotAction()(label);
    return;
  }
  // A label used again overwrites its earlier snapshot. The copy is complete before the action
  // runs, so the action can look it up.
  Snapshot& s = snapshots()[label];
  s.state = g;
  s.pixels = screen.pixels;
  s.palette = screen.palette;
  s.micros = virtualMicros();
  if (snapshotAction()) snapshotAction()(label);
}

}  // namespace

Picture testPicture(int set, int code) {
  Picture p{};
  // Width and height are two-byte numbers, low byte first; their high bytes stay zero from the
  // initialiser.
  p[0] = 2, p[2] = 20, p[4] = 20;
  // The factor 1000 keeps the sets apart: set 1, code 98 starts from 1098 and set 2, code 98 from
  // 2098.
  std::uint64_t state = mix(static_cast<std::uint64_t>(set) * 1000 + static_cast<std::uint64_t>(code));
  // 20 rows of 5 bytes fill positions 6 to 105, and each step keeps the low byte of the mixed
  // state.
  for (int i = 6; i < 106; ++i) {
    state = mix(state + 0x9e3779b97f4a7c15ULL);
    p[i] = static_cast<std::uint8_t>(state);
  }
  p[106] = static_cast<std::uint8_t>(set);
  p[107] = static_cast<std::uint8_t>(code);
  return p;
}

// The result of find is used unchecked, so every set needs a slot for each code from firstCode to
// lastCode. picturesReplaced() is called once the last one is stored.
void makeTestPictures() {
  for (int set = 1; set <= pictureSets; ++set)
    for (int code = firstCode; code <= lastCode; ++code) *pictures.find(set, code) = testPicture(set, code);
  picturesReplaced();
}

// Compares with the picture now in the store, edited or not; a code without a picture gives false.
bool pictureAt(int set, int code, int left, int bottom) {
  const Picture* p = pictures.find(set, code);
  return p && matchesAt(left, bottom, *p);
}

// Compares with freshly computed test pictures instead of the store, so an edited picture is not
// recognised. Returns -1 for no match as well as for a cell outside the 16 x 10 board.
int shownCode(int x, int y, int set) {
  if (x < 0 || x > 15 || y < 0 || y > 9) return -1;
  for (int code = firstCode; code <= lastCode; ++code)
    if (cellMatches(x, y, testPicture(set, code))) return code;
  return -1;
}

std::string describeCell(int x, int y) {
  for (int set = 1; set <= pictureSets; ++set) {
    int code = shownCode(x, y, set);
    if (code >= 0) return "'" + std::string(1, static_cast<char>(code)) + "' of set " + std::to_string(set);
  }
  return "no whole picture";
}

::testing::AssertionResult cellShows(int x, int y, int code) {
  // The expected picture comes from the store in the current set, so an edited one can pass; only
  // the failure text depends on the test pictures.
  const Picture* p = pictures.find(g.pictureSet, code);
  if (p && x >= 0 && x <= 15 && y >= 0 && y <= 9 && cellMatches(x, y, *p)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "cell (" << x << ", " << y << ") shows " << describeCell(x, y)
                                       << ", not the picture of '" << static_cast<char>(code) << "' in set "
                                       << g.pictureSet;
}

const std::array<std::string_view, 10> openRoom = {
    "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "aaaaaaaaaaaaaaaa"};

StageMaker::StageMaker(int s, const std::array<std::string_view, 10>& rows) : s_(s) {
  // A bad number fails the test and falls back to stage 1, which keeps every index below within
  // the arrays.
  if (s < 1 || s > maxStages) {
    ADD_FAILURE() << "no stage " << s << " in the store";
    s_ = 1;
  }
  Board& b = g.stageBoards[s_];
  for (int y = 0; y < 10; ++y) {
    EXPECT_EQ(rows[y].size(), 16u) << "row " << y << " of stage " << s;
    // A row of the wrong length is reported, then padded with 'b' or cut at 16 columns.
    for (int x = 0; x < 16; ++x) b.set(x, y, x < static_cast<int>(rows[y].size()) ? rows[y][x] : 'b');
  }
  // The board has an eleventh row below the ten given by the caller; it is filled with 'a'.
  for (int x = 0; x < 16; ++x) b.set(x, 10, 'a');
  g.stageDark[s_] = 0;
  g.stageTime[s_] = 1000;
  g.stageManX[s_] = g.stageManY[s_] = 0;
  // The fool has no presence flag here and starts at -1, off the board; the other four figures
  // start at 0 with their flags cleared.
  g.stageFoolX[s_] = g.stageFoolY[s_] = -1;
  g.stageFoolDx[s_] = g.stageFoolDy[s_] = 1;
  g.foolActivity[s_] = 0;
  g.stageSpiderX[s_] = g.stageSpiderY[s_] = 0;
  g.stageSpiderDx[s_] = g.stageSpiderDy[s_] = 1;
  g.spiderActivity[s_] = 5;
  g.stageSpiderPresent[s_] = 0;
  g.stageMerlinX[s_] = g.stageMerlinY[s_] = 0;
  g.stageMerlinDx[s_] = g.stageMerlinDy[s_] = 1;
  g.merlinActivity[s_] = 5;
  g.stageMerlinPresent[s_] = 0;
  g.stageWizardX[s_] = g.stageWizardY[s_] = 0;
  g.wizardActivity[s_] = 5;
  g.stageWizardPresent[s_] = 0;
  g.stageMonkeyX[s_] = g.stageMonkeyY[s_] = 0;
  g.stageMonkeyDx[s_] = g.stageMonkeyDy[s_] = 1;
  g.monkeyActivity[s_] = 5;
  g.stageMonkeyPresent[s_] = 0;
  // The count only grows: making stage 3 first sets it to 3 and leaves stages 1 and 2 as they
  // were.
  if (g.stageCount < s_) g.stageCount = static_cast<std::int16_t>(s_);
}

StageMaker& StageMaker::man(int x, int y) {
  g.stageManX[s_] = static_cast<std::int16_t>(x);
  g.stageManY[s_] = static_cast<std::int16_t>(y);
  return *this;
}

// Setting a position on the board is enough here, whereas spider, merlin, wizard and monkey also
// raise their presence flags.
StageMaker& StageMaker::fool(int x, int y, int dx, int dy, int activity) {
  g.stageFoolX[s_] = static_cast<std::int16_t>(x);
  g.stageFoolY[s_] = static_cast<std::int16_t>(y);
  g.stageFoolDx[s_] = static_cast<std::int16_t>(dx);
  g.stageFoolDy[s_] = static_cast<std::int16_t>(dy);
  g.foolActivity[s_] = static_cast<std::int16_t>(activity);
  return *this;
}

StageMaker& StageMaker::spider(int x, int y, int dx, int dy, int activity) {
  g.stageSpiderX[s_] = static_cast<std::int16_t>(x);
  g.stageSpiderY[s_] = static_cast<std::int16_t>(y);
  g.stageSpiderDx[s_] = static_cast<std::int16_t>(dx);
  g.stageSpiderDy[s_] = static_cast<std::int16_t>(dy);
  g.spiderActivity[s_] = static_cast<std::int16_t>(activity);
  g.stageSpiderPresent[s_] = 1;
  return *this;
}

StageMaker& StageMaker::merlin(int x, int y, int dx, int dy, int activity) {
  g.stageMerlinX[s_] = static_cast<std::int16_t>(x);
  g.stageMerlinY[s_] = static_cast<std::int16_t>(y);
  g.stageMerlinDx[s_] = static_cast<std::int16_t>(dx);
  g.stageMerlinDy[s_] = static_cast<std::int16_t>(dy);
  g.merlinActivity[s_] = static_cast<std::int16_t>(activity);
  g.stageMerlinPresent[s_] = 1;
  return *this;
}

StageMaker& StageMaker::wizard(int x, int y, int activity) {
  g.stageWizardX[s_] = static_cast<std::int16_t>(x);
  g.stageWizardY[s_] = static_cast<std::int16_t>(y);
  g.wizardActivity[s_] = static_cast<std::int16_t>(activity);
  g.stageWizardPresent[s_] = 1;
  return *this;
}

StageMaker& StageMaker::monkey(int x, int y, int dx, int dy, int activity) {
  g.stageMonkeyX[s_] = static_cast<std::int16_t>(x);
  g.stageMonkeyY[s_] = static_cast<std::int16_t>(y);
  g.stageMonkeyDx[s_] = static_cast<std::int16_t>(dx);
  g.stageMonkeyDy[s_] = static_cast<std::int16_t>(dy);
  g.monkeyActivity[s_] = static_cast<std::int16_t>(activity);
  g.stageMonkeyPresent[s_] = 1;
  return *this;
}

StageMaker& StageMaker::time(int ticks) {
  g.stageTime[s_] = static_cast<std::int16_t>(ticks);
  return *this;
}

StageMaker& StageMaker::dark(bool isDark) {
  g.stageDark[s_] = isDark ? 1 : 0;
  return *this;
}

void enterStage(int s) {
  // nextStage() moves on by one, so the stage before s is set first.
  g.stage = static_cast<std::int16_t>(s - 1);
  nextStage();
  clearKeyBuffer();
  // The space is queued before beginStage() because nobody can type during the call; the second
  // clearing removes it if it was not read.
  pushKey(' ', 57);
  beginStage();
  clearKeyBuffer();
}

// Draws a stage without playing into it. The picture set and the unpacked board have to be in
// place before drawBoard().
void showStage(int s) {
  g.stage = static_cast<std::int16_t>(s);
  g.pictureSet = static_cast<std::int16_t>(pictureSetOfStage(s));
  unpackStage(s);
  drawBoard();
}

// An arrow has ASCII 0 and is told by its scan code; pressChar does the reverse.
void pressArrow(std::uint8_t scanCode) { EXPECT_TRUE(pushKey(0, scanCode)) << "key buffer full"; }
void pressChar(char c) { EXPECT_TRUE(pushKey(static_cast<std::uint8_t>(c), 0)) << "key buffer full"; }

// Saves the stages and pictures as they stand in memory, so a test prepares them before creating
// this object. If no directory can be made, dir_ stays empty and nothing is saved.
GameFiles::GameFiles() {
  previous_ = std::filesystem::current_path();
  std::string pattern = (std::filesystem::temp_directory_path() / "keldoravinth-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    ADD_FAILURE() << "no temporary directory";
    return;
  }
  dir_ = pattern;
  std::filesystem::current_path(dir_);
  saveStages();
  savePictures();
}

GameFiles::~GameFiles() {
  std::filesystem::current_path(previous_);
  // An empty dir_ means that no directory was made, so there is nothing to delete.
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

// The sink is registered by address, so the log must stay where it is until its destructor removes
// it.
SpeakerLog::SpeakerLog() { addSpeakerSink(this); }
SpeakerLog::~SpeakerLog() { removeSpeakerSink(this); }

std::vector<int> SpeakerLog::tones() const {
  std::vector<int> out;
  out.reserve(events.size());
  for (const auto& e : events) out.push_back(e.second);
  return out;
}

// Replaces the previous action. restartMachine clears it, so set it after the restart.
void onSnapshot(std::function<void(const std::string&)> action) { snapshotAction() = std::move(action); }

void installSnapshotHook() {
  snapshots().clear();
  setScriptHooks(ScriptHooks{nullptr, [](const std::string& label) { takeSnapshot(label); }});
}

void restartMachine(std::vector<InputEvent> script, bool endWhenIdle, std::uint64_t seed) {
  // The machine is handed a pointer to the host, which therefore has to outlive this call.
  static TestHost host;
  MachineOptions options;
  options.endWhenIdle = endWhenIdle;
  options.seedGiven = true;
  options.seed = seed;
  machineStart(&host, options);
  seedRandom();
  installSnapshotHook();
  snapshotAction() = nullptr;
  std::int64_t end = script.empty() ? 0 : script.back().time;
  // The script ends at its latest event, even when the events are not in order of time; an empty
  // one ends at 0.
  for (const auto& e : script) end = std::max(end, e.time);
  machineSetScript(std::move(script), end);
}

InputEvent keyAt(std::int64_t micros, char c) {
  InputEvent e;
  e.time = micros;
  e.kind = InputEvent::key;
  e.ascii = static_cast<std::uint8_t>(c);
  return e;
}

InputEvent arrowAt(std::int64_t micros, std::uint8_t scanCode) {
  InputEvent e;
  e.time = micros;
  e.kind = InputEvent::key;
  e.scan = scanCode;
  return e;
}

InputEvent breakAt(std::int64_t micros) {
  InputEvent e;
  e.time = micros;
  e.kind = InputEvent::breakKey;
  return e;
}

// A snapshot travels as a dump event, with its label in the file field, and so reaches
// takeSnapshot through the dump hook.
InputEvent snapshotAt(std::int64_t micros, const std::string& label) {
  InputEvent e;
  e.time = micros;
  e.kind = InputEvent::dump;
  e.file = label;
  return e;
}

bool snapshotTaken(const std::string& label) { return snapshots().count(label) > 0; }

const Snapshot& snapshot(const std::string& label) {
  static Snapshot none{};
  auto it = snapshots().find(label);
  if (it == snapshots().end()) {
    ADD_FAILURE() << "no snapshot \"" << label << "\" was taken";
    return none;
  }
  return it->second;
}

::testing::AssertionResult snapshotShows(const Snapshot& shot, int x, int y, int code) {
  // cellShows reads the global screen and g.pictureSet, so the snapshot's values are lent to them
  // and the live ones put back afterwards. The pictures themselves are those in the store now, not
  // at the time of the snapshot.
  auto pixels = screen.pixels;
  std::int16_t set = g.pictureSet;
  screen.pixels = shot.pixels;
  g.pictureSet = shot.state.pictureSet;
  auto result = cellShows(x, y, code);
  screen.pixels = pixels;
  g.pictureSet = set;
  return result;
}

// Times count from the present: at 5000000 microseconds an event given as 300000 falls at 5300000.
// An empty list ends the script at once.
void scriptFromNow(std::vector<InputEvent> events) {
  std::int64_t now = virtualMicros(), end = now;
  for (auto& e : events) {
    e.time += now;
    end = std::max(end, e.time);
  }
  machineSetScript(std::move(events), end);
}
