// Quick save, quick load and the rewind in the real window, as a player meets them: the game
// under a private X server, keys sent by xdotool, the window's pixels taken with xwd.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "common/save_state.h"
#include "test_support.h"
#include "x_screen.h"

namespace fs = std::filesystem;

namespace {

// The game in its window, in the current directory, its stderr kept in game.err.
class WindowGame {
 public:
  WindowGame(const std::string& display, std::vector<std::string> options) : display_(display) {
    pid_ = fork();
    if (pid_ == 0) {
      int err = ::open("game.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      setenv("DISPLAY", display.c_str(), 1);
      setenv("SDL_VIDEODRIVER", "x11", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      unsetenv("SDL_RENDER_DRIVER");
      std::string game = std::string(KV_BINARY_DIR) + "/keldoravinth";
      std::vector<char*> argv = {game.data()};
      for (auto& o : options) argv.push_back(o.data());
      argv.push_back(nullptr);
      execv(game.c_str(), argv.data());
      _exit(127);
    }
    untilTrue([&] {
      window_ = output("xdotool search --name KELDORAVINTH");
      return !window_.empty();
    }, 20);
    if (auto nl = window_.find('\n'); nl != std::string::npos) window_.resize(nl);
  }
  ~WindowGame() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool open() const { return !window_.empty(); }
  // SIGTERM, as a desktop's logout sends it: true when the game has ended within `seconds`.
  bool endsOnTerm(double seconds) {
    kill(pid_, SIGTERM);
    const bool ended = untilTrue([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, seconds);
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    return ended;
  }

  void key(const std::string& names) { xdotool("key --delay 150 " + names); }
  void keyDown(const std::string& name) { xdotool("keydown " + name); }
  void keyUp(const std::string& name) { xdotool("keyup " + name); }
  std::string title() { return output("DISPLAY=" + display_ + " xdotool getwindowname " + window_); }
  // The X screen's pixels.
  std::string shot() {
    std::string file = "shot.xwd";
    std::system(("DISPLAY=" + display_ + " xwd -root -silent > " + file).c_str());
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Polls `done` every 100 ms for up to `seconds`: a busy machine only makes it take longer.
  static bool untilTrue(const std::function<bool()>& done, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }
  // A screen that stays as it is for half a second.
  std::string stillShot() {
    std::string a = shot(), b;
    untilTrue([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      b = shot();
      if (a == b) return true;
      a = b;
      return false;
    }, 20);
    return a;
  }

 private:
  void xdotool(const std::string& args) {
    std::system(("DISPLAY=" + display_ + " xdotool " + args.substr(0, args.find(' ')) + " --window " + window_ +
                 args.substr(args.find(' ')) + " >/dev/null 2>&1")
                    .c_str());
  }
  std::string output(const std::string& command) {
    std::string c = command.rfind("DISPLAY=", 0) == 0 ? command : "DISPLAY=" + display_ + " " + command;
    std::string out;
    if (std::FILE* p = popen((c + " 2>/dev/null").c_str(), "r")) {
      char buf[256];
      while (std::fgets(buf, sizeof buf, p)) out += buf;
      pclose(p);
    }
    return out;
  }

  std::string display_, window_;
  pid_t pid_ = -1;
};

std::string readText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(WindowSaveStates, QuickSaveQuickLoadAndTheRewind) {
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/xwd"})
    if (access(tool, X_OK) != 0) GTEST_SKIP() << "no " << tool << " on this machine";
  PrivateXServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  TempGameDir dir;
  for (const char* f : {"boards", "castle.CGA"}) fs::copy_file(std::string(KV_BINARY_DIR) + "/game/" + f, f);

  {
    WindowGame game(x.display(), {"--seed", "5"});
    ASSERT_TRUE(game.open()) << readText("game.err");
    // The title's two questions and the first story: its status screen, saved with F11.
    game.key("x x space");
    const std::string status = game.stillShot();
    game.key("F11");
    ASSERT_TRUE(WindowGame::untilTrue([] { return fs::exists("quicksave.state"); }, 20)) << readText("game.err");
    EXPECT_NE(readText("game.err").find("saved this moment in \"quicksave.state\""), std::string::npos);
    EXPECT_TRUE(WindowGame::untilTrue([&] { return game.title().find("state saved") != std::string::npos; }, 10));

    // Play, then F12: the status screen of the moment saved is back.
    game.key("space Right Right");
    ASSERT_TRUE(WindowGame::untilTrue([&] { return game.shot() != status; }, 20)) << "play began";
    game.key("F12");
    EXPECT_TRUE(WindowGame::untilTrue([&] { return game.shot() == status; }, 20)) << readText("game.err");
    EXPECT_EQ(game.stillShot(), status);

    // Play again for a while; holding F9 runs the film back to the status screen, and letting
    // go leaves the game there: Space starts the stage once more.
    game.key("space");
    ASSERT_TRUE(WindowGame::untilTrue([&] { return game.shot() != status; }, 20));
    game.key("Right Right Left");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    game.keyDown("F9");
    EXPECT_TRUE(WindowGame::untilTrue([&] { return game.shot() == status; }, 30)) << "earlier frames are shown";
    game.keyUp("F9");
    EXPECT_EQ(game.stillShot(), status) << "the game is back at the frame shown";
    game.key("space");
    EXPECT_TRUE(WindowGame::untilTrue([&] { return game.shot() != status; }, 20)) << "and plays on from there";

    // A whole state whose replay does not arrive at its moment (as from another build): the
    // window comes back to where the game was and says so.
    const std::string saved = readText("quicksave.state");
    SavedState foreign;
    std::string why;
    ASSERT_TRUE(decodeState(std::vector<std::uint8_t>(saved.begin(), saved.end()), foreign, why)) << why;
    foreign.stateSum ^= 1;
    const std::vector<std::uint8_t> bytes = encodeState(foreign);
    std::ofstream("quicksave.state", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                              static_cast<std::streamsize>(bytes.size()));
    game.key("F12");
    EXPECT_TRUE(WindowGame::untilTrue([] { return readText("game.err").find("goes on where it was") != std::string::npos; },
                                      20))
        << readText("game.err");
    EXPECT_NE(game.stillShot(), status);

    // A damaged slot is refused on the terminal and in the title; the game plays on.
    std::string state = saved;
    state[state.size() / 2] ^= 0x55;
    std::ofstream("quicksave.state", std::ios::binary) << state;
    game.key("F12");
    EXPECT_TRUE(WindowGame::untilTrue([] { return readText("game.err").find("damaged") != std::string::npos; }, 20))
        << readText("game.err");
    EXPECT_TRUE(WindowGame::untilTrue([&] { return game.title().find("state not loaded") != std::string::npos; }, 10));
    EXPECT_NE(game.stillShot(), status);
  }

  // Switched off, the three keys are the game's: F11 saves nothing.
  fs::remove("quicksave.state");
  WindowGame plain(x.display(), {"--seed", "5", "--no-rewind"});
  ASSERT_TRUE(plain.open());
  plain.key("x x space");
  plain.stillShot();
  plain.key("F11 F9");
  plain.stillShot();
  EXPECT_FALSE(fs::exists("quicksave.state"));
}

TEST(WindowSaveStates, ALongReplayStillAnswersSigterm) {
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool", "/usr/bin/xwd"})
    if (access(tool, X_OK) != 0) GTEST_SKIP() << "no " << tool << " on this machine";
  PrivateXServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  TempGameDir dir;
  for (const char* f : {"boards", "castle.CGA"}) fs::copy_file(std::string(KV_BINARY_DIR) + "/game/" + f, f);

  WindowGame game(x.display(), {"--seed", "5"});
  ASSERT_TRUE(game.open()) << readText("game.err");
  game.key("F11");
  ASSERT_TRUE(WindowGame::untilTrue([] { return fs::exists("quicksave.state"); }, 20)) << readText("game.err");
  // The title's moment put ten years on: bringing it back takes minutes of replay.
  const std::string saved = readText("quicksave.state");
  SavedState far;
  std::string why;
  ASSERT_TRUE(decodeState(std::vector<std::uint8_t>(saved.begin(), saved.end()), far, why)) << why;
  far.moment = 10LL * 365 * 86'400'000'000;
  const std::vector<std::uint8_t> bytes = encodeState(far);
  std::ofstream("quicksave.state", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                            static_cast<std::streamsize>(bytes.size()));
  game.key("F12");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_TRUE(game.endsOnTerm(20)) << readText("game.err");
}
