/*
 * Starts private Xvfb servers, opens windows on them and reads back what their screens show.
 * BareXServer maps the framebuffer file its server writes and decodes the header once; after that
 * pixel() reads live from the mapping. GameInAWindow forks the game with DISPLAY set to such a
 * server, drives it through xdotool and samples the screen through pixel(), so the server must
 * outlive it. An empty display string marks a server that cannot be used.
 */
#include "x_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "common/notice_overlay.h"
#include "test_support.h"

namespace {

// The fields of an XWD file header, big-endian 32-bit words.
enum XwdField {
  // Indexes count words, not bytes: pixmapWidth sits at byte 16. fieldCount is the number of words
  // the file must exceed before any are read.
  headerSize = 0,
  pixmapWidth = 4,
  pixmapHeight = 5,
  byteOrder = 7,
  bitsPerPixel = 11,
  bytesPerLine = 12,
  redMask = 14,
  greenMask = 15,
  blueMask = 16,
  colourCount = 19,
  fieldCount = 25,
};

// Put together byte by byte, so the result does not depend on the byte order of the host.
std::uint32_t word(const volatile std::uint8_t* p, int field) {
  p += 4 * field;
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Brings one colour channel to 8 bits. Mask 0xFF00 on 0x123456 gives 0x34; a full 5-bit channel,
// 31, becomes 248. A zero mask returns early because its 32 trailing zeros would be an undefined
// shift.
std::uint32_t channel(std::uint32_t value, std::uint32_t mask) {
  if (mask == 0) return 0;
  std::uint32_t v = (value & mask) >> std::countr_zero(mask);
  int bits = std::popcount(mask);
  return bits >= 8 ? v >> (bits - 8) : v << (8 - bits);
}

// True when the server of display `number` takes a connection on its socket.
bool accepts(const std::string& number) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "/tmp/.X11-unix/X%s", number.c_str());
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

}  // namespace

std::string XvfbProcess::start(int width, int height, const std::string& framebufferDir) {
  stop();
  int fds[2];
  if (access("/usr/bin/Xvfb", X_OK) != 0 || pipe(fds) != 0) return "";
  // argv only points into fd and size, so both must stay alive until the child has called execv.
  // The child inherits the pipe's write end under the same number.
  const std::string fd = std::to_string(fds[1]);
  const std::string size = std::to_string(width) + "x" + std::to_string(height) + "x24";
  std::vector<const char*> argv = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", size.c_str()};
  if (!framebufferDir.empty()) argv.insert(argv.end(), {"-fbdir", framebufferDir.c_str()});
  argv.insert(argv.end(), {"-nolisten", "tcp", nullptr});
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    execv("/usr/bin/Xvfb", const_cast<char* const*>(argv.data()));
    // Reached only when execv fails; _exit keeps the child from running the test process's exit
    // handlers.
    _exit(127);
  }
  // The parent's copy of the write end has to go, or the read below would never see the end of the
  // pipe when the server dies.
  close(fds[1]);
  // The server names its display once it is ready, or closes the pipe as it ends: no clock is
  // needed to tell a slow start from a failed one.
  pollfd p{fds[0], POLLIN, 0};
  std::string number;
  char c;
  while (poll(&p, 1, -1) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  // A server that named its display takes connections on its socket; one that does not, when
  // it ends first, is of no use.
  while (!number.empty() && !accepts(number)) {
    // Anything but 0 means the child is no longer there to wait for, so pid_ is cleared and stop()
    // cannot signal a number that may since belong to another process.
    if (waitpid(pid_, nullptr, WNOHANG) != 0) {
      pid_ = -1;
      return "";
    }
    usleep(20000);
  }
  return number;
}

// Waits for the server to end, so no zombie stays behind; with no server it does nothing and may
// be called again.
void XvfbProcess::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

PrivateXServer::PrivateXServer(int width, int height) {
  std::string number = server_.start(width, height);
  if (!number.empty()) display_ = ":" + number;
}

