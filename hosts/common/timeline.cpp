#include "common/timeline.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "common/headless_host.h"
#include "common/recorder.h"
#include "data/pictures.h"
#include "data/state.h"
#include "flow/flow.h"
#include "flow/place.h"
#include "graphics/graphics.h"
#include "machine/console.h"
#include "machine/journal.h"
#include "machine/machine.h"
#include "sound/sound.h"

namespace {

struct Timeline {
  bool active = false;
  LiveRun live;
  bool replaying = false;
  StateRestore pending;       // the restore the replay is bringing back
  std::int64_t endedAt = 0;   // the virtual time at which the run before it was left
  std::string noticeAfter;    // said once the replay has turned live
  bool keepEnd = false;       // the replay that failed did not end the run before it
  bool quit = false;          // the player ended the run while a replay held the window
  std::chrono::steady_clock::time_point looked;
};

Timeline t;

// A replay runs as fast as the machine allows, whatever the host of the run.
HeadlessHost replayHost;

void say(const std::string& text, const std::string& notice) {
  std::fprintf(stderr, "keldoravinth: %s\n", text.c_str());
  if (t.live.host) t.live.host->notice(notice);
}

// A state that cannot be loaded: the headless run ends, the window says so and plays on.
void refuse(const std::string& message) {
  if (t.live.refusalEndsRun) throw StateRefused{message};
  say(message + "; the game goes on", "state not loaded");
}

[[noreturn]] void leaveFor(StateRestore r) { throw r; }

// A long replay (a state far into its run) keeps the window from its events: it looks ten
// times a second whether the player closed it or the process was told to end.
void watchReplay() {
  const auto now = std::chrono::steady_clock::now();
  if (now - t.looked < std::chrono::milliseconds(100)) return;
  t.looked = now;
  if (t.live.host && t.live.host->quitAsked()) {
    t.quit = true;
    throw MachineHalt{0};
  }
}

void saveNow(const InputEvent& e) {
  std::string error;
  SavedState state = stateOfNow(e.time);
  state.disk = diskFilesNow(state.journal);
  if (!writeStateFile(e.file, state, error)) {
    if (t.live.outputFailed) *t.live.outputFailed = true;
    say(error, "state not saved");
    return;
  }
  if (!t.live.refusalEndsRun) say("saved this moment in \"" + e.file.str() + "\"", "state saved");
}

void loadNow(const InputEvent& e) {
  auto target = std::make_shared<SavedState>();
  std::string error;
  if (!readStateFile(e.file, *target, error)) {
    refuse(error);
    return;
  }
  // The state's run goes on with the game files as they were then; an editor's save would write
  // those over the player's newer ones.
  if (const std::string changed = changedSinceSaved(*target); !changed.empty()) {
    refuse("the state \"" + e.file.str() + "\" was saved before \"" + changed + "\" changed on the disk: " +
           "loading it would bring back the older file, which an editor's save would write over yours; " +
           "it is not loaded");
    return;
  }
  StateRestore r;
  r.target = std::move(target);
  r.name = e.file;
  // The window comes back to this moment if the state does not bring its own back.
  if (!t.live.refusalEndsRun) r.fallback = std::make_shared<SavedState>(stateOfNow(e.time));
  r.rest = machineScriptRest();
  r.restFrom = e.time;
  leaveFor(std::move(r));
}

// The rewind, once no file is open: the run's journal up to now, played again to `moment`.
[[noreturn]] void rewindNow(std::int64_t moment) {
  StateRestore r;
  auto target = std::make_shared<SavedState>();
  target->journal = runJournal();
  target->moment = moment;
  target->checked = false;
  r.target = std::move(target);
  r.rest = machineScriptRest();
  r.restFrom = virtualMicros();
  leaveFor(std::move(r));
}

std::string notBroughtBack() {
  return t.pending.name.empty()
             ? std::string("the game could not be brought back to its moment")
             : "the state \"" + t.pending.name + "\" does not bring its moment back on this version of the game";
}

// A state that did not bring its moment back: the window goes back to where the player was.
// False when there is no way back (a headless run, which ends).
bool fallBack(StateRestore& back) {
  if (!t.pending.fallback) return false;
  back = StateRestore{};
  back.target = t.pending.fallback;
  back.rest = std::move(t.pending.rest);
  back.restFrom = t.pending.restFrom;
  t.noticeAfter.clear();
  t.keepEnd = true;
  say(notBroughtBack() + "; the game goes on where it was", "state not loaded");
  return true;
}

// The replay has reached its moment: check that it is the moment saved, then go on live.
void resumeLive() {
  t.replaying = false;
  const SavedState& target = *t.pending.target;
  const bool filesAsSaved = journalGoLive();
  if (target.checked && (!filesAsSaved || stateChecksum() != target.stateSum)) {
    StateRestore back;
    if (!fallBack(back)) throw StateRefused{notBroughtBack()};
    leaveFor(std::move(back));
  }

  machineGoLive(t.live.host, t.live.options);
  ScriptRest rest = std::move(t.pending.rest);
  if (rest.onDemand) {
    machineSetScriptOnDemand(std::move(rest.events));
  } else {
    // The script goes on from the moment as it would have gone on from where it was left.
    const std::int64_t shift = target.moment - t.pending.restFrom;
    for (InputEvent& e : rest.events) e.time += shift;
    machineSetScript(std::move(rest.events), rest.endMicros + shift);
  }
  for (SpeakerSink* s : t.live.sinks) {
    addSpeakerSink(s);
    s->timelineJumped(t.endedAt, virtualMicros(), currentTone());
  }
  if (t.live.host) t.live.host->timelineRestarted();
  if (!t.noticeAfter.empty()) {
    // The window says so on the terminal too; a headless run keeps its output to what failed.
    if (!t.live.refusalEndsRun)
      say("loaded the state in \"" + t.pending.name + "\"", t.noticeAfter);
    else if (t.live.host)
      t.live.host->notice(t.noticeAfter);
    t.noticeAfter.clear();
  }
  t.pending = StateRestore{};
}

}  // namespace

