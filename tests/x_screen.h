// Private X servers with no window manager for the tests of the real window; the bare one's
// screen a test reads as the user would see it: the server keeps its framebuffer in a file
// (Xvfb -fbdir), mapped here.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "machine/host.h"
#include "scoped_env.h"
#include "sdl/window.h"

// One Xvfb process with a screen of width x height, stopped when it goes; given a directory, the
// server keeps its framebuffer in a file there.
class XvfbProcess {
 public:
  XvfbProcess() = default;
  ~XvfbProcess() { stop(); }
  XvfbProcess(const XvfbProcess&) = delete;
  XvfbProcess& operator=(const XvfbProcess&) = delete;

  // The number of the display the server chose, or empty when it did not start.
  std::string start(int width, int height, const std::string& framebufferDir = "");
  void stop();

 private:
  pid_t pid_ = -1;
};

// A private X server for the length of one test, no window manager.
class PrivateXServer {
 public:
  explicit PrivateXServer(int width = 1400, int height = 1100);
  // ":N", or empty when the server did not start.
  const std::string& display() const { return display_; }

 private:
  XvfbProcess server_;
  std::string display_;
};

// A private X server whose screen the test reads, too.
class BareXServer {
 public:
  BareXServer(int width, int height);
  ~BareXServer();
  BareXServer(const BareXServer&) = delete;
  BareXServer& operator=(const BareXServer&) = delete;

  // ":N", or empty when the server did not start.
  const std::string& display() const { return display_; }
  // The colour (0xRRGGBB) the screen shows at (x, y) now; 0 outside it.
  std::uint32_t pixel(int x, int y) const;
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  void start(int width, int height);
  XvfbProcess server_;
  std::string display_, dir_;
  const volatile std::uint8_t* map_ = nullptr;
  std::size_t mapLength_ = 0;
  std::size_t dataOffset_ = 0, bytesPerLine_ = 0;
  int width_ = 0, height_ = 0, bytesPerPixel_ = 0;
  bool msbFirst_ = false;
  std::uint32_t masks_[3] = {};
};

// Every window a test opens on a private server, in this process or in a game it starts, is
// opened through here: `open` throws std::runtime_error when the window cannot be opened. Now
// and then, with other runs' servers starting and stopping beside it, the first connection to
// a new server is refused; a later one is not.
void pauseBeforeAnotherTry();
template <class Open>
auto openRetrying(Open open) -> decltype(open()) {
  for (int attempt = 1;; ++attempt) {
    try {
      return open();
    } catch (const std::runtime_error&) {
      if (attempt == 5) throw;
      pauseBeforeAnotherTry();
    }
  }
}

// The window of this process on a private server.
std::unique_ptr<Host> openWindowOnPrivateServer(const WindowOptions& options);
// Runs `program` as the game's command line would (runWithArguments), in its window on the
// server DISPLAY names; a run that ended before the program began, its window refused, is
// made again.
int runInAWindow(const std::vector<std::string>& args, int (*program)());

// The game itself in its window on `server`, started in the current directory with `options`,
// its stderr kept in game.err; the keys a player types come by xdotool, and the picture is read
// from the server's screen. A test that fails prints the game's error output. Nothing here
// waits against the wall clock: a busy machine only makes each wait longer.
class GameInAWindow {
 public:
  GameInAWindow(const BareXServer& server, std::vector<std::string> options);
  ~GameInAWindow();
  GameInAWindow(const GameInAWindow&) = delete;
  GameInAWindow& operator=(const GameInAWindow&) = delete;

  void key(const std::string& names);  // xdotool key names, one after the other
  void keyDown(const std::string& name);
  void keyUp(const std::string& name);
  std::string title();
  // Whether a window of the server's whose name is `name` exactly is on the screen.
  bool windowShown(const std::string& name) const;
  std::string errors() const;  // what the game wrote on stderr so far
  bool running();              // the game has not ended
  // SIGTERM, as a desktop's logout sends it: the game's exit status once it has ended.
  int endOnTerm();

  // The screen above the foot of the picture, where a notice stands, sampled.
  std::vector<std::uint32_t> picture() const;
  // The same picture for half a second: drawn and not moving.
  std::vector<std::uint32_t> stillPicture();
  // A notice of the window's own at the foot of the picture.
  bool noticeShown() const;

  // Looks at `done` again and again until it is true, or until the game has ended (false).
  bool until(const std::function<bool()>& done);
  bool untilTitleHas(const std::string& words);

 private:
  void start(const std::vector<std::string>& options);
  void stop();
  std::string output(const std::string& command) const;
  void xdotool(const std::string& command, const std::string& args);

  const BareXServer& server_;
  std::string window_;
  pid_t pid_ = -1;
};
