// The player's own game directory: where it is, where the bundled files are found, seeding
// that never overwrites, the reset that keeps the player's files, and a run of the game in it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/game_dir.h"
#include "scoped_env.h"
#include "app/runner.h"
#include "common/game_dir_lock.h"
#include "flow/flow.h"
#include "machine/machine.h"

namespace fs = std::filesystem;

namespace {

// Exercises how the player's game directory is chosen, filled and reset, first function by
// function and then through whole headless runs of the program. Scratch gives a test a temporary
// tree that is deleted with it, and ScopedEnv supplies the environment variables the lookups read.
// The seeding and reset tests set up a bundled and a player's directory in that tree, then compare
// file contents and the reported list `done` after each step. The tests that run the program make
// the scratch tree the current directory and go back at the end, since the current directory
// belongs to the whole process.
struct Scratch {
  fs::path dir;
  Scratch() {
    // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
    // string literal.
    char name[] = "/tmp/keldoravinth-gamedir-XXXXXX";
    dir = mkdtemp(name);
  }
  ~Scratch() { fs::remove_all(dir); }
  // Makes the parent directories as needed and replaces any earlier content, so tests also use it
  // to change a file that is already there.
  static void write(const fs::path& f, const std::string& text) {
    fs::create_directories(f.parent_path());
    std::ofstream(f, std::ios::binary) << text;
  }
  // A file that cannot be opened reads as an empty string, so a match with non-empty text also
  // shows that the file exists.
  static std::string read(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// Runs the real mainProgram inside the test process and returns its exit status. The pointers in
// argv refer to the strings of args, which live until runProgram returns.
int run(std::vector<std::string> args) {
  args.insert(args.begin(), "keldoravinth");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return runProgram(static_cast<int>(args.size()), argv.data(), mainProgram);
}

}  // namespace

TEST(GameDir, TheOwnDirectoryFollowsTheEnvironment) {
  struct Case {
    // No value means the variable is unset, which is a different input from an empty string even
    // where the answer is the same. An empty want means that no directory can be named.
    std::optional<std::string> own, data, home;
    std::string want;
  };
  // The rows fix the order of choice: the game's own variable wins and is used as it stands, then
  // the data directory with the game's name added, then the home directory with .local/share and
  // the name added.
  const Case cases[] = {
      {"/games/kv", "/data", "/home/p", "/games/kv"},
      {std::nullopt, "/data", "/home/p", "/data/keldoravinth"},
      {"", "/data", "/home/p", "/data/keldoravinth"},                 // empty is unset
      {std::nullopt, std::nullopt, "/home/p", "/home/p/.local/share/keldoravinth"},
      {std::nullopt, "relative/dir", "/home/p", "/home/p/.local/share/keldoravinth"},  // not used
      {std::nullopt, std::nullopt, std::nullopt, ""},
      // Relative ones are taken from the directory the program started in (here the test's).
      {"rel", "/data", "/home/p", "rel"},
      {"./a/../kv", "/data", "/home/p", "kv"},
      {std::nullopt, std::nullopt, "h", "h/.local/share/keldoravinth"},
  };
  for (const Case& c : cases) {
    ScopedEnv env{{"KELDORAVINTH_HOME", c.own}, {"XDG_DATA_HOME", c.data}, {"HOME", c.home}};
    // An empty or absolute want is compared as written, a relative one is put under the current
    // directory. The row with "./a/../kv" wants that directory followed by /kv, so the result must
    // be absolute and have its dot parts resolved.
    const std::string want = c.want.empty() || c.want[0] == '/' ? c.want : (fs::current_path() / c.want).string();
    EXPECT_EQ(userGameDir(), want) << c.own.value_or("-") << " " << c.data.value_or("-");
  }
}

TEST(GameDir, BundledFilesAreFoundBesideTheInstalledProgramOrInTheBuildTree) {
  Scratch s;
  std::string looked;
  // No program file is made in this test: the path is only text, and the answer depends on the
  // directories around it. With nothing found, looked must name both places tried, the share
  // directory under usr/ and game/ beside the program.
  EXPECT_EQ(bundledGameDir((s.dir / "usr/games/keldoravinth").string(), looked), "");
  EXPECT_NE(looked.find((s.dir / "usr/share/games/keldoravinth").string()), std::string::npos) << looked;
  EXPECT_NE(looked.find((s.dir / "usr/games/game").string()), std::string::npos) << looked;

  Scratch::write(s.dir / "usr/share/games/keldoravinth/boards", "b");
  EXPECT_EQ(bundledGameDir((s.dir / "usr/bin/keldoravinth").string(), looked), "") << "castle.CGA is missing";
  Scratch::write(s.dir / "usr/share/games/keldoravinth/castle.CGA", "c");
  EXPECT_EQ(bundledGameDir((s.dir / "usr/bin/keldoravinth").string(), looked), (s.dir / "usr/share/games/keldoravinth").string());
  // From usr/bin and usr/games alike, one step up leads to usr/ and so to the same share
  // directory.
  EXPECT_EQ(bundledGameDir((s.dir / "usr/games/keldoravinth").string(), looked), (s.dir / "usr/share/games/keldoravinth").string());

  Scratch::write(s.dir / "build/game/boards", "b");
  Scratch::write(s.dir / "build/game/castle.CGA", "c");
  EXPECT_EQ(bundledGameDir((s.dir / "build/keldoravinth").string(), looked), (s.dir / "build/game").string());
}

TEST(GameDir, TheInstalledGameIsNamedAsAShellOnThePathWouldRunIt) {
  Scratch s;
  // Two copies of the program, so that a search along PATH can meet the wrong one first.
  for (const char* dir : {"usr/games", "other/bin"}) {
    Scratch::write(s.dir / dir / "keldoravinth", "#!");
    fs::permissions(s.dir / dir / "keldoravinth", fs::perms::owner_all);
  }
  const std::string games = (s.dir / "usr/games").string(), other = (s.dir / "other/bin").string();
  const std::string self = games + "/keldoravinth";
  // The window program, which the one in games/ (or bin/) starts, names that one.
  const std::string window = (s.dir / "usr/libexec/keldoravinth/keldoravinth-window").string();
  // Under other/ the program lies in bin/ and there is no games/, so this window program has to be
  // traced to bin/, while the one under usr/ is traced to games/.
  const std::string otherWindow = (s.dir / "other/libexec/keldoravinth/keldoravinth-window").string();
  struct Case {
    std::string program, path;
    std::string want;
  };
  // The short name is right only when the first match on PATH is the program meant. With games
  // alone on PATH it is, and a trailing slash makes no difference; with other ahead of games the
  // short name would start the other copy, so the full path is wanted.
  const Case cases[] = {
      {self, "/nowhere:" + games, "keldoravinth"},
      {self, games + "/", "keldoravinth"},
      {self, other + ":" + games, self},  // the shell would run another copy first
      {self, "/nowhere", self},
      {self, "", self},
      {window, games, "keldoravinth"},
      {window, "/nowhere", self},
      {otherWindow, "/nowhere", other + "/keldoravinth"},
  };
  for (const Case& c : cases) {
    ScopedEnv env{{"PATH", c.path}};
    EXPECT_EQ(programToRun(c.program), c.want) << c.program << " with PATH " << c.path;
  }
  // The same path gives both answers: it counts as a build tree once game/ beside it holds boards
  // and castle.CGA.
  EXPECT_FALSE(inBuildTree(self));
  Scratch::write(s.dir / "usr/games/game/boards", "b");
  Scratch::write(s.dir / "usr/games/game/castle.CGA", "c");
  EXPECT_TRUE(inBuildTree(self));
}

TEST(GameDir, SeedingCopiesOnlyWhatIsMissingAndResetKeepsThePlayersFiles) {
  Scratch s;
  // None of home/deep/keldoravinth exists yet, so the first seeding has to make the whole chain.
  const fs::path bundled = s.dir / "bundled", mine = s.dir / "home/deep/keldoravinth";
  Scratch::write(bundled / "boards", "bundled boards");
  Scratch::write(bundled / "castle.CGA", "bundled pictures");
  std::vector<std::string> done;
  std::string error;

  ASSERT_TRUE(seedGameDir(mine.string(), bundled.string(), done, error)) << error;
  EXPECT_EQ(done, (std::vector<std::string>{"boards", "castle.CGA"}));
  EXPECT_EQ(Scratch::read(mine / "castle.CGA"), "bundled pictures");
  struct stat st{};
  ASSERT_EQ(stat(mine.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions, which must be open to the owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "a directory made for the player is the player's alone";

  // The player's own stages stay; a missing picture file comes back.
  Scratch::write(mine / "boards", "my stages");
  fs::remove(mine / "castle.CGA");
  ASSERT_TRUE(seedGameDir(mine.string(), bundled.string(), done, error)) << error;
  // The vector still held two names from the first call; now it holds only this call's copy, so
  // each call starts the list afresh.
  EXPECT_EQ(done, std::vector<std::string>{"castle.CGA"});
  EXPECT_EQ(Scratch::read(mine / "boards"), "my stages");

  // A reset keeps what was there, and a second reset on the same day keeps it beside the first.
  Scratch::write(mine / "castle.CGA", "my pictures");
  ASSERT_TRUE(resetGameFiles(mine.string(), bundled.string(), "2026-12-20", done, error)) << error;
  // After a seeding done lists the files copied in; after a reset it lists the backups made, not
  // the files put back.
  EXPECT_EQ(done, (std::vector<std::string>{"boards.bak-2026-12-20", "castle.CGA.bak-2026-12-20"}));
  EXPECT_EQ(Scratch::read(mine / "boards"), "bundled boards");
  EXPECT_EQ(Scratch::read(mine / "boards.bak-2026-12-20"), "my stages");
  EXPECT_EQ(Scratch::read(mine / "castle.CGA.bak-2026-12-20"), "my pictures");
  // A file that is the bundled one already is not kept again.
  Scratch::write(mine / "boards", "my second stages");
  ASSERT_TRUE(resetGameFiles(mine.string(), bundled.string(), "2026-12-20", done, error)) << error;
  // Only boards differs from the bundled file now, and its plain backup name is taken, so the
  // backup gets the suffix -2 and the older one keeps its content.
  EXPECT_EQ(done, std::vector<std::string>{"boards.bak-2026-12-20-2"});
  EXPECT_EQ(Scratch::read(mine / "boards.bak-2026-12-20"), "my stages");
  EXPECT_EQ(Scratch::read(mine / "boards.bak-2026-12-20-2"), "my second stages");
  EXPECT_FALSE(fs::exists(mine / "castle.CGA.bak-2026-12-20-2"));
  // A file longer or shorter than the bundled one by a byte is the player's.
  for (const char* mineNow : {"bundled boards!", "bundled board"}) {
    Scratch::write(mine / "boards", mineNow);
    ASSERT_TRUE(resetGameFiles(mine.string(), bundled.string(), "2026-12-22", done, error)) << error;
    EXPECT_EQ(done.size(), 1u) << mineNow;
  }
  ASSERT_TRUE(resetGameFiles(mine.string(), bundled.string(), "2026-12-22", done, error)) << error;
  EXPECT_TRUE(done.empty()) << "both files are the bundled ones";
  EXPECT_EQ(Scratch::read(mine / "boards"), "bundled boards");
  // Copies are built under names containing .part, so such a name here would be a copy that was
  // neither finished nor cleared away.
  for (const auto& e : fs::directory_iterator(mine))
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path() << " left behind";

  // Nothing to copy from: nothing is touched and the reason is given.
  fs::remove(bundled / "castle.CGA");
  // The bundled boards could still be copied, but a reset that cannot do both files must do
  // neither. The date differs from the earlier ones, so a backup made by this call would be
  // recognised.
  EXPECT_FALSE(resetGameFiles(mine.string(), bundled.string(), "2026-12-21", done, error));
  EXPECT_NE(error.find("castle.CGA"), std::string::npos) << error;
  EXPECT_EQ(Scratch::read(mine / "castle.CGA"), "bundled pictures");
  EXPECT_FALSE(fs::exists(mine / "boards.bak-2026-12-21"));
}

// Links planted under the names a copy might be made under lead nowhere: seeding and a reset
// make their copies under fresh names, so the files outside are never written or changed.
TEST(GameDir, CopiesFollowNoPlantedLink) {
  Scratch s;
  const fs::path bundled = s.dir / "bundled", mine = s.dir / "own", outside = s.dir / "outside";
  Scratch::write(bundled / "boards", "bundled boards");
  Scratch::write(bundled / "castle.CGA", "bundled pictures");
  Scratch::write(outside, "not the game's");
  // Set outright so that the mode does not depend on the umask; the check further down then shows
  // whether a copy changed it through a link.
  fs::permissions(outside, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directories(mine);
  for (const char* planted : {".boards.part", ".castle.CGA.part", ".boards.new", ".castle.CGA.new"})
    fs::create_symlink(outside, mine / planted);
  std::vector<std::string> done;
  std::string error;
  ASSERT_TRUE(seedGameDir(mine.string(), bundled.string(), done, error)) << error;
  // The files just seeded equal the bundled ones, so this reset makes no backup, and the count of
  // entries below relies on that.
  ASSERT_TRUE(resetGameFiles(mine.string(), bundled.string(), "2026-12-20", done, error)) << error;
  EXPECT_EQ(Scratch::read(outside), "not the game's");
  EXPECT_EQ(fs::status(outside).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Scratch::read(mine / "boards"), "bundled boards");
  // Reading follows links, so the right content alone would not show that boards is a file of its
  // own.
  EXPECT_FALSE(fs::is_symlink(mine / "boards"));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(mine)) ++entries;
  EXPECT_EQ(entries, 6u) << "the two files and the four planted links; no copy left over";
}

// A copy into the game directory killed on its way leaves .NAME.part-XXXXXX: the next seeding or
// reset removes it, and passes over one a copy under way holds locked and names that only look
// alike.
TEST(GameDir, ACopyRemovesWhatKilledCopiesLeftAndNothingElse) {
  struct Copy {
    const char* what;
    bool reset;
  };
  // Each round builds its own tree, so the reset does not start from what the seeding has already
  // cleared.
  for (const Copy c : {Copy{"seeding", false}, Copy{"reset", true}}) {
    SCOPED_TRACE(c.what);
    Scratch s;
    const fs::path bundled = s.dir / "bundled", mine = s.dir / "own";
    Scratch::write(bundled / "boards", "bundled boards");
    Scratch::write(bundled / "castle.CGA", "bundled pictures");
    // Names to be removed have a leading dot and exactly six characters after .part-, as in
    // k1lled. Of those kept, Held01 fits the pattern but is locked, k1lled2 has seven characters,
    // and the last has no leading dot.
    const std::vector<std::string> gone = {".boards.part-k1lled", ".castle.CGA.part-k1lled"},
                                   kept = {".boards.part-Held01", ".boards.part-k1lled2", "boards.part-k1lled"};
    for (const auto* names : {&gone, &kept})
      for (const std::string& n : *names) Scratch::write(mine / n, "left");
    // A flock belongs to the open file description, so it also holds off a second open of the file
    // within this process. That lets the test play the part of a copy under way, as long as the
    // descriptor stays open until the call has returned.
    const int held = ::open((mine / ".boards.part-Held01").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    std::vector<std::string> done;
    std::string error;
    // The player's directory holds neither boards nor castle.CGA at this point, so the reset too
    // has to put them in place without anything to back up.
    EXPECT_TRUE(c.reset ? resetGameFiles(mine.string(), bundled.string(), "2026-12-20", done, error)
                        : seedGameDir(mine.string(), bundled.string(), done, error))
        << error;
    ::close(held);
    for (const std::string& n : gone) EXPECT_FALSE(fs::exists(mine / n)) << n;
    for (const std::string& n : kept) EXPECT_TRUE(fs::exists(mine / n)) << n;
    EXPECT_EQ(Scratch::read(mine / "boards"), "bundled boards");
  }
}

// A relative KELDORAVINTH_HOME or HOME names a directory under the one the run started in,
// never one under the game directory it then plays in.
TEST(GameDir, ARelativeHomeIsTheDirectoryUnderWhereTheRunStarted) {
  Scratch s;
  const fs::path start = fs::current_path();
  fs::current_path(s.dir);
  struct Case {
    std::optional<std::string> own, home;
    fs::path dir;
  };
  const Case cases[] = {{"rel", "/nowhere", s.dir / "rel"}, {std::nullopt, "h", s.dir / "h/.local/share/keldoravinth"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir.string());
    // XDG_DATA_HOME is unset because it would be chosen ahead of HOME in the second row.
    // XDG_CONFIG_HOME points into the scratch tree to keep the run apart from the tester's own
    // configuration.
    ScopedEnv env{{"KELDORAVINTH_HOME", c.own}, {"XDG_DATA_HOME", std::nullopt}, {"HOME", c.home},
                  {"XDG_CONFIG_HOME", (s.dir / "config").string()}};
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"--user-dir", "--headless", "--max-ms", "100"}), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("playing in " + c.dir.string() + "\n"), std::string::npos) << said;
    EXPECT_TRUE(fs::is_regular_file(c.dir / "boards"));
    // If "rel" were resolved a second time from inside the game directory, the files would end up
    // in rel/rel.
    EXPECT_FALSE(fs::exists(c.dir / c.dir.filename())) << "copied one level too deep";
    EXPECT_EQ(fs::current_path(), s.dir);
  }
  fs::current_path(start);
}

TEST(GameDir, TheGamePlaysInTheOwnDirectoryAndItsOutputsLandWhereTheRunStarted) {
  Scratch s;
  const fs::path start = fs::current_path();
  fs::current_path(s.dir);
  const fs::path mine = s.dir / "own";
  ScopedEnv env{{"KELDORAVINTH_HOME", mine.string()}, {"XDG_CONFIG_HOME", (s.dir / "config").string()}};
  // The script and its shot both have relative names while the game plays in own/, so each must be
  // resolved against the directory the run started in.
  Scratch::write(s.dir / "title.keys", "wait 500\nkey Enter\nwait 800\nkey Enter\nwait 500\nshot menu.png\n");

  testing::internal::CaptureStderr();
  EXPECT_EQ(run({"--user-dir", "--headless", "--seed", "3", "--keys", "title.keys", "--dump", "end.json"}), 0);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("copied the bundled boards and castle.CGA into " + mine.string()), std::string::npos) << said;
  EXPECT_NE(said.find("playing in " + mine.string()), std::string::npos) << said;
  EXPECT_EQ(fs::current_path(), s.dir) << "the run gives the working directory back";
  EXPECT_TRUE(fs::exists(s.dir / "end.json"));
  EXPECT_TRUE(fs::exists(s.dir / "menu.png")) << "a script's shot lands where the run started";
  // The program under test takes its bundled files from the build tree's game/, so the seeded copy
  // is compared with that one.
  EXPECT_EQ(Scratch::read(mine / "boards"), Scratch::read(std::string(KV_BINARY_DIR) + "/game/boards"));

