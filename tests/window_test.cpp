// The window front end: PC key codes, the PC's key repeat, where the picture goes in the window,
// and one run of the real window under a private X server.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "data/icon_render.h"
#include "data/pictures.h"
#include "game_fixture.h"
#include "graphics/graphics.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "sdl/audio_out.h"
#include "sdl/pc_keyboard.h"
#include "common/screen_layout.h"
#include "sdl/window.h"
#include "sdl/window_icon.h"
#include "x_properties.h"
#include "x_screen.h"

TEST(PcKeyboard, KeysTheTextInputDoesNotGive) {
  struct Case {
    SDL_Scancode key;
    SDL_Keycode sym;
    std::uint16_t mods;
    std::optional<PcKey> want;
  };
  const std::uint16_t num = KMOD_NUM;
  const Case cases[] = {
      {SDL_SCANCODE_UP, SDLK_UP, num, PcKey{0, 72}},
      {SDL_SCANCODE_DOWN, SDLK_DOWN, 0, PcKey{0, 80}},
      {SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LSHIFT, PcKey{0, 75}},
      {SDL_SCANCODE_RIGHT, SDLK_RIGHT, 0, PcKey{0, 77}},
      {SDL_SCANCODE_HOME, SDLK_HOME, 0, PcKey{0, 71}},
      {SDL_SCANCODE_END, SDLK_END, 0, PcKey{0, 79}},
      {SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, 0, PcKey{0, 73}},
      {SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, 0, PcKey{0, 81}},
      {SDL_SCANCODE_INSERT, SDLK_INSERT, 0, PcKey{0, 82}},
      {SDL_SCANCODE_DELETE, SDLK_DELETE, 0, PcKey{0, 83}},
      {SDL_SCANCODE_UP, SDLK_UP, KMOD_LCTRL, PcKey{0, 141}},
      {SDL_SCANCODE_F1, SDLK_F1, 0, PcKey{0, 59}},
      {SDL_SCANCODE_F10, SDLK_F10, 0, PcKey{0, 68}},
      {SDL_SCANCODE_F10, SDLK_F10, KMOD_RCTRL, PcKey{0, 103}},
      {SDL_SCANCODE_F1, SDLK_F1, KMOD_RSHIFT, PcKey{0, 84}},
      {SDL_SCANCODE_F2, SDLK_F2, KMOD_LALT, PcKey{0, 105}},
      {SDL_SCANCODE_KP_8, SDLK_KP_8, 0, PcKey{0, 72}},           // Num Lock off
      {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, 0, PcKey{0, 83}},
      {SDL_SCANCODE_KP_8, SDLK_KP_8, num, std::nullopt},         // a digit, as text
      {SDL_SCANCODE_RETURN, SDLK_RETURN, 0, PcKey{13, 28}},
      {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, num, PcKey{13, 28}},
      {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, PcKey{27, 1}},
      {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, 0, PcKey{8, 14}},
      {SDL_SCANCODE_TAB, SDLK_TAB, 0, PcKey{9, 15}},
      {SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT, PcKey{0, 15}},
      {SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL, PcKey{3, 0}},
      {SDL_SCANCODE_Y, SDLK_z, KMOD_LCTRL, PcKey{26, 0}},         // the layout's letter counts
      {SDL_SCANCODE_A, SDLK_a, 0, std::nullopt},
      {SDL_SCANCODE_Q, SDLK_q, KMOD_RALT, std::nullopt},          // AltGr types '@' on some layouts
      {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, std::nullopt},
      {SDL_SCANCODE_SPACE, SDLK_SPACE, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SDL_GetScancodeName(c.key));
    EXPECT_EQ(pcKeyFor(c.key, c.sym, c.mods), c.want) << "mods " << c.mods;
  }

  std::string typed = "#&!)_|\\`~ {}";
  std::vector<std::uint8_t> want(typed.begin(), typed.end());
  EXPECT_EQ(asciiOfText(typed), want);
  EXPECT_EQ(asciiOfText("a\xC3\xA9 b"), (std::vector<std::uint8_t>{'a', ' ', 'b'}));  // "aé b"
}

