// The core of the virtual PC: the virtual clock with its timer ticks, the key buffer, the
// break key, the speaker timeline and the random generator.
#include "machine/machine.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <utility>
#include <vector>

#include "machine/costs.h"
#include "machine/files.h"
#include "machine/host.h"
#include "machine/journal.h"

MachineClock machineClock;

namespace {

constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();
constexpr int keyBufferSize = 15;
constexpr int liveCapacity = 64;
constexpr int maxSinks = 4;

struct KeySlot {
  std::uint8_t ascii, scan;
};

struct Machine {
  Host* host = nullptr;
  MachineOptions options;

  std::int64_t tickIndex = 0;   // timer ticks that have happened
  std::int64_t nextTick = 0;    // when the next one happens
  std::int64_t nextPace = never;

  std::vector<InputEvent> script;
  std::size_t scriptPos = 0;
  bool onDemand = false;  // the script's keys come when the program looks for one
  std::int64_t readySince = -1;  // when the program began to wait for the typist's next key
  std::int64_t scriptEnd = 0;
  std::array<InputEvent, liveCapacity> live;
  int liveHead = 0, liveCount = 0;

  std::array<KeySlot, keyBufferSize> keys{};
  int keyHead = 0, keyCount = 0;
  int pendingScan = -1;  // the scan code that follows a 0 from readKey

  Handler timerHandler = nullptr;
  Handler breakHandler = nullptr;
  bool inTimer = false, inBreak = false, breakPending = false;

  std::array<SpeakerSink*, maxSinks> sinks{};
  int sinkCount = 0;  // sinks in use: most runs have none, and an effect changes the tone thousands of times
  int tone = 0;
  std::uint64_t random = 0x853c49e6748fea9bULL;
  KeyRecorder* recorder = nullptr;
  std::int64_t lastPoll = 0;
  bool waitingForKey = false;  // in readKey's wait, or in a timer handler's wait within it