void switchOnAfresh() {
  resetGameState();
  pictures = PictureLibrary{};
  picturesReplaced();
  forgetPlayedPictures();
  tuneState = TuneState{};
  resetPlace();
  initGraphics();
  consoleReset();
}

void timelineBegin(const LiveRun& live) {
  t = Timeline{};
  t.active = true;
  t.live = live;
}

void timelineEnd() { t = Timeline{}; }

bool timelineReplaying() { return t.replaying; }

void timelineStateEvent(const InputEvent& e) {
  if (!t.active) return;
  switch (e.kind) {
    case InputEvent::saveState:
      saveNow(e);
      break;
    case InputEvent::loadState:
      loadNow(e);
      break;
    case InputEvent::resume:
      if (t.replaying) resumeLive();
      break;
    case InputEvent::rewind:
      rewindNow(e.time);
    default:
      break;
  }
}

void timelineReplay(const StateRestore& r) {
  if (!t.keepEnd) {
    t.endedAt = virtualMicros();
    if (t.live.host) t.live.host->timelineLeft(t.endedAt);
  }
  t.keepEnd = false;
  t.pending = r;
  for (SpeakerSink* s : t.live.sinks) removeSpeakerSink(s);
  setKeyRecorder(nullptr);

  switchOnAfresh();
  const SavedState& target = *r.target;
  setPracticeStage(target.practice);  // the moment's run began as it did
  MachineOptions o;
  o.seedGiven = true;
  o.seed = target.journal.seed;
  o.journal = true;
  o.watch = watchReplay;
  t.looked = std::chrono::steady_clock::now();
  machineStart(&replayHost, o);
  journalReplay(target.journal);
  std::vector<InputEvent> events;
  events.reserve(target.journal.inputs.size() + 1);
  // Every input of the journal, those after the moment too: a moment taken when a file came to
  // its end had the inputs due meanwhile (and a rewind's journal goes on past its moment, which
  // the run leaves before they are due).
  for (const JournalInput& i : target.journal.inputs) {
    InputEvent e;
    e.time = i.time;
    e.kind = static_cast<InputEvent::Kind>(i.kind);
    e.ascii = i.ascii;
    e.scan = i.scan;
    events.push_back(std::move(e));
  }
  InputEvent resume;
  resume.time = target.moment;
  resume.kind = InputEvent::resume;
  events.push_back(std::move(resume));
  machineSetScript(std::move(events), target.moment);
  // A recording is of the run that leads to the moment now going: it starts again and takes
  // the replayed keys down as they come.
  if (t.live.recorder) {
    t.live.recorder->restart(target.journal.seed);
    setKeyRecorder(t.live.recorder);
  }
  if (!r.name.empty()) t.noticeAfter = "state loaded";
  t.replaying = true;
}

bool timelineReplayFailed(StateRestore& next, std::string& message) {
  t.replaying = false;
  journalGoLive();
  if (t.quit) {
    message.clear();  // the player ended it: nothing failed
    return false;
  }
  message = notBroughtBack();
  return fallBack(next);
}

void rewindTo(std::int64_t moment) {
  InputEvent e;
  e.kind = InputEvent::rewind;
  e.time = moment;
  stateEventNow(std::move(e));
}
