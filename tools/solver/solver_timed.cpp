/*
 * Plays a story in this process on a headless machine, calling the program's own screens in the
 * order the game does, and writes the result down as a timed key script. proveStoryTimed drives
 * the live state `g` through title, menu and status screens; for each stage it lets the player
 * model or the search play on from that very moment, and notes when everything happened. Virtual
 * time runs on through all of it, so a step added, dropped or moved shifts every later key.
 * timedStoryScript then turns the noted absolute times into waits between lines.
 */
#include "solver/solver_timed.h"

#include <algorithm>

#include "common/headless_host.h"
#include "common/keyscript.h"
#include "common/timeline.h"
#include "data/pictures.h"
#include "data/state.h"
#include "flow/flow.h"
#include "graphics/graphics.h"
#include "machine/console.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "solver/in_directory.h"
#include "sound/sound.h"

namespace {

constexpr int stagesPerStory = 5;
constexpr std::uint8_t spaceScan = 57, downScan = 80, rightScan = 77;

// As the headless runner: no window, virtual time as fast as it goes.
HeadlessHost timedHost;

InputEvent keyEvent(const TimedKey& k) {
  InputEvent e;
  e.time = k.ms * 1000;
  e.kind = InputEvent::key;
  e.ascii = k.ascii;
  e.scan = k.scan;
  return e;
}

void scriptKeys(const std::vector<TimedKey>& keys) {
  std::vector<InputEvent> events;
  for (const TimedKey& k : keys) events.push_back(keyEvent(k));
  machineSetScript(std::move(events), 0);
}

std::int64_t nowMs() { return virtualMicros() / 1000; }

}  // namespace

