#include "soak/soak.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string_view>

#include "common/timeline.h"
#include "common/headless_host.h"
#include "data/pictures.h"
#include "data/state.h"
#include "flow/flow.h"
#include "graphics/graphics.h"
#include "machine/console.h"
#include "machine/files.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "sound/sound.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> readAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool writeAll(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

// The keys of a player who knows the game a little: mostly the arrows, often Enter, Space and
// Escape (so that no prompt, pause or menu waits for long), the editors' keys, digits for their
// prompts. Never 's', the editors' save.
struct KeyKind {
  int weight;
  enum { fixed, digit, editorKey, letter, otherExtended, breakKey } kind;
  std::uint8_t ascii, scan;
};
constexpr KeyKind keyKinds[] = {
    {30, KeyKind::fixed, 0, scan::left},
    {30, KeyKind::fixed, 0, scan::right},
    {30, KeyKind::fixed, 0, scan::up},
    {30, KeyKind::fixed, 0, scan::down},
    {27, KeyKind::fixed, 13, 0},
    {21, KeyKind::fixed, ' ', 0},
    {9, KeyKind::fixed, 27, 0},
    {30, KeyKind::digit, 0, 0},
    {36, KeyKind::editorKey, 0, 0},
    {12, KeyKind::letter, 0, 0},
    {3, KeyKind::fixed, 0, scan::ctrlF10},
    {6, KeyKind::fixed, 0, scan::f1},
    {6, KeyKind::fixed, 8, 0},
    {6, KeyKind::otherExtended, 0, 0},
    {1, KeyKind::breakKey, 0, 0},  // the pause lasts until an Escape
};
// Both editors' command keys but 's'.
constexpr std::string_view editorKeys = "123#4567&!x890-_)mwzMWZ`=\\|atgurpel ";
constexpr std::uint8_t otherScans[] = {scan::home, scan::end, scan::pageUp, scan::pageDown, scan::insert,
                                       scan::del, scan::f2, scan::f3, scan::f5, scan::f10};

class KeyMaker {
 public:
  explicit KeyMaker(std::uint64_t seed) : random_(seed) {
    for (const KeyKind& k : keyKinds) total_ += k.weight;
  }

  InputEvent next() {
    InputEvent e;
    e.kind = InputEvent::key;
    e.time = thinkTime();
    int r = below(total_);
    const KeyKind* k = keyKinds;
    while (r >= k->weight) r -= (k++)->weight;
    switch (k->kind) {
      case KeyKind::fixed: e.ascii = k->ascii, e.scan = k->scan; break;
      case KeyKind::digit: e.ascii = static_cast<std::uint8_t>('0' + below(10)); break;
      case KeyKind::editorKey: e.ascii = static_cast<std::uint8_t>(editorKeys[below(editorKeys.size())]); break;
      case KeyKind::letter: {
        char c = static_cast<char>('a' + below(25));
        e.ascii = static_cast<std::uint8_t>(c >= 's' ? c + 1 : c);  // 'a'..'z' without 's'
        break;
      }
      case KeyKind::otherExtended: e.scan = otherScans[below(std::size(otherScans))]; break;
      case KeyKind::breakKey: e.kind = InputEvent::breakKey; break;
    }
    return e;
  }

