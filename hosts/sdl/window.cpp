// The desktop front end: the CGA screen in a window, the speaker through the sound card, the
// keyboard as a PC keyboard, and virtual time held to the wall clock. Everything here runs on
// the game's own thread except the sound card's callback, which meets it only through a
// single-producer, single-consumer queue of speaker changes.
#include "sdl/window.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "graphics/graphics.h"
#include "machine/machine.h"
#include "flow/flow.h"
#include "flow/place.h"
#include "sdl/audio_out.h"
#include "sdl/bare_x.h"
#include "sdl/gamepad.h"
#include "sdl/latency_log.h"
#include "sdl/pc_keyboard.h"
#include "sdl/sdl_support.h"
#include "sdl/window_icon.h"
#include "sdl/window_title.h"
#include "common/notice_overlay.h"
#include "common/rewind.h"
#include "common/game_speed.h"
#include "common/live_keys.h"
#include "common/screen_layout.h"
#include "common/speaker_render.h"
#include "common/timeline.h"

namespace {

using namespace sdlhost;

// How far virtual time may run between two calls of pace while the game computes and draws:
// the game is held back to the wall clock in steps of this size, about a display frame, so
// that it wakes about once a frame. A key still wakes the sleep at once, and the frame that
// shows what it did is presented at the next display frame as before.
constexpr std::int64_t paceStep = 16000;
// While the game computes without drawing (a loop that polls the keyboard) the step doubles up
// to this, and after the game has waited it is at least this: the game mostly waits or polls
// again at once, and a wakeup every 4 ms of that would cost more than all the rest. Nothing is
// later for it: a key wakes the sleep at once, and virtual time is ahead of the wall clock.
constexpr std::int64_t quietPaceStep = 32000;
constexpr std::int64_t paceStepAfterWait = 25000;
// How far virtual time may lead the wall clock before a call of pace sleeps, while nothing
// drawn waits to be shown: a game tick's computing runs on to its wait, which sleeps once.
constexpr std::int64_t stillLead = 40000;
// Bands of changed rows one under the other go to the desktop as one rectangle when that sends
// at most this many pixels more than they have.
constexpr long long joinSparePixels = 4096;
// A frame may come this much before its moment when the window is awake then anyway: a sleep
// ends a fraction of a millisecond early as often as late, and waking again for the rest would
// cost a wakeup of its own (the picture editor's flashes woke three times for two frames).
constexpr std::int64_t frameEarliness = 1500;
// Events SDL took from the desktop this recently are all there are: looking again would only
// cost system calls.
constexpr std::int64_t lookedRecently = 2000;

// The window's class, which the desktop entry names as its StartupWMClass: docks match the
// window to its menu entry by it.
constexpr const char* windowClass = "keldoravinth";
// How long a notice stays over the picture.
constexpr std::int64_t noticeMicros = 2000000;

// Taken while the program loads, before main runs: the start of the time to the first frame.
const std::int64_t programLoaded = wallMicros();

SDL_Window* currentWindow = nullptr;  // the parent of an error box

// ---- the window ---------------------------------------------------------------------------

// SDL's own reason for each desktop's video driver, asked again one by one (its error after a
// fallback is whatever it last met), and the display the environment names.
std::string whyNoDisplay() {
  std::string why;
  QuietStderr quiet;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const std::string driver = SDL_GetVideoDriver(i);
    if (driver != "x11" && driver != "wayland") continue;
    SDL_ClearError();
    const bool opened = SDL_VideoInit(driver.c_str()) == 0;
    const std::string error = SDL_GetError();
    SDL_VideoQuit();
    if (!opened) why += (why.empty() ? "" : ", ") + (error.empty() ? driver + " failed" : error);
  }
  const char* display = std::getenv("DISPLAY");
  return (why.empty() ? std::string("no display") : why) +
         (display && *display ? std::string(" (DISPLAY is ") + display + ")" : " (DISPLAY is not set)");
}

class WindowHost : public Host, public SpeakerSink {
 public:
  explicit WindowHost(const WindowOptions& options)
      : options_(options), speed_(options.gameSpeed), film_(options.rewind ? filmBytes : 0) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // The window's pixels as the desktop gives them (shared memory on X11), not a texture that
    // SDL would upload whole for every change.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    SDL_SetHint(SDL_HINT_APP_NAME, "KELDORAVINTH");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "KELDORAVINTH");
    // SDL takes the class from these, else from the program's file name; one the user set stays.
    setenv("SDL_VIDEO_X11_WMCLASS", windowClass, 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", windowClass, 0);
    std::optional<QuietStderr> quiet(std::in_place);
    int failed = SDL_Init(SDL_INIT_VIDEO);
    quiet.reset();
    if (failed != 0) {
      std::string why = SDL_GetError();
      SDL_Quit();
      throw std::runtime_error("cannot open a window: " + why);
    }
    // Without a display SDL falls back to drivers that show nothing: a game nobody can see
    // would run on unseen. They are for those who ask for them by name (tests do).
    const std::string video = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if ((video == "offscreen" || video == "dummy") && !(asked && std::strstr(asked, video.c_str()))) {
      SDL_Quit();
      throw std::runtime_error(whyNoDisplay() + "; SDL fell back to its " + video +
                               " video driver");
    }
    opened_ = wallMicros();

    SDL_Rect usable{0, 0, 1280, 1024};
    SDL_GetDisplayUsableBounds(0, &usable);
    // Room for the window's frame and title.
    ScreenRect size = windowSize(usable.w - 64, usable.h - 64, options.squarePixels, options.integerScale);
    // Hidden until it knows whether it starts in fullscreen, and how fullscreen is done here.
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
    window_ = SDL_CreateWindow("KELDORAVINTH", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w,
                               size.h, flags);
    if (!window_) {
      std::string why = SDL_GetError();
      closeVideo();
      throw std::runtime_error("cannot open a window: " + why);
    }
    bareX_ = withoutWindowManager(window_);
    if (options.fullscreen) setFullscreen(true);
    SDL_ShowWindow(window_);
    // The window's own pixels, changed only where the screen changed, cost least: on a desktop
    // without a graphics card a whole frame through a renderer costs some ten milliseconds. A
    // render driver named in SDL_RENDER_DRIVER, or a desktop without window pixels, gets the
    // renderer instead: the whole picture, scaled by the graphics card.
    const char* driver = std::getenv("SDL_RENDER_DRIVER");
    if (!driver || !*driver) surface_ = SDL_GetWindowSurface(window_);
    if (!surface_) {
      renderer_ = SDL_CreateRenderer(window_, -1, 0);
      if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
      if (renderer_)
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                     screenWidth, screenHeight);
      if (!texture_) {
        std::string why = SDL_GetError();
        closeVideo();
        throw std::runtime_error("cannot open a window: " + why);
      }
    }
    SDL_SetWindowMinimumSize(window_, screenWidth, screenHeight);
    SDL_StartTextInput();
    currentWindow = window_;

