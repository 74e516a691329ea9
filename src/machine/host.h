// What a front end (the SDL window, the headless runner, a test) gives the virtual PC, and the
// machine's side of the input and the speaker timeline. Only front ends include this header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The file a shot, dump or state event names. Nearly every event of a script is a key and names
// none, so the name is kept apart and an event stays small: a long script holds thousands.
class EventFile {
 public:
  EventFile() = default;
  EventFile(std::string name) { *this = std::move(name); }
  EventFile(const char* name) : EventFile(std::string(name)) {}
  EventFile(const EventFile& o) : name_(o.name_ ? std::make_unique<std::string>(*o.name_) : nullptr) {}
  EventFile(EventFile&&) noexcept = default;
  EventFile& operator=(const EventFile& o) { return *this = EventFile(o); }
  EventFile& operator=(EventFile&&) noexcept = default;
  EventFile& operator=(std::string name) {
    if (name.empty()) name_.reset();
    else name_ = std::make_unique<std::string>(std::move(name));
    return *this;
  }
  EventFile& operator=(const char* name) { return *this = std::string(name); }
  const std::string& str() const {
    static const std::string none;
    return name_ ? *name_ : none;
  }
  operator const std::string&() const { return str(); }
  bool empty() const { return !name_; }
  friend bool operator==(const EventFile& a, const EventFile& b) { return a.str() == b.str(); }
  friend bool operator==(const EventFile& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const EventFile& a, const char* b) { return a.str() == b; }

 private:
  std::unique_ptr<std::string> name_;
};

// One scheduled input: a key into the BIOS buffer, Ctrl-Break, or a screenshot or state dump
// taken at that moment, or a save state saved or loaded then. `resume` ends the replay that
// brings a loaded state back. `time` is virtual time in microseconds.
struct InputEvent {
  enum Kind : std::uint8_t { key, breakKey, shot, dump, saveState, loadState, resume, rewind };
  std::int64_t time = 0;
  Kind kind = key;
  std::uint8_t ascii = 0;  // 0 for an extended key
  std::uint8_t scan = 0;   // the extended key's scan code
  EventFile file;          // shot, dump, saveState and loadState
};

class SpeakerSink {
 public:
  virtual ~SpeakerSink() = default;
  // The speaker changed at virtual time `micros`: a square wave of `hz`, or silence when 0.
  virtual void speaker(std::int64_t micros, int hz) = 0;
  // A state was loaded: the run that ended at `endedAt` goes on from `micros` of the loaded
  // one, where the speaker sounds `hz`. A sink that keeps a time line of its own (a sound file)
  // carries on from where it was.
  virtual void timelineJumped(std::int64_t endedAt, std::int64_t micros, int hz) {
    (void)endedAt;
    speaker(micros, hz);
  }
};

class Host {
 public:
  virtual ~Host() = default;
  // Virtual time has reached `vnow`. A real-time host sleeps while virtual time is ahead of the
  // wall clock, takes the desktop's events (queueing keys with queueLiveInput) and presents a
  // changed screen. Returns the virtual time at which it wants to be called again.
  virtual std::int64_t pace(std::int64_t vnow) = 0;
  // The PC has nothing to do until `until` (a wait, or a key wait up to the next timer tick).
  // A real-time host sleeps, and returns early when it queued a key, with the virtual time it
  // reached (the wall clock's moment, at most `until`). A host that is not real time returns
  // `until` at once.
  virtual std::int64_t idle(std::int64_t vnow, std::int64_t until) = 0;
  // True when virtual time follows the wall clock (the window); false when it runs as fast as
  // the host allows (headless).
  virtual bool realTime() const = 0;
  // The game drew something that lasts far less than a frame and asks that it be seen (see
  // presentNow in machine.h). A host that shows no frames of its own ignores it.
  virtual void presentNow() {}
  // The run is left at `vnow` for a moment of another (a state is loaded): the speaker goes
  // silent while the moment is brought back.
  virtual void timelineLeft(std::int64_t vnow) { (void)vnow; }
  // The machine was switched on again and brought to a moment of a run (a state was loaded):
  // a real-time host ties virtual time to the wall clock afresh.
  virtual void timelineRestarted() {}
  // A word for the player about the host's own features (a state saved, a state refused).
  virtual void notice(const std::string& text) { (void)text; }
  // Asked now and then while a replay holds the host (a state being brought back): true when
  // the player closed the window or the process was told to end, which ends the run.
  virtual bool quitAsked() { return false; }
};