  // Exchanges with the outside under way, and the state events that wait for their end.
  int openFiles = 0;
  bool listing = false;
  std::vector<InputEvent> held;
  bool releaseHeld = false;  // the exchange has ended: the next machine event delivers them
  unsigned events = 0;       // machine events, for the watch
  unsigned breaksRun = 0;    // times the break handler was called
};

Machine m;
ScriptHooks hooks;

std::int64_t nextInputTime() {
  std::int64_t t = never;
  if (m.scriptPos < m.script.size() && !m.onDemand) t = m.script[m.scriptPos].time;
  if (m.liveCount > 0) t = std::min(t, m.live[m.liveHead].time);
  return t;
}

bool scriptDone() {
  return m.scriptPos >= m.script.size() && m.liveCount == 0 &&
         machineClock.now >= m.scriptEnd;
}

void schedule() {
  std::int64_t t = std::min(m.nextTick, nextInputTime());
  if (m.releaseHeld) t = machineClock.now;
  if (m.options.maxMicros >= 0) t = std::min(t, m.options.maxMicros);
  if (m.host && m.host->realTime()) t = std::min(t, m.nextPace);
  machineClock.nextEvent = t;
}

void deliver(const InputEvent& e) {
  switch (e.kind) {
    case InputEvent::key:
      if (m.recorder) m.recorder->keyDelivered(machineClock.now, e);
      journalNoteInput(JournalInput{e.time, e.kind, e.ascii, e.scan});
      pushKey(e.ascii, e.scan);  // a full buffer drops the key, as the BIOS does
      break;
    case InputEvent::breakKey:
      if (m.recorder) m.recorder->keyDelivered(machineClock.now, e);
      journalNoteInput(JournalInput{e.time, e.kind, 0, 0});
      m.breakPending = true;
      break;
    case InputEvent::saveState:
    case InputEvent::loadState:
    case InputEvent::resume:
    case InputEvent::rewind:
      // In the middle of a file or a listing the moment could not be brought back: the event
      // waits for its end, behind any that wait already.
      if (m.openFiles > 0 || m.listing || !m.held.empty())
        m.held.push_back(e);
      else if (hooks.state)
        hooks.state(e);
      break;
    case InputEvent::shot:
      if (hooks.shot) hooks.shot(e.file);
      break;
    case InputEvent::dump:
      if (hooks.dump) hooks.dump(e.file);
      break;
  }
}

// The exchange the state events waited for has ended: they come now, in their order. One that
// loads a state leaves the run; those behind it stay for the script's rest.
void deliverHeld() {
  if (!m.releaseHeld || m.openFiles > 0 || m.listing) return;
  m.releaseHeld = false;
  while (!m.held.empty()) {
    InputEvent e = std::move(m.held.front());
    m.held.erase(m.held.begin());
    if (hooks.state) hooks.state(e);
  }
}

void exchangeEnded() {
  if (m.openFiles > 0 || m.listing || m.held.empty()) return;
  m.releaseHeld = true;
  machineClock.nextEvent = machineClock.now;
}

void deliverDueInput() {
  for (;;) {
    bool fromScript = !m.onDemand && m.scriptPos < m.script.size() &&
                      m.script[m.scriptPos].time <= machineClock.now;
    bool fromLive = m.liveCount > 0 && m.live[m.liveHead].time <= machineClock.now;
    if (fromScript && fromLive) fromScript = m.script[m.scriptPos].time <= m.live[m.liveHead].time;
    if (fromScript) {
      // A copy: a state loaded here puts another script in place.
      InputEvent e = m.script[m.scriptPos++];
      deliver(e);
    } else if (fromLive) {
      InputEvent e = std::move(m.live[m.liveHead]);
      m.liveHead = (m.liveHead + 1) % liveCapacity;
      --m.liveCount;
      deliver(e);
    } else {
      break;
    }
  }
}

// A typist who waits for the program: when it finds the buffer empty, the script's events up to
// its next key (or break) happen, once the event's `time` (here microseconds of the program
// waiting: from the first time it found the buffer empty) has passed. True when a key or a
// break came; otherwise `due` tells when the next one can come (never when the script is done).
bool typeOnDemand(std::int64_t& due) {
  due = never;
  if (!m.onDemand) return false;
  while (m.scriptPos < m.script.size()) {
    InputEvent e = m.script[m.scriptPos];
    if (m.readySince < 0) m.readySince = machineClock.now;
    if (machineClock.now < m.readySince + e.time) {
      due = m.readySince + e.time;
      return false;
    }
    ++m.scriptPos;
    e.time = machineClock.now;
    deliver(e);
    if (e.kind == InputEvent::breakKey) machineEvent();
    if (e.kind == InputEvent::key || e.kind == InputEvent::breakKey) {
      m.readySince = -1;
      return true;
    }
  }
  return false;
}

// How long a real-time host may sleep on the way to `target`: up to the next input, or the
// next timer tick while a handler waits for it. A tick with no handler changes nothing but the
// count, which machineEvent catches up on; the host paces itself while it sleeps.
std::int64_t quietUntil(std::int64_t target) {
  std::int64_t t = std::min(target, nextInputTime());
  if (m.timerHandler) t = std::min(t, m.nextTick);
  if (m.options.maxMicros >= 0) t = std::min(t, m.options.maxMicros);
  return t;
}

// Lets virtual time run on to `target` with nothing to compute: a wait or an idle key wait,
// which ends as soon as a key is in the buffer.
void runUntil(std::int64_t target, bool untilKey = false) {
  while (machineClock.now < target && !(untilKey && m.keyCount > 0)) {
    std::int64_t step = std::min(target, machineClock.nextEvent);
    if (m.host && m.host->realTime() && step > machineClock.now) {
      const std::int64_t until = std::max(step, quietUntil(target));
      std::int64_t reached = m.host->idle(machineClock.now, until);
      // A key queued meanwhile is due at its own moment, which the wall clock may have passed:
      // time stops there, as it does when the run is played again headless.
      const std::int64_t due = std::max(machineClock.now, std::min(until, nextInputTime()));
      machineClock.now = std::clamp(reached, machineClock.now, due);
    } else {
      machineClock.now = std::max(machineClock.now, step);
    }
    if (machineClock.now >= machineClock.nextEvent) machineEvent();
  }
}

std::uint64_t nextRandom() {
  // splitmix64: small, fast, and the same on every host.
  std::uint64_t z = (m.random += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

void setTone(int hz) {
  m.tone = hz;
  if (m.sinkCount == 0) return;
  for (SpeakerSink* s : m.sinks)
    if (s) s->speaker(machineClock.now, hz);
}

}  // namespace

void presentNow() {
  if (m.host) m.host->presentNow();
}

std::int64_t timerTickTime(std::int64_t k) {
  // In two parts, so that no product leaves 64 bits: whole runs of 1,193,182 ticks last
  // 65,536 s each, and the rest is less than one such run.
  constexpr std::int64_t ticks = 1193182, micros = 65536000000LL;
  return k / ticks * micros + k % ticks * micros / ticks;
}

void machineEvent() {
  MachineClock& c = machineClock;
  if (m.options.watch && (++m.events & 4095) == 0) m.options.watch();
  while (c.now >= m.nextTick) {
    ++m.tickIndex;
    m.nextTick = timerTickTime(m.tickIndex + 1);
    if (m.timerHandler && !m.inTimer) {
      // The handler runs with interrupts held off; ticks that fall inside it are lost.
      m.inTimer = true;
      m.timerHandler();
      m.inTimer = false;
    }
  }
  // The host takes the desktop's events before the inputs due now are delivered: a key it
  // queues for this very moment comes now, as it does when the run is played again without
  // a host that paces it.
  if (m.host && m.host->realTime() && c.now >= m.nextPace) m.nextPace = m.host->pace(c.now);
  deliverHeld();
  deliverDueInput();
  printerFeed();  // a slow printer command takes its listing while play goes on
  // A break pressed while the handler ran is delivered as soon as it returns.
  while (m.breakPending && !m.inTimer && !m.inBreak) {
    m.breakPending = false;
    if (m.breakHandler) {
      // The handler is the program's own flow, not the wait for a key it broke into.
      const bool waiting = std::exchange(m.waitingForKey, false);
      m.inBreak = true;
      ++m.breaksRun;
      Handler h = m.breakHandler;
      h();
      m.inBreak = false;
      m.waitingForKey = waiting;
    }
  }
  if (m.options.maxMicros >= 0 && c.now >= m.options.maxMicros) throw MachineHalt{0};
  schedule();
}

void machineStart(Host* host, const MachineOptions& options) {
  m = Machine{};
  m.host = host;
  m.options = options;
  machineClock = MachineClock{};
  m.tickIndex = 0;
  m.nextTick = timerTickTime(1);
  m.nextPace = 0;
  journalStart(options.journal, options.seed);
  schedule();
}

void machineGoLive(Host* host, const MachineOptions& options) {
  m.host = host;
  m.options = options;
  m.nextPace = machineClock.now;
  m.live = {};
  m.liveHead = m.liveCount = 0;
  schedule();
}

ScriptRest machineScriptRest() {
  ScriptRest rest;
  // State events that waited for a file come first, at once; a rewind belongs to the run left.
  for (InputEvent e : m.held) {
    if (e.kind == InputEvent::rewind) continue;
    if (m.onDemand) e.time = 0;
    rest.events.push_back(std::move(e));
  }
  if (m.scriptPos < m.script.size())
    rest.events.insert(rest.events.end(), m.script.begin() + static_cast<std::ptrdiff_t>(m.scriptPos), m.script.end());
  rest.endMicros = m.scriptEnd;
  rest.onDemand = m.onDemand;
  if (m.onDemand && m.readySince >= 0) {
    // The typist's waits up to the next key count from when the program began to look: what
    // has passed of them is not waited again.
    const std::int64_t waited = machineClock.now - m.readySince;
    for (InputEvent& e : rest.events) {
      e.time = std::max<std::int64_t>(0, e.time - waited);
      if (e.kind == InputEvent::key || e.kind == InputEvent::breakKey) break;
    }
  }
  return rest;
}

namespace {
// The journal is told how many keys and breaks the script will give it.
void expectScriptInputs(const std::vector<InputEvent>& events) {
  journalExpectInputs(static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [](const InputEvent& e) {
    return e.kind == InputEvent::key || e.kind == InputEvent::breakKey;
  })));
}
}  // namespace

