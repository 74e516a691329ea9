// The game speed in the real window: whatever share of real time virtual time runs at, the
// same keys at the same virtual moments give the same run, to the byte, as the headless
// runner's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/runner.h"
#include "flow/flow.h"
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

}  // namespace

TEST(WindowSpeed, EverySpeedPlaysTheSameRunAsTheHeadlessRunner) {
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
    return runWithArguments(args, mainProgram);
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
