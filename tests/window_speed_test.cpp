// The game speed in the real window: whatever share of real time virtual time runs at, the
// same keys at the same virtual moments give the same run, to the byte, as the headless
// runner's.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/runner.h"
#include "flow/flow.h"
#include "flow/place.h"
#include "machine/machine.h"
#include "sdl/window_title.h"
#include "scoped_env.h"
#include "test_support.h"
#include "x_screen.h"

namespace fs = std::filesystem;

namespace {

std::string readBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Everything a run wrote, by the name of its kind.
std::map<std::string, std::string> outputsOf(const std::string& tag) {
  std::map<std::string, std::string> out;
  for (const char* kind : {"dump.json", "shot.png", "tones.log", "keys.rec", "sound.wav", "moment.state", "mid.json"})
    out[kind] = readBytes(tag + "." + kind);
  return out;
}

// What a small program in the window saw of F7 and F8: the window's title after each, and the
// keys the game got.
std::vector<std::string> titles;
std::vector<int> gameKeys;
bool outlastNotice = false;

std::string windowTitleNow() {
  for (Uint32 id = 64; id > 0; --id)  // the newest window of the process
    if (SDL_Window* w = SDL_GetWindowFromID(id)) return SDL_GetWindowTitle(w);
  return "";
}

void press(SDL_Scancode code, SDL_Keycode sym) {
  for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = sym;
    SDL_PushEvent(&e);
  }
}

int speedKeys() {
  PlaceScope here(Place::play);
  waitMs(100);
  for (bool faster : {false, false, true, true, true}) {
    press(faster ? SDL_SCANCODE_F8 : SDL_SCANCODE_F7, faster ? SDLK_F8 : SDLK_F7);
    waitMs(50);
    titles.push_back(windowTitleNow());
  }
  while (keysBuffered() > 0) {
    gameKeys.push_back(readKey());
    if (gameKeys.back() == 0) gameKeys.push_back(readKey());  // an extended key's scan code
  }
  // The notice goes after its few seconds, and the title says again where the player is.
  if (outlastNotice) {
    waitMs(4100);
    titles.push_back(windowTitleNow());
  }
  return 0;
}

}  // namespace

TEST(WindowSpeedUnderAnXServer, FSevenAndFEightStepTheSpeedUnlessTheGameHasThem) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb on this machine";
  PrivateXServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  TempGameDir dir;
  fs::create_directory("config");
  ScopedEnv env{{"DISPLAY", x.display()},
                {"SDL_VIDEODRIVER", "x11"},
                {"SDL_AUDIODRIVER", "dummy"},
                {"XDG_CONFIG_HOME", (fs::current_path() / "config").string()}};
  titles.clear();
  gameKeys.clear();
  outlastNotice = true;
  ASSERT_EQ(runInAWindow({"--no-focus-pause"}, speedKeys), 0);
  const std::vector<std::string> said = {"KELDORAVINTH - game speed 90%", "KELDORAVINTH - game speed 80%",
                                         "KELDORAVINTH - game speed 90%", "KELDORAVINTH - game speed 100%",
                                         "KELDORAVINTH - game speed 100%, the fastest",
                                         windowTitle(Place::play, false, 0, true)};
  EXPECT_EQ(titles, said);
  EXPECT_TRUE(gameKeys.empty()) << "the game never sees the window's keys";

  titles.clear();
  gameKeys.clear();
  outlastNotice = false;
  ASSERT_EQ(runInAWindow({"--no-focus-pause", "--no-rewind"}, speedKeys), 0);
  for (const std::string& t : titles) EXPECT_EQ(t, windowTitle(Place::play, false));
  const std::vector<int> keys = {0, 65, 0, 65, 0, 66, 0, 66, 0, 66};  // F7 twice, F8 three times
  EXPECT_EQ(gameKeys, keys) << "with --no-rewind the game has them";
}

TEST(WindowSpeedUnderAnXServer, EverySpeedPlaysTheSameRunAsTheHeadlessRunner) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb on this machine";
  PrivateXServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  TempGameDir dir;
  for (const char* f : {"boards", "castle.CGA"}) fs::copy_file(std::string(KV_BINARY_DIR) + "/game/" + f, f);
  fs::create_directory("config");
  ScopedEnv env{{"DISPLAY", x.display()},
                {"SDL_VIDEODRIVER", "x11"},
                {"SDL_AUDIODRIVER", "dummy"},
                {"SDL_RENDER_DRIVER", std::nullopt},
                {"XDG_CONFIG_HOME", (fs::current_path() / "config").string()}};
  // The title, the first story, its status screen, and a little play with a tone or two: the
  // man walks, then a save and a dump in the middle of it.
  std::ofstream("play.keys") << "wait 300\nkey Enter\nwait 600\nkey Enter\nwait 500\nkey Space\nwait 400\n"
                                "key Space\nwait 300\nkey Right\nwait 150\nkey Right\nwait 150\nkey Left\n"
                                "wait 200\nsave-state @.moment.state\ndump @.mid.json\nwait 150\nkey Right\n"
                                "wait 2000\n";
  auto run = [](const std::string& tag, std::vector<std::string> extra) {
    std::string script = readBytes("play.keys");
    for (std::size_t at; (at = script.find('@')) != std::string::npos;) script.replace(at, 1, tag);
    std::ofstream(tag + ".keys") << script;
    std::vector<std::string> args = {"--seed", "11", "--keys", tag + ".keys", "--max-ms", "3000",
                                     "--dump", tag + ".dump.json", "--screenshot", tag + ".shot.png",
                                     "--tone-log", tag + ".tones.log", "--record", tag + ".keys.rec",
                                     "--wav", tag + ".sound.wav"};
    args.insert(args.end(), extra.begin(), extra.end());
    return runInAWindow(args, mainProgram);
  };
  ASSERT_EQ(run("headless", {"--headless"}), 0);
  const auto want = outputsOf("headless");
  for (const auto& [kind, bytes] : want) EXPECT_GT(bytes.size(), 20u) << kind;
  for (const char* percent : {"100", "70", "50"}) {
    SCOPED_TRACE(std::string("game speed ") + percent);
    const std::string tag = std::string("speed") + percent;
    ASSERT_EQ(run(tag, {"--game-speed", percent, "--no-focus-pause"}), 0);
    const auto got = outputsOf(tag);
    for (const auto& [kind, bytes] : want) EXPECT_TRUE(got.at(kind) == bytes) << kind << " differs";
  }
}