TEST(PcKeyboard, TypematicRepeatsAtThePcsPace) {
  const PcKey a{'a', 0}, up{0, 72};
  Typematic t;
  t.press(5, 1000);
  EXPECT_EQ(t.nextDue(), Typematic::never);  // what it types is not known yet
  t.setKey(6, up);                            // another key's text changes nothing
  EXPECT_EQ(t.due(900000), std::nullopt);
  t.setKey(5, a);

  struct Step {
    std::int64_t at;
    std::optional<PcKey> want;
  };
  const std::int64_t first = 1000 + 500000, period = 91743;
  const Step steps[] = {
      {first - 1, std::nullopt},
      {first, a},
      {first, std::nullopt},                 // once only
      {first + period - 1, std::nullopt},
      {first + period, a},
      {first + 10 * period + 5, a},          // a late caller gets one, not nine
      {first + 10 * period + 6, std::nullopt},
      {first + 11 * period, a},
  };
  for (const Step& s : steps) EXPECT_EQ(t.due(s.at), s.want) << "at " << s.at;
  EXPECT_EQ(t.nextDue(), first + 12 * period);

  t.release(6);  // not the held key
  EXPECT_EQ(t.due(first + 12 * period), a);
  t.press(9, 3000000);  // a new key takes over and starts its own delay
  t.setKey(9, up);
  EXPECT_EQ(t.due(3000000 + 499999), std::nullopt);
  EXPECT_EQ(t.due(3500000), up);
  t.release(9);
  EXPECT_EQ(t.nextDue(), Typematic::never);
}

TEST(ScreenLayout, PictureInTheWindow) {
  struct Case {
    int w, h;
    bool square, integer;
    ScreenRect want;
  };
  const Case cases[] = {
      {1280, 960, false, false, {0, 0, 1280, 960}},
      {1920, 1080, false, false, {240, 0, 1440, 1080}},
      {1280, 1200, false, false, {0, 120, 1280, 960}},
      {1280, 800, true, false, {0, 0, 1280, 800}},
      {1920, 1080, true, false, {96, 0, 1728, 1080}},
      {1400, 1100, false, true, {60, 50, 1280, 1000}},   // 4 across, 5 down
      {1600, 1200, false, true, {0, 0, 1600, 1200}},     // 5 and 6: exactly 4:3
      {1000, 700, true, true, {20, 50, 960, 600}},
      {100, 100, true, true, {-110, -50, 320, 200}},     // never below one pixel a pixel
  };
  for (const Case& c : cases)
    EXPECT_EQ(screenRect(c.w, c.h, c.square, c.integer), c.want)
        << c.w << "x" << c.h << (c.square ? " square" : "") << (c.integer ? " integer" : "");

  EXPECT_EQ(windowSize(1400, 1100, false, false), (ScreenRect{0, 0, 1280, 960}));
  EXPECT_EQ(windowSize(1400, 1100, true, false), (ScreenRect{0, 0, 1280, 800}));
  EXPECT_EQ(windowSize(1366, 700, false, false), (ScreenRect{0, 0, 640, 480}));
  EXPECT_EQ(windowSize(100, 100, false, false), (ScreenRect{0, 0, 320, 240}));
}

