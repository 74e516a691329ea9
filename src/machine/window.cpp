// The desktop front end: the CGA screen in a window, the speaker through the sound card, the
// keyboard as a PC keyboard, and virtual time held to the wall clock. Everything here runs on
// the game's own thread except the sound card's callback, which meets it only through a
// single-producer, single-consumer queue of speaker changes.
#include "machine/window.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <stdexcept>

#include "graphics/graphics.h"
#include "machine/machine.h"
#include "machine/pc_keyboard.h"
#include "machine/screen_layout.h"
#include "machine/speaker_render.h"

namespace {

constexpr std::int64_t micros = 1000000;
// How far virtual time may run between two calls of pace while the game computes and draws:
// the game is held back to the wall clock in steps of this size.
constexpr std::int64_t paceStep = 4000;
// While the game computes without drawing (a loop that polls the keyboard) the step doubles up
// to this, and after the game has waited it is at least this: the game mostly waits or polls
// again at once, and a wakeup every 4 ms of that would cost more than all the rest. Nothing is
// later for it: a key wakes the sleep at once, and virtual time is ahead of the wall clock.
constexpr std::int64_t quietPaceStep = 32000;
constexpr std::int64_t paceStepAfterWait = 25000;
// Behind the wall clock by more than this (a slow host, a window being dragged), the game does
// not race to catch up: the lag is dropped.
constexpr std::int64_t maxLag = 100000;
// A speaker change later than this for the sound card makes it start its timeline again.
constexpr std::int64_t lateLimit = 20000;

std::int64_t wallMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Taken while the program loads, before main runs: the start of the time to the first frame.
const std::int64_t programLoaded = wallMicros();

SDL_Window* currentWindow = nullptr;  // the parent of an error box

// Keeps stderr shut while it lives. The libraries under SDL write their own complaints when
// they find no display or no sound card (a dozen lines of them, for ALSA); the game says it in
// one.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(2);
    int null = ::open("/dev/null", O_WRONLY);
    if (saved_ >= 0 && null >= 0) dup2(null, 2);
    if (null >= 0) close(null);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      dup2(saved_, 2);
      close(saved_);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

// ---- sound --------------------------------------------------------------------------------

struct ToneChange {
  std::int64_t micros;
  int hz;
};

// Speaker changes from the game's thread to the sound card's.
class ToneQueue {
 public:
  bool push(const ToneChange& c) {
    std::uint32_t t = tail_.load(std::memory_order_relaxed);
    if (t - head_.load(std::memory_order_acquire) == capacity) return false;
    slots_[t % capacity] = c;
    tail_.store(t + 1, std::memory_order_release);
    return true;
  }
  bool pop(ToneChange& c) {
    std::uint32_t h = head_.load(std::memory_order_relaxed);
    if (h == tail_.load(std::memory_order_acquire)) return false;
    c = slots_[h % capacity];
    head_.store(h + 1, std::memory_order_release);
    return true;
  }

 private:
  static constexpr std::uint32_t capacity = 16384;
  std::array<ToneChange, capacity> slots_{};
  std::atomic<std::uint32_t> head_{0}, tail_{0};
};

class AudioOut {
 public:
  // Opens the default sound device; without one the game runs silently and says so once.
  static std::unique_ptr<AudioOut> open(int volume) {
    auto out = std::unique_ptr<AudioOut>(new AudioOut());
    std::optional<QuietStderr> quiet(std::in_place);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      quiet.reset();
      std::fprintf(stderr, "keldoravinth: no sound device (%s): playing without sound\n", SDL_GetError());
      return nullptr;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = &AudioOut::callback;
    want.userdata = out.get();
    out->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                       SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    quiet.reset();
    if (out->device_ == 0) {
      std::fprintf(stderr, "keldoravinth: no sound device (%s): playing without sound\n", SDL_GetError());
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return nullptr;
    }
    out->renderer_.emplace(have.freq, volume);
    // A change reaches the callback up to one block after it was made, and the block it lands
    // in is already a block ahead of what is heard: two blocks and a margin keep every change
    // in the future of the samples still to be made.
    std::int64_t block = static_cast<std::int64_t>(have.samples) * micros / have.freq;
    out->latency_ = 2 * block + 10000;
    SDL_PauseAudioDevice(out->device_, 0);
    return out;
  }

