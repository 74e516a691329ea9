#include "web/web_host.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/game_speed.h"
#include "common/live_keys.h"
#include "common/screen_layout.h"
#include "common/speaker_render.h"
#include "common/typematic.h"
#include "flow/flow.h"
#include "graphics/graphics.h"
#include "machine/machine.h"
#include "web/bridge.h"
#include "web/dom_keyboard.h"
#include "web/game_files.h"

namespace {

// Behind the wall clock by more than this (a slow machine, a page coming back from the
// background), the game does not race to catch up: the lag is dropped.
constexpr std::int64_t maxLag = 100000;
// Virtual time between two looks at the wall clock while the game computes.
constexpr std::int64_t paceStep = 4000;
// A key is handed to the game at the next whole millisecond of virtual time (so that a recording
// of it replays exactly): virtual time may run up to this far past the wall clock, so that a key
// taken at a frame is played in that frame and not one frame later.
constexpr std::int64_t keyGrain = 1000;
// A game that computes for longer than this without reaching the wall clock still lets the
// page have a frame, so the page keeps answering.
constexpr std::int64_t longestBusy = 50000;
// The speaker's samples go to the page in chunks of at most this many, and once at least a
// thirtieth of a second of them is due (the page's speaker keeps a twentieth in hand).
constexpr int audioChunk = 4096;
constexpr int audioBatchesPerSecond = 30;
// The game directory is looked at for changed files every this many frames.
constexpr int framesBetweenFileLooks = 6;

// The game directory's files as they stood when last written to the browser's storage.
struct FileMark {
  long long size = -1, mtime = -1, ino = -1;
  bool operator==(const FileMark&) const = default;
};

FileMark markOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  return FileMark{static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtime),
                  static_cast<long long>(st.st_ino)};
}

bool restartAsked = false;

class WebHost : public Host, public SpeakerSink {
 public:
  explicit WebHost(const WebHostOptions& options) : options_(options), speed_(options.gameSpeed) {
    rgba_.fill(255);
    typematic_.setPace(speed_.percent());
    for (int i = 0; i < 3; ++i) marks_[i] = markOf(watched(i));
  }
  ~WebHost() override { removeSpeakerSink(this); }

  bool realTime() const override { return true; }

  std::int64_t pace(std::int64_t vnow) override {
    start(vnow);
    std::int64_t wall = web::nowMicros();
    if (wall - wallAt(vnow) > maxLag) tieTo(wall, vnow);
    // Ahead of the wall clock, or busy for too long: the rest of the frame is the page's.
    if (wallAt(vnow) > wall + keyGrain || wall - lastFrame_ > longestBusy) {
      do {
        frame(vnow);
        wall = web::nowMicros();
        if (wall - wallAt(vnow) > maxLag) tieTo(wall, vnow);
      } while (wallAt(vnow) > wall + keyGrain);
    }
    return vnow + paceStep;
  }

  std::int64_t idle(std::int64_t vnow, std::int64_t until) override {
    start(vnow);
    if (!waited_) {
      waited_ = true;
      web::firstWait();
    }
    const std::uint64_t keysBefore = keysQueued_;
    // Behind by more than it may lag when the wait begins: the lag is dropped. Within the wait
    // the wall clock runs on towards `until` (a wait can be long: the machine wakes the host
    // only when something is due), which is no lag.
    if (web::nowMicros() - wallAt(vnow) > maxLag) tieTo(web::nowMicros(), vnow);
    for (;;) {
      std::int64_t wall = web::nowMicros();
      const std::int64_t reachable = virtualAt(wall + keyGrain);
      const std::int64_t reached = std::clamp(reachable, vnow, until);
      takeEvents(reached);
      repeatKeys(reached, wall);
      if (keysQueued_ != keysBefore || reachable >= until) return reached;
      frame(reached);
    }
  }

  void speaker(std::int64_t at, int hz) override {
    if (renderer_) renderer_->change(speed_.paced(at) - audioOrigin_, hz);
  }

 private:
  // Virtual time runs at the game speed's share of the page's clock: the clock is paced time
  // (common/game_speed.h) plus `base_`, and the speaker's samples are made on paced time, so a
  // tone keeps its pitch and lasts its stretched time.
  std::int64_t wallAt(std::int64_t v) const { return base_ + speed_.paced(v); }
  std::int64_t virtualAt(std::int64_t wall) const { return speed_.virtualAt(wall - base_); }
  void tieTo(std::int64_t wall, std::int64_t v) { base_ = wall - speed_.paced(v); }