TEST(ScreenLayout, OnlyWhatChangedIsDrawnAgain) {
  // A buffer with a guard band of rows above and below, and a picture that overhangs it (whole
  // factors in a small window) or fits it with uneven factors.
  struct Case {
    int w, h;
    bool integer;
  };
  for (Case c : {Case{700, 500, false}, Case{300, 180, true}, Case{1280, 960, false}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    const int guard = 2, pitch = (c.w + 3) * 4;
    const std::uint32_t colours[4] = {0x000000, 0x55FFFF, 0xFF55FF, 0xFFFFFF};
    const ScreenRect place = screenRect(c.w, c.h, false, c.integer);
    auto buffer = [&] { return std::vector<std::uint32_t>(std::size_t(pitch / 4) * (c.h + 2 * guard), 0xDEADBEEF); };
    auto draw = [&](std::vector<std::uint32_t>& buf, const Screen& now, const Screen& shown, bool full,
                    ScreenRect* changed) {
      return drawScreen(now, shown, full, place, buf.data() + guard * pitch / 4, pitch, c.w, c.h, colours, changed);
    };
    Screen a, b;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) a.pixels[i] = std::uint8_t((i * 7 + i / 320) % 4);
    b = a;
    b.pixels[0] ^= 1;                    // band 0
    b.pixels[199 * 320 + 319] ^= 2;      // band 24
    for (int x = 40; x < 60; ++x) b.pixels[57 * 320 + x] ^= 3;  // band 7

    std::vector<std::uint32_t> incremental = buffer(), whole = buffer();
    ScreenRect changed[25];
    // A picture that overhangs the buffer by ten rows at either end loses its first band and
    // its last, and the changes in them.
    EXPECT_EQ(draw(incremental, a, a, true, changed), c.integer ? 23 : 25);
    EXPECT_EQ(draw(incremental, a, a, false, changed), 0);  // nothing changed, nothing drawn
    int n = draw(incremental, b, a, false, changed);
    EXPECT_EQ(n, c.integer ? 1 : 3);
    // The band of row 57 goes as the output pixels of row 57, columns 40 to 59, alone: not the
    // band's other seven rows, nor the rest of the row.
    auto showing = [](int s, int n, int size) { return (s * size + n - 1) / n; };
    const ScreenRect row57{place.x + showing(40, 320, place.w), place.y + showing(57, 200, place.h),
                           showing(60, 320, place.w) - showing(40, 320, place.w),
                           showing(58, 200, place.h) - showing(57, 200, place.h)};
    EXPECT_EQ(changed[c.integer ? 0 : 1], row57);
    for (int i = 0; i < n; ++i) {
      EXPECT_GE(changed[i].x, 0);
      EXPECT_GE(changed[i].y, 0);
      EXPECT_LE(changed[i].x + changed[i].w, c.w);
      EXPECT_LE(changed[i].y + changed[i].h, c.h);
    }
    draw(whole, b, b, true, changed);
    EXPECT_EQ(incremental, whole);  // the same as drawing it all, guard rows untouched
    for (int i = 0; i < guard * pitch / 4; ++i) ASSERT_EQ(whole[std::size_t(i)], 0xDEADBEEFu);
    // Every pixel of the picture shows the screen pixel its place names.
    for (int dy = std::max(place.y, 0); dy < std::min(place.y + place.h, c.h); ++dy)
      for (int dx = std::max(place.x, 0); dx < std::min(place.x + place.w, c.w); ++dx) {
        const int sx = (dx - place.x) * screenWidth / place.w, sy = (dy - place.y) * screenHeight / place.h;
        ASSERT_EQ(whole[std::size_t((dy + guard) * pitch / 4 + dx)], colours[b.at(sx, sy)]) << dx << "," << dy;
      }
  }
}

TEST(Window, ErrorBoxWithoutADisplayDoesNotCrash) {
  std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  std::string wayland = std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  showErrorBox("Runtime error 002 at loadStages.");
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
  if (!wayland.empty()) setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
}

namespace {

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

bool breakSeen = false;
void noteBreak() { breakSeen = true; }

void pushKeyEvent(SDL_EventType type, SDL_Scancode key, SDL_Keycode sym, std::uint16_t mods, bool repeat = false) {
  SDL_Event e{};
  e.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat;
  e.key.keysym.scancode = key;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mods;
  SDL_PushEvent(&e);
}

void pushText(const char* text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
  SDL_PushEvent(&e);
}

}  // namespace