  ~AudioOut() {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  // The game's thread. A full queue (the device stalled) keeps the newest change aside, so the
  // speaker's last state is never lost.
  void push(std::int64_t at, int hz) {
    flush();
    if (held_ || !queue_.push(ToneChange{at, hz})) held_ = ToneChange{at, hz};
  }
  void flush() {
    if (held_ && queue_.push(*held_)) held_.reset();
  }
  // Virtual time is the wall clock less `base`.
  void setBase(std::int64_t base) { base_.store(base, std::memory_order_relaxed); }

 private:
  AudioOut() = default;

  static void SDLCALL callback(void* self, Uint8* stream, int len) {
    static_cast<AudioOut*>(self)->fill(reinterpret_cast<std::int16_t*>(stream),
                                       static_cast<std::size_t>(len) / sizeof(std::int16_t));
  }

  // The sound card's thread. Virtual time maps to the renderer's timeline by an offset that
  // puts a change a fixed latency after the samples being made when it comes: the offset is
  // set by the first change and then kept, so every change keeps its exact distance from the
  // ones before. The sound card's clock and the wall clock drift apart a little (a lot, for the
  // dummy and disk drivers): while the speaker is silent the offset follows the wall clock, a
  // millisecond at a time, unheard. A change that comes much too late (the game was stalled) or
  // much too early starts the timeline again; one a little late just sounds a little late.
  void fill(std::int16_t* out, std::size_t count) {
    SpeakerRenderer& r = *renderer_;
    const std::int64_t blockStart = r.samplesMade() * micros / r.sampleRate();
    const std::int64_t base = base_.load(std::memory_order_relaxed);
    if (base != noBase) {
      // Callbacks come at uneven moments: the wall clock's offset is taken as a running mean,
      // started afresh when the game's clock jumped (a new run, a dropped lag).
      const std::int64_t target = blockStart + latency_ - (wallMicros() - base);
      if (!haveEstimate_ || std::abs(target - estimate_) > maxLag)
        estimate_ = target;
      else
        estimate_ += (target - estimate_) / 32;
      haveEstimate_ = true;
    }
    ToneChange c;
    while (queue_.pop(c)) {
      std::int64_t at = c.micros + offset_;
      if (!anchored_ || at < blockStart - lateLimit || at > blockStart + latency_ + maxLag) {
        // In step with the wall clock; but a change the game made late (it lagged behind the
        // wall clock) sounds the latency from now, not in the past.
        offset_ = blockStart + latency_ - c.micros;
        if (haveEstimate_) offset_ = std::max(offset_, estimate_);
        anchored_ = true;
        at = c.micros + offset_;
      }
      r.change(std::max(at, blockStart), c.hz);
    }
    if (anchored_ && haveEstimate_ && r.quiet()) {
      std::int64_t drift = estimate_ - offset_;
      if (std::abs(drift) > 2000) offset_ += std::clamp<std::int64_t>(drift / 2, -2000, 2000);
    }
    r.render(out, count);
  }

  SDL_AudioDeviceID device_ = 0;
  std::optional<SpeakerRenderer> renderer_;
  ToneQueue queue_;
  std::optional<ToneChange> held_;
  std::int64_t latency_ = 0;
  std::int64_t offset_ = 0;
  std::int64_t estimate_ = 0;
  bool haveEstimate_ = false;
  bool anchored_ = false;
  static constexpr std::int64_t noBase = INT64_MIN;
  std::atomic<std::int64_t> base_{noBase};  // not yet known: the game has not started
};

// ---- key-to-screen latency log ------------------------------------------------------------

// "key <us>" when a key comes from the desktop, and "frame <us>" for the first frame presented
// after the game took that key from its buffer: one frame line for each key line, in order.
// Times are wall-clock microseconds since the window opened. The first line, "first-frame <us>",
// is the time from the program's start to its first presented frame.
class LatencyLog {
 public:
  explicit LatencyLog(std::FILE* file) : file_(file) {}
  ~LatencyLog() { std::fclose(file_); }