  // The first call after the machine was switched on ties virtual time to the wall clock and
  // connects the speaker.
  void start(std::int64_t vnow) {
    if (started_ && vnow >= lastVnow_) {
      lastVnow_ = vnow;
      return;
    }
    started_ = true;
    lastVnow_ = vnow;
    tieTo(web::nowMicros(), vnow);
    lastFrame_ = web::nowMicros();
    removeSpeakerSink(this);
    addSpeakerSink(this);
  }

  // The end of this frame's work: the screen, the sound and the files go to the page, and the
  // page has the rest of the frame; the next frame's keys and buttons come back.
  void frame(std::int64_t vnow) {
    if (practisedFrom() != practiceShown_) {
      practiceShown_ = practisedFrom();
      web::showPractice(practiceShown_);
    }
    present();
    sound(vnow);
    keepFiles();
    web::waitFrame();
    lastFrame_ = web::nowMicros();
    takeEvents(vnow);
    repeatKeys(vnow, lastFrame_);
  }

  void present() {
    const web::Area area = web::canvasArea();
    const ScreenRect place = screenRect(area.w, area.h, false, area.integerScale);
    if (!(place == placed_)) {
      web::placeCanvas(place.x, place.y, place.w, place.h);
      placed_ = place;
    }
    if (screen.version == shownVersion_ && !firstFrame_) return;
    shownVersion_ = screen.version;
    if (screen.pixels == shown_.pixels && screen.palette == shown_.palette &&
        screen.textMode == shown_.textMode && !firstFrame_)
      return;
    firstFrame_ = false;
    shown_.pixels = screen.pixels;
    shown_.palette = screen.palette;
    shown_.textMode = screen.textMode;
    std::uint32_t colours[4];
    for (int c = 0; c < 4; ++c) colours[c] = screen.textMode ? 0 : paletteColour(screen.palette, c);
    std::uint8_t* out = rgba_.data();
    for (std::uint8_t p : screen.pixels) {
      const std::uint32_t rgb = colours[p & 3];
      out[0] = static_cast<std::uint8_t>(rgb >> 16);
      out[1] = static_cast<std::uint8_t>(rgb >> 8);
      out[2] = static_cast<std::uint8_t>(rgb);
      out += 4;
    }
    web::present(rgba_.data());
  }

  // The speaker's samples up to `vnow`, once the page has sound (after the first key or click).
  // The renderer's timeline starts when the sound does, with the tone sounding then.
  void sound(std::int64_t vnow) {
    if (!renderer_) {
      const int rate = web::audioRate();
      if (rate <= 0) return;
      renderer_.emplace(rate, options_.volume);
      audioOrigin_ = speed_.paced(vnow);
      renderer_->change(0, currentTone());
    }
    std::int64_t due = renderer_->samplesThrough(speed_.paced(vnow) - audioOrigin_) - renderer_->samplesMade();
    if (due < renderer_->sampleRate() / audioBatchesPerSecond) return;
    while (due > 0) {
      const int n = static_cast<int>(std::min<std::int64_t>(due, audioChunk));
      renderer_->render(samples_.data(), static_cast<std::size_t>(n));
      web::playSamples(samples_.data(), n);
      due -= n;
    }
  }

  // A save of the editors, a new file of the player's or the printer's output is written to
  // the browser's storage as soon as it is seen.
  std::string watched(int i) const {
    static const char* const names[3] = {"boards", "castle.CGA", "printer.out"};
    return options_.gameDir + "/" + names[i];
  }
  void keepFiles(bool now = false) {
    if (!now && ++framesSinceLook_ < framesBetweenFileLooks) return;
    framesSinceLook_ = 0;
    bool changed = false;
    for (int i = 0; i < 3; ++i) {
      FileMark now = markOf(watched(i));
      if (!(now == marks_[i])) {
        marks_[i] = now;
        changed = true;
      }
    }
    if (changed) web::syncFiles();
  }

