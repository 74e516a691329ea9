// Game controllers as the keyboard, and the pause in the background: the buttons and the stick
// turned into keys, then SDL's virtual controller played into a real window under a private X
// server, coming and going; and the window losing the focus.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "graphics/graphics.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "scoped_env.h"
#include "sdl/gamepad.h"
#include "sdl/window.h"
#include "x_screen.h"

namespace {

constexpr PcKey up{0, 72}, down{0, 80}, left{0, 75}, right{0, 77};

std::vector<PadEvent> press(PadState& pad, SDL_GameControllerButton b, bool isDown) {
  std::vector<PadEvent> out;
  pad.button(b, isDown, out);
  return out;
}

std::vector<PadEvent> lean(PadState& pad, int x, int y) {
  std::vector<PadEvent> out;
  pad.axis(SDL_CONTROLLER_AXIS_LEFTX, x, out);
  pad.axis(SDL_CONTROLLER_AXIS_LEFTY, y, out);
  return out;
}

}  // namespace

TEST(Gamepad, ButtonsGiveTheirKeysAndTheDpadTheArrows) {
  PadMapping mapping = defaultPadMapping();
  mapping[padY] = PadAction{PadAction::key, {0, 59}};  // F1
  PadState pad(mapping);
  const int id = PadState::firstId;
  using E = PadEvent;
  struct Case {
    SDL_GameControllerButton button;
    bool down;
    std::vector<PadEvent> want;
  };
  const Case cases[] = {
      {SDL_CONTROLLER_BUTTON_A, true, {{E::down, id + 0, {32, 0}}}},
      {SDL_CONTROLLER_BUTTON_A, true, {}},  // held already
      {SDL_CONTROLLER_BUTTON_A, false, {{E::up, id + 0, {32, 0}}}},
      {SDL_CONTROLLER_BUTTON_B, true, {{E::down, id + 1, {27, 0}}}},
      {SDL_CONTROLLER_BUTTON_X, true, {{E::down, id + 2, {13, 0}}}},
      {SDL_CONTROLLER_BUTTON_Y, true, {{E::down, id + 3, {0, 59}}}},
      {SDL_CONTROLLER_BUTTON_BACK, true, {{E::down, id + 4, {0, 103}}}},
      {SDL_CONTROLLER_BUTTON_START, true, {{E::breakKey, id + 6, {}}}},
      {SDL_CONTROLLER_BUTTON_START, false, {}},  // the break is one event
      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true, {}},  // no key of its own
      {SDL_CONTROLLER_BUTTON_DPAD_UP, true, {{E::down, id + 11, up}}},
      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, true, {{E::down, id + 12, down}}},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, true, {{E::down, id + 13, left}}},
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true, {{E::down, id + 14, right}}},
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false, {{E::up, id + 14, right}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(press(pad, c.button, c.down), c.want) << SDL_GameControllerGetStringForButton(c.button) << " "
                                                    << (c.down ? "down" : "up");
  // The controller goes: everything it held comes up.
  std::vector<PadEvent> gone;
  pad.releaseAll(gone);
  const std::vector<PadEvent> want = {{E::up, id + 1, {27, 0}}, {E::up, id + 2, {13, 0}}, {E::up, id + 3, {0, 59}},
                                      {E::up, id + 4, {0, 103}}, {E::up, id + 11, up}, {E::up, id + 12, down},
                                      {E::up, id + 13, left}};
  EXPECT_EQ(gone, want);
}

TEST(Gamepad, TheStickIsOneArrowAtATimeWithoutChatter) {
  PadState pad(defaultPadMapping());
  const int stick = PadState::firstId + 0x100;
  using E = PadEvent;
  struct Step {
    int x, y;
    std::vector<PadEvent> want;
  };
  const Step steps[] = {
      {5000, -9000, {}},                                     // inside the dead zone
      {3000, -20000, {{E::down, stick + 0, up}}},            // up
      {3000, -13000, {}},                                    // between the marks: still up
      {14000, -12000, {}},                                   // leaning right, still under the upper mark
      {20000, -12000, {{E::up, stick + 0, up}, {E::down, stick + 3, right}}},
      {-30000, 0, {{E::up, stick + 3, right}, {E::down, stick + 2, left}}},  // straight across
      {-12000, 0, {}},
      {-9000, 0, {{E::up, stick + 2, left}}},                // back inside the lower mark
      {0, 32767, {{E::down, stick + 1, down}}},
      {0, -12000, {{E::up, stick + 1, down}}},               // pulled through to the other side
  };
  for (const Step& s : steps) EXPECT_EQ(lean(pad, s.x, s.y), s.want) << s.x << ", " << s.y;
}