void machineSetScript(std::vector<InputEvent> events, std::int64_t endMicros) {
  std::stable_sort(events.begin(), events.end(),
                   [](const InputEvent& a, const InputEvent& b) { return a.time < b.time; });
  expectScriptInputs(events);
  m.script = std::move(events);
  m.scriptPos = 0;
  m.scriptEnd = endMicros;
  m.onDemand = false;
  schedule();
}

void machineSetScriptOnDemand(std::vector<InputEvent> events) {
  expectScriptInputs(events);
  m.script = std::move(events);
  m.scriptPos = 0;
  m.scriptEnd = 0;
  m.onDemand = true;
  m.readySince = -1;
  schedule();
}

void queueLiveInput(InputEvent event) {
  if (m.liveCount == liveCapacity) return;
  std::int64_t ms = (std::max(event.time, machineClock.now) + 999) / 1000;
  event.time = ms * 1000;
  if (m.liveCount > 0) {
    const InputEvent& last = m.live[(m.liveHead + m.liveCount - 1) % liveCapacity];
    event.time = std::max(event.time, last.time);
  }
  m.live[(m.liveHead + m.liveCount) % liveCapacity] = std::move(event);
  ++m.liveCount;
  schedule();
}

void stateEventNow(InputEvent event) { deliver(event); }