  void firstFrame(std::int64_t sinceStart) {
    if (firstFrameLogged_) return;
    firstFrameLogged_ = true;
    std::fprintf(file_, "first-frame %lld\n", static_cast<long long>(sinceStart));
    std::fflush(file_);  // a measurement should survive the program being killed
  }

  void key(std::int64_t wall, std::int64_t deliveredAt) {
    std::fprintf(file_, "key %lld\n", static_cast<long long>(wall));
    waiting_.push_back(deliveredAt);
  }
  // The keys delivered by now that are no longer in the buffer have been read.
  void check(std::int64_t vnow) {
    std::size_t delivered = 0;
    while (delivered < waiting_.size() && waiting_[delivered] <= vnow) ++delivered;
    auto buffered = static_cast<std::size_t>(keysBuffered());
    std::size_t read = delivered > buffered ? delivered - buffered : 0;
    for (std::size_t i = 0; i < read; ++i) waiting_.pop_front();
    readAwaitingFrame_ += read;
  }
  void frame(std::int64_t wall) {
    for (; readAwaitingFrame_ > 0; --readAwaitingFrame_)
      std::fprintf(file_, "frame %lld\n", static_cast<long long>(wall));
  }

 private:
  std::FILE* file_;
  std::deque<std::int64_t> waiting_;  // virtual times at which queued keys reach the buffer
  std::size_t readAwaitingFrame_ = 0;
  bool firstFrameLogged_ = false;
};

// ---- the window ---------------------------------------------------------------------------

class WindowHost : public Host, public SpeakerSink {
 public:
  explicit WindowHost(const WindowOptions& options) : options_(options) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // The window's pixels as the desktop gives them (shared memory on X11), not a texture that
    // SDL would upload whole for every change.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    SDL_SetHint(SDL_HINT_APP_NAME, "KELDORAVINTH");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "KELDORAVINTH");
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
      throw std::runtime_error("no display to open a window on");
    }
    opened_ = wallMicros();

    SDL_Rect usable{0, 0, 1280, 1024};
    SDL_GetDisplayUsableBounds(0, &usable);
    // Room for the window's frame and title.
    ScreenRect size = windowSize(usable.w - 64, usable.h - 64, options.squarePixels, options.integerScale);
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow("KELDORAVINTH", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w,
                               size.h, flags);
    if (!window_) {
      std::string why = SDL_GetError();
      closeVideo();
      throw std::runtime_error("cannot open a window: " + why);
    }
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
    if (options.fullscreen) SDL_ShowCursor(SDL_DISABLE);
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
    if (options.volume > 0) audio_ = AudioOut::open(options.volume);
    // The window opens with the screen as it is (black, before the game starts); the game's
    // first frame follows at once.
    drawFrame();
    SDL_PumpEvents();
  }

  ~WindowHost() override {
    removeSpeakerSink(this);
    audio_.reset();
    latency_.reset();
    closeVideo();
  }

  bool realTime() const override { return true; }

