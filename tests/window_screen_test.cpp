// The window as the user sees it on a bare X server (no window manager): what the server's own
// screen shows, read from its framebuffer while the game runs.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "common/notice_overlay.h"
#include "common/screen_layout.h"
#include "data/state.h"
#include "editors/editors.h"
#include "game_fixture.h"
#include "graphics/graphics.h"
#include "machine/console.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "sdl/window.h"
#include "x_screen.h"

namespace {

constexpr int displayWidth = 1400, displayHeight = 1100;

SDL_Window* gameWindow() {
  for (Uint32 id = 1; id < 1000; ++id)
    if (SDL_Window* w = SDL_GetWindowFromID(id)) return w;
  return nullptr;
}

// Where game pixel (x, y) lands on the X server's screen when the picture fills `area` (the
// window, or the whole display), as the window lays it out.
struct OnScreen {
  SDL_Rect area;
  ScreenRect placed() const { return screenRect(area.w, area.h, false, false); }
  int x(double gx) const { return area.x + placed().x + int(gx * placed().w / screenWidth); }
  int y(double gy) const { return area.y + placed().y + int(gy * placed().h / screenHeight); }
};

// A screen of three colours: colour 1 top left, 2 top right, 3 along the bottom half.
void drawQuarters() {
  for (int y = 0; y < screenHeight; ++y)
    for (int x = 0; x < screenWidth; ++x)
      screen.pixels[y * screenWidth + x] = static_cast<std::uint8_t>(y >= 100 ? 3 : x < 160 ? 1 : 2);
  ++screen.version;
}

// A silent window, in its place or full screen, that shows drawQuarters() after `settleMs`.
std::unique_ptr<Host> openOnQuarters(bool fullscreen, int settleMs) {
  WindowOptions options;
  options.volume = 0;
  options.fullscreen = fullscreen;
  auto host = openWindowOnPrivateServer(options);
  machineStart(host.get(), MachineOptions{});
  initGraphics();
  setPalette(3);
  drawQuarters();
  waitMs(settleMs);
  return host;
}

void pushAltEnter() {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.scancode = SDL_SCANCODE_RETURN;
  e.key.keysym.sym = SDLK_RETURN;
  e.key.keysym.mod = KMOD_LALT;
  SDL_PushEvent(&e);
  e.type = SDL_KEYUP;
  e.key.state = SDL_RELEASED;
  SDL_PushEvent(&e);
}

}  // namespace

// Alt+Enter, and --fullscreen at the start, on a server where nobody carries out SDL's
// fullscreen: the whole picture must cover the display, and leaving fullscreen must give back
// the window as it was, whether the window draws its own pixels or through a renderer.
class FullscreenUnderAnXServerWithoutAWindowManager : public testing::TestWithParam<const char*> {};

