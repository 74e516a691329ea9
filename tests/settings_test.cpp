// The window's settings file: what each key takes, what is skipped and named, where the file
// is, and the command line over it, saved only when asked.
#include <gtest/gtest.h>
#include <sys/stat.h>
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
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// Stands in for the game: it ends at once with 0, so what a test sees comes from runProgram's own
// work on the options and the settings file.
int returnsAtOnce() { return 0; }

// The pointers in argv point into the strings of args, so args must not change once they are
// taken. The closing null is not counted in argc, as for a real main.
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
      "pad-z = Space\n"
      "game-speed = 60\n"
      "game-speed = 40\n";
  WindowOptions o;
  std::vector<std::string> complaints;
  readSettings(text, "k.conf", o, complaints);
  EXPECT_TRUE(o.fullscreen);
  EXPECT_TRUE(o.integerScale);
  EXPECT_FALSE(o.squarePixels);
  EXPECT_EQ(o.volume, 70) << "a bad value leaves the one before";
  EXPECT_EQ(o.gameSpeed, 60);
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
      "k.conf:19: game-speed takes a whole number from 50 to 100, not '40' (skipped)",
  };
  EXPECT_EQ(complaints, want);
}

TEST(Settings, ASavedFileReadsBackToTheSameSettings) {
  WindowOptions o;
  o.fullscreen = true;
  o.volume = 0;
  o.gameSpeed = 80;
  o.focusPause = false;
  o.pad[padB] = PadAction{PadAction::key, {'q', 0}};
  o.pad[padRightShoulder] = PadAction{PadAction::breakKey, {}};
  WindowOptions back;
  std::vector<std::string> complaints;
  readSettings(settingsText(o), "saved", back, complaints);
  EXPECT_TRUE(complaints.empty()) << complaints.front();
  EXPECT_EQ(back.fullscreen, o.fullscreen);
  EXPECT_EQ(back.volume, o.volume);
  EXPECT_EQ(back.gameSpeed, o.gameSpeed);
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
  // mkdtemp writes the directory's real name over the X's, so this has to be a writable array and
  // not a pointer to a literal.
  char name[] = "/tmp/keldoravinth-settings-XXXXXX";
  const fs::path dir = mkdtemp(name);
  // Set before the first run and held to the end of the test, so the runs work on a file under the
  // temporary directory and not on the settings of whoever runs the tests.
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
  // Over the file, volume goes from 20 to 75 and square-pixels from yes to no; fullscreen is not
  // mentioned here, so it must keep the file's yes.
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
    // The text is dropped, but the capture must be ended here: gtest allows only one capture of
    // stderr at a time, and the next round starts another.
    testing::internal::GetCapturedStderr();
  }
  fs::remove_all(dir);
}

// Anything but a regular file in the settings file's place is named with the reason and not
// read: a pipe never holds the window up, a device is never read without end.
TEST(Settings, ASpecialFileInItsPlaceIsNamedAndNotRead) {
  char name[] = "/tmp/keldoravinth-settings-XXXXXX";
  const fs::path dir = mkdtemp(name);
  const fs::path file = dir / "keldoravinth.conf";
  struct Case {
    const char* what;
    void (*make)(const fs::path&);
    const char* why;
  };
  const Case cases[] = {
      {"a pipe", [](const fs::path& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }, "is a pipe, not a file"},
      {"a link to /dev/zero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }, "is a device, not a file"},
      {"a directory", [](const fs::path& f) { fs::create_directory(f); }, "is a directory, not a file"},
      {"a loop of links", [](const fs::path& f) { fs::create_symlink(f.filename(), f); }, "Too many levels of symbolic links"},
      {"too large",
       [](const fs::path& f) {
         std::ofstream(f).close();
         fs::resize_file(f, settingsFileLimit + 1);
       },
       "is larger than 1 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make(file);
    WindowOptions o;
    o.volume = 33;
    std::vector<std::string> complaints;
    loadSettings(file.string(), o, complaints);
    ASSERT_EQ(complaints.size(), 1u);
    EXPECT_EQ(complaints[0].rfind(file.string() + ": " + c.why, 0), 0u) << complaints[0];
    EXPECT_EQ(o.volume, 33);
    fs::remove(file);
  }
  fs::remove_all(dir);
}

// A flood of bad lines gives a bounded report: each names at most 80 characters of the file,
// the first 20 are named and the rest counted.
TEST(Settings, BadLinesAreReportedInBoundedMessages) {
  const std::string longValue(100'000, 'x');
  std::string text = "volume = " + longValue + "\n" + longValue + "\n" + longValue + " = 1\n";
  for (int k = 0; k < 1000; ++k) text += "nonsense\n";
  text += "fullscreen = yes\n";
  WindowOptions o;
  std::vector<std::string> complaints;
  readSettings(text, "k.conf", o, complaints);
  EXPECT_TRUE(o.fullscreen) << "the good line after them is used";
  ASSERT_EQ(complaints.size(), settingsComplaintsNamed + 1);
  const std::string first80(80, 'x');
  EXPECT_EQ(complaints[0], "k.conf:1: volume takes a whole number from 0 to 100, not '" + first80 + "...' (skipped)");
  EXPECT_EQ(complaints[1], "k.conf:2: not a 'key = value' line: '" + first80 + "...'");
  EXPECT_EQ(complaints[2], "k.conf:3: unknown setting '" + first80 + "...' (skipped)");
  EXPECT_EQ(complaints[19], "k.conf:20: not a 'key = value' line: 'nonsense'");
  EXPECT_EQ(complaints[20], "k.conf: 983 more lines at fault (skipped)");
  // A control character never reaches the terminal.
  complaints.clear();
  readSettings("volume = \x1b[2J\n", "k.conf", o, complaints);
  ASSERT_EQ(complaints.size(), 1u);
  EXPECT_EQ(complaints[0].find('\x1b'), std::string::npos) << complaints[0];
}

// A save writes a fresh file beside the one it replaces, never under a name planted before it,
// and a settings file reached through a link is written where the link leads.
TEST(Settings, ASaveFollowsTheFilesLinkAndNoPlantedName) {
  char name[] = "/tmp/keldoravinth-settings-XXXXXX";
  const fs::path dir = mkdtemp(name);
  const fs::path file = dir / "keldoravinth.conf", outside = dir / "outside", mine = dir / "mine.conf";
  std::ofstream(outside) << "not the game's\n";
  std::ofstream(mine) << "volume = 5\n";
  fs::permissions(mine, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(outside, dir / "keldoravinth.conf.part");
  fs::create_symlink(mine, file);
  WindowOptions o;
  o.volume = 64;
  std::string error;
  ASSERT_TRUE(saveSettings(file.string(), o, error)) << error;
  EXPECT_EQ(fileText(outside), "not the game's\n");
  EXPECT_TRUE(fs::is_symlink(file)) << "the link is kept";
  EXPECT_EQ(fileText(mine), settingsText(o));
  EXPECT_EQ(fs::status(mine).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 4u) << "no temporary file is left";
  fs::remove_all(dir);
}