  std::int64_t pace(std::int64_t vnow) override {
    start(vnow);
    std::int64_t wall = wallMicros();
    if (wall - base_ - vnow > maxLag) setBase(wall - vnow);
    // Ahead of the wall clock: sleep, minding the desktop and the frames meanwhile. A key ends
    // the sleep, so that the game has it at its next poll; the next call sleeps the rest.
    const std::uint64_t keysBefore = keysQueued_;
    while (vnow + base_ - wall >= 1000 && keysQueued_ == keysBefore) {
      service(vnow, wall);
      sleepUntil(std::min(vnow + base_, nextWake(wall)), wall, vnow);
      wall = wallMicros();
    }
    service(vnow, wall);
    if (audio_) audio_->flush();
    bool quiet = screen.version == versionAtPace_ && keysQueued_ == keysAtPace_;
    step_ = quiet ? std::min(2 * step_, quietPaceStep) : paceStep;
    versionAtPace_ = screen.version;
    keysAtPace_ = keysQueued_;
    std::int64_t next = vnow + (waited_ ? std::max(step_, paceStepAfterWait) : step_);
    waited_ = false;
    std::int64_t wake = nextWake(wall);
    if (wake != Typematic::never) next = std::min(next, wake - base_);
    return std::max(next, vnow + 500);
  }

  std::int64_t idle(std::int64_t vnow, std::int64_t until) override {
    start(vnow);
    const std::uint64_t keysBefore = keysQueued_;
    waited_ = true;
    for (;;) {
      std::int64_t wall = wallMicros();
      if (wall - base_ - vnow > maxLag) setBase(wall - vnow);
      std::int64_t reached = std::clamp(wall - base_, vnow, until);
      service(reached, wall);
      if (keysQueued_ != keysBefore || wall - base_ >= until) return reached;
      sleepUntil(std::min(until + base_, nextWake(wall)), wall, reached);
    }
  }

  void speaker(std::int64_t at, int hz) override {
    if (audio_) audio_->push(at, hz);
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
    started_ = true;
    lastVnow_ = vnow;
    setBase(wallMicros() - vnow);
    removeSpeakerSink(this);
    addSpeakerSink(this);
  }

  void setBase(std::int64_t base) {
    base_ = base;
    if (audio_) audio_->setBase(base);
  }

  // The screen may have changed since the last frame. Drawing that puts back the same pixels
  // (a flicker that repeats, a creature redrawn where it stands) needs no new frame: a look at
  // 64,000 bytes costs far less than a frame.
  bool dirty() {
    if (forceRedraw_) return true;
    if (screen.version == presentedVersion_) return false;
    if (screen.pixels == shown_.pixels && screen.palette == shown_.palette && screen.textMode == shown_.textMode) {
      presentedVersion_ = screen.version;
      return false;
    }
    return true;
  }

  // The wall-clock moment something is due here: the next frame of a changed screen, or the
  // next key repeat.
  std::int64_t nextWake(std::int64_t wall) {
    std::int64_t wake = typematic_.nextDue();
    if (dirty()) wake = std::min(wake, std::max(lastPresent_ + frameInterval_, wall));
    return wake;
  }

