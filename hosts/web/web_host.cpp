#include "web/web_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "common/dump.h"
#include "common/game_speed.h"
#include "common/live_keys.h"
#include "common/notice_overlay.h"
#include "common/rewind.h"
#include "common/save_state.h"
#include "common/timeline.h"
#include "common/screen_layout.h"
#include "common/speaker_render.h"
#include "common/typematic.h"
#include "flow/place.h"
#include "data/stage_link.h"
#include "data/stagefile.h"
#include "data/state.h"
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
// How long a notice stays over the picture, as in the window.
constexpr std::int64_t noticeMicros = 2000000;
// The notice's box in the canvas's pixels (R, G, B, A in memory): white letters on blue.
constexpr std::uint32_t rgbaOf(std::uint32_t rgb) {
  return 0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
}
// The rewind's film: the window's 30 seconds in the window's 4 MB.
constexpr std::size_t filmBytes = 4u << 20;
// The files of the game directory kept in the browser's storage as soon as they change.
constexpr const char* watchedFiles[] = {"boards", "castle.CGA", "printer.out", "quicksave.state",
                                        "boards.undo", "castle.CGA.undo"};
constexpr int watchedCount = sizeof watchedFiles / sizeof watchedFiles[0];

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
  explicit WebHost(const WebHostOptions& options) : options_(options), speed_(options.gameSpeed), film_(filmBytes) {
    rgba_.fill(0xFFFFFFFFu);
    typematic_.setPace(speed_.percent());
    for (int i = 0; i < watchedCount; ++i) marks_[i] = markOf(watched(i));
    offerUndo();
  }
  ~WebHost() override { removeSpeakerSink(this); }

  bool realTime() const override { return true; }

  std::int64_t pace(std::int64_t vnow) override {
    start(vnow);
    std::int64_t wall = web::nowMicros();
    if (blank_) {
      startingBlank(vnow, wall);
      return vnow + paceStep;
    }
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
    endBlankStart(vnow);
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
    if (hz != 0) endBlankStart(at);
    if (renderer_) renderer_->change(speed_.paced(at) - audioOrigin_, hz);
  }

  void timelineLeft(std::int64_t vnow) override { speaker(vnow, 0); }

  // A state was loaded, or the rewind let go: the next call ties the moment to the wall clock,
  // and the speaker's samples start again from there.
  void timelineRestarted() override {
    if (!rewound_) film_.clear();  // the film of another time line
    rewound_ = false;
    started_ = false;
    renderer_.reset();
    typematic_.releaseAll();
    firstFrame_ = true;
  }

  // Drawn over the picture on the canvas, never into the game's screen.
  void notice(const std::string& text) override { showNotice(text, false); }

 private:
  // Virtual time runs at the game speed's share of the page's clock: the clock is paced time
  // (common/game_speed.h) plus `base_`, and the speaker's samples are made on paced time, so a
  // tone keeps its pitch and lasts its stretched time.
  std::int64_t wallAt(std::int64_t v) const { return base_ + speed_.paced(v); }
  std::int64_t virtualAt(std::int64_t wall) const { return speed_.virtualAt(wall - base_); }
  void tieTo(std::int64_t wall, std::int64_t v) { base_ = wall - speed_.paced(v); }

  // Until the machine's screen first shows anything (its start-up reads the game's files, a tenth
  // of a second of the machine's time on a black screen), virtual time is not held back to the
  // wall clock: it is tied to it afresh at each look, so that the first picture is on the canvas
  // as soon as the machine has drawn it, and paced time runs on from there. The game's own time
  // is the same as ever. A sound or a wait ends this at once.
  void startingBlank(std::int64_t vnow, std::int64_t wall) {
    tieTo(wall, vnow);
    if (!screenStillBlank()) {
      blank_ = false;
      frame(vnow);  // the first picture, at once
    } else if (wall - lastFrame_ > longestBusy) {
      frame(vnow);  // the page keeps answering
    }
  }
  void endBlankStart(std::int64_t vnow) {
    if (!blank_) return;
    blank_ = false;
    tieTo(web::nowMicros(), vnow);
  }
  // Nothing but colour 0 in the rows written in since the last look (in the text mode the
  // canvas shows nothing at all).
  bool screenStillBlank() {
    const std::uint32_t bands = screen.bandsSince(blankSeen_);
    blankSeen_ = screen.version;
    if (screen.textMode) return true;
    constexpr std::size_t bandBytes = Screen::bandRows * screenWidth;
    for (int b = 0; b < Screen::bands; ++b) {
      const std::uint8_t* p = screen.pixels.data() + b * bandBytes;
      if ((bands >> b & 1) && std::any_of(p, p + bandBytes, [](std::uint8_t c) { return (c & 3) != 0; })) return false;
    }
    return true;
  }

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
    if (overlay_.expired(web::nowMicros())) showNotice("", false);
    if (practisedFrom() != practiceShown_) {
      practiceShown_ = practisedFrom();
      web::showPractice(practiceShown_);
    }
    film_.capture(vnow, screen);
    if (const int place = static_cast<int>(currentPlace()); place != place_) {
      place_ = place;
      web::placeChanged(place);
    }
    present(screen);
    sound(vnow);
    keepFiles();
    web::waitFrame();
    lastFrame_ = web::nowMicros();
    takeEvents(vnow);
    repeatKeys(vnow, lastFrame_);
  }

  // The game's screen, or (while rewinding) a frame of the film. Only the bands of rows the
  // machine wrote in since the last frame are looked at, and only those that changed are
  // converted and given to the canvas. A change that says nothing of where (the palette, the
  // text mode, a screen put back whole: Screen::bandsSince), a frame of the film, a notice come
  // or gone and the first frame count as all of them.
  void present(const Screen& s) {
    const web::Area area = web::canvasArea();
    const ScreenRect place = screenRect(area.w, area.h, false, area.integerScale);
    if (!(place == placed_)) {
      web::placeCanvas(place.x, place.y, place.w, place.h);
      placed_ = place;
    }
    const bool game = &s == &screen;
    if (game && s.version == shownVersion_ && !firstFrame_) return;
    const bool whole = !game || firstFrame_ || s.palette != shown_.palette || s.textMode != shown_.textMode;
    const std::uint32_t bands = whole ? Screen::allBands : s.bandsSince(shownVersion_);
    if (game) shownVersion_ = s.version;
    std::uint32_t colours[4];
    for (int c = 0; c < 4; ++c) colours[c] = rgbaOf(s.textMode ? 0 : paletteColour(s.palette, c));
    // The window's own drawing, into the canvas's pixels at one pixel a pixel: drawing that put
    // back the pixels that were there (a flicker that repeats, a creature redrawn where it
    // stands) needs nothing of the canvas.
    constexpr ScreenRect all{0, 0, screenWidth, screenHeight};
    ScreenRect changed[Screen::bands];
    const int n = drawScreen(s, shown_, whole, all, rgba_.data(), screenWidth * 4, screenWidth, screenHeight, colours,
                             changed, bands);
    if (n == 0) return;
    firstFrame_ = false;
    keepShown(shown_, s, bands);
    // The notice stands where it stood in the rows not drawn again.
    overlay_.draw(rgba_.data(), screenWidth * 4, screenWidth, screenHeight, all, rgbaOf(NoticeOverlay::paperColour),
                  rgbaOf(NoticeOverlay::inkColour));
    const int top = changed[0].y, bottom = changed[n - 1].y + changed[n - 1].h;
    web::present(reinterpret_cast<const std::uint8_t*>(rgba_.data()), top, bottom - top);
  }

  // A notice over the picture for two seconds, or (`held`) until the next; "" takes it away.
  // The page hears of it too (its status for screen readers, and its test).
  void showNotice(const std::string& text, bool held) {
    if (text.empty())
      overlay_.clear();
    else if (held)
      overlay_.hold(text);
    else
      overlay_.show(text, web::nowMicros() + noticeMicros);
    firstFrame_ = true;  // the picture is drawn again, with the notice or without it
    web::notice(text, held);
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
  std::string watched(int i) const { return options_.gameDir + "/" + watchedFiles[i]; }
  void keepFiles(bool now = false) {
    if (!now && ++framesSinceLook_ < framesBetweenFileLooks) return;
    framesSinceLook_ = 0;
    bool changed = false;
    for (int i = 0; i < watchedCount; ++i) {
      FileMark now = markOf(watched(i));
      if (!(now == marks_[i])) {
        marks_[i] = now;
        changed = true;
      }
    }
    if (changed) web::syncFiles();
  }

  void takeEvents(std::int64_t vnow) {
    for (web::PageEvent e = web::takeEvent(); e.kind != web::PageEvent::none; e = web::takeEvent()) handle(e, vnow);
  }

  void handle(const web::PageEvent& e, std::int64_t vnow) {
    switch (e.kind) {
      case web::PageEvent::none:
        break;
      case web::PageEvent::keyDown:
        keyDown(e, vnow);
        break;
      case web::PageEvent::keyUp:
        typematic_.release(idOf(e.holder.empty() ? e.code : e.holder));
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
        // Said over the picture as the window says its F7 and F8.
        speed_.set(e.file, vnow);
        typematic_.setPace(speed_.percent());
        showNotice(GameSpeed::notice(speed_.percent()) + e.key, false);
        break;
      case web::PageEvent::loadState:
        queueState(InputEvent::loadState, chosenStateFile, vnow);
        break;
      case web::PageEvent::shareStage:
        shareStage();
        break;
      case web::PageEvent::addShared:
        addShared();
        break;
      case web::PageEvent::dumpState:
        web::dumpReady(stateDumpJson());
        break;
      case web::PageEvent::undoFile:
        undoFile(e.file == 0 ? GameFileKind::stages : GameFileKind::pictures);
        break;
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
    // The page's own keys, which the game never sees: F3 saves the moment, F4 comes back to it
    // (F11 and F12, the window's, are the browser's), F9 held rewinds.
    if (e.code == "F3" || e.code == "F4" || e.code == "F9") {
      typematic_.releaseAll();
      if (e.code == "F9") {
        rewind(vnow);
      } else if (e.code == "F4" && ::access(quickSaveFile, F_OK) != 0) {
        showNotice("no quick save yet (F3 saves)", false);
      } else {
        queueState(e.code == "F3" ? InputEvent::saveState : InputEvent::loadState, quickSaveFile, vnow);
      }
      return;
    }
    if (isBreakKey(e.code, e.key)) {
      typematic_.releaseAll();
      queueLiveBreak(vnow);
      ++keysQueued_;
      return;
    }
    // Any key going down ends the repeat of the one before, modifiers too, as on the PC.
    const int id = idOf(e.holder.empty() ? e.code : e.holder);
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

  // A save or a load is made at a whole virtual millisecond, like a key.
  void queueState(InputEvent::Kind kind, const char* file, std::int64_t vnow) {
    InputEvent e;
    e.time = vnow;
    e.kind = kind;
    e.file = file;
    queueLiveInput(std::move(e));
    ++keysQueued_;
  }

  // While F9 is held the film runs backwards, at twice the speed it was taken, drawn on the
  // canvas from a screen of its own, with the speaker silent and the game held where it is; let
  // go, the game goes back to the moment of the frame shown (common/timeline.h).
  void rewind(std::int64_t vnow) {
    if (film_.frames() < 2) {
      showNotice("nothing to rewind yet", false);
      return;
    }
    speaker(vnow, 0);
    showNotice("<< rewinding: let go to play", true);
    film_.begin(filmScreen_);
    std::int64_t next = web::nowMicros();
    for (bool held = true; held;) {
      if (web::nowMicros() >= next) {
        film_.step(filmScreen_);
        present(filmScreen_);
        next = web::nowMicros() + RewindFilm::frameMicros / 2;
      }
      web::waitFrame();
      // Keys pressed while the film runs are the rewind's, not the game's; what comes after F9
      // is let go of is the game's again, and the buttons' work is done as at any time.
      for (web::PageEvent e; held && (e = web::takeEvent()).kind != web::PageEvent::none;) {
        if ((e.kind == web::PageEvent::keyUp && e.code == "F9") || e.kind == web::PageEvent::blur)
          held = false;
        else if (e.kind != web::PageEvent::keyDown && e.kind != web::PageEvent::keyUp)
          handle(e, vnow);
      }
    }
    firstFrame_ = true;  // the game's own screen, or the moment's, is drawn next
    if (film_.shownBack() == 0) {
      showNotice("", false);
      present(screen);
      speaker(vnow, currentTone());
      return;
    }
    const std::int64_t moment = film_.timeOf(film_.shownBack());
    film_.keepUntil(moment);
    rewound_ = true;
    showNotice("rewound " + std::to_string((vnow - moment + 500000) / 1000000) + " s", false);
    rewindTo(moment);
  }

  // The player's file, put in the game directory's "incoming" folder by the page, replaces the
  // game's only when the game's loader takes it. The game reads its files at start: the page
  // starts it again once the file is stored.
  void loadFile(GameFileKind kind) {
    const std::string incoming = options_.gameDir + "/incoming";
    bool same = false;
    const std::string reason = installGameFile(kind, incoming, options_.gameDir, same);
    std::remove((incoming + "/" + gameFileName(kind)).c_str());
    const std::string file = std::string("The ") + gameFileName(kind) + " file you chose";
    if (!reason.empty()) {
      web::say(file + " is refused, nothing was replaced: " + reason, true);
      return;
    }
    if (same) {
      web::say(file + " is the same as the game's: nothing changed.", false);
      return;
    }
    restart(file + " is in the game directory (the one it replaced can be put back); the game starts again with it.");
  }

  void restoreFiles() {
    std::string error;
    for (GameFileKind kind : {GameFileKind::stages, GameFileKind::pictures})
      if (!restoreBundledFile(kind, options_.bundledDir, options_.gameDir, error)) {
        web::say("The bundled files could not be put back: " + error, true);
        return;
      }
    restart("The bundled boards and castle.CGA are back (yours can be put back); the game starts again with them.");
  }

  void undoFile(GameFileKind kind) {
    if (const std::string reason = undoGameFile(kind, options_.gameDir); !reason.empty()) {
      web::say("Nothing was put back: " + reason, true);
      return;
    }
    restart(std::string("Your earlier ") + gameFileName(kind) + " is back; the game starts again with it.");
  }

  // The game's files changed under it: stored, and the game starts again with them (it reads
  // its files at start). A shared stage's game does not play in the game directory: it goes on.
  void restart(const std::string& text) {
    keepFiles(true);
    offerUndo();
    if (!options_.sharedLink.empty()) {
      web::say(text.substr(0, text.find(';')) + ".", false);
      return;
    }
    web::gameEnded(text, true);
    restartAsked = true;
    throw MachineHalt{0};
  }

  void offerUndo() {
    web::undoOffered(canUndo(GameFileKind::stages, options_.gameDir), canUndo(GameFileKind::pictures, options_.gameDir));
  }

  // The stage editor's stage as the stage store holds it ('u' stores the one being edited).
  void shareStage() {
    if (g.stage < 1 || g.stage > g.stageCount) {
      web::say("Open the stage editor on the stage to share first.", true);
      return;
    }
    StageBytes record;
    encodeStage(g.stage, record.data());
    web::shareText(stageLinkText(record));
  }

  void addShared() {
    int number = 0;
    if (const std::string reason = addStageToBoards(options_.sharedLink, options_.gameDir, number); !reason.empty()) {
      web::say("The shared stage was not added: " + reason, true);
      return;
    }
    keepFiles(true);
    offerUndo();
    web::say("The shared stage is stage " + std::to_string(number) + " of your boards now (your boards before it can be put back).", false);
  }

  WebHostOptions options_;
  bool started_ = false;
  std::int64_t lastVnow_ = 0;
  std::int64_t base_ = 0;  // wall clock minus paced time
  GameSpeed speed_;
  int practiceShown_ = 0;
  std::int64_t lastFrame_ = 0;

  std::array<std::uint32_t, screenWidth * screenHeight> rgba_{};  // the canvas's pixels: R, G, B, A
  NoticeOverlay overlay_;  // over the picture on the canvas, not in the game's screen
  Screen shown_;
  std::uint32_t shownVersion_ = 0;
  bool firstFrame_ = true;
  ScreenRect placed_{-1, -1, -1, -1};

  std::optional<SpeakerRenderer> renderer_;
  std::int64_t audioOrigin_ = 0;  // the paced time of the renderer's sample 0
  std::array<float, audioChunk> samples_{};

  FileMark marks_[watchedCount];
  int framesSinceLook_ = 0;
  Typematic typematic_;
  std::vector<std::string> codes_;
  std::uint64_t keysQueued_ = 0;
  bool waited_ = false;
  bool blank_ = true;  // the machine's screen has shown nothing yet
  std::uint32_t blankSeen_ = 0;
  int place_ = -1;

  RewindFilm film_;
  Screen filmScreen_;     // the film's frame on show while rewinding
  bool rewound_ = false;  // the time line goes back along the film
};

}  // namespace

std::unique_ptr<Host> makeWebHost(const WebHostOptions& options) { return std::make_unique<WebHost>(options); }

bool webRestartAsked() { return std::exchange(restartAsked, false); }