    SDL_DisplayMode mode;
    int refresh = 60;
    if (SDL_GetCurrentDisplayMode(std::max(SDL_GetWindowDisplayIndex(window_), 0), &mode) == 0 &&
        mode.refresh_rate > 0)
      refresh = mode.refresh_rate;
    frameInterval_ = micros / refresh;

    if (!options.latencyLog.empty()) {
      if (std::FILE* f = std::fopen(options.latencyLog.c_str(), "w"))
        latency_.emplace(f);
      else
        std::fprintf(stderr, "keldoravinth: cannot write the latency log %s\n", options.latencyLog.c_str());
    }
    typematic_.setPace(speed_.percent());
    showTitle();
    // Nothing is shown before the game's first picture: a black frame first would only cost.
    // Controllers after the window: looking for them takes a moment the window need not wait.
    pads_.emplace(options.pad);
    padEvents_.reserve(16);
    SDL_PumpEvents();
  }

  ~WindowHost() override {
    removeSpeakerSink(this);
    pads_.reset();
    audio_.reset();
    latency_.reset();
    closeVideo();
  }

  bool realTime() const override { return true; }

  std::int64_t pace(std::int64_t vnow) override {
    start(vnow);
    if (startingUp_ && vnow - startedAt_ < startUpLimit) {
      // Start-up (reading the files, drawing the title) runs as fast as it can, unseen; the
      // first wait ties virtual time to the wall clock and shows what it drew.
      SDL_PumpEvents();
      return std::min(vnow + quietPaceStep, startedAt_ + startUpLimit);
    }
    if (startingUp_) {  // a program that polls the keyboard before it ever waits
      startUpEnded(vnow);
    }
    // Called on a schedule made before the game last waited: that wait tied virtual time to the
    // wall clock, so the step counts from its end, and until then only a frame can be due.
    if (waited_ && vnow - idleEnded_ < paceStepAfterWait) {
      std::int64_t next = idleEnded_ + paceStepAfterWait;
      std::int64_t wake = nextWake(wallMicros());
      if (wake != Typematic::never) next = std::min(next, virtualAt(wake));
      if (next > vnow) return next;
    }
    std::int64_t wall = wallMicros();
    if (wall - wallAt(vnow) > maxLag && vnow >= catchUpTo_) tieTo(wall, vnow);
    // Ahead of the wall clock: sleep, minding the desktop and the frames meanwhile, unless the
    // game may run on ahead (mayRunAhead). A key ends the sleep, so that the game has it at its
    // next poll; the next call sleeps the rest.
    const std::uint64_t keysBefore = keysQueued_;
    bool serviced = false;
    while (wallAt(vnow) - wall >= 1000 && keysQueued_ == keysBefore) {
      service(vnow, wall);
      serviced = mayRunAhead(vnow, wall);
      if (serviced) break;
      sleepUntil(std::min(wallAt(vnow), nextWake(wall)), wall, vnow);
      wall = wallMicros();
    }
    if (!serviced) service(vnow, wall);
    if (audio_) audio_->flush();
    bool quiet = screen.version == versionAtPace_ && keysQueued_ == keysAtPace_;
    step_ = quiet ? std::min(2 * step_, quietPaceStep) : paceStep;
    versionAtPace_ = screen.version;
    keysAtPace_ = keysQueued_;
    std::int64_t next = vnow + (waited_ ? std::max(step_, paceStepAfterWait) : step_);
    waited_ = false;
    std::int64_t wake = nextWake(wall);
    if (wake != Typematic::never) next = std::min(next, virtualAt(wake));
    return std::max(next, vnow + 500);
  }

  std::int64_t idle(std::int64_t vnow, std::int64_t until) override {
    start(vnow);
    if (startingUp_) startUpEnded(vnow);
    const std::uint64_t keysBefore = keysQueued_;
    waited_ = true;
    // Behind the wall clock by more than it may lag when the wait begins: the lag is dropped.
    // Within the wait the wall clock runs on towards `until`, which is no lag.
    // After a sleep through the ticks virtual time catches up with the wall clock: that is no lag.
    if (wallMicros() - wallAt(vnow) > maxLag && vnow >= catchUpTo_) tieTo(wallMicros(), vnow);
    for (;;) {
      std::int64_t wall = wallMicros();
      std::int64_t reached = std::clamp(virtualAt(wall), vnow, until);
      service(reached, wall);
      if (std::exchange(heldInBackground_, false)) continue;
      if (keysQueued_ != keysBefore || wall >= wallAt(until)) {
        idleEnded_ = reached;
        return reached;
      }
      if (soundsLate(reached)) {
        // The timer's handler sounds on while the program waits for a key: the window sleeps
        // through its ticks all the same, a stretch at a time, and the sound card plays them
        // that stretch late (they are made when the window wakes, each at its own moment).
        if (soundDelay_ == 0) startSoundingLate(reached);
        sleepThroughTicks(wall, reached, lateStretch);
        continue;
      }
      if (sleepsThroughTicks(reached)) {
        sleepThroughTicks(wall, reached, micros);
        continue;
      }
      sleepUntil(std::min(wallAt(until), nextWake(wall)), wall, reached);
    }
  }

  // A frame of what the game drew just now, when a frame is due; the frame after it shows the
  // screen as usual, so that what was drawn flickers.
  void presentNow() override {
    if (flashShown_) return;
    std::int64_t wall = wallMicros();
    if (wall - lastPresent_ < frameInterval_ - frameEarliness || !dirty()) return;
    present(wall);
    flashShown_ = true;
  }

  void speaker(std::int64_t at, int hz) override {
    toneChangedAt_ = at;
    sound(at, hz);
  }

  void timelineLeft(std::int64_t vnow) override { sound(vnow, 0); }

  // A state was loaded: the next call ties the loaded moment to the wall clock.
  void timelineRestarted() override {
    endSoundingLate();
    if (!rewound_) film_.clear();  // the film of another time line
    rewound_ = false;
    started_ = false;
    typematic_.releaseAll();
    forceRedraw_ = true;
  }

  // A replay holds the window: its close button and SIGTERM (which SDL turns into a quit)
  // are looked for; the other events wait their turn.
  bool quitAsked() override {
    SDL_PumpEvents();
    SDL_Event e[16];
    if (SDL_PeepEvents(e, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0) return true;
    const int n = SDL_PeepEvents(e, 16, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    for (int i = 0; i < n; ++i)
      if (e[i].window.event == SDL_WINDOWEVENT_CLOSE) return true;
    return false;
  }

  // Shown over the picture and in the title for a moment, leaving the game's screen as it is.
  void notice(const std::string& text) override {
    notice_.show(text, wallMicros() + noticeMicros);
    showNotice();
  }

 private:
  void closeVideo() {
    if (currentWindow == window_) currentWindow = nullptr;
    if (shadow_) SDL_FreeSurface(shadow_);
    shadow_ = nullptr;
    surface_ = nullptr;
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    SDL_Quit();
  }

  // The first call after the machine was switched on (again) ties virtual time to the wall
  // clock and connects the speaker.
  void start(std::int64_t vnow) {
    if (started_ && vnow >= lastVnow_) {
      lastVnow_ = vnow;
      return;
    }
    // Only the program's own start-up runs unpaced: a machine switched on again (a state loaded,
    // the rewind) is paced from its first moment.
    startingUp_ = !started_;
    startedAt_ = vnow;
    started_ = true;
    lastVnow_ = vnow;
    catchUpTo_ = INT64_MIN;  // a time line of its own
    changedAt_ = vnow;
    toneChangedAt_ = vnow;
    tieTo(wallMicros(), vnow);
    removeSpeakerSink(this);
    addSpeakerSink(this);
    if (currentTone()) speaker(vnow, currentTone());  // a loaded moment may sound already
  }

  // The end of the unpaced start-up: virtual time is tied to the wall clock, and the sound
  // device is opened once the first frame is out (opening it, or finding there is none, can
  // take a tenth of a second).
  void startUpEnded(std::int64_t vnow) {
    startingUp_ = false;
    // The pictures are read by now.
    if (!iconSet_) {
      if (const Picture* p = pictures.find(iconPictureSet, iconPictureCode)) setWindowIcon(window_, *p);
      iconSet_ = true;
    }
    tieTo(wallMicros(), vnow);
    openAudioSoon_ = !audioTried_;
  }

  void openAudio(std::int64_t vnow) {
    openAudioSoon_ = false;
    audioTried_ = true;
    if (options_.volume <= 0) return;
    audio_ = AudioOut::open(options_.volume);
    if (!audio_) return;
    audio_->setBase(base_);
    noteSoundDevice();
    if (currentTone()) sound(vnow, currentTone());  // a tone of the start-up sounds on
  }

  // Virtual time runs at the game speed's share of the wall clock: the wall clock is paced
  // time (common/game_speed.h) plus `base_`, and the speaker sounds on paced time, so that a
  // tone keeps its pitch and lasts its stretched time.
  std::int64_t wallAt(std::int64_t v) const { return base_ + speed_.paced(v); }
  std::int64_t virtualAt(std::int64_t wall) const { return speed_.virtualAt(wall - base_); }
  void tieTo(std::int64_t wall, std::int64_t v) { setBase(wall - speed_.paced(v)); }
  void sound(std::int64_t at, int hz) {
    if (soundDelay_ != 0) keepSoundingLate(at, true);
    if (!audio_) return;
    audio_->push(speed_.paced(at) + soundDelay_, hz);
    noteSoundDevice();  // a device at rest opens again for a tone
  }
  // The latency log says when the sound device opened and when it was closed at rest. Both
  // happen on this thread only: in push, in rest and when the window first opens it.
  void noteSoundDevice() {
    const bool open = audio_ && !audio_->resting();
    if (!latency_ || open == soundOpenLogged_) return;
    soundOpenLogged_ = open;
    latency_->sound(wallMicros() - opened_, open);
  }

  // The sound card plays the speaker a stretch late from `vnow` on, in silence until the first
  // change comes round: the ticks the window sleeps through are made when it wakes.
  void startSoundingLate(std::int64_t vnow) {
    audio_->push(speed_.paced(vnow), 0);
    soundDelay_ = lateBy;
    lateWaitSeen_ = vnow;
  }
  // Late sound lasts while the program waits for a key on the still screen, and while virtual
  // time catches up with the moment the window woke (the screen still); a key the program
  // takes without drawing (one the wait does not end for) leaves it late. Once the program
  // draws, or sounds the speaker or runs on a while outside the wait, what is still to sound
  // late is dropped, and the speaker sounds in step with the wall clock again.
  void keepSoundingLate(std::int64_t vnow, bool sounding) {
    if (audio_ && !audio_->resting() && !forceRedraw_ && !dirty()) {
      if (vnow < catchUpTo_ || machineWaitsForKey()) {
        lateWaitSeen_ = vnow;
        return;
      }
      if (!sounding && vnow - lateWaitSeen_ < lateGrace) return;
    }
    endSoundingLate();
  }
  void endSoundingLate() {
    if (soundDelay_ == 0) return;
    soundDelay_ = 0;
    if (audio_) audio_->cut();
  }

  void setBase(std::int64_t base) {
    base_ = base;
    if (audio_) audio_->setBase(base);
  }

  // F7 and F8: a step slower or faster from now on, said as the window's notices are.
  void changeSpeed(bool faster, std::int64_t vnow) {
    endSoundingLate();
    const bool changed = faster ? speed_.faster(vnow) : speed_.slower(vnow);
    typematic_.setPace(speed_.percent());
    std::string text = GameSpeed::notice(speed_.percent());
    if (!changed) text += faster ? ", the fastest" : ", the slowest";
    notice(text);
  }

  // The screen may have changed since the last frame. Drawing that puts back the same pixels
  // (a flicker that repeats, a creature redrawn where it stands) needs no new frame: a look at
  // 64,000 bytes costs far less than a frame.
  // Only the bands written in since the last frame are looked at.
  bool dirty() {
    if (forceRedraw_) return true;
    if (screen.version == presentedVersion_) return false;
    if (screen.version == checkedVersion_) return checkedDirty_;
    checkedVersion_ = screen.version;
    checkedDirty_ = screen.palette != shown_.palette || screen.textMode != shown_.textMode;
    const std::uint32_t bands = screen.bandsSince(presentedVersion_);
    constexpr std::size_t bandBytes = Screen::bandRows * screenWidth;
    for (int b = 0; b < Screen::bands && !checkedDirty_; ++b)
      checkedDirty_ = (bands >> b & 1) && std::memcmp(screen.pixels.data() + b * bandBytes,
                                                      shown_.pixels.data() + b * bandBytes, bandBytes) != 0;
    if (!checkedDirty_) presentedVersion_ = screen.version;
    return checkedDirty_;
  }

  // The wall-clock moment something is due here: the next frame of a changed screen, the
  // next key repeat, or a look at an attached controller.
  std::int64_t nextWake(std::int64_t wall) {
    std::int64_t wake = typematic_.nextDue();
    if (pads_) wake = std::min(wake, std::max(pads_->nextPoll(), wall));
    if (dirty()) wake = std::min(wake, std::max(lastPresent_ + frameInterval_, wall));
    if (notice_.shown()) wake = std::min(wake, std::max(notice_.until(), wall));
    return wake;
  }

  // A wait for a key on a screen that has stood still a while, with no sound to be heard: the
  // window sleeps through the timer's ticks until a key comes or something of its own is due
  // (machineWaitsForKey in machine/host.h).
  bool sleepsThroughTicks(std::int64_t vnow) {
    return stillKeyWait(vnow) && (!audio_ || audio_->resting() || speakerStill(vnow));
  }

  bool stillKeyWait(std::int64_t vnow) {
    return machineWaitsForKey() && !dirty() && !forceRedraw_ && vnow - changedAt_ >= stillBeforeSleep;
  }
  // The speaker has been silent a while: nothing is heard of the ticks either.
  bool speakerStill(std::int64_t vnow) const {
    return currentTone() == 0 && vnow - toneChangedAt_ >= stillBeforeSleep;
  }

  // The same wait with the speaker sounding (the timer's handler plays on) and a sound device
  // open: it is heard, a stretch late (and once late, until the wait ends).
  bool soundsLate(std::int64_t vnow) {
    return stillKeyWait(vnow) && audio_ && !audio_->resting() && (soundDelay_ != 0 || !speakerStill(vnow));
  }

  // Nothing waits to be shown and nothing is due here before the wall clock reaches `vnow`, and
  // virtual time leads it by little: the game computes on without a sleep, and its next wait (or
  // the next call, once it leads by more) sleeps the lead away with the rest. A drawn screen
  // still waits for its moment as before.
  bool mayRunAhead(std::int64_t vnow, std::int64_t wall) {
    return wallAt(vnow) - wall < stillLead && !dirty() && nextWake(wall) >= wallAt(vnow);
  }

  // Sleeps until a key or until something is due here, at most `most`. A key that comes
  // meanwhile is due at its own moment on the wall clock; the idle calls that follow return at
  // once until virtual time has caught up with the moment the sleep ended.
  void sleepThroughTicks(std::int64_t wall, std::int64_t vnow, std::int64_t most) {
    std::int64_t wake = std::min(nextWake(wall), wall + most);
    if (notice_.shown()) wake = std::min(wake, std::max(notice_.until(), wall));
    const std::uint64_t keysBefore = keysQueued_;
    while (wall < wake && keysQueued_ == keysBefore && !inBackground_) {
      auto ms = static_cast<int>(std::clamp<std::int64_t>((wake - wall + 999) / 1000, 1, 1000));
      SDL_Event e;
      const bool got = SDL_WaitEventTimeout(&e, ms);
      wall = lookedAt_ = wallMicros();
      if (got) handle(e, std::max(vnow, virtualAt(wall)));
      while (keysQueued_ == keysBefore && SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
        handle(e, std::max(vnow, virtualAt(wallMicros())));
      if (pads_) wake = std::min(wake, std::max(pads_->nextPoll(), wall));
      if (auto due = typematic_.nextDue(); due != Typematic::never) wake = std::min(wake, due);
    }
    catchUpTo_ = virtualAt(wall);
  }

  // Sleeps until the wall clock reaches `target` (in whole milliseconds, at least one), or until
  // the desktop has something to say.
  void sleepUntil(std::int64_t target, std::int64_t wall, std::int64_t vnow) {
    auto ms = static_cast<int>(std::clamp<std::int64_t>((target - wall + 999) / 1000, 1, 1000));
    SDL_Event e;
    const bool got = SDL_WaitEventTimeout(&e, ms);
    lookedAt_ = wallMicros();  // it looked on its way out
    if (got) handle(e, vnow);
  }

  // The desktop's events, and what the controllers did.
  void takeEvents(std::int64_t vnow, std::int64_t wall) {
    if (pads_) pads_->poll(wall);
    SDL_Event e;
    if (wall - lookedAt_ < lookedRecently) {
      while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) handle(e, vnow);
      return;
    }
    while (SDL_PollEvent(&e)) handle(e, vnow);
    lookedAt_ = wallMicros();
  }

  void service(std::int64_t vnow, std::int64_t wall) {
    if (screen.version != versionSeen_) {
      versionSeen_ = screen.version;
      changedAt_ = vnow;
    }
    if (soundDelay_ != 0) keepSoundingLate(vnow, false);
    takeEvents(vnow, wall);
    if (auto repeat = typematic_.due(wall)) queueKey(*repeat, vnow, wall);
    if (latency_) latency_->check(virtualMicros());
    if (audio_) {
      audio_->rest(wall);
      noteSoundDevice();
    }
    if (options_.rewind) film_.capture(vnow, screen);
    if (notice_.expired(wall)) endNotice();
    if (dirty() && wall - lastPresent_ >= frameInterval_ - frameEarliness) present(wall);
    if (openAudioSoon_) openAudio(vnow);
    if (inBackground_) holdInBackground(vnow);
    if (currentPlace() != titlePlace_) showTitle();
  }

  // The hints of the place, or the notice while one is shown.
  void showTitle() {
    titlePlace_ = currentPlace();
    const std::string title = notice_.shown() && !inBackground_
                                  ? noticeTitle(notice_.text(), practisedFrom())
                                  : windowTitle(titlePlace_, inBackground_, practisedFrom(), options_.rewind);
    SDL_SetWindowTitle(window_, title.c_str());
  }

  // A new notice is drawn over the next frame and named in the title.
  void showNotice() {
    forceRedraw_ = true;
    showTitle();
  }

  // The notice goes: the picture under it comes back, and the title's hints.
  void endNotice() {
    notice_.clear();
    forceRedraw_ = true;
    showTitle();
  }

  // The window went to the background: the virtual PC stands still at `vnow` and the speaker
  // is silent until the window has the focus again; then the game goes on from where it
  // stopped, with the wall clock tied to virtual time afresh. Nothing of the game's own state
  // changes meanwhile.
  void holdInBackground(std::int64_t vnow) {
    endSoundingLate();
    sound(vnow, 0);
    showTitle();
    while (inBackground_) {
      if (dirty()) present(wallMicros());
      SDL_Event e;
      if (SDL_WaitEventTimeout(&e, 250)) handle(e, vnow);
    }
    tieTo(wallMicros(), vnow);
    sound(vnow, currentTone());
    heldInBackground_ = true;
    showTitle();
  }

  void handle(const SDL_Event& e, std::int64_t vnow) {
    switch (e.type) {
      case SDL_QUIT:
        throw MachineHalt{0};
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            throw MachineHalt{0};
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            if (options_.grabKeyboard) SDL_SetWindowKeyboardGrab(window_, SDL_TRUE);
            inBackground_ = false;
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            // Keys let go of elsewhere never send their release here.
            typematic_.releaseAll();
            if (options_.grabKeyboard) SDL_SetWindowKeyboardGrab(window_, SDL_FALSE);
            if (options_.focusPause) inBackground_ = true;
            break;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            surfaceLost_ = true;  // a new size gives the window new pixels
            forceRedraw_ = true;
            break;
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_MAXIMIZED:
          case SDL_WINDOWEVENT_RESTORED:
            forceRedraw_ = true;
            break;
          default:
            break;
        }
        break;
      case SDL_KEYDOWN:
        keyDown(e.key, vnow);
        break;
      case SDL_KEYUP:
        typematic_.release(e.key.keysym.scancode);
        lastDownRepeated_ = false;
        break;
      case SDL_TEXTINPUT:
        // The desktop's own repeat types its character again: the PC's typematic does that.
        if (lastDownRepeated_) break;
        for (std::uint8_t c : asciiOfText(e.text.text)) {
          PcKey k{c, 0};
          queueKey(k, vnow, wallMicros());
          typematic_.setKey(lastDown_, k);
        }
        break;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        forceRedraw_ = true;
        break;
      default:
        padEvents_.clear();
        if (pads_ && pads_->handle(e, padEvents_))
          for (const PadEvent& p : padEvents_) padInput(p, vnow);
        break;
    }
  }

  // A controller's key goes down and repeats as a held key does, or comes up; its break is
  // the Pause key's.
  void padInput(const PadEvent& p, std::int64_t vnow) {
    const std::int64_t wall = wallMicros();
    switch (p.kind) {
      case PadEvent::down:
        lastDown_ = p.id;
        typematic_.press(p.id, wall);
        typematic_.setKey(p.id, p.pc);
        queueKey(p.pc, vnow, wall);
        break;
      case PadEvent::up:
        typematic_.release(p.id);
        break;
      case PadEvent::breakKey:
        queueBreak(vnow);
        break;
    }
  }

  // Ctrl+Break: the held keys stop repeating, and the break reaches the game as a key does.
  void queueBreak(std::int64_t vnow) {
    typematic_.releaseAll();
    queueLiveBreak(vnow);
    ++keysQueued_;
  }

  void keyDown(const SDL_KeyboardEvent& k, std::int64_t vnow) {
    lastDownRepeated_ = k.repeat != 0;
    if (k.repeat) return;
    const SDL_Scancode sc = k.keysym.scancode;
    const std::uint16_t mods = k.keysym.mod;
    std::int64_t wall = wallMicros();
    if ((sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) && (mods & KMOD_ALT)) {
      toggleFullscreen();
      typematic_.releaseAll();
      return;
    }
    if (options_.rewind && (sc == SDL_SCANCODE_F7 || sc == SDL_SCANCODE_F8)) {
      changeSpeed(sc == SDL_SCANCODE_F8, vnow);
      return;
    }
    if (options_.rewind && (sc == SDL_SCANCODE_F11 || sc == SDL_SCANCODE_F12 || sc == SDL_SCANCODE_F9)) {
      // The window's own keys, which the game never sees.
      typematic_.releaseAll();
      if (sc == SDL_SCANCODE_F9) {
        rewind(vnow);
        return;
      }
      if (sc == SDL_SCANCODE_F12 && access(quickSaveFile, F_OK) != 0) {
        std::fprintf(stderr, "keldoravinth: no quick save to load yet (F11 saves one)\n");
        notice("no quick save yet (F11 saves)");
        return;
      }
      // The save is taken, or the load made, at a whole virtual millisecond, like a key.
      InputEvent e;
      e.time = vnow;
      e.kind = sc == SDL_SCANCODE_F11 ? InputEvent::saveState : InputEvent::loadState;
      e.file = quickSaveFile;
      queueLiveInput(std::move(e));
      ++keysQueued_;
      return;
    }
    if (sc == SDL_SCANCODE_PAUSE || k.keysym.sym == SDLK_PAUSE) {  // Ctrl+Break, or Pause alone
      queueBreak(vnow);
      return;
    }
    // Any key going down ends the repeat of the one before, modifiers too, as on the PC.
    lastDown_ = sc;
    typematic_.press(sc, wall);
    if (auto key = pcKeyFor(sc, k.keysym.sym, mods)) {
      queueKey(*key, vnow, wall);
      typematic_.setKey(sc, *key);
    }
    // Otherwise its characters follow as text.
  }

  void queueKey(PcKey key, std::int64_t vnow, std::int64_t wall) {
    queueLiveKey(key, vnow);
    ++keysQueued_;
    if (latency_) {
      // The machine hands a live key over at the next whole millisecond.
      std::int64_t at = (std::max(vnow, virtualMicros()) + 999) / 1000 * 1000;
      latency_->key(wall - opened_, at);
    }
  }

  // While F9 is held the film runs backwards, at twice the speed it was taken, with the
  // speaker silent and the game held where it is; let go, the game goes back to the moment
  // of the frame shown, by a replay of its inputs up to it (common/timeline.h).
  void rewind(std::int64_t vnow) {
    if (film_.frames() < 2) {
      notice("nothing to rewind yet");
      return;
    }
    endSoundingLate();
    sound(vnow, 0);
    notice_.hold("<< rewinding: let go of F9 to play");
    showNotice();
    rewindBackup_ = screen;
    film_.begin(screen);
    std::int64_t next = wallMicros();
    bool held = true;
    while (held) {
      std::int64_t wall = wallMicros();
      if (wall >= next) {
        film_.step(screen);
        present(wall);
        next = wall + RewindFilm::frameMicros / 2;
      }
      SDL_Event e;
      auto ms = static_cast<int>(std::clamp<std::int64_t>((next - wallMicros() + 999) / 1000, 1, 100));
      if (!SDL_WaitEventTimeout(&e, ms)) continue;
      switch (e.type) {
        case SDL_QUIT:
          throw MachineHalt{0};
        case SDL_KEYUP:
          if (e.key.keysym.scancode == SDL_SCANCODE_F9) held = false;
          break;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_CLOSE) throw MachineHalt{0};
          if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) held = false;
          if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) surfaceLost_ = true;
          forceRedraw_ = true;
          break;
        default:
          break;
      }
    }
    endNotice();
    if (film_.shownBack() == 0) {
      screen = rewindBackup_;
      forceRedraw_ = true;
      sound(vnow, currentTone());
      return;
    }
    const std::int64_t moment = film_.timeOf(film_.shownBack());
    film_.keepUntil(moment);
    rewound_ = true;
    rewindTo(moment);
  }

  void toggleFullscreen() { setFullscreen(!fullscreen()); }

  bool fullscreen() const {
    return bareX_ ? bareFullscreen_ : (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  }

  // The desktop's fullscreen; on a bare X server, where nobody would carry it out, the window
  // itself covers the display without a frame. Either way the window gets new pixels.
  void setFullscreen(bool on) {
    if (!bareX_) {
      SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    } else if (on && !bareFullscreen_) {
      SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
      SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
      SDL_Rect display{0, 0, windowed_.w, windowed_.h};
      SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &display);
      SDL_SetWindowBordered(window_, SDL_FALSE);
      SDL_SetWindowPosition(window_, display.x, display.y);
      SDL_SetWindowSize(window_, display.w, display.h);
      bareFullscreen_ = true;
    } else if (!on && bareFullscreen_) {
      SDL_SetWindowBordered(window_, SDL_TRUE);
      SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
      SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
      bareFullscreen_ = false;
    }
    SDL_ShowCursor(on ? SDL_DISABLE : SDL_ENABLE);
    surfaceLost_ = true;
    forceRedraw_ = true;
  }

  void present(std::int64_t wall) {
    flashShown_ = false;
    // What the last frame showed stands where nothing was written since: only the bands written
    // in are drawn and kept.
    const std::uint32_t bands = forceRedraw_ ? Screen::allBands : screen.bandsSince(presentedVersion_);
    drawFrame(bands);
    presentedVersion_ = screen.version;
    keepShown(shown_, screen, bands);
    forceRedraw_ = false;
    lastPresent_ = wall;
    if (latency_) {
      const std::int64_t now = wallMicros();
      latency_->firstFrame(now - programLoaded);
      latency_->frame(now - opened_);
      latency_->shown(now - opened_, sentPixels_);
    }
  }

  // Puts the screen in the window: black after the game has gone back to the text screen.
  void drawFrame(std::uint32_t bands) {
    std::uint32_t colours[4];
    if (renderer_) {
      SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
      SDL_RenderClear(renderer_);
      // The texture keeps what it was given: the rows from the first band written in to the
      // last are given again (all of them after a change of the palette or the text mode).
      // A notice is drawn over the whole texture.
      if (screen.palette != shown_.palette || screen.textMode != shown_.textMode || notice_.shown())
        bands = Screen::allBands;
      if (!screen.textMode && bands != 0) {
        const int top = std::countr_zero(bands) * Screen::bandRows;
        const int bottom = (Screen::bands - std::countl_zero(bands << (32 - Screen::bands))) * Screen::bandRows;
        SDL_Rect rows{0, top, screenWidth, bottom - top};
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture_, &rows, &pixels, &pitch) == 0) {
          for (int c = 0; c < 4; ++c) colours[c] = 0xFF000000u | paletteColour(screen.palette, c);
          const std::uint8_t* src = screen.pixels.data() + top * screenWidth;
          for (int y = 0; y < bottom - top; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + y * pitch);
            for (int x = 0; x < screenWidth; ++x) row[x] = colours[*src++ & 3];
          }
          notice_.draw(static_cast<std::uint32_t*>(pixels), pitch, screenWidth, screenHeight,
                       ScreenRect{0, 0, screenWidth, screenHeight}, 0xFF000000u | NoticeOverlay::paperColour,
                       0xFF000000u | NoticeOverlay::inkColour);
          SDL_UnlockTexture(texture_);
        }
      }
      if (!screen.textMode) {
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer_, &w, &h);
        ScreenRect r = screenRect(w, h, options_.squarePixels, options_.integerScale);
        SDL_Rect dst{r.x, r.y, r.w, r.h};
        SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
      }
      SDL_RenderPresent(renderer_);
      int outW = 0, outH = 0;
      SDL_GetRendererOutputSize(renderer_, &outW, &outH);
      sentPixels_ = static_cast<long long>(outW) * outH;  // the renderer sends the whole window
      return;
    }

    // The window's pixels: a new size (or a lost surface) draws everything again.
    bool full = forceRedraw_ || screen.palette != shown_.palette || screen.textMode != shown_.textMode;
    if (surfaceLost_) {
      surface_ = SDL_GetWindowSurface(window_);
      surfaceLost_ = false;
      full = true;
    }
    if (!surface_) return;
    SDL_Surface* target = surface_;
    if (surface_->format->BytesPerPixel != 4) {
      // A window of 16 or 24 bits a pixel: drawn at 32 bits first, converted on the way.
      if (!shadow_ || shadow_->w != surface_->w || shadow_->h != surface_->h) {
        if (shadow_) SDL_FreeSurface(shadow_);
        shadow_ = SDL_CreateRGBSurfaceWithFormat(0, surface_->w, surface_->h, 32, SDL_PIXELFORMAT_XRGB8888);
        full = true;
      }
      if (!shadow_) return;
      target = shadow_;
    }
    for (int c = 0; c < 4; ++c) {
      std::uint32_t rgb = paletteColour(screen.palette, c);
      colours[c] = SDL_MapRGB(target->format, static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8),
                              static_cast<Uint8>(rgb));
    }
    ScreenRect place = screenRect(target->w, target->h, options_.squarePixels, options_.integerScale);
    ScreenRect changed[26];  // drawScreen's, and the notice's
    SDL_Rect rects[26];
    int n = 0;
    if (SDL_MUSTLOCK(target)) SDL_LockSurface(target);
    if (full) SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
    if (!screen.textMode)
      n = drawScreen(screen, shown_, full, place, static_cast<std::uint32_t*>(target->pixels), target->pitch,
                     target->w, target->h, colours, changed, bands);
    const ScreenRect noticeRect = drawNotice(target, place);
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    n = joinRects(changed, n, joinSparePixels);
    if (noticeRect.w > 0) changed[n++] = noticeRect;
    for (int i = 0; i < n; ++i) rects[i] = SDL_Rect{changed[i].x, changed[i].y, changed[i].w, changed[i].h};
    if (full) {
      rects[0] = SDL_Rect{0, 0, target->w, target->h};
      n = 1;
    }
    if (target == shadow_)
      for (int i = 0; i < n; ++i) {
        SDL_Rect r = rects[i];
        SDL_BlitSurface(shadow_, &r, surface_, &r);
      }
    if (n > 0) SDL_UpdateWindowSurfaceRects(window_, rects, n);
    sentPixels_ = 0;
    for (int i = 0; i < n; ++i) sentPixels_ += static_cast<long long>(rects[i].w) * rects[i].h;
  }

  // The notice over the picture in the window's pixels, drawn after the screen; the part of the
  // window it covers.
  ScreenRect drawNotice(SDL_Surface* target, const ScreenRect& place) {
    if (!notice_.shown()) return {};
    auto rgb = [&](std::uint32_t c) {
      return SDL_MapRGB(target->format, static_cast<Uint8>(c >> 16), static_cast<Uint8>(c >> 8), static_cast<Uint8>(c));
    };
    return notice_.draw(static_cast<std::uint32_t*>(target->pixels), target->pitch, target->w, target->h, place,
                        rgb(NoticeOverlay::paperColour), rgb(NoticeOverlay::inkColour));
  }

  WindowOptions options_;
  SDL_Window* window_ = nullptr;
  SDL_Surface* surface_ = nullptr;  // the window's own pixels (owned by the window)
  SDL_Surface* shadow_ = nullptr;   // 32-bit pixels for a window that has fewer
  bool surfaceLost_ = false;
  bool bareX_ = false;            // no window manager: fullscreen is the window's own
  bool bareFullscreen_ = false;
  SDL_Rect windowed_{};           // where the window stood before it covered the display
  SDL_Renderer* renderer_ = nullptr;  // or the renderer, with the screen as a texture
  SDL_Texture* texture_ = nullptr;
  std::unique_ptr<AudioOut> audio_;
  std::optional<LatencyLog> latency_;
  std::optional<Gamepads> pads_;
  std::vector<PadEvent> padEvents_;  // kept, so that a controller's event allocates nothing

  bool inBackground_ = false;       // lost the focus, with focus-pause on
  bool heldInBackground_ = false;   // a hold ended since idle last looked
  Place titlePlace_ = Place::starting;

  std::int64_t opened_ = 0;
  bool soundOpenLogged_ = false;  // the sound device's state the latency log last gave
  bool started_ = false;
  bool startingUp_ = false;  // from switching on to the first wait: unpaced, nothing shown
  bool openAudioSoon_ = false;  // the start-up has ended: the sound device opens after the first frame
  bool audioTried_ = false;
  std::int64_t startedAt_ = 0;
  // Unpaced start-up ends at the first wait, or after this much virtual time at the latest.
  static constexpr std::int64_t startUpLimit = 2000000;
  std::int64_t lastVnow_ = 0;
  std::int64_t base_ = 0;  // wall clock minus paced time
  GameSpeed speed_;

  std::int64_t frameInterval_ = micros / 60;
  std::int64_t lastPresent_ = INT64_MIN / 2;
  std::uint32_t presentedVersion_ = 0;
  std::uint32_t checkedVersion_ = 0;  // the version dirty() last looked at, and what it found
  bool checkedDirty_ = false;
  Screen shown_;  // what the last frame showed
  bool forceRedraw_ = true;
  long long sentPixels_ = 0;  // window pixels the last frame sent
  bool flashShown_ = false;  // the last frame was one that presentNow asked for

  Typematic typematic_;
  int lastDown_ = -1;
  bool lastDownRepeated_ = false;
  std::uint64_t keysQueued_ = 0;  // keys and breaks given to the machine
  std::uint64_t keysAtPace_ = 0;
  bool waited_ = false;  // idle was called since the last pace
  std::int64_t idleEnded_ = 0;  // the virtual time the last idle returned
  std::int64_t lookedAt_ = INT64_MIN / 2;  // the wall clock when SDL last took the desktop's events
  std::int64_t step_ = paceStep;
  std::uint32_t versionAtPace_ = 0;
  // A screen that has not changed for this much virtual time is still: a wait for a key on it
  // sleeps through the ticks.
  static constexpr std::int64_t stillBeforeSleep = 300000;
  // With the speaker sounding the window sleeps through that wait's ticks for at most
  // lateStretch at a time (the game's thread wakes twice a second), and the sound card plays
  // them lateBy late: the stretch and a margin for making them. A key still comes to the
  // program at its own moment. The first lateBy of the wait is silent, and the last of it
  // is not heard: the game sounds in step with the wall clock again once the wait ends.
  static constexpr std::int64_t lateStretch = 500000, lateBy = 560000;
  static_assert(lateBy < AudioOut::aheadMost);
  std::int64_t soundDelay_ = 0;  // 0, or lateBy while the speaker sounds late
  std::int64_t lateWaitSeen_ = 0;  // the virtual time the program was last seen in that wait
  // How long the program may run on outside the wait, silent and not drawing, and still sound
  // late (it took a key and waits again).
  static constexpr std::int64_t lateGrace = 100000;
  std::uint32_t versionSeen_ = 0;
  std::int64_t changedAt_ = 0;   // the virtual time service first saw the screen's version
  std::int64_t catchUpTo_ = INT64_MIN;  // virtual time is catching up with the wall clock up to here
  std::int64_t toneChangedAt_ = INT64_MIN / 2;  // the virtual time of the speaker's last change

  NoticeOverlay notice_;  // over the picture in the window, not in the game's screen
  bool iconSet_ = false;
  static constexpr std::size_t filmBytes = 4u << 20;
  RewindFilm film_;
  bool rewound_ = false;  // the time line goes back along the film
  Screen rewindBackup_;  // the game's screen while the film is shown
};

}  // namespace

std::unique_ptr<Host> makeWindowHost(const WindowOptions& options) {
  return std::make_unique<WindowHost>(options);
}

void showErrorBox(const std::string& text) {
  // The run is over: SIGTERM and Ctrl+C end the program while the box waits for its button,
  // instead of becoming a quit event that no one looks at.
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
  // Without a display this fails quietly; the report is on stderr as well.
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "KELDORAVINTH", text.c_str(), currentWindow);
}