  void takeEvents(std::int64_t vnow) {
    for (;;) {
      web::PageEvent e = web::takeEvent();
      switch (e.kind) {
        case web::PageEvent::none:
          return;
        case web::PageEvent::keyDown:
          keyDown(e, vnow);
          break;
        case web::PageEvent::keyUp:
          typematic_.release(idOf(e.code));
          break;
        case web::PageEvent::blur:
          // Keys let go of elsewhere never send their release here.
          typematic_.releaseAll();
          break;
        case web::PageEvent::loadFile:
          loadFile(e.file == 0 ? GameFileKind::stages : GameFileKind::pictures);
          break;
        case web::PageEvent::restoreFiles:
          restoreFiles();
          break;
        case web::PageEvent::gameSpeed:
          speed_.set(e.file, vnow);
          typematic_.setPace(speed_.percent());
          break;
      }
    }
  }

  // The page's keys by their physical key, for the typematic.
  int idOf(const std::string& code) {
    for (std::size_t i = 0; i < codes_.size(); ++i)
      if (codes_[i] == code) return static_cast<int>(i);
    codes_.push_back(code);
    return static_cast<int>(codes_.size() - 1);
  }

  void keyDown(const web::PageEvent& e, std::int64_t vnow) {
    if (isBreakKey(e.code, e.key)) {
      typematic_.releaseAll();
      queueLiveBreak(vnow);
      ++keysQueued_;
      return;
    }
    // Any key going down ends the repeat of the one before, modifiers too, as on the PC.
    const int id = idOf(e.code);
    typematic_.press(id, e.micros);
    if (auto key = pcKeyForDom(e.code, e.key, DomModifiers{e.shift, e.ctrl, e.alt})) {
      queueKey(*key, vnow);
      typematic_.setKey(id, *key);
    }
  }

  void repeatKeys(std::int64_t vnow, std::int64_t wall) {
    if (auto repeat = typematic_.due(wall)) queueKey(*repeat, vnow);
  }

  void queueKey(PcKey key, std::int64_t vnow) {
    queueLiveKey(key, vnow);
    ++keysQueued_;
  }

  // The player's file, put in the game directory's "incoming" folder by the page, replaces the
  // game's only when the game's loader takes it. The game reads its files at start: the page
  // starts it again once the file is stored.
  void loadFile(GameFileKind kind) {
    const std::string incoming = options_.gameDir + "/incoming";
    const std::string reason = installGameFile(kind, incoming, options_.gameDir);
    std::remove((incoming + "/" + gameFileName(kind)).c_str());
    if (!reason.empty()) {
      web::say(std::string("Your ") + gameFileName(kind) + " was refused, nothing was replaced: " + reason, true);
      return;
    }
    keepFiles(true);
    web::gameEnded(std::string("Your ") + gameFileName(kind) + " is in the game directory; the game starts again with it.", true);
    restartAsked = true;
    throw MachineHalt{0};
  }

  void restoreFiles() {
    std::string error;
    for (GameFileKind kind : {GameFileKind::stages, GameFileKind::pictures})
      if (!restoreBundledFile(kind, options_.bundledDir, options_.gameDir, error)) {
        web::say("The bundled files could not be put back: " + error, true);
        return;
      }
    keepFiles(true);
    web::gameEnded("The bundled boards and castle.CGA are back; the game starts again with them.", true);
    restartAsked = true;
    throw MachineHalt{0};
  }

  WebHostOptions options_;
  bool started_ = false;
  std::int64_t lastVnow_ = 0;
  std::int64_t base_ = 0;  // wall clock minus paced time
  GameSpeed speed_;
  int practiceShown_ = 0;
  std::int64_t lastFrame_ = 0;

  std::array<std::uint8_t, screenWidth * screenHeight * 4> rgba_{};
  Screen shown_;
  std::uint32_t shownVersion_ = 0;
  bool firstFrame_ = true;
  ScreenRect placed_{-1, -1, -1, -1};

  std::optional<SpeakerRenderer> renderer_;
  std::int64_t audioOrigin_ = 0;  // the paced time of the renderer's sample 0
  std::array<float, audioChunk> samples_{};

  FileMark marks_[3];
  int framesSinceLook_ = 0;
  Typematic typematic_;
  std::vector<std::string> codes_;
  std::uint64_t keysQueued_ = 0;
  bool waited_ = false;
};

}  // namespace

std::unique_ptr<Host> makeWebHost(const WebHostOptions& options) { return std::make_unique<WebHost>(options); }

bool webRestartAsked() { return restartAsked; }