TEST_P(FullscreenUnderAnXServerWithoutAWindowManager, TheWholePictureFillsTheDisplayAndTheWindowComesBack) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb on this machine";
  BareXServer x(displayWidth, displayHeight);
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ScopedEnv env{{"DISPLAY", x.display()},
                {"SDL_VIDEODRIVER", "x11"},
                {"SDL_RENDER_DRIVER", GetParam()},
                {"SDL_AUDIODRIVER", "dummy"}};
  const std::uint32_t c1 = paletteColour(3, 1), c2 = paletteColour(3, 2), c3 = paletteColour(3, 3);
  const SDL_Rect display{0, 0, displayWidth, displayHeight};

  // The four corners of the picture and the bars beside it, as the server shows them. The
  // window may take a few frames to follow a new size; a busy machine may take longer.
  auto expectPicture = [&](const SDL_Rect& area, const char* what) {
    SCOPED_TRACE(what);
    OnScreen s{area};
    for (int i = 0; i < 100 && !(x.pixel(s.x(2), s.y(2)) == c1 && x.pixel(s.x(317.5), s.y(197.5)) == c3 &&
                                  x.pixel(s.x(317.5), s.y(2)) == c2);
         ++i)
      waitMs(50);
    EXPECT_EQ(x.pixel(s.x(2), s.y(2)), c1);
    EXPECT_EQ(x.pixel(s.x(317.5), s.y(2)), c2);
    EXPECT_EQ(x.pixel(s.x(2), s.y(197.5)), c3);
    EXPECT_EQ(x.pixel(s.x(317.5), s.y(197.5)), c3) << "the bottom right corner of the picture";
    ScreenRect p = s.placed();
    if (p.y > 0) {
      EXPECT_EQ(x.pixel(area.x + area.w / 2, area.y + p.y / 2), 0u) << "the bar above";
    }
  };

  for (bool atStart : {false, true}) {
    SCOPED_TRACE(atStart ? "--fullscreen" : "Alt+Enter");
    auto host = openOnQuarters(atStart, 300);
    SDL_Window* window = gameWindow();
    ASSERT_NE(window, nullptr);

    SDL_Rect windowed{};
    if (!atStart) {
      SDL_GetWindowPosition(window, &windowed.x, &windowed.y);
      SDL_GetWindowSize(window, &windowed.w, &windowed.h);
      expectPicture(windowed, "in the window");
      pushAltEnter();
      waitMs(300);
    }
    expectPicture(display, "fullscreen");

    pushAltEnter();
    waitMs(300);
    SDL_Rect now{};
    SDL_GetWindowPosition(window, &now.x, &now.y);
    SDL_GetWindowSize(window, &now.w, &now.h);
    EXPECT_LT(now.w, displayWidth);
    EXPECT_LT(now.h, displayHeight);
    if (!atStart) {
      EXPECT_EQ(now.x, windowed.x);
      EXPECT_EQ(now.y, windowed.y);
      EXPECT_EQ(now.w, windowed.w);
      EXPECT_EQ(now.h, windowed.h);
    }
    expectPicture(now, "back in the window");
    EXPECT_EQ(x.pixel(now.x + now.w + 5, now.y + now.h + 5), 0u) << "nothing drawn beside the window";

    // Full again, and the screen's changes reach the display.
    pushAltEnter();
    waitMs(300);
    expectPicture(display, "fullscreen again");
    screen.pixels[199 * screenWidth + 319] = 1;
    ++screen.version;
    OnScreen full{display};
    for (int i = 0; i < 100 && x.pixel(full.x(319.5), full.y(199.5)) != c1; ++i) waitMs(50);
    EXPECT_EQ(x.pixel(full.x(319.5), full.y(199.5)), c1) << "the last pixel, after the change";
    machineStart(nullptr, MachineOptions{});
  }
}

INSTANTIATE_TEST_SUITE_P(Window, FullscreenUnderAnXServerWithoutAWindowManager, testing::Values("", "software"),
                         [](const testing::TestParamInfo<const char*>& p) {
                           return std::string(*p.param ? "Renderer" : "WindowPixels");
                         });

// A notice (a state saved, the rewind) stands over the picture in the window and in fullscreen,
// whether the window draws its own pixels or through a renderer; it is the window's alone, not
// in the game's screen, and when it goes the picture under it comes back.
class NoticeUnderAnXServerWithoutAWindowManager : public testing::TestWithParam<const char*> {};

TEST_P(NoticeUnderAnXServerWithoutAWindowManager, StandsOverThePictureAndNotInTheGamesScreen) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb on this machine";
  BareXServer x(displayWidth, displayHeight);
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ScopedEnv env{{"DISPLAY", x.display()},
                {"SDL_VIDEODRIVER", "x11"},
                {"SDL_RENDER_DRIVER", GetParam()},
                {"SDL_AUDIODRIVER", "dummy"}};
  NoticeOverlay layout;
  layout.show("state saved", 0);
  const ScreenRect box = layout.box();
  for (bool fullscreen : {false, true}) {
    SCOPED_TRACE(fullscreen ? "fullscreen" : "in the window");
    auto host = openOnQuarters(fullscreen, 100);
    SDL_Window* window = gameWindow();
    ASSERT_NE(window, nullptr);
    SDL_Rect area{0, 0, displayWidth, displayHeight};
    if (!fullscreen) {
      SDL_GetWindowPosition(window, &area.x, &area.y);
      SDL_GetWindowSize(window, &area.w, &area.h);
    }
    OnScreen s{area};
    // Inside the frame, beside the first letter; the frame; the picture beside the box.
    auto paper = [&] { return x.pixel(s.x(box.x + 2.5), s.y(box.y + 2.5)); };
    auto frame = [&] { return x.pixel(s.x(box.x + 0.5), s.y(box.y + 0.5)); };
    const std::uint32_t under = paletteColour(3, 3);
    for (int i = 0; i < 100 && paper() != under; ++i) waitMs(20);
    ASSERT_EQ(paper(), under) << "the picture before the notice";
    const Screen before = screen;

    host->notice("state saved");
    for (int i = 0; i < 100 && paper() != NoticeOverlay::paperColour; ++i) waitMs(20);
    EXPECT_EQ(paper(), NoticeOverlay::paperColour);
    EXPECT_EQ(frame(), NoticeOverlay::inkColour);
    EXPECT_EQ(x.pixel(s.x(box.x - 2.5), s.y(box.y + 2.5)), under) << "left of the box";
    int letterPixels = 0;
    for (int gx = box.x + 4; gx < box.x + box.w - 4; ++gx)
      for (int gy = box.y + 4; gy < box.y + box.h - 4; ++gy)
        letterPixels += x.pixel(s.x(gx + 0.5), s.y(gy + 0.5)) == NoticeOverlay::inkColour;
    EXPECT_GT(letterPixels, 30) << "the notice's letters";
    EXPECT_EQ(screen.pixels, before.pixels) << "the game's screen holds no notice";
    EXPECT_EQ(screen.version, before.version);

    // It goes after its time, whatever the game does meanwhile.
    while (paper() == NoticeOverlay::paperColour) waitMs(50);
    for (int i = 0; i < 100 && paper() != under; ++i) waitMs(20);
    EXPECT_EQ(paper(), under) << "the picture under the notice is back";
    EXPECT_EQ(frame(), under);
    machineStart(nullptr, MachineOptions{});
  }
}

