// Private X servers with no window manager for the tests of the real window; the bare one's
// screen a test reads as the user would see it: the server keeps its framebuffer in a file
// (Xvfb -fbdir), mapped here.
#pragma once

#include <sys/types.h>

#include <cstdint>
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

// The window on a private server. Now and then, with other runs' servers starting and stopping
// beside it, the first connection to a new server is refused; a later one is not.
std::unique_ptr<Host> openWindowOnPrivateServer(const WindowOptions& options);
