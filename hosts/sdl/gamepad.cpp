#include "sdl/gamepad.h"

#include <cstdio>

#include "common/keyscript.h"
#include "machine/machine.h"

// SDL numbers the buttons a mapping may take in the order of PadButton.
static_assert(int{SDL_CONTROLLER_BUTTON_A} == int{padA} && int{SDL_CONTROLLER_BUTTON_RIGHTSHOULDER} == int{padRightShoulder});

namespace {

// Indexed both by the d-pad's offset from its up button and by `Direction`, so the three orders
// must agree.
constexpr PcKey arrowKeys[4] = {{0, scan::up}, {0, scan::down}, {0, scan::left}, {0, scan::right}};
// The stick's ids start above the buttons' range, so d-pad up and stick up held together are two
// separate keys, each with its own release.
constexpr int stickId = PadState::firstId + 0x100;

}  // namespace

// Drops a report that repeats the state already held, so each press gives at most one down and
// each release at most one up.
void PadState::button(SDL_GameControllerButton b, bool down, std::vector<PadEvent>& out) {
  if (b < 0 || b >= SDL_CONTROLLER_BUTTON_MAX || held_[b] == down) return;
  held_[b] = down;
  const int id = firstId + b;
  if (b >= SDL_CONTROLLER_BUTTON_DPAD_UP && b <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT) {
    // SDL's d-pad order is up, down, left, right, as the arrows here.
    out.push_back(PadEvent{down ? PadEvent::down : PadEvent::up, id, arrowKeys[b - SDL_CONTROLLER_BUTTON_DPAD_UP]});
    return;
  }
  if (int{b} >= int{padButtons}) return;
  const PadAction& a = (*mapping_)[b];
  if (a.kind == PadAction::key) out.push_back(PadEvent{down ? PadEvent::down : PadEvent::up, id, a.pc});
  // Break has no held state: it fires on the press and the release adds nothing.
  if (a.kind == PadAction::breakKey && down) out.push_back(PadEvent{PadEvent::breakKey, id, {}});
}

void PadState::axis(SDL_GameControllerAxis a, int value, std::vector<PadEvent>& out) {
  if (a == SDL_CONTROLLER_AXIS_LEFTX)
    x_ = value;
  else if (a == SDL_CONTROLLER_AXIS_LEFTY)
    y_ = value;
  else
    return;
  // The stick is one arrow at a time: the way it leans most. It stays on a way until it comes
  // back inside the lower mark, so that a stick held near the edge does not chatter.
  const int ax = x_ < 0 ? -x_ : x_, ay = y_ < 0 ? -y_ : y_;
  // How far the stick still leans the way it is held; negative once it has crossed the centre.
  const int along = stick_ == up ? -y_ : stick_ == down ? y_ : stick_ == left ? -x_ : x_;
  Direction d = still;
  // With y at -20000 and x at 5000 the way is up. Back at y -12000 neither axis reaches 16000, but
  // 12000 is still at least 11000, so up stays; at -10000 it lets go. Equal leans go to the
  // vertical.
  if (ax >= pushed || ay >= pushed)
    d = ay >= ax ? (y_ < 0 ? up : down) : (x_ < 0 ? left : right);
  else if (stick_ != still && along >= released)
    d = stick_;
  setStick(d, out);
}

void PadState::setStick(Direction d, std::vector<PadEvent>& out) {
  if (d == stick_) return;
  // The old arrow comes up before the new one goes down, so the stick never holds two.
  if (stick_ != still) out.push_back(PadEvent{PadEvent::up, stickId + stick_, arrowKeys[stick_]});
  stick_ = d;
  if (d != still) out.push_back(PadEvent{PadEvent::down, stickId + d, arrowKeys[d]});
}

// Relies on `button` ignoring buttons that are not held, so only real holds give a release.
void PadState::releaseAll(std::vector<PadEvent>& out) {
  for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) button(static_cast<SDL_GameControllerButton>(b), false, out);
  x_ = y_ = 0;
  setStick(still, out);
}

Gamepads::Gamepads(const PadMapping& mapping) : mapping_(mapping) {
  SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");  // poll reads them
  // Without controller support the game plays from the keyboard, as ever.
  ready_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

void Gamepads::poll(std::int64_t wall) {
  if (!ready_ || wall < nextPoll_) return;
  SDL_GameControllerUpdate();
  // Without a controller, a read at 1000000 puts the next at 1250000; with one, at 1008000.
  nextPoll_ = wall + (pads_.empty() ? detachedInterval : attachedInterval);
}

// The controllers are closed while the subsystem that owns them is still running.
Gamepads::~Gamepads() {
  for (auto& [id, pad] : pads_) SDL_GameControllerClose(pad.controller);
  pads_.clear();
  if (ready_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

bool Gamepads::handle(const SDL_Event& e, std::vector<PadEvent>& out) {
  switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED: {
      // `which` is the device index here; every later event names the joystick's instance.
      SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which);
      if (!c) return true;
      SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
      if (pads_.count(id)) {
        SDL_GameControllerClose(c);  // opened twice: SDL counts the opens
        return true;
      }
      // The state keeps a pointer to `mapping_`, so this object must stay where it is; copying is
      // deleted.
      pads_.emplace(id, Pad{c, PadState(mapping_)});
      nextPoll_ = 0;  // read from now on as an attached one
      return true;
    }
    case SDL_CONTROLLERDEVICEREMOVED: {
      auto it = pads_.find(e.cdevice.which);
      if (it == pads_.end()) return true;
      // Must come before the erase: the state alone knows which keys are down, and without their
      // releases they would stay held.
      it->second.state.releaseAll(out);
      SDL_GameControllerClose(it->second.controller);
      pads_.erase(it);
      return true;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      auto it = pads_.find(e.cbutton.which);
      if (it != pads_.end())
        it->second.state.button(static_cast<SDL_GameControllerButton>(e.cbutton.button),
                                e.type == SDL_CONTROLLERBUTTONDOWN, out);
      return true;
    }
    case SDL_CONTROLLERAXISMOTION: {
      auto it = pads_.find(e.caxis.which);
      if (it != pads_.end())
        it->second.state.axis(static_cast<SDL_GameControllerAxis>(e.caxis.axis), e.caxis.value, out);
      return true;
    }
    case SDL_CONTROLLERDEVICEREMAPPED:
      return true;
    default:
      return false;
  }
}