INSTANTIATE_TEST_SUITE_P(Window, NoticeUnderAnXServerWithoutAWindowManager, testing::Values("", "software"),
                         [](const testing::TestParamInfo<const char*>& p) {
                           return std::string(*p.param ? "Renderer" : "WindowPixels");
                         });

// The picture editor's cursor block flashes black and white for a fraction of a millisecond of
// virtual time in every pass, far less than a frame. In the window it must be seen to flicker:
// the server's screen, looked at every half millisecond while the editor runs, shows the flash
// in many separate looks and the block's own colour between them. (How much of the time each
// shows is recorded, not tested: a busy machine shows fewer frames. The headless runner's
// screens do not change: its host shows no frames of its own.)
TEST(PictureEditorUnderAnXServer, TheCursorBlockFlickersInTheWindow) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb on this machine";
  BareXServer x(displayWidth, displayHeight);
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ScopedEnv env{{"DISPLAY", x.display()},
                {"SDL_VIDEODRIVER", "x11"},
                {"SDL_RENDER_DRIVER", std::nullopt},
                {"SDL_AUDIODRIVER", "dummy"}};
  resetGameState();
  makeTestPictures();
  g.pictureSet = 1;
  g.stage = 0;  // no stage to show again when the editor ends
  WindowOptions options;
  options.volume = 0;
  auto host = openWindowOnPrivateServer(options);
  machineStart(host.get(), MachineOptions{});
  initGraphics();
  setPalette(3);
  consoleReset();
  setTextWindow(1, 1, 40, 24);
  // Escape closes the menu; '1' gives the working pixel under the cursor colour 1, so the
  // block is colour 1 and its white flash stands out; Escape ends the editor.
  auto key = [](std::int64_t ms, std::uint8_t ascii) {
    InputEvent e;
    e.time = ms * 1000;
    e.ascii = ascii;
    return e;
  };
  machineSetScript({key(300, 27), key(400, '1'), key(3300, 27)}, 3300000);

  SDL_Window* window = gameWindow();
  ASSERT_NE(window, nullptr);
  SDL_Rect area{};
  SDL_GetWindowPosition(window, &area.x, &area.y);
  SDL_GetWindowSize(window, &area.w, &area.h);
  OnScreen s{area};
  const int bx = s.x(15), by = s.y(15);  // the middle of block (0, 0): x and y 12..17
  const std::uint32_t own = paletteColour(3, 1), flash = paletteColour(3, 3);

  std::atomic<bool> stop = false;
  std::vector<std::uint32_t> seen;
  seen.reserve(8000);
  std::thread watcher([&] {
    while (!stop) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      seen.push_back(x.pixel(bx, by));
    }
  });
  EXPECT_NO_THROW(pictureEditor());
  stop = true;
  watcher.join();
  machineStart(nullptr, MachineOptions{});

  int flashes = 0, asOwn = 0, flashRuns = 0;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    flashes += seen[i] == flash;
    asOwn += seen[i] == own;
    flashRuns += seen[i] == flash && (i == 0 || seen[i - 1] != flash);
  }
  ASSERT_GE(seen.size(), 100u) << "the screen was hardly looked at";
  const double n = double(seen.size());
  RecordProperty("flashShare", std::to_string(flashes / n));
  RecordProperty("ownColourShare", std::to_string(asOwn / n));
  RecordProperty("flashes", flashRuns);
  EXPECT_GE(flashRuns, 10) << flashes << " of " << seen.size() << " looks showed the flash";
  EXPECT_GE(asOwn, 10) << "the block flickers, it does not stand in the flash's colour";
}