// What the `shot` and `dump` commands of a key script do; set by the main program.
struct ScriptHooks {
  void (*shot)(const std::string& file) = nullptr;
  void (*dump)(const std::string& file) = nullptr;
  void (*state)(const InputEvent& event) = nullptr;  // saveState, loadState and resume
};
void setScriptHooks(ScriptHooks hooks);

struct MachineOptions {
  bool endWhenIdle = false;      // headless: end at the first key wait after the script's end
  std::int64_t maxMicros = -1;   // end the run at this virtual time (-1: never)
  bool seedGiven = false;
  std::uint64_t seed = 0;
  bool journal = false;          // keep the run's journal (machine/journal.h) for save states
  // Called every 4,096 machine events: a run that no host paces (a replay) looks whether it
  // is still wanted, and throws to end it when not.
  void (*watch)() = nullptr;
};

// Switches the machine on: virtual time 0, empty key buffer, no handlers, no tone.
void machineStart(Host* host, const MachineOptions& options);
// A replay has brought the run to its moment: from here it goes on with this host and these
// options (the seed has done its work), from the same virtual time.
void machineGoLive(Host* host, const MachineOptions& options);
// What the key script has still to give, for a state loaded in its middle.
struct ScriptRest {
  std::vector<InputEvent> events;
  std::int64_t endMicros = 0;
  bool onDemand = false;
};
ScriptRest machineScriptRest();
// The scripted inputs, in time order, and the script clock at its end.
void machineSetScript(std::vector<InputEvent> events, std::int64_t endMicros);
// The same inputs, in order, but each key comes only when the program finds the buffer empty
// (a typist who waits for the program), after it has waited `time` microseconds more; shots and
// dumps happen when the keys before them have been read. Tests use it so that what they check does not hang on the cost of each operation.
void machineSetScriptOnDemand(std::vector<InputEvent> events);
// A state event of the host's own (the window's rewind, `time` its moment): delivered now, or
// when the file or listing under way ends (machine.h), like the script's.
void stateEventNow(InputEvent event);
// A key or a break the user gave live (the window); it is delivered at the next whole virtual
// millisecond, so that a recording of it replays exactly.
void queueLiveInput(InputEvent event);
void addSpeakerSink(SpeakerSink* sink);
void removeSpeakerSink(SpeakerSink* sink);
int currentTone();  // the frequency sounding now, 0 when silent
// True inside Host::idle while the program waits for a key with nothing else to do (readKey),
// and inside the waits of the timer's handler meanwhile; not for a wait of the program's own or
// of the break handler, nor once an input is queued: until a key comes only the timer's handler
// runs. A host that sees
// nothing of what that handler does may sleep through its ticks until a key comes; the idle
// calls after the sleep then return at once, one tick after another, and virtual time catches
// up exactly as it would have run.
bool machineWaitsForKey();

// Every key that reached the BIOS buffer, with its virtual time (for --record).
class KeyRecorder {
 public:
  virtual ~KeyRecorder() = default;
  virtual void keyDelivered(std::int64_t micros, const InputEvent& event) = 0;
};
void setKeyRecorder(KeyRecorder* recorder);

// The key buffer as tests see it.
int keysBuffered();
void clearKeyBuffer();
// Puts a key straight into the buffer now (tests and tools); false when the buffer is full.
bool pushKey(std::uint8_t ascii, std::uint8_t scan);

// The random generator's state, for snapshots of play (the solver) and tests.
std::uint64_t& machineRandomState();

// What the virtual PC holds besides the game's own state: the clock and its timer ticks, the key
// buffer, the handlers, the speaker and the random generator. A tool that searches ahead (the
// solver) takes it and puts it back, so that a replay of the keys it found meets the same
// moments; the script, the host and the sinks are not part of it.
struct MachineMoment {
  std::int64_t now = 0, tickIndex = 0, nextTick = 0;
  std::uint8_t keys[15][2] = {};
  int keyHead = 0, keyCount = 0, pendingScan = -1;
  void (*timerHandler)() = nullptr;
  void (*breakHandler)() = nullptr;
  int tone = 0;
  std::uint64_t random = 0;
  std::int64_t lastPoll = 0;
};
MachineMoment machineMoment();
void restoreMachineMoment(const MachineMoment& moment);
// The virtual time of the last look for a key (keyWaiting), after its cost.
std::int64_t lastKeyPollMicros();