TEST(Window, WithoutADisplayOrASoundDevice) {
  {
    // No display: no window (SDL's invisible stand-ins are only for those who name them).
    // The reason is SDL's own, with the display named (here none), never a guess of ours.
    ScopedEnv env{{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", std::nullopt}};
    try {
      makeWindowHost(WindowOptions{});
      ADD_FAILURE() << "a window with no display";
    } catch (const std::runtime_error& e) {
      const std::string why = e.what();
      EXPECT_NE(why.find("x11 not available"), std::string::npos) << why;
      EXPECT_NE(why.find("(DISPLAY is not set)"), std::string::npos) << why;
    }
  }
  // No sound device: the game runs, and says so in exactly one line.
  ScopedEnv env{{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "no-such-driver"}};
  testing::internal::CaptureStderr();
  auto host = makeWindowHost(WindowOptions{});
  ASSERT_NE(host, nullptr);
  // The device is looked for once the start-up is over (at the first wait) and its frame is out.
  machineStart(host.get(), MachineOptions{});
  waitMs(20);
  machineStart(nullptr, MachineOptions{});
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("no sound device"), std::string::npos) << said;
}

namespace {

std::vector<std::int64_t> tickMoments;  // when the handler below ran
void soundingTick() {
  tickMoments.push_back(virtualMicros());
  toneOn(440);
  waitMs(10);
  toneOff();
}

struct ToneChanges : SpeakerSink {
  std::vector<std::pair<std::int64_t, int>> changes;
  void speaker(std::int64_t micros, int hz) override { changes.emplace_back(micros, hz); }
};

Uint32 SDLCALL pressEscape(Uint32, void*) {
  pushKeyEvent(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0);
  return 0;
}

long wakeupsOfThisThread() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_nvcsw;
}

}  // namespace

// A wait for a key on a screen that stands still sleeps through the timer's ticks instead of
// waking for each (and for the handler's own wait): when the key comes, the ticks it slept
// through run one after another, each at its own moment, as they would have run awake. With no
// sound device the sleep lasts until the key (or a second); with one, the handler's tone is
// heard, and the sound card plays the ticks half a second late, made each time the window wakes.
TEST(Window, AWaitForAKeyOnAStillScreenSleepsThroughTheTicksAndCatchesUpExactlyUnderAnXServer) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb on this machine";
  PrivateXServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  struct SetUp {
    const char* driver;
    int volume;
  };
  for (const SetUp& setUp : {SetUp{"no-such-driver", 0}, SetUp{"dummy", 100}}) {
    SCOPED_TRACE(setUp.driver);
    ScopedEnv env{{"DISPLAY", x.display()}, {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", setUp.driver}};
    WindowOptions options;
    options.volume = setUp.volume;
    auto host = openWindowOnPrivateServer(options);
    machineStart(host.get(), MachineOptions{});
    ToneChanges tones;
    addSpeakerSink(&tones);
    initGraphics();
    setPalette(1);
    setVector(Vector::timerTick, soundingTick);
    waitMs(400);  // the start-up ends, the screen is shown and has stood still a while
    tickMoments.clear();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER), 0);
    const SDL_TimerID timer = SDL_AddTimer(1500, pressEscape, nullptr);
    const long wakeups = wakeupsOfThisThread();
    EXPECT_EQ(readKey(), 27);
    const long woke = wakeupsOfThisThread() - wakeups;
    SDL_RemoveTimer(timer);
    setVector(Vector::timerTick, nullptr);
    removeSpeakerSink(&tones);
    machineStart(nullptr, MachineOptions{});
    host.reset();

    // Awake, the thread would sleep twice a tick: 1.5 s hold some 27 ticks. Asleep it wakes
    // once a second, or twice with the tone heard, and for the key.
    ASSERT_GE(tickMoments.size(), 20u);
    EXPECT_LT(woke, 6) << "woke for the ticks";
    std::int64_t k = 1;
    while (timerTickTime(k) < tickMoments[0]) ++k;
    for (std::size_t i = 0; i < tickMoments.size(); ++i)
      EXPECT_EQ(tickMoments[i], timerTickTime(k + static_cast<std::int64_t>(i))) << "tick " << i;
    // Each tick's tone lasted what the handler's wait says, to the microsecond.
    ASSERT_GE(tones.changes.size(), 2 * tickMoments.size());
    std::size_t first = 0;
    while (first < tones.changes.size() && tones.changes[first].first < tickMoments[0]) ++first;
    for (std::size_t i = 0; i < tickMoments.size() && first + 2 * i + 1 < tones.changes.size(); ++i) {
      const auto& on = tones.changes[first + 2 * i];
      const auto& off = tones.changes[first + 2 * i + 1];
      EXPECT_EQ(on.second, 440);
      EXPECT_EQ(off.second, 0);
      EXPECT_EQ(off.first - on.first, tones.changes[first + 1].first - tones.changes[first].first) << "tick " << i;
    }
  }
}