TEST(Gamepad, ActionsByName) {
  struct Case {
    const char* name;
    bool ok;
    PadAction want;
  };
  const Case cases[] = {
      {"Space", true, {PadAction::key, {32, 0}}},  {"esc", true, {PadAction::key, {27, 0}}},
      {"CtrlF10", true, {PadAction::key, {0, 103}}}, {"BREAK", true, {PadAction::breakKey, {}}},
      {"None", true, {}},                           {"q", true, {PadAction::key, {'q', 0}}},
      {"ext:59", true, {PadAction::key, {0, 59}}},  {"", false, {}},
      {"Spacebar", false, {}},
  };
  for (const Case& c : cases) {
    PadAction a{PadAction::key, {1, 1}};
    EXPECT_EQ(parsePadAction(c.name, a), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(a, c.want) << c.name;
      PadAction back;
      EXPECT_TRUE(parsePadAction(padActionName(a), back)) << padActionName(a);
      EXPECT_EQ(back, a) << c.name;
    }
  }
}

namespace {

int breaks = 0;
void countBreak() { ++breaks; }

// A controller that SDL makes up: every button and axis, set by the test.
class VirtualPad {
 public:
  VirtualPad() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "KELDORAVINTH test pad";
    index_ = SDL_JoystickAttachVirtualEx(&desc);
    if (index_ >= 0) joystick_ = SDL_JoystickOpen(index_);
  }
  ~VirtualPad() { unplug(); }
  bool ready() const { return joystick_ != nullptr; }
  void button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(joystick_, b, down); }
  void axis(SDL_GameControllerAxis a, int value) { SDL_JoystickSetVirtualAxis(joystick_, a, static_cast<Sint16>(value)); }
  void unplug() {
    if (!joystick_) return;
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
    SDL_JoystickDetachVirtual(index_);
  }

 private:
  int index_ = -1;
  SDL_Joystick* joystick_ = nullptr;
};

// The keys in the buffer now, each as (ascii, scan) with the scan only for extended keys.
std::vector<PcKey> takeKeys() {
  std::vector<PcKey> keys;
  while (keysBuffered() > 0) {
    std::uint8_t a = readKey();
    keys.push_back(PcKey{a, a == 0 ? readKey() : std::uint8_t{0}});
  }
  return keys;
}

}  // namespace

// (Named for scripts/sanitize, which runs the tests of a real window without leak checks.)
TEST(Gamepad, AVirtualControllerComesAndGoesUnderAnXServer) {
  PrivateXServer x;
  if (x.display().empty()) GTEST_SKIP() << "no Xvfb on this machine";
  // Under a bare X server no window has the focus; the controller must be heard all the same.
  ScopedEnv env{{"DISPLAY", x.display()}, {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"},
          {"SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1"}};
  WindowOptions options;
  options.volume = 0;
  options.pad[padY] = PadAction{PadAction::key, {0, 59}};
  auto host = openWindowOnPrivateServer(options);
  machineStart(host.get(), MachineOptions{});
  initGraphics();
  breaks = 0;
  setVector(Vector::breakKey, countBreak);

  std::optional<VirtualPad> pad(std::in_place);
  ASSERT_TRUE(pad->ready()) << SDL_GetError();
  waitMs(100);  // the window hears of the new controller
  clearKeyBuffer();

  auto tap = [&](SDL_GameControllerButton b) {
    pad->button(b, true);
    waitMs(40);
    pad->button(b, false);
    waitMs(40);
  };
  tap(SDL_CONTROLLER_BUTTON_A);
  tap(SDL_CONTROLLER_BUTTON_B);
  tap(SDL_CONTROLLER_BUTTON_X);
  tap(SDL_CONTROLLER_BUTTON_BACK);
  tap(SDL_CONTROLLER_BUTTON_Y);
  tap(SDL_CONTROLLER_BUTTON_DPAD_UP);
  EXPECT_EQ(takeKeys(), (std::vector<PcKey>{{32, 0}, {27, 0}, {13, 0}, {0, 103}, {0, 59}, up}));
  tap(SDL_CONTROLLER_BUTTON_START);
  EXPECT_EQ(breaks, 1);
  EXPECT_EQ(keysBuffered(), 0);

  // A held arrow repeats as a held key does (the first repeat half a second after it went
  // down), and stops when it comes up.
  pad->button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
  waitMs(1200);
  pad->button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
  waitMs(50);
  std::vector<PcKey> held = takeKeys();
  EXPECT_GE(held.size(), 2u);
  for (const PcKey& k : held) EXPECT_EQ(k, left);
  waitMs(700);
  EXPECT_EQ(keysBuffered(), 0) << "no repeat after the button came up";

  // The stick.
  pad->axis(SDL_CONTROLLER_AXIS_LEFTY, 30000);
  waitMs(40);
  pad->axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
  waitMs(40);
  EXPECT_EQ(takeKeys(), std::vector<PcKey>{down});

  // Unplugged with an arrow held: the arrow stops repeating, and nothing breaks.
  pad->button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
  waitMs(60);
  pad->unplug();
  waitMs(100);
  std::vector<PcKey> beforeUnplug = takeKeys();
  ASSERT_FALSE(beforeUnplug.empty());
  for (const PcKey& k : beforeUnplug) EXPECT_EQ(k, right);
  waitMs(900);
  EXPECT_EQ(keysBuffered(), 0) << "no repeat once the controller is gone";

  // Plugged in again, it plays again.
  pad.emplace();
  ASSERT_TRUE(pad->ready()) << SDL_GetError();
  waitMs(100);
  tap(SDL_CONTROLLER_BUTTON_A);
  EXPECT_EQ(takeKeys(), (std::vector<PcKey>{{32, 0}}));
  pad.reset();
  machineStart(nullptr, MachineOptions{});
}

namespace {

void pushFocus(Uint32 windowId, SDL_WindowEventID what) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = windowId;
  e.window.event = what;
  SDL_PushEvent(&e);
}

}  // namespace