void setScriptHooks(ScriptHooks h) { hooks = h; }

void addSpeakerSink(SpeakerSink* sink) {
  if (!sink) return;
  for (SpeakerSink*& s : m.sinks)
    if (!s) {
      s = sink;
      ++m.sinkCount;
      return;
    }
}
void removeSpeakerSink(SpeakerSink* sink) {
  if (!sink) return;
  for (SpeakerSink*& s : m.sinks)
    if (s == sink) {
      s = nullptr;
      --m.sinkCount;
    }
}
int currentTone() { return m.tone; }

// A key or break queued already ends the wait at its own moment: until then the host sleeps as
// for any wait.
bool machineWaitsForKey() { return m.waitingForKey && nextInputTime() == never; }
void setKeyRecorder(KeyRecorder* recorder) { m.recorder = recorder; }

int keysBuffered() { return m.keyCount; }
void clearKeyBuffer() {
  m.keyCount = 0;
  m.pendingScan = -1;
}
bool pushKey(std::uint8_t ascii, std::uint8_t scan) {
  if (m.keyCount == keyBufferSize) return false;
  m.keys[(m.keyHead + m.keyCount) % keyBufferSize] = KeySlot{ascii, scan};
  ++m.keyCount;
  return true;
}

bool keyWaiting() {
  const unsigned breaks = m.breaksRun;
  charge(cost::keyPoll);
  m.lastPoll = machineClock.now;
  if (m.pendingScan >= 0 || m.keyCount > 0) return true;
  std::int64_t due = never;
  // The typist's break runs its handler inside the poll that typed it, and that poll ends
  // there: the wait for the next key begins at the next poll. A replay delivers the same
  // break at its moment, inside this poll's charge; a state loaded within the pause then
  // goes on in the same way.
  if (m.onDemand && breaks != m.breaksRun) {
    m.readySince = -1;
  } else if (typeOnDemand(due) && (m.pendingScan >= 0 || m.keyCount > 0)) {
    return true;
  }
  if (due != never) return false;  // the typist has more to come
  if (m.options.endWhenIdle && scriptDone()) throw MachineHalt{0};
  return false;
}