// The sound card's thread drops the changes pushed before a mark that it has not taken (a cut),
// and keeps those pushed after it; a mark it has already passed drops nothing.
TEST(ToneQueue, ADropTakesAwayWhatCameBeforeItsMarkOnly) {
  auto queue = std::make_unique<sdlhost::ToneQueue>();
  sdlhost::ToneChange c{};
  for (int hz : {100, 200, 300}) ASSERT_TRUE(queue->push({hz, hz}));
  ASSERT_TRUE(queue->pop(c));
  EXPECT_EQ(c.hz, 100);
  const std::uint32_t mark = queue->pushed();
  ASSERT_TRUE(queue->push({400, 400}));
  queue->dropBefore(mark);
  ASSERT_TRUE(queue->pop(c));
  EXPECT_EQ(c.hz, 400);
  EXPECT_FALSE(queue->pop(c));
  ASSERT_TRUE(queue->push({500, 500}));
  queue->dropBefore(mark);  // passed already
  ASSERT_TRUE(queue->pop(c));
  EXPECT_EQ(c.hz, 500);
}

// The window draws again only the bands of rows the game wrote in since the last frame: what
// the game draws shows, and so does a band put back as it was two frames before.
TEST(Window, EachFrameShowsWhatWasDrawnInTheBandsWrittenIn) {
  ScopedEnv env{{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "no-such-driver"}};
  WindowOptions options;
  options.volume = 0;
  auto host = makeWindowHost(options);
  machineStart(host.get(), MachineOptions{});
  initGraphics();
  setPalette(3);
  waitMs(60);
  SDL_Window* window = SDL_GetWindowFromID(1);
  ASSERT_NE(window, nullptr);
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  ASSERT_NE(surface, nullptr);
  ASSERT_EQ(surface->format->BytesPerPixel, 4);
  const ScreenRect place = screenRect(surface->w, surface->h, false, false);
  // The window's pixel in the middle of screen pixel (x, y).
  auto shows = [&](int x, int y) {
    const int px = place.x + (2 * x + 1) * place.w / (2 * screenWidth);
    const int py = place.y + (2 * y + 1) * place.h / (2 * screenHeight);
    const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + py * surface->pitch;
    Uint8 r, g, b;
    SDL_GetRGB(reinterpret_cast<const std::uint32_t*>(row)[px], surface->format, &r, &g, &b);
    return std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | b;
  };
  struct Step {
    int x, y, colour;
  };
  // Each step draws its pixel, then a frame is shown; after every frame each pixel drawn so far
  // shows its newest colour.
  const Step steps[] = {{10, 20, 1}, {300, 190, 2}, {10, 20, 0}, {11, 23, 3}, {150, 100, 1}, {10, 20, 2}, {150, 100, 0}};
  std::vector<Step> drawn;
  for (const Step& st : steps) {
    plotPixel(st.x, st.y, st.colour);
    waitMs(60);
    drawn.erase(std::remove_if(drawn.begin(), drawn.end(), [&](const Step& d) { return d.x == st.x && d.y == st.y; }),
                drawn.end());
    drawn.push_back(st);
    for (const Step& d : drawn)
      EXPECT_EQ(shows(d.x, d.y), paletteColour(3, d.colour)) << "(" << d.x << ", " << d.y << ") after drawing ("
                                                            << st.x << ", " << st.y << ")";
    EXPECT_EQ(shows(200, 50), paletteColour(3, 0));
  }
  machineStart(nullptr, MachineOptions{});
}

// The window draws into its own pixels, or through a renderer when SDL_RENDER_DRIVER names one.
class WindowRun : public testing::TestWithParam<const char*> {};