// Servers of other test runs start and stop beside this one; a server that does not take a
// connection is stopped and another started.
BareXServer::BareXServer(int width, int height) {
  // mkdtemp writes the chosen name over the X's in place. dir_ is set only on success, so the
  // destructor removes nothing but a directory made here.
  std::string pattern = (std::filesystem::temp_directory_path() / "kv-xscreen-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return;
  dir_ = pattern;
  for (int attempt = 0; attempt < 3 && display_.empty(); ++attempt) start(width, height);
}

// One attempt. display_ is set last, so any early return leaves it empty and the constructor tries
// again; the next server_.start() stops the server of this attempt.
void BareXServer::start(int width, int height) {
  std::string number = server_.start(width, height, dir_);
  if (number.empty()) return;

  const std::string file = dir_ + "/Xvfb_screen0";
  int fd = open(file.c_str(), O_RDONLY);
  if (fd < 0) return;
  struct stat st {};
  fstat(fd, &st);
  void* map = st.st_size > 4 * fieldCount ? mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0)
                                          : MAP_FAILED;
  // The mapping stays valid after its descriptor is closed.
  close(fd);
  if (map == MAP_FAILED) return;
  // A mapping left by an earlier attempt is released before it is replaced.
  if (map_) munmap(const_cast<std::uint8_t*>(map_), mapLength_);
  map_ = static_cast<const volatile std::uint8_t*>(map);
  mapLength_ = std::size_t(st.st_size);
  width_ = int(word(map_, pixmapWidth));
  height_ = int(word(map_, pixmapHeight));
  bytesPerPixel_ = int(word(map_, bitsPerPixel)) / 8;
  bytesPerLine_ = word(map_, bytesPerLine);
  msbFirst_ = word(map_, byteOrder) != 0;
  masks_[0] = word(map_, redMask);
  masks_[1] = word(map_, greenMask);
  masks_[2] = word(map_, blueMask);
  // The pixels follow the header and the colour table: a header of 160 bytes with 256 colours puts
  // them at 160 + 3072 = 3232.
  dataOffset_ = word(map_, headerSize) + 12 * std::size_t(word(map_, colourCount));  // XWDColor: 12 bytes
  // Checks that the last row ends inside the mapping, which pixel() relies on when it reads
  // without a check of its own.
  if (bytesPerPixel_ < 1 || bytesPerPixel_ > 4 || dataOffset_ + bytesPerLine_ * std::size_t(height_) > mapLength_)
    return;
  display_ = ":" + number;
}