  // --reset-files plays there too, the player's files kept; files equal to the bundled ones
  // leave no backup.
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({"--reset-files", "--headless", "--max-ms", "100"}), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fs::exists(mine / ("boards.bak-" + todaysDate())));
  // Only boards is changed, so this reset must back up boards and leave castle.CGA without a
  // backup.
  Scratch::write(mine / "boards", "my stages");
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({"--reset-files", "--headless", "--max-ms", "100"}), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(Scratch::read(mine / ("boards.bak-" + todaysDate())), "my stages");
  EXPECT_FALSE(fs::exists(mine / ("castle.CGA.bak-" + todaysDate())));

  // While a window copy plays there, its files are not put back under it.
  {
    // take locks the current directory, so the test steps into own/ to take the lock and then
    // returns to where the runs start. The lock stays held until the end of this block.
    fs::current_path(mine);
    GameDirLock windowCopy;
    std::string error;
    ASSERT_TRUE(windowCopy.take(error)) << error;
    fs::current_path(s.dir);
    Scratch::write(mine / "boards", "stages being edited");
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"--reset-files", "--headless", "--max-ms", "100"}), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("in use by another copy of the game; its files are left as they are"), std::string::npos) << err;
    EXPECT_EQ(Scratch::read(mine / "boards"), "stages being edited");
    // The held lock stops the reset, not headless play: the same directory without --reset-files
    // runs to a normal end.
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"--user-dir", "--headless", "--max-ms", "100"}), 0) << "a headless run is not held back";
    testing::internal::GetCapturedStderr();
  }

  // Without a home for it the run stops before it starts.
  {
    // Hides the KELDORAVINTH_HOME set above along with the two variables it could fall back on, so
    // no directory can be named. The message must tell the player which variable to set.
    ScopedEnv none{{"KELDORAVINTH_HOME", std::nullopt}, {"XDG_DATA_HOME", std::nullopt}, {"HOME", std::nullopt}};
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"--user-dir", "--headless"}), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("KELDORAVINTH_HOME"), std::string::npos);
  }
  // Leaves the scratch tree before s deletes it, so the process is not left standing in a removed
  // directory.
  fs::current_path(start);
}
