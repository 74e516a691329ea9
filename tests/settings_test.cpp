// The window's settings file: what each key takes, what is skipped and named, where the file
// is, and the command line over it, saved only when asked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/runner.h"
#include "scoped_env.h"
#include "sdl/settings.h"

namespace fs = std::filesystem;

namespace {

int returnsAtOnce() { return 0; }

int run(std::vector<std::string> args) {
  args.insert(args.begin(), "keldoravinth");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return runProgram(static_cast<int>(args.size()), argv.data(), returnsAtOnce);
}

}  // namespace

TEST(Settings, EachLineIsUsedOrNamedAndSkipped) {
  const std::string text =
      "# my settings\n"
      "\n"
      "fullscreen = yes\n"
      "  integer-scale=ON  \r\n"
      "square-pixels = maybe\n"
      "volume = 70\n"
      "volume = 101\n"
      "fulscreen = yes\n"
      "grab-keyboard\n"
      "focus-pause = no\n"
      "rewind = off\n"
      "pad-a = Enter\n"
      "pad-y = f1\n"
      "pad-start = none\n"
      "pad-back = Break\n"
      "pad-x = Nonsense\n"
      "pad-z = Space\n";
  WindowOptions o;
  std::vector<std::string> complaints;
  readSettings(text, "k.conf", o, complaints);
  EXPECT_TRUE(o.fullscreen);
  EXPECT_TRUE(o.integerScale);
  EXPECT_FALSE(o.squarePixels);
  EXPECT_EQ(o.volume, 70) << "a bad value leaves the one before";
  EXPECT_FALSE(o.grabKeyboard);
  EXPECT_FALSE(o.focusPause);
  EXPECT_FALSE(o.rewind);
  EXPECT_EQ(o.pad[padA], (PadAction{PadAction::key, {13, 0}}));
  EXPECT_EQ(o.pad[padY], (PadAction{PadAction::key, {0, 59}}));
  EXPECT_EQ(o.pad[padStart], PadAction{});
  EXPECT_EQ(o.pad[padBack], (PadAction{PadAction::breakKey, {}}));
  EXPECT_EQ(o.pad[padX], defaultPadMapping()[padX]) << "a bad key name changes nothing";

  const std::vector<std::string> want = {
      "k.conf:5: square-pixels takes yes or no, not 'maybe' (skipped)",
      "k.conf:7: volume takes a whole number from 0 to 100, not '101' (skipped)",
      "k.conf:8: unknown setting 'fulscreen' (skipped)",
      "k.conf:9: not a 'key = value' line: 'grab-keyboard'",
      "k.conf:16: pad-x takes a key name, Break or none, not 'Nonsense' (skipped)",
      "k.conf:17: unknown setting 'pad-z' (skipped)",
  };
  EXPECT_EQ(complaints, want);
}

TEST(Settings, ASavedFileReadsBackToTheSameSettings) {
  WindowOptions o;
  o.fullscreen = true;
  o.volume = 0;
  o.focusPause = false;
  o.pad[padB] = PadAction{PadAction::key, {'q', 0}};
  o.pad[padRightShoulder] = PadAction{PadAction::breakKey, {}};
  WindowOptions back;
  std::vector<std::string> complaints;
  readSettings(settingsText(o), "saved", back, complaints);
  EXPECT_TRUE(complaints.empty()) << complaints.front();
  EXPECT_EQ(back.fullscreen, o.fullscreen);
  EXPECT_EQ(back.volume, o.volume);
  EXPECT_EQ(back.focusPause, o.focusPause);
  EXPECT_EQ(back.pad, o.pad);
  // Every key of the table is in the file.
  for (const SettingKey& k : settingKeys())
    EXPECT_NE(settingsText(o).find(std::string("\n") + k.name + " = "), std::string::npos) << k.name;
}

TEST(Settings, TheFileIsInTheConfigurationHome) {
  {
    ScopedEnv env{{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/home/p"}};
    EXPECT_EQ(settingsFile(), "/cfg/keldoravinth/keldoravinth.conf");
  }
  {
    ScopedEnv env{{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/home/p"}};
    EXPECT_EQ(settingsFile(), "/home/p/.config/keldoravinth/keldoravinth.conf");
  }
  {
    ScopedEnv env{{"XDG_CONFIG_HOME", std::nullopt}, {"HOME", std::nullopt}};
    EXPECT_EQ(settingsFile(), "");
  }
  {
    // A relative HOME is taken from where the run started.
    ScopedEnv env{{"XDG_CONFIG_HOME", std::nullopt}, {"HOME", "hp"}};
    EXPECT_EQ(settingsFile(), (fs::current_path() / "hp/.config/keldoravinth/keldoravinth.conf").string());
  }
}

TEST(Settings, TheCommandLineWinsAndTheFileIsWrittenOnlyWhenAsked) {
  char name[] = "/tmp/keldoravinth-settings-XXXXXX";
  const fs::path dir = mkdtemp(name);
  ScopedEnv env{{"XDG_CONFIG_HOME", dir.string()}};
  const fs::path file = dir / "keldoravinth" / "keldoravinth.conf";

  // A headless run neither reads nor writes it.
  EXPECT_EQ(run({"--headless"}), 0);
  EXPECT_FALSE(fs::exists(file));
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "fullscreen = yes\nvolume = 20\nbogus = 1\nsquare-pixels = yes\n";
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({"--headless"}), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // Saving reads the file, puts the command line on top and writes the result; the fault in
  // the file is named on the terminal.
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({"--headless", "--save-settings", "--volume", "75", "--no-square-pixels", "--no-focus-pause"}), 0);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("keldoravinth.conf:3: unknown setting 'bogus' (skipped)"), std::string::npos) << said;
  EXPECT_NE(said.find("saved the window's settings in " + file.string()), std::string::npos) << said;
  WindowOptions saved;
  std::vector<std::string> complaints;
  loadSettings(file.string(), saved, complaints);
  EXPECT_TRUE(complaints.empty());
  EXPECT_TRUE(saved.fullscreen) << "kept from the file";
  EXPECT_EQ(saved.volume, 75);
  EXPECT_FALSE(saved.squarePixels);
  EXPECT_FALSE(saved.focusPause);
  EXPECT_FALSE(fs::exists(file.string() + ".part"));

  // --no-OPTION is only for the window's switches, and takes no value.
  for (const char* bad : {"--no-volume", "--no-fullscreen=yes", "--no-headless"}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"--headless", bad}), 1) << bad;
    testing::internal::GetCapturedStderr();
  }
  fs::remove_all(dir);
}