TEST_P(WindowRun, UnderAnXServer) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb on this machine";
  PrivateXServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  // Named for this process: other runs of the suite on the same machine use the same names.
  const std::string own = std::string(GetParam()) + "_" + std::to_string(getpid());
  std::string sound = testing::TempDir() + "kv_window_sound_" + own + ".raw";
  std::string latencyLog = testing::TempDir() + "kv_window_latency_" + own + ".log";
  ScopedEnv env{{"DISPLAY", x.display()},
                {"SDL_VIDEODRIVER", "x11"},
                {"SDL_RENDER_DRIVER", GetParam()},
                {"SDL_AUDIODRIVER", "disk"},
                {"SDL_DISKAUDIOFILE", sound}};

  double toneSeconds = 0;  // how long the tone's wait took on the wall clock
  {
    WindowOptions options;
    options.volume = 100;
    options.latencyLog = latencyLog;
    auto host = openWindowOnPrivateServer(options);
    machineStart(host.get(), MachineOptions{});
    initGraphics();
    setPalette(3);
    breakSeen = false;
    setVector(Vector::breakKey, noteBreak);
    for (int y = 0; y < screenHeight; ++y)
      for (int x = 0; x < screenWidth; ++x)
        screen.pixels[y * screenWidth + x] = static_cast<std::uint8_t>(y >= 100 ? 3 : x < 160 ? 1 : 2);
    ++screen.version;

    // The speaker sounds through the sound device; a third of a second of 1000 Hz. Virtual
    // time keeps to the wall clock: the wait is never over before its time. (How much longer
    // it may take is the machine's business: a busy one stretches it.)
    auto wallStart = SDL_GetTicks64();
    toneOn(1000);
    waitMs(300);
    toneOff();
    const double toneWall = double(SDL_GetTicks64() - wallStart);
    toneSeconds = 1e-3 * toneWall;
    EXPECT_GE(toneWall, 290.0);

    // Waiting sleeps: a wait that spun would take as much processor time as it took wall
    // time, however busy the machine (a busy one only gives it less).
    double cpu = cpuSeconds();
    auto waitStart = SDL_GetTicks64();
    waitMs(1000);
    const double waitWall = 1e-3 * double(SDL_GetTicks64() - waitStart);
    EXPECT_LT(cpuSeconds() - cpu, 0.25 * waitWall);

    // The frame on screen: 320 x 200 filling a 1280 x 960 window, rows 1.2 times as tall.
    SDL_Window* window = SDL_GetWindowFromID(1);
    ASSERT_NE(window, nullptr);
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 960);
    SDL_Renderer* renderer = SDL_GetRenderer(window);
    EXPECT_EQ(renderer != nullptr, *GetParam() != 0);
    auto pixelAtWindow = [&](int px, int py) {
      std::uint32_t p = 0;
      if (renderer) {
        SDL_Rect r{px, py, 1, 1};
        SDL_RenderReadPixels(renderer, &r, SDL_PIXELFORMAT_ARGB8888, &p, 4);
      } else if (SDL_Surface* surface = SDL_GetWindowSurface(window)) {
        Uint8 red, green, blue;
        auto* row = static_cast<std::uint8_t*>(surface->pixels) + py * surface->pitch;
        SDL_GetRGB(reinterpret_cast<std::uint32_t*>(row)[px], surface->format, &red, &green, &blue);
        p = std::uint32_t(red) << 16 | std::uint32_t(green) << 8 | blue;
      }
      return p & 0xFFFFFF;
    };
    EXPECT_EQ(pixelAtWindow(320, 2), paletteColour(3, 1));  // no bars above: the picture is 4:3
    EXPECT_EQ(pixelAtWindow(960, 240), paletteColour(3, 2));
    EXPECT_EQ(pixelAtWindow(640, 475), paletteColour(3, 2));
    EXPECT_EQ(pixelAtWindow(640, 485), paletteColour(3, 3));  // row 100 starts at 480
    EXPECT_EQ(pixelAtWindow(1279, 959), paletteColour(3, 3));

    // Keys: an extended key and a character; the desktop's own repeats are ignored; Alt+Enter
    // is the window's; Pause is the break key.
    clearKeyBuffer();
    pushKeyEvent(SDL_KEYDOWN, SDL_SCANCODE_UP, SDLK_UP, 0);
    pushKeyEvent(SDL_KEYUP, SDL_SCANCODE_UP, SDLK_UP, 0);
    pushKeyEvent(SDL_KEYDOWN, SDL_SCANCODE_3, SDLK_3, KMOD_LSHIFT);
    pushText("#");
    pushKeyEvent(SDL_KEYDOWN, SDL_SCANCODE_3, SDLK_3, KMOD_LSHIFT, true);
    pushText("#");
    pushKeyEvent(SDL_KEYUP, SDL_SCANCODE_3, SDLK_3, KMOD_LSHIFT);
    pushKeyEvent(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT);
    pushKeyEvent(SDL_KEYDOWN, SDL_SCANCODE_PAUSE, SDLK_PAUSE, 0);
    waitMs(50);
    EXPECT_EQ(keysBuffered(), 2);
    if (keysBuffered() == 2) {
      EXPECT_EQ(readKey(), 0);
      EXPECT_EQ(readKey(), 72);
      EXPECT_EQ(readKey(), '#');
    }
    EXPECT_TRUE(breakSeen);
    screen.pixels[0] ^= 1;  // what the keys did, shown in the next frame
    ++screen.version;
    // Fullscreen covers the display (this server has no window manager: the window itself
    // covers it).
    for (int i = 0; i < 100 && (SDL_GetWindowSize(window, &w, &h), w != 1400); ++i) waitMs(20);
    EXPECT_EQ(w, 1400);
    EXPECT_EQ(h, 1100);

    // Back in text mode (the game has ended) the window is black.
    screen.textMode = true;
    ++screen.version;
    for (int i = 0; i < 100 && pixelAtWindow(960, 240) != 0u; ++i) waitMs(20);
    EXPECT_EQ(pixelAtWindow(960, 240), 0u);
    EXPECT_EQ(pixelAtWindow(640, 485), 0u);
    screen.textMode = false;

    // Closing the window ends the run.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_THROW(waitMs(100), MachineHalt);
    machineStart(nullptr, MachineOptions{});
  }

  // The time to the first frame; then each key from the desktop, and after the game took it the
  // first frame presented.
  std::ifstream log(latencyLog);
  std::vector<std::pair<std::string, long long>> lines;
  std::vector<std::pair<long long, int>> device;  // the sound device opening (1) and closing (0)
  std::string word;
  long long at;
  while (log >> word >> at) {
    if (word == "shown") {  // each presented frame: its time and the pixels it sent
      long long pixels = -1;
      log >> pixels;
      EXPECT_GE(pixels, 0);
      continue;
    }
    if (word == "sound") {
      int open = -1;
      log >> open;
      device.emplace_back(at, open);
      continue;
    }
    lines.emplace_back(word, at);
  }
  // The device opened for the tone; from then on it opens and closes in turn, in time order.
  ASSERT_FALSE(device.empty());
  for (std::size_t i = 0; i < device.size(); ++i) {
    EXPECT_EQ(device[i].second, i % 2 == 0 ? 1 : 0) << "line " << i;
    EXPECT_GE(device[i].first, i ? device[i - 1].first : 0) << "line " << i;
  }
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].first, "first-frame");
  EXPECT_GT(lines[0].second, 0);
  lines.erase(lines.begin());
  EXPECT_EQ(lines[0].first, "key");
  EXPECT_EQ(lines[1].first, "key");
  EXPECT_EQ(lines[2].first, "frame");
  EXPECT_EQ(lines[3].first, "frame");
  // The frame that shows the keys comes after them. How soon is a timing target, not a test:
  // it is recorded here and measured in docs/performance.md.
  EXPECT_LE(lines[1].second, lines[2].second);
  RecordProperty("keyToFrameMicros", std::to_string(lines[2].second - lines[0].second));
  std::remove(latencyLog.c_str());

  // What the sound device got: silence, then 1000 Hz for 300 ms. The tone is as long as the
  // virtual time between its start and its end, or longer when a busy machine stopped it late:
  // never longer than the wait took on the wall clock, with room for the sound card's clock,
  // which is not the wall clock (the disk driver's runs some 5 per cent fast, unevenly, and
  // later still on a busy machine).
  std::ifstream in(sound, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> s(bytes.size() / 2);
  std::memcpy(s.data(), bytes.data(), s.size() * 2);
  std::size_t first = 0, last = 0;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (std::abs(s[i]) > 100) {
      if (first == 0) first = i;
      last = i;
    }
  ASSERT_GT(last, first);
  double seconds = double(last - first) / 44100.0;
  EXPECT_GE(seconds, 0.29);
  EXPECT_LT(seconds, 1.1 * toneSeconds + 0.3);
  int crossings = 0;
  for (std::size_t i = first + 1; i <= last; ++i)
    if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
  EXPECT_NEAR(crossings / (2 * seconds), 1000.0, 10.0);
  std::remove(sound.c_str());
}