TimedStoryProof proveStoryTimed(const std::string& gameDir, int story, std::uint64_t seed,
                                const StoryLimits& limits, const Pace& pace) {
  TimedStoryProof proof;
  proof.story = story;
  proof.seed = seed;
  proof.pace = pace;
  const int gapMs = pace.keyGapMs();
  const int first = stagesPerStory * (story - 1) + 1;
  // Story 3 with limits.stages 2 gives first 11 and last 12; a larger limit is cut at the story's
  // fifth stage.
  const int last = std::min(first + limits.stages, first + stagesPerStory) - 1;

  // The title's two questions answered, the first as it stands, the second with the speed, then
  // the story menu: a second between the questions, the pointer moved down to the story, Space.
  // The player model types them all at once, as a route learnt by heart begins: Enter, Right
  // for the slow speed, Enter, the Downs and Space (the screens read them from the buffer).
  std::int64_t at = 1000;
  if (pace.fair) {
    proof.menuKeys.push_back({at, 13, 0});
    if (pace.slow) proof.menuKeys.push_back({at, 0, rightScan});
    proof.menuKeys.push_back({at, 13, 0});
    for (int i = 1; i < story; ++i) proof.menuKeys.push_back({at, 0, downScan});
    proof.menuKeys.push_back({at, 32, spaceScan});
  } else {
    // For story 3 at the fast speed: Space at 1000, Space at 2000, Down at 2400 and 2800, Space at
    // 3200. The slow speed puts Right at 2000 and moves the rest a second later.
    proof.menuKeys.push_back({at, 32, spaceScan});
    if (pace.slow) proof.menuKeys.push_back({at += 1000, 0, rightScan});
    proof.menuKeys.push_back({at += 1000, 32, spaceScan});
    for (int i = 1; i < story; ++i) proof.menuKeys.push_back({at += 400, 0, downScan});
    proof.menuKeys.push_back({at += 400, 32, spaceScan});
  }

  InDirectory in(gameDir);
  // What the runner does before the program: a PC just switched on.
  switchOnAfresh();
  MachineOptions options;
  options.seedGiven = true;
  options.seed = seed;
  machineStart(&timedHost, options);
  // The keys are in place before the title runs, since nothing below stops to add any until the
  // first status screen.
  scriptKeys(proof.menuKeys);
  try {
    startUp();
    titleScreen();
    newGame();
    storyMenu();
    if (g.quitProgram) {
      proof.error = "the story menu quit";
      return proof;
    }
    nextStage();
    if (g.stage != first) {
      proof.error = "the story menu led to stage " + std::to_string(g.stage);
      return proof;
    }
    std::int64_t lastKey = proof.menuKeys.back().ms;
    for (int stage = first; stage <= last; ++stage) {
      // The status screen is drawn; a second later Space.
      TimedStageWin w;
      w.stage = stage;
      w.limit = g.stageTime[stage];
      w.lit = g.lightTaken != 0;
      w.statusMs = nowMs();
      // The gap to the last key counts here too: with the screen at 60000 and the last key at
      // 58000 the second's wait decides, and Space comes at 61000.
      w.spaceMs = std::max(w.statusMs + 1000, lastKey + gapMs);
      // Set before beginStage runs, so that the Space is already on its way when the status screen
      // wants it.
      scriptKeys({TimedKey{w.spaceMs, 32, spaceScan}});
      beginStage();
      // The tune must be playing before the solver takes over, as it is part of the moment the
      // attempt starts from.
      startTune(tuneTick);
      w.startMicros = virtualMicros();
      TimedSolve r;
      if (pace.fair) {
        // A person has the whole time limit.
        SolverLimits whole = limits.search;
        whole.limitShare = 1;
        r = playFairHere(static_cast<std::uint32_t>(seed * 40503u + static_cast<unsigned>(stage) * 977u),
                         pace.player, whole, w.spaceMs);
        proof.simulated += r.simulated;
        w.fair = r.solved;
      }
      // Skipped when the player model has won. After its loss the game is back where the attempt
      // began, so the search plays the same attempt.
      for (int n = 0; n < limits.searches && !r.solved; ++n) {
        r = solveTimedHere(static_cast<std::uint32_t>(seed * 2654435761u + static_cast<unsigned>(stage) +
                                                      7919u * static_cast<unsigned>(n)),
                           limits.search, w.spaceMs, gapMs);
        proof.simulated += r.simulated;
      }
      // The lost stage is kept among the wins with 0 ticks, so that the script still reaches its
      // status screen and starts it.
      if (!r.solved) {
        proof.lostStage = stage;
        proof.wins.push_back(w);  // its status screen and Space, no keys
        proof.wins.back().ticks = 0;
        proof.endMs = nowMs() + 1000;
        return proof;
      }
      w.ticks = r.ticks;
      w.endMicros = r.endMicros;
      w.keys = r.keys;
      // An attempt won without a key leaves the Space as the last key pressed.
      lastKey = w.keys.empty() ? w.spaceMs : w.keys.back().ms;
      proof.wins.push_back(w);
      // What the main loop does after a won attempt.
      stopTune();
      toneOff();
      // Stages 5, 10, 15 and so on end their story; no status screen follows, and afterMs stays 0.
      if (g.stage % 5 == 0) g.gameOver = 1;
      if (g.gameOver) {
        proof.endMs = w.endMicros / 1000 + 1500;
        return proof;
      }
      stageSolvedFlash();
      // Brings up the next status screen, which the top of the loop takes as already begun. It
      // runs after the last stage asked for as well, to give afterMs.
      nextStage();
      if (stage == last) {
        proof.afterMs = nowMs();
        proof.endMs = proof.afterMs + 1000;
      }
    }
  } catch (const MachineHalt&) {
    // The wins noted before the halt stay in the proof.
    proof.error = "the program ended before the keys did";
  }
  return proof;
}