TEST(Window, InTheBackgroundTheGameStopsSilentUnlessToldOtherwiseUnderAnXServer) {
  PrivateXServer x;
  if (x.display().empty()) GTEST_SKIP() << "no Xvfb on this machine";
  // A name of its own: other runs of the suite may play the same test at the same time.
  const std::string sound = testing::TempDir() + "kv_background_sound_" + std::to_string(getpid()) + ".raw";
  ScopedEnv env{{"DISPLAY", x.display()}, {"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "disk"},
          {"SDL_DISKAUDIOFILE", sound}};

  for (bool focusPause : {true, false}) {
    SCOPED_TRACE(focusPause ? "focus-pause" : "no focus-pause");
    WindowOptions options;
    options.volume = 100;
    options.focusPause = focusPause;
    auto host = openWindowOnPrivateServer(options);
    machineStart(host.get(), MachineOptions{});
    initGraphics();
    setPalette(3);
    SDL_Window* window = SDL_GetWindowFromID(1);
    ASSERT_NE(window, nullptr);
    const Uint32 id = SDL_GetWindowID(window);

    toneOn(1000);
    waitMs(300);
    const int keysBefore = keysBuffered();
    // The desktop takes the focus away, and gives it back: with the pause once the sound card
    // has played half a second more (its clock, not the wall clock's: a busy machine may hold
    // its thread back), for a silence to hear; without it once the game's wait is over, which
    // it is only if the game played on (a game held in the background would be held until the
    // test gives up on it).
    std::string titleMeanwhile;
    std::atomic<bool> backAgain{false}, waitOver{false};
    auto soundBytes = [&] {
      std::error_code ec;
      const auto n = std::filesystem::file_size(sound, ec);
      return ec ? std::uintmax_t{0} : n;
    };
    const std::uintmax_t bytesAtLoss = soundBytes();
    pushFocus(id, SDL_WINDOWEVENT_FOCUS_LOST);
    std::thread desktop([&] {
      // The card's half second: 44,100 samples of 16 bits.
      for (int i = 0; i < 1500 && (focusPause ? soundBytes() < bytesAtLoss + 44100 * 2 : !waitOver); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      titleMeanwhile = SDL_GetWindowTitle(window);
      backAgain = true;
      pushFocus(id, SDL_WINDOWEVENT_FOCUS_GAINED);
    });
    const std::int64_t before = virtualMicros();
    waitMs(20);
    const std::int64_t during = virtualMicros() - before;
    const bool heldUntilBack = backAgain;
    waitOver = true;
    desktop.join();
    waitMs(300);
    EXPECT_EQ(currentTone(), 1000) << "the game's speaker is as it was";
    EXPECT_EQ(keysBuffered(), keysBefore);
    toneOff();
    waitMs(200);
    if (focusPause) {
      EXPECT_TRUE(heldUntilBack) << "the wait went on only when the window had the focus again";
      EXPECT_LT(during, 100000) << "virtual time stood still in the background";
      EXPECT_NE(titleMeanwhile.find("paused while the window is in the background"), std::string::npos) << titleMeanwhile;
    } else {
      EXPECT_FALSE(heldUntilBack) << "the game played on";
      EXPECT_EQ(titleMeanwhile.find("paused"), std::string::npos) << titleMeanwhile;
    }
    EXPECT_EQ(std::string(SDL_GetWindowTitle(window)), "KELDORAVINTH");
    machineStart(nullptr, MachineOptions{});
    host.reset();

    // The sound card heard the tone, and in the background a silence as long as the wait for
    // the focus (less what the card's clock and a busy machine take off it).
    std::ifstream in(sound, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    // The longest quiet run between two loud samples.
    std::size_t first = 0, last = 0, longestQuiet = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
      if (std::abs(s[i]) > 100) {
        if (first == 0) first = i;
        if (last != 0) longestQuiet = std::max(longestQuiet, i - last - 1);
        last = i;
      }
    ASSERT_GT(last, first);
    const double gap = double(longestQuiet) / 44100.0;
    if (focusPause)
      EXPECT_GT(gap, 0.3) << "the speaker fell silent in the background";
    else
      EXPECT_LT(gap, 0.1) << "the tone went on";
    std::remove(sound.c_str());
  }
}