  // Sleeps until the wall clock reaches `target` (in whole milliseconds, at least one), or until
  // the desktop has something to say.
  void sleepUntil(std::int64_t target, std::int64_t wall, std::int64_t vnow) {
    auto ms = static_cast<int>(std::clamp<std::int64_t>((target - wall + 999) / 1000, 1, 1000));
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, ms)) handle(e, vnow);
  }

  void service(std::int64_t vnow, std::int64_t wall) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(e, vnow);
    if (auto repeat = typematic_.due(wall)) queueKey(*repeat, vnow, wall);
    if (latency_) latency_->check(virtualMicros());
    if (dirty() && wall - lastPresent_ >= frameInterval_ - 500) present(wall);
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
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            // Keys let go of elsewhere never send their release here.
            typematic_.releaseAll();
            if (options_.grabKeyboard) SDL_SetWindowKeyboardGrab(window_, SDL_FALSE);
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
        break;
    }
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
    if (sc == SDL_SCANCODE_PAUSE || k.keysym.sym == SDLK_PAUSE) {  // Ctrl+Break, or Pause alone
      typematic_.releaseAll();
      InputEvent e;
      e.time = vnow;
      e.kind = InputEvent::breakKey;
      queueLiveInput(e);
      ++keysQueued_;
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
    InputEvent e;
    e.time = vnow;
    e.kind = InputEvent::key;
    e.ascii = key.ascii;
    e.scan = key.scan;
    queueLiveInput(e);
    ++keysQueued_;
    if (latency_) {
      // The machine hands a live key over at the next whole millisecond.
      std::int64_t at = (std::max(vnow, virtualMicros()) + 999) / 1000 * 1000;
      latency_->key(wall - opened_, at);
    }
  }

  void toggleFullscreen() {
    bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
    forceRedraw_ = true;
  }

  void present(std::int64_t wall) {
    drawFrame();
    presentedVersion_ = screen.version;
    shown_.pixels = screen.pixels;
    shown_.palette = screen.palette;
    shown_.textMode = screen.textMode;
    forceRedraw_ = false;
    lastPresent_ = wall;
    if (latency_) {
      latency_->firstFrame(wallMicros() - programLoaded);
      latency_->frame(wallMicros() - opened_);
    }
  }

  // Puts the screen in the window: black after the game has gone back to the text screen.
  void drawFrame() {
    std::uint32_t colours[4];
    if (renderer_) {
      SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
      SDL_RenderClear(renderer_);
      if (!screen.textMode) {
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) == 0) {
          for (int c = 0; c < 4; ++c) colours[c] = 0xFF000000u | paletteColour(screen.palette, c);
          const std::uint8_t* src = screen.pixels.data();
          for (int y = 0; y < screenHeight; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + y * pitch);
            for (int x = 0; x < screenWidth; ++x) row[x] = colours[*src++ & 3];
          }
          SDL_UnlockTexture(texture_);
        }
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer_, &w, &h);
        ScreenRect r = screenRect(w, h, options_.squarePixels, options_.integerScale);
        SDL_Rect dst{r.x, r.y, r.w, r.h};
        SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
      }
      SDL_RenderPresent(renderer_);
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
    ScreenRect changed[25];
    SDL_Rect rects[25];
    int n = 0;
    if (SDL_MUSTLOCK(target)) SDL_LockSurface(target);
    if (full) SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
    if (!screen.textMode)
      n = drawScreen(screen, shown_, full, place, static_cast<std::uint32_t*>(target->pixels), target->pitch,
                     target->w, target->h, colours, changed);
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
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
  }

  WindowOptions options_;
  SDL_Window* window_ = nullptr;
  SDL_Surface* surface_ = nullptr;  // the window's own pixels (owned by the window)
  SDL_Surface* shadow_ = nullptr;   // 32-bit pixels for a window that has fewer
  bool surfaceLost_ = false;
  SDL_Renderer* renderer_ = nullptr;  // or the renderer, with the screen as a texture
  SDL_Texture* texture_ = nullptr;
  std::unique_ptr<AudioOut> audio_;
  std::optional<LatencyLog> latency_;

  std::int64_t opened_ = 0;
  bool started_ = false;
  std::int64_t lastVnow_ = 0;
  std::int64_t base_ = 0;  // wall clock minus virtual time

  std::int64_t frameInterval_ = micros / 60;
  std::int64_t lastPresent_ = INT64_MIN / 2;
  std::uint32_t presentedVersion_ = 0;
  Screen shown_;  // what the last frame showed
  bool forceRedraw_ = true;

  Typematic typematic_;
  int lastDown_ = -1;
  bool lastDownRepeated_ = false;
  std::uint64_t keysQueued_ = 0;  // keys and breaks given to the machine
  std::uint64_t keysAtPace_ = 0;
  bool waited_ = false;  // idle was called since the last pace
  std::int64_t step_ = paceStep;
  std::uint32_t versionAtPace_ = 0;
};

}  // namespace

std::unique_ptr<Host> makeWindowHost(const WindowOptions& options) {
  return std::make_unique<WindowHost>(options);
}

void showErrorBox(const std::string& text) {
  // Without a display this fails quietly; the report is on stderr as well.
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "KELDORAVINTH", text.c_str(), currentWindow);
}