std::string timedStoryScript(const TimedStoryProof& proof, const std::string& dumps) {
  struct Line {
    std::int64_t ms;
    std::string text;
  };
  // Lines are gathered with absolute times in any order and sorted below.
  std::vector<Line> lines;
  auto keyLine = [](const TimedKey& k) {
    return "key " + (k.ascii == 32 ? std::string("Space") : keyName(k.ascii, k.scan));
  };
  for (const TimedKey& k : proof.menuKeys) lines.push_back({k.ms, keyLine(k)});
  for (const TimedStageWin& w : proof.wins) {
    const std::string n = std::to_string(w.stage);
    std::string note = "# Stage " + n + ": ";
    // Only the lost stage has 0 ticks together with its number in lostStage.
    if (w.ticks > 0 || w.stage != proof.lostStage)
      note += "won in " + std::to_string(w.ticks) + " ticks (" +
              std::to_string((w.endMicros - w.startMicros) / 1000) + " ms), the time limit " +
              std::to_string(w.limit) + ".";
    else
      note += "no win found.";
    if (proof.pace.fair && w.ticks > 0) note += w.fair ? " Played by the player model." : " The player model lost; won by the search.";
    lines.push_back({w.statusMs, note});
    // 900 ms in is still before the Space, which comes 1000 ms after statusMs at the earliest.
    if (!dumps.empty()) lines.push_back({w.statusMs + 900, "dump " + dumps + "stage" + n + ".json"});
    lines.push_back({w.spaceMs, "key Space"});
    if (!dumps.empty()) {
      // Rounded up, so that the picture is not taken before the first tick: 12345001 microseconds
      // become 12346 ms, 12345000 become 12345.
      const std::int64_t first = (w.startMicros + 999) / 1000;
      lines.push_back({first, "shot " + dumps + "stage" + n + "-first.png"});
      lines.push_back({first, "dump " + dumps + "stage" + n + "-first.json"});
      // Always past the end of the tick: 12345678 microseconds give 12346 ms.
      if (w.stage != proof.lostStage)
        lines.push_back({w.endMicros / 1000 + 1, "dump " + dumps + "stage" + n + "-won.json"});
    }
    for (const TimedKey& k : w.keys) lines.push_back({k.ms, keyLine(k)});
  }
  if (proof.afterMs && !dumps.empty()) {
    const int next = proof.wins.empty() ? 0 : proof.wins.back().stage + 1;
    lines.push_back({proof.afterMs + 900, "dump " + dumps + "stage" + std::to_string(next) + ".json"});
  }
  // The sort must be stable: the player model's menu keys share one moment and have to stay in the
  // order they were pressed.
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.ms < b.ms; });
  std::string s = "# keldoravinth --headless --seed " + std::to_string(proof.seed) +
                  " --keys FILE\n# Story " + std::to_string(proof.story) + ", keys at least " +
                  std::to_string(proof.pace.keyGapMs()) +
                  " ms apart: the title's two questions answered (" + (proof.pace.slow ? "the slow" : "the fast") +
                  " speed), the story menu,\n# then each stage's status screen and the man's keys.\n";
  // `clock` is the script's time so far. Two Downs at 1000 and a Space at 2000 become "wait 1000",
  // "key Down Down", "wait 1000", "key Space".
  std::int64_t clock = 0;
  bool keysOpen = false;  // keys of one moment share a line
  for (const Line& l : lines) {
    if (l.ms > clock) {
      if (keysOpen) s += "\n";
      keysOpen = false;
      s += "wait " + std::to_string(l.ms - clock) + "\n";
      clock = l.ms;
    }
    const bool key = l.text.rfind("key ", 0) == 0;
    if (key && keysOpen) {
      // Cutting three characters leaves the blank before the key's name, which parts it from the
      // key already on the line.
      s += l.text.substr(3);
      continue;
    }
    if (keysOpen) s += "\n";
    s += l.text;
    keysOpen = key;
    if (!key) s += "\n";
  }
  if (keysOpen) s += "\n";
  // Keeps the program running up to endMs after the last line.
  if (proof.endMs > clock) s += "wait " + std::to_string(proof.endMs - clock) + "\n";
  return s;
}