 private:
  // How long the player waits, once the game is ready, before the next key.
  std::int64_t thinkTime() {
    int r = below(10);
    if (r < 6) return 0;
    if (r < 9) return below(200'000);
    return 200'000 + below(1'800'000);
  }
  int below(std::size_t n) { return static_cast<int>(random_() % n); }

  std::mt19937_64 random_;
  int total_ = 0;
};

InputEvent key(std::uint8_t ascii, std::uint8_t scanCode = 0) {
  InputEvent e;
  e.ascii = ascii;
  e.scan = scanCode;
  return e;
}

// Stage `s` as a player reaches it: the title's two questions (the slow speed when `slow`),
// the first story, its first stage's status screen, then the stage editor's "select stage",
// out of the editor, and the stage's status screen. A dump marks the moment the editor shows
// stage s.
std::vector<InputEvent> reachStage(int s, bool slow) {
  std::vector<InputEvent> keys = {key(13)};
  if (slow) keys.push_back(key(0, scan::down));
  for (int a : {13, 32, 32}) keys.push_back(key(static_cast<std::uint8_t>(a)));
  keys.push_back(key(0, scan::ctrlF10));
  keys.push_back(key('x'));  // the editor's first screen waits for any key
  keys.push_back(key('g'));
  for (char c : std::to_string(s)) keys.push_back(key(static_cast<std::uint8_t>(c)));
  keys.push_back(key(13));
  InputEvent mark;
  mark.kind = InputEvent::dump;
  mark.file = "reached";
  keys.push_back(mark);
  keys.push_back(key(27));
  keys.push_back(key(' '));
  return keys;
}

int reachedStage = 0;
void noteStage(const std::string&) { reachedStage = g.stage; }

// The timer tick when nothing else has it: play hands the tick to the background tune from
// the start of an attempt to its end (and the stage editor takes it back), so the ticks that
// reach this handler are the ticks spent outside play.
long ticksOutsidePlay = 0;
void countTickOutsidePlay() { ++ticksOutsidePlay; }

struct KeyCounter : KeyRecorder {
  long keys = 0, editorKeys = 0;
  void keyDelivered(std::int64_t, const InputEvent& e) override {
    ++keys;
    if ((e.ascii == 0 && e.scan == scan::ctrlF10) || e.ascii == 'e') ++editorKeys;
  }
};

std::string scratchDirectory() {
  std::string pattern = (fs::temp_directory_path() / "keldoravinth-soak-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

}  // namespace

long residentKb() {
  std::ifstream in("/proc/self/status");
  std::string word;
  while (in >> word)
    if (word == "VmRSS:") {
      long kb = 0;
      in >> kb;
      return kb;
    }
  return 0;
}

SoakResult runSoak(const SoakOptions& o) {
  SoakResult result;
  const auto wallStart = std::chrono::steady_clock::now();
  const std::vector<std::uint8_t> boards = readAll(o.boardsFile), pictureFile = readAll(o.picturesFile);
  if (boards.empty() || pictureFile.empty()) {
    result.failure = "cannot read " + o.boardsFile + " and " + o.picturesFile;
    return result;
  }
  const std::string dir = scratchDirectory();
  if (dir.empty()) {
    result.failure = "cannot make a scratch directory";
    return result;
  }
  const fs::path home = fs::current_path();
  fs::current_path(dir);
  printerSetCommand("");
  printerSetCaptureFile("printer.out");

  HeadlessHost host;
  KeyCounter counter;
  auto fail = [&](std::string what) {
    result.failure = "segment " + std::to_string(result.segments) + ": " + what;
  };

  if (!writeAll("boards", boards) || !writeAll("castle.CGA", pictureFile)) fail("cannot write the game's files");
  while (result.failure.empty() && result.playMicros < o.playMicros) {
    const long segment = result.segments++;
    std::remove("printer.out");
    // The number of stages is the game's own count, as the last segment loaded them.
    const int stage = result.stageCount > 0 ? static_cast<int>(segment % result.stageCount) + 1 : 1;

    std::vector<InputEvent> events = reachStage(stage, segment % 4 == 3);
    KeyMaker maker(o.seed * 1'000'003 + static_cast<std::uint64_t>(segment));
    // Some ten times the keys a segment takes: it ends on its virtual time.
    while (events.size() < 3000) events.push_back(maker.next());

    switchOnAfresh();
    MachineOptions mo;
    mo.endWhenIdle = true;
    mo.maxMicros = o.segmentMicros;
    mo.seedGiven = true;
    mo.seed = o.seed + static_cast<std::uint64_t>(segment);
    machineStart(&host, mo);
    machineSetScriptOnDemand(std::move(events));
    setScriptHooks(ScriptHooks{nullptr, noteStage});
    setKeyRecorder(&counter);
    setVector(Vector::timerTick, countTickOutsidePlay);
    ticksOutsidePlay = 0;
    reachedStage = 0;
    try {
      mainProgram();
      ++result.segmentsEndedByTheGame;
    } catch (const MachineHalt&) {
      if (virtualMicros() < o.segmentMicros) ++result.segmentsOutOfKeys;
    } catch (const RuntimeError& e) {
      fail(runtimeErrorLine(e) + " " + e.detail);
    } catch (const std::exception& e) {
      fail(std::string("the run stopped: ") + e.what());
    }
    const std::int64_t played = virtualMicros();
    const std::int64_t ticks = played / 54'925;  // the timer ticks of the segment
    result.virtualMicros += played;
    result.playMicros += played * std::max<std::int64_t>(0, ticks - ticksOutsidePlay) / std::max<std::int64_t>(1, ticks);
    setKeyRecorder(nullptr);
    setScriptHooks(ScriptHooks{});
    printerClose();
    machineStart(nullptr, MachineOptions{});

    if (result.stageCount == 0) {
      result.stageCount = g.stageCount;
      result.segmentsOfStage.assign(static_cast<std::size_t>(result.stageCount) + 1, 0);
    }
    if (reachedStage == stage) ++result.segmentsOfStage[static_cast<std::size_t>(stage)];
    if (g.stageCount < 1 || g.stageCount > maxStages) fail("the stage count left 1..50");
    for (std::uint8_t p : screen.pixels)
      if (p > 3) {
        fail("a pixel holds no colour");
        break;
      }
    if (readAll("boards") != boards || readAll("castle.CGA") != pictureFile)
      fail("a game file changed, though nothing was saved");
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (name != "boards" && name != "castle.CGA" && name != "printer.out") fail("a stray file: " + name);
    }

    const long rss = residentKb();
    if (segment == 0) result.rssFirstKb = rss;
    result.rssLastKb = rss;
    result.rssMaxKb = std::max(result.rssMaxKb, rss);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    if (o.log && (result.segments % o.logEvery == 0 || !result.failure.empty()))
      std::fprintf(o.log, "segment %5ld  stage %2d  virtual %7.3f h  in play %7.3f h  wall %7.1f s  rss %6ld kB\n",
                   result.segments, stage, static_cast<double>(result.virtualMicros) / 3.6e9,
                   static_cast<double>(result.playMicros) / 3.6e9, wall, rss);
  }
  result.keys = counter.keys;
  result.editorKeys = counter.editorKeys;

  if (result.failure.empty() && result.rssLastKb - result.rssFirstKb > o.rssGrowthLimitKb)
    result.failure = "the resident set grew from " + std::to_string(result.rssFirstKb) + " kB to " +
                     std::to_string(result.rssLastKb) + " kB";
  if (result.failure.empty() && result.segments >= result.stageCount)
    for (int s = 1; s <= result.stageCount; ++s)
      if (result.segmentsOfStage[static_cast<std::size_t>(s)] == 0) {
        result.failure = "stage " + std::to_string(s) + " was never reached";
        break;
      }
  fs::current_path(home);
  std::error_code ec;
  fs::remove_all(dir, ec);
  result.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  result.ok = result.failure.empty();
  return result;
}