BareXServer::~BareXServer() {
  if (map_) munmap(const_cast<std::uint8_t*>(map_), mapLength_);
  // Stopped here rather than by the member's destructor, which would run only after the directory
  // holding the server's framebuffer was removed.
  server_.stop();
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

std::uint32_t BareXServer::pixel(int x, int y) const {
  if (display_.empty() || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  // With 4 bytes a pixel and 5120 a line, (10, 2) lies 2 * 5120 + 10 * 4 = 10280 bytes into the
  // pixels.
  const volatile std::uint8_t* p = map_ + dataOffset_ + std::size_t(y) * bytesPerLine_ + std::size_t(x) * std::size_t(bytesPerPixel_);
  std::uint32_t v = 0;
  // Least significant byte first, the bytes 56 34 12 00 make 0x00123456; the masks then pick out
  // red, green and blue.
  for (int i = 0; i < bytesPerPixel_; ++i)
    v |= std::uint32_t(p[i]) << (8 * (msbFirst_ ? bytesPerPixel_ - 1 - i : i));
  return channel(v, masks_[0]) << 16 | channel(v, masks_[1]) << 8 | channel(v, masks_[2]);
}

void pauseBeforeAnotherTry() { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }

std::unique_ptr<Host> openWindowOnPrivateServer(const WindowOptions& options) {
  return openRetrying([&] { return makeWindowHost(options); });
}

namespace {

// A plain function carries no captures, so noteTheProgramBegan finds the program and reports back
// through these two. Each try sets both anew.
int (*programInTheWindow)() = nullptr;
bool programBegan = false;

int noteTheProgramBegan() {
  programBegan = true;
  return programInTheWindow();
}

}  // namespace

int runInAWindow(const std::vector<std::string>& args, int (*program)()) {
  return openRetrying([&] {
    programInTheWindow = program;
    programBegan = false;
    const int status = runWithArguments(args, noteTheProgramBegan);
    // Only a run that never reached the program is thrown back to openRetrying. Once it began, its
    // status is returned whatever it is, so a failing program is not run twice.
    if (!programBegan) throw std::runtime_error("the window did not open");
    return status;
  });
}

GameInAWindow::GameInAWindow(const BareXServer& server, std::vector<std::string> options) : server_(server) {
  if (server.display().empty()) return;
  // start() throws only after the game has ended and been waited for, so no process is left behind
  // if the last try throws out of the constructor.
  openRetrying([&] {
    start(options);
    return true;
  });
}

GameInAWindow::~GameInAWindow() {
  // The game is ended before game.err is read, so the printed output is complete.
  stop();
  if (testing::Test::HasFailure()) std::fprintf(stderr, "The game's error output:\n%s\n", errors().c_str());
}

// Started, the game is there once its window is; a game that ended before that could not open
// it, and says why.
void GameInAWindow::start(const std::vector<std::string>& options) {
  stop();
  pid_ = fork();
  if (pid_ == 0) {
    // Truncated on each try, so errors() tells of the latest game only.
    int err = ::open("game.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    setenv("DISPLAY", server_.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("SDL_RENDER_DRIVER");
    // Under the sanitizers the window's X11 and D-Bus libraries keep memory to the end, which
    // the leak check would take for the game's; every other check stays on.
    const char* asan = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
    std::string game = std::string(KV_BINARY_DIR) + "/keldoravinth";
    // execv wants writable char pointers while options is const, hence the copy.
    std::vector<std::string> args = options;
    std::vector<char*> argv = {game.data()};
    for (auto& o : args) argv.push_back(o.data());
    argv.push_back(nullptr);
    execv(game.c_str(), argv.data());
    _exit(127);
  }
  until([&] {
    window_ = output("xdotool search --name KELDORAVINTH");
    return !window_.empty();
  });
  // xdotool prints one window id per line; the first is kept for all later commands.
  if (auto nl = window_.find('\n'); nl != std::string::npos) window_.resize(nl);
  if (window_.empty()) throw std::runtime_error("the game opened no window: " + errors());
}

void GameInAWindow::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  window_.clear();
}

// Also reaps a game that has ended. Its exit status is dropped here, so endOnTerm() afterwards
// returns -1.
bool GameInAWindow::running() {
  if (pid_ <= 0) return false;
  if (waitpid(pid_, nullptr, WNOHANG) == 0) return true;
  pid_ = -1;
  return false;
}

int GameInAWindow::endOnTerm() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  // A game that dies of the signal itself, SIGTERM being 15, gives 143 rather than an exit status.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool GameInAWindow::until(const std::function<bool()>& done) {
  for (;;) {
    if (done()) return true;
    // Looks once more after the end, since the condition may have come true between the last look
    // and the game's exit.
    if (!running()) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool GameInAWindow::untilTitleHas(const std::string& words) {
  return until([&] { return title().find(words) != std::string::npos; });
}

// The names go to the shell unquoted, so those parted by spaces reach xdotool as separate keys,
// 150 ms apart.
void GameInAWindow::key(const std::string& names) { xdotool("key", "--delay 150 " + names); }
void GameInAWindow::keyDown(const std::string& name) { xdotool("keydown", name); }
void GameInAWindow::keyUp(const std::string& name) { xdotool("keyup", name); }
std::string GameInAWindow::title() {
  std::string t = window_.empty() ? "" : output("xdotool getwindowname " + window_);
  if (!t.empty() && t.back() == '\n') t.pop_back();
  return t;
}
std::string GameInAWindow::errors() const { return fileText("game.err"); }
bool GameInAWindow::windowShown(const std::string& name) const {
  return !output("xdotool search --onlyvisible --name '^" + name + "$'").empty();
}

namespace {
// The rows of the screen the picture's foot, where a notice stands, begins below: the window is
// 1280 x 960 in the middle of the display, or covers it.
constexpr double aboveFoot = 0.75;
}  // namespace

// Takes every sixth pixel both ways: a 1400 x 1100 screen gives 138 rows of 234 samples. The order
// is fixed, so two pictures can be compared with ==.
std::vector<std::uint32_t> GameInAWindow::picture() const {
  std::vector<std::uint32_t> p;
  for (int y = 0; y < int(server_.height() * aboveFoot); y += 6)
    for (int x = 0; x < server_.width(); x += 6) p.push_back(server_.pixel(x, y));
  return p;
}

// Samples half a second apart are compared until two agree. If the game ends first, the last
// sample taken is returned.
std::vector<std::uint32_t> GameInAWindow::stillPicture() {
  std::vector<std::uint32_t> a = picture(), b;
  until([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    b = picture();
    if (a == b) return true;
    a = b;
    return false;
  });
  return a;
}

// Starts at the row where picture() stops. One sampled pixel of exactly the paper colour is
// enough.
bool GameInAWindow::noticeShown() const {
  for (int y = int(server_.height() * aboveFoot); y < server_.height(); y += 2)
    for (int x = 0; x < server_.width(); x += 3)
      if (server_.pixel(x, y) == NoticeOverlay::paperColour) return true;
  return false;
}

// A command that fails gives whatever it printed, often nothing, and its error text is dropped;
// callers take empty output as "not found".
std::string GameInAWindow::output(const std::string& command) const {
  std::string out;
  if (std::FILE* p = popen(("DISPLAY=" + server_.display() + " " + command + " 2>/dev/null").c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

// std::system returns once xdotool has finished, so keys arrive in the order of the calls.
void GameInAWindow::xdotool(const std::string& command, const std::string& args) {
  std::system(("DISPLAY=" + server_.display() + " xdotool " + command + " --window " + window_ + " " + args +
               " >/dev/null 2>&1")
                  .c_str());
}