std::uint8_t readKey() {
  charge(cost::keyRead);
  if (m.pendingScan >= 0) {
    auto s = static_cast<std::uint8_t>(m.pendingScan);
    m.pendingScan = -1;
    return s;
  }
  while (m.keyCount == 0) {
    std::int64_t due;
    if (typeOnDemand(due)) continue;
    if (due != never) {
      runUntil(due);
      continue;
    }
    if (m.host && m.host->realTime()) {
      // The host sleeps until something is due (runUntil), and at least once a second looks.
      std::int64_t until = machineClock.now + 1000000;
      if (m.options.maxMicros >= 0) until = std::min(until, m.options.maxMicros);
      // What is due now comes now, as it does when the run is played again headless.
      m.waitingForKey = true;
      runUntil(std::max(until, machineClock.now), true);
      m.waitingForKey = false;
      if (machineClock.now >= machineClock.nextEvent) machineEvent();
    } else {
      std::int64_t next = nextInputTime();
      if (next == never) {
        // Nothing will ever press a key: the script's time runs out, then the run ends.
        runUntil(std::max(m.scriptEnd, machineClock.now));
        throw MachineHalt{0};
      }
      runUntil(std::max(next, machineClock.now));
      if (machineClock.now >= machineClock.nextEvent) machineEvent();
    }
  }
  KeySlot k = m.keys[m.keyHead];
  m.keyHead = (m.keyHead + 1) % keyBufferSize;
  --m.keyCount;
  if (k.ascii == 0) m.pendingScan = k.scan;
  return k.ascii;
}

void toneOn(int hz) {
  setTone(hz > 0 ? hz : 0);
  charge(cost::toneOn);
}

void toneOff() {
  setTone(0);
  charge(cost::toneOff);
}

void waitMs(int ms) {
  if (ms > 0) runUntil(machineClock.now + static_cast<std::int64_t>(ms) * 1000);
}

Handler getVector(Vector v) { return v == Vector::timerTick ? m.timerHandler : m.breakHandler; }

void setVector(Vector v, Handler h) {
  if (v == Vector::timerTick)
    m.timerHandler = h;
  else
    m.breakHandler = h;
}

int randomBelow(int n) {
  charge(cost::random);
  if (n < 1) return 0;
  return static_cast<int>(((nextRandom() >> 32) * static_cast<std::uint64_t>(n)) >> 32);
}

void seedRandom() {
  std::uint64_t seed = m.options.seedGiven
                           ? m.options.seed
                           : static_cast<std::uint64_t>(
                                 std::chrono::system_clock::now().time_since_epoch().count());
  m.random = seed;
  journalNoteSeed(seed);
}

std::uint64_t& machineRandomState() { return m.random; }

MachineMoment machineMoment() {
  MachineMoment s;
  s.now = machineClock.now;
  s.tickIndex = m.tickIndex;
  s.nextTick = m.nextTick;
  for (int i = 0; i < keyBufferSize; ++i) {
    s.keys[i][0] = m.keys[static_cast<std::size_t>(i)].ascii;
    s.keys[i][1] = m.keys[static_cast<std::size_t>(i)].scan;
  }
  s.keyHead = m.keyHead;
  s.keyCount = m.keyCount;
  s.pendingScan = m.pendingScan;
  s.timerHandler = m.timerHandler;
  s.breakHandler = m.breakHandler;
  s.tone = m.tone;
  s.random = m.random;
  s.lastPoll = m.lastPoll;
  return s;
}

void restoreMachineMoment(const MachineMoment& s) {
  machineClock.now = s.now;
  m.tickIndex = s.tickIndex;
  m.nextTick = s.nextTick;
  for (int i = 0; i < keyBufferSize; ++i)
    m.keys[static_cast<std::size_t>(i)] = KeySlot{s.keys[i][0], s.keys[i][1]};
  m.keyHead = s.keyHead;
  m.keyCount = s.keyCount;
  m.pendingScan = s.pendingScan;
  m.timerHandler = s.timerHandler;
  m.breakHandler = s.breakHandler;
  m.inTimer = false;
  m.tone = s.tone;
  m.random = s.random;
  m.lastPoll = s.lastPoll;
  schedule();
}

std::int64_t lastKeyPollMicros() { return m.lastPoll; }

int stateEventsWaiting() { return static_cast<int>(m.held.size()); }

void fileOpened() { ++m.openFiles; }

void fileClosed() {
  if (m.openFiles == 0) return;  // opened before the machine was switched on again
  --m.openFiles;
  exchangeEnded();
}

void listingUnderWay(bool underWay) {
  if (m.listing == underWay) return;
  m.listing = underWay;
  exchangeEnded();
}