INSTANTIATE_TEST_SUITE_P(Window, WindowRun, testing::Values("", "software"),
                         [](const testing::TestParamInfo<const char*>& p) {
                           return std::string(*p.param ? "Renderer" : "WindowPixels");
                         });

// Docks tell the window by its class, which the desktop entry names, and show its icon: the
// picture the menu's icon is drawn from, at every size the menu has.
TEST(Window, ItsClassIsTheDesktopEntrysAndItsIconThePictureAtEverySizeUnderAnXServer) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb on this machine";
  PrivateXServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ScopedEnv env{{"DISPLAY", x.display()}, {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"},
                {"SDL_VIDEO_X11_WMCLASS", std::nullopt}};
  makeTestPictures();
  WindowOptions options;
  options.volume = 0;
  auto host = openWindowOnPrivateServer(options);
  machineStart(host.get(), MachineOptions{});
  waitMs(50);  // the start-up is over: the pictures are the game's now
  SDL_Window* window = SDL_GetWindowFromID(1);
  ASSERT_NE(window, nullptr);
  std::ifstream entry(std::string(KV_SOURCE_DIR) + "/desktop/org.keldoravinth.keldoravinth.desktop");
  std::string line, wmClass;
  while (std::getline(entry, line))
    if (line.rfind("StartupWMClass=", 0) == 0) wmClass = line.substr(15);
  ASSERT_FALSE(wmClass.empty()) << "the desktop entry names no StartupWMClass";
  EXPECT_EQ(windowClassOnX(window), wmClass);

  std::vector<int> sizes;
  for (const XIcon& icon : windowIconsOnX(window)) {
    EXPECT_EQ(icon.width, icon.height) << "square icons";
    const RgbImage want = renderIcon(*pictures.find(iconPictureSet, iconPictureCode), icon.width);
    EXPECT_TRUE(icon.pixels == want.pixels) << "the " << icon.width << " x " << icon.height << " icon is the picture's";
    sizes.push_back(icon.width);
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
  machineStart(nullptr, MachineOptions{});
}

TEST(ScreenLayout, BandsOneUnderTheOtherGoAsOneRectangleWhenLittleIsSentForNothing) {
  struct Case {
    const char* what;
    std::vector<ScreenRect> in, out;
  };
  const std::vector<Case> cases = {
      {"the same columns, one under the other", {{100, 0, 50, 10}, {100, 10, 50, 10}, {100, 20, 50, 10}}, {{100, 0, 50, 30}}},
      {"a little wider", {{100, 0, 50, 10}, {90, 10, 70, 10}}, {{90, 0, 70, 20}}},
      {"far apart across", {{0, 0, 50, 10}, {1000, 10, 50, 10}}, {{0, 0, 50, 10}, {1000, 10, 50, 10}}},
      {"a few rows between", {{100, 0, 50, 10}, {100, 30, 50, 10}}, {{100, 0, 50, 40}}},
      {"many rows between", {{100, 0, 50, 10}, {100, 100, 50, 10}}, {{100, 0, 50, 10}, {100, 100, 50, 10}}},
      // The spare pixels count over everything joined so far, not only the last two.
      {"each step small, all of them too many",
       {{0, 0, 100, 10}, {0, 10, 200, 10}, {0, 20, 300, 10}, {0, 30, 400, 10}},
       {{0, 0, 300, 30}, {0, 30, 400, 10}}},
      {"one alone", {{5, 5, 10, 10}}, {{5, 5, 10, 10}}},
      {"none", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ScreenRect> r = c.in;
    const int n = joinRects(r.data(), static_cast<int>(r.size()), 4096);
    r.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(r, c.out);
  }
}
