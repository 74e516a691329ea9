// Game controllers as a PC keyboard: the d-pad and the left stick are the arrow keys, and the
// buttons are the keys the mapping gives them (A Space, B Escape, X Enter, Start Ctrl-Break,
// Back Ctrl+F10 unless the settings say otherwise). Controllers may come and go at any time.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sdl/pc_keyboard.h"

// The buttons a mapping can give a key to, under the names the settings use.
enum PadButton : int {
  padA, padB, padX, padY, padBack, padGuide, padStart, padLeftStick, padRightStick,
  padLeftShoulder, padRightShoulder, padButtons
};
extern const char* const padButtonNames[padButtons];  // "a", "b", ..., "right-shoulder"

struct PadAction {
  enum Kind : std::uint8_t { none, key, breakKey };
  Kind kind = none;
  PcKey pc;
  bool operator==(const PadAction&) const = default;
};
using PadMapping = std::array<PadAction, padButtons>;

PadMapping defaultPadMapping();
// A key name as key scripts write it (Space, Esc, Enter, CtrlF10, F1, a, ...), "Break" for
// Ctrl-Break, or "none". False for anything else.
bool parsePadAction(std::string_view name, PadAction& action);
std::string padActionName(const PadAction& action);

// What a controller does to the keyboard: a key goes down (and repeats as the PC's keys do
// until it comes up), a key comes up, or the break key. `id` tells the held keys apart.
struct PadEvent {
  enum Kind : std::uint8_t { down, up, breakKey };
  Kind kind;
  int id;
  PcKey pc;
  bool operator==(const PadEvent&) const = default;
};

// One controller's buttons and stick, turned into key events. No SDL in here but its button and
// axis numbers, so it can be checked alone.
class PadState {
 public:
  // Ids of the keys a controller holds start here: they never meet a keyboard scan code.
  static constexpr int firstId = 0x10000;
  // The stick counts as pushed past this (of 32767), and let go below the lower mark.
  static constexpr int pushed = 16000, released = 11000;

  explicit PadState(const PadMapping& mapping) : mapping_(&mapping) {}
  void button(SDL_GameControllerButton b, bool down, std::vector<PadEvent>& out);
  void axis(SDL_GameControllerAxis a, int value, std::vector<PadEvent>& out);
  // Everything held comes up (the controller went away).
  void releaseAll(std::vector<PadEvent>& out);

 private:
  enum Direction { still = -1, up, down, left, right };
  void setStick(Direction d, std::vector<PadEvent>& out);

  const PadMapping* mapping_;
  std::array<bool, SDL_CONTROLLER_BUTTON_MAX> held_{};
  int x_ = 0, y_ = 0;
  Direction stick_ = still;
};

// The controllers attached now: opened when SDL reports them, closed when they go.
class Gamepads {
 public:
  explicit Gamepads(const PadMapping& mapping);
  ~Gamepads();
  Gamepads(const Gamepads&) = delete;
  Gamepads& operator=(const Gamepads&) = delete;

  // Takes a controller event; false for any other event.
  bool handle(const SDL_Event& e, std::vector<PadEvent>& out);
  int attached() const { return static_cast<int>(pads_.size()); }

  // The controllers are read here, not at every look at the desktop's events: SDL would look
  // for new devices at each, a system call or two every time the window takes its events.
  // Called with the wall clock (microseconds) whenever the window takes its events, it reads
  // them when it is time: every `attachedInterval` while a controller is attached, every
  // `detachedInterval` to find one plugged in. What it reads arrives as events.
  void poll(std::int64_t wall);
  // When the window must wake to read an attached controller (`noController` when none is).
  std::int64_t nextPoll() const { return ready_ && !pads_.empty() ? nextPoll_ : noController; }

  static constexpr std::int64_t attachedInterval = 8000;
  static constexpr std::int64_t detachedInterval = 250000;
  static constexpr std::int64_t noController = INT64_MAX;

 private:
  struct Pad {
    SDL_GameController* controller;
    PadState state;
  };
  PadMapping mapping_;
  bool ready_ = false;
  std::int64_t nextPoll_ = 0;
  std::map<SDL_JoystickID, Pad> pads_;
};
