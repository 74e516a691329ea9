/*
 * Turns a command line into one run of the game and an exit status. The options, laid over the
 * settings file for a window run, fill a RunOptions, from which runProgram sets up the working
 * directory, key script, output files, host and machine. The order matters: relative file names
 * are fixed before the directory changes, outputs are opened before the game starts, and the
 * directory is locked before a window run fills it. The game then runs through the time line,
 * which can run it again for a loaded state. Afterwards the sinks and hooks are taken off and the
 * outputs are finished. Script hooks, time line and closing steps share one failure flag, which
 * turns a status of 0 into 1.
 */
#include "app/runner.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/game_dir.h"
#include "app/licence.h"

#include "common/dump.h"
#include "common/error_report.h"
#include "common/game_speed.h"
#include "common/game_dir_lock.h"
#include "common/headless_host.h"
#include "common/keyscript.h"
#include "common/recorder.h"
#include "common/run_through_states.h"
#include "common/timeline.h"
#include "common/tone_log.h"
#include "data/pictures.h"
#include "data/state.h"
#include "flow/flow.h"
#include "graphics/graphics.h"
#include "machine/console.h"
#include "machine/files.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "headless/png.h"
#include "common/wav.h"
#include "sdl/settings.h"
#include "sdl/window.h"
#include "sound/sound.h"

namespace {

// The ranges in this text are written out by hand, while parseOptions takes some of its limits
// from constants such as maxStages, GameSpeed::slowest and longestRunMs. When one of those
// changes, the text has to be changed with it.
const char* const usage = R"(Usage: keldoravinth [OPTION]...
Plays KELDORAVINTH in a window, or runs it headless for tests, tools and bug reports.
The game reads "boards" and "castle.CGA" in the current directory, and its editors save them
there. Without options it is the game alone, in a window.

Game directory
  --user-dir            play in your own game directory instead: $KELDORAVINTH_HOME,
                        else $XDG_DATA_HOME/keldoravinth, else
                        ~/.local/share/keldoravinth. It is made when missing, and the
                        bundled boards and castle.CGA are copied in where they are
                        missing; your own files there are never overwritten.
  --reset-files         the same directory, with the bundled files put back: yours
                        are kept first as boards.bak-DATE and castle.CGA.bak-DATE,
                        unless they are the bundled ones still

Running
  --headless            no window and no sound device; virtual time runs as fast as it
                        can. The run ends at the first wait for a key after the key
                        script's last command and its time, at --max-ms, or when the
                        game ends itself.
  --seed N              fixed random seed (default: from the clock)
  --keys FILE           a key script to play into the game (see below)
  --keys-on-demand      type the key script's keys when the game looks for one: each
                        key comes at a poll that finds the key buffer empty, however
                        long the game took to get there; a wait is then the time the
                        game spends looking before the next key comes, and shots and
                        dumps are taken at the first poll after the keys before them
                        were read. A script of moves plays the same whatever each
                        operation costs.
  --max-ms N            end the run after N milliseconds of virtual time
  --practice N          practise stage N (1..50): after the title's two questions the
                        first game starts at stage N with 0 gold and no items, in that
                        stage's pictures, dark if the stage is dark; winning it goes
                        on as the story would, and the next game begins at the story
                        menu as usual
  --printer 'COMMAND'   pipe the printer's bytes to COMMAND, run by the shell, e.g.
                        --printer 'lpr' (default: append them to printer.out in the
                        game directory). Play never waits for the command; the end of
                        the run waits for it at most 2 seconds, then leaves it running.

Output, written at the end of the run (also after a run-time error), each file whole
or not at all
  --dump FILE           the game state as JSON, with vtimeMs, the virtual time
  --screenshot FILE     the screen as a 320 x 200 PNG
  --wav FILE            the speaker as a 16-bit mono WAV file (44,100 Hz)
  --tone-log FILE       one line per speaker change: the virtual time in microseconds,
                        then the frequency in Hz or "off"
  --record FILE         the keys the game received, as a key script; replay it with
                        --keys FILE and the seed named on its first line

Window (each may also be set in the settings file below; the command line wins)
  --fullscreen          start in fullscreen (Alt+Enter toggles it)
  --square-pixels       no 4:3 aspect correction
  --integer-scale       scale by whole factors only
  --grab-keyboard       take keys such as Ctrl+F10 before the desktop does
  --focus-pause         pause, silent, while the window is in the background (the
                        default); play goes on where it was when it has the focus again
  --no-fullscreen, --no-square-pixels, --no-integer-scale, --no-grab-keyboard,
  --no-focus-pause      turn that option off, whatever the settings file says
  --volume N            speaker volume 0..100 (default 40; also sets the --wav volume)
  --game-speed PERCENT  play at PERCENT (50..100, default 100) of the game's speed:
                        virtual time runs at that share of real time, and nothing of
                        the game changes but its pace; F7 and F8 step it down and up
                        by 10 while playing
  --latency-log FILE    log the time to the first frame, key presses and the frames
                        that show them, and each frame presented
  --no-rewind           the game as it was: no quick save (F11), quick load (F12),
                        rewind (F9) or game speed keys (F7, F8); the game gets those
                        keys
  --save-settings       write the window's settings now in force (the file's, with
                        the command line's on top) to the settings file, then play;
                        the game never writes it otherwise
  --version             show the version
  --help                show this text

Settings: $XDG_CONFIG_HOME/keldoravinth/keldoravinth.conf, else
~/.config/keldoravinth/keldoravinth.conf; one "key = value" a line, # starts a
comment line. Keys: fullscreen, square-pixels, integer-scale, grab-keyboard,
focus-pause, rewind (yes or no); volume (0..100); game-speed (50..100); pad-a,
pad-b, pad-x, pad-y, pad-back, pad-guide, pad-start, pad-left-stick,
pad-right-stick, pad-left-shoulder, pad-right-shoulder (a key name as in key
scripts, Break or none). A key it does not know or a value it does not take is
named on the terminal and skipped. The window reads it; --headless runs never do.

Game controllers: the d-pad and the left stick are the arrow keys, repeating as the
keyboard's do; A is Space, B Escape, X Enter, Start Ctrl-Break and Back Ctrl+F10
unless the settings give a button another key. Controllers may come and go.

Key scripts: a file or a pipe of at most 16 MB, one command a line; a line whose first
non-blank character is # is a comment.
  wait MS               advance the script clock by MS milliseconds (at most 10^9 at
                        a time and 10^12, some thirty years, in all)
  key NAME...           put keys into the key buffer at the script clock
  type TEXT             the characters of the rest of the line, as keys
  break                 Ctrl-Break
  shot FILE.png         a screenshot at that moment
  dump FILE.json        a state dump at that moment
  save-state FILE       save the moment in a state file
  load-state FILE       go back to the moment saved in a state file; the script goes
                        on from there as it would have gone on from here
A key name is a single printable character, which stands for itself (key # is the
key #), or one of Space Enter Esc Backspace Tab Up Down Left Right Home End PgUp PgDn
Ins Del F1 ... F10 CtrlF10 (in any case), or code:N for the ASCII code N (1..255), or
ext:N for the extended key with scan code N. A wait for a key on an empty key buffer
lets virtual time run on to the next scripted key, as a waiting PC would. The key
buffer holds 15 keys, as on the PC: keys beyond that at one moment are lost.

In the window, F11 saves the moment in quicksave.state in the game directory, F12
goes back to it, and holding F9 runs the last 30 seconds backwards; play goes on
from where F9 is let go. F7 makes the game slower and F8 faster, by 10 per cent a
step from 50 to 100.

Exit status: 0 when the run ended (the game ended itself, the key script ran out or
--max-ms passed); the run-time error code when the game failed (2 file not found,
5 file cannot be read: no permission, a directory, a loop of links; 100 file too
short, 101 write failed, 160 printer failed), with the report on stderr; 1 when an
option, the key script, the window, an output file, a state file or the printer
failed, or when another window copy of the game is using the game directory.
)";

// A fresh RunOptions is exactly a run without options. parseWithSettings relies on this when it
// starts its second pass from a new one.
struct RunOptions {
  bool headless = false;
  bool help = false;
  bool version = false;
  bool userDir = false;
  bool resetFiles = false;
  bool saveSettings = false;
  // Kept apart from the seed because 0 is a seed one may ask for, so no value of `seed` can mean
  // "not given".
  bool seedGiven = false;
  bool keysOnDemand = false;
  std::uint64_t seed = 0;
  // Empty means not asked for. The command line cannot produce an empty one, since the parser
  // refuses empty values.
  std::string keys, dump, screenshot, wav, toneLog, record, printer;
  // -1 is no limit; 0 is a limit like any other.
  std::int64_t maxMs = -1;
  // 0 is an ordinary game; the option itself takes only 1 to maxStages.
  int practice = 0;
  WindowOptions window;
};

// The division rounds down, so a --max-ms within this bound can be multiplied by 1000 without
// passing longestRunMicros.
constexpr std::int64_t longestRunMs = longestRunMicros / 1000;

// Takes the text only when all of it is a number within low..high. `value` may be overwritten even
// when the answer is false: "101" for 0..100 stores 101 and then fails the range test, so a caller
// must not use it after a failure.
template <typename T>
bool parseWhole(std::string_view s, T low, T high, T& value) {
  // Signs are refused here so that signed and unsigned targets behave alike; from_chars itself
  // would take a minus for a signed type.
  if (s.empty() || s[0] == '+' || s[0] == '-') return false;
  auto [end, err] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The end test catches trailing text: "12x" parses as 12 but stops at the x. A number too large
  // for T comes back as an error in `err`.
  return err == std::errc{} && end == s.data() + s.size() && value >= low && value <= high;
}

// A window option that is on or off, which --no-NAME turns off.
bool flagSetting(std::string_view name) {
  // Only settings of the flag kind match, so the --no- form of any other setting ends up as an
  // unknown option.
  for (const SettingKey& k : settingKeys())
    if (k.kind == SettingKey::flag && name == k.name) return true;
  return false;
}

// Reads the options; on a fault returns false with the message in `error`.
bool parseOptions(int argc, char** argv, RunOptions& o, std::string& error) {
  // Options are applied from left to right and the last one wins: --volume 10 --volume 20 gives
  // 20. `o` is not reset first, so what the caller put there stays unless an option changes it.
  // After a fault it may be half filled.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view value;
    bool inlineValue = false;
    // Splits at the first '=' only, so --keys=a=b names the file "a=b". An argument without the
    // leading dashes is left whole.
    if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      inlineValue = true;
    }
    // These helpers work on the current argument by reference. Each sets `error` when it returns
    // false and leaves its target alone, except that number may have stored a value out of range.
    auto flag = [&](bool& target) {
      if (inlineValue) {
        error = "option " + std::string(arg) + " takes no value";
        return false;
      }
      target = true;
      return true;
    };
    // Takes the value after '=' or else the next argument, whatever that looks like: --dump
    // --headless writes a dump to a file called "--headless" and does not make the run headless.
    auto text = [&](std::string& target) {
      if (!inlineValue) {
        if (i + 1 >= argc) {
          error = "option " + std::string(arg) + " needs a value";
          return false;
        }
        // Moving `i` on keeps the loop from reading the value as an option of its own.
        value = argv[++i];
      }
      // Catches both --dump= and an empty argument after --dump; an empty name would otherwise
      // pass for an option that was not given.
      if (value.empty()) {
        error = "option " + std::string(arg) + " needs a value";
        return false;
      }
      target = std::string(value);
      return true;
    };
    // The two bounds and the target must have the same type, as parseWhole deduces its T from all
    // three. That is why --seed and --max-ms spell out the type of their zero.
    auto number = [&](auto low, auto high, auto& target) {
      std::string s;
      if (!text(s)) return false;
      if (!parseWhole(std::string_view(s), low, high, target)) {
        error = "option " + std::string(arg) + " needs a whole number from " + std::to_string(low) +
                " to " + std::to_string(high) + ", not '" + s + "'";
        return false;
      }
      return true;
    };

    bool ok;
    // Exact names are tried first and the general --no-NAME form last, so an option beginning with
    // --no- can have a branch of its own.
    if (arg == "--headless") ok = flag(o.headless);
    else if (arg == "--help" || arg == "-h") ok = flag(o.help);
    else if (arg == "--seed") ok = o.seedGiven = number(std::uint64_t{0}, UINT64_MAX, o.seed);
    else if (arg == "--keys") ok = text(o.keys);
    else if (arg == "--keys-on-demand") ok = flag(o.keysOnDemand);
    else if (arg == "--max-ms") ok = number(std::int64_t{0}, longestRunMs, o.maxMs);
    else if (arg == "--practice") ok = number(1, maxStages, o.practice);
    else if (arg == "--dump") ok = text(o.dump);
    else if (arg == "--screenshot") ok = text(o.screenshot);
    else if (arg == "--wav") ok = text(o.wav);
    else if (arg == "--tone-log") ok = text(o.toneLog);
    else if (arg == "--record") ok = text(o.record);
    else if (arg == "--printer") ok = text(o.printer);
    else if (arg == "--fullscreen") ok = flag(o.window.fullscreen);
    else if (arg == "--square-pixels") ok = flag(o.window.squarePixels);
    else if (arg == "--integer-scale") ok = flag(o.window.integerScale);
    else if (arg == "--grab-keyboard") ok = flag(o.window.grabKeyboard);
    else if (arg == "--volume") ok = number(0, 100, o.window.volume);
    else if (arg == "--game-speed") ok = number(GameSpeed::slowest, GameSpeed::fastest, o.window.gameSpeed);
    else if (arg == "--latency-log") ok = text(o.window.latencyLog);
    else if (arg == "--no-rewind") {
      // Goes through a local because the option clears a setting, whereas flag can only set one.
      // If a value was given, flag fails and the whole parse ends, so what is stored in rewind
      // then does not matter.
      bool off = false;
      ok = flag(off);
      o.window.rewind = !off;
    }
    else if (arg == "--focus-pause") ok = flag(o.window.focusPause);
    else if (arg == "--save-settings") ok = flag(o.saveSettings);
    else if (arg == "--user-dir") ok = flag(o.userDir);
    else if (arg == "--reset-files") ok = flag(o.resetFiles);
    else if (arg == "--version") ok = flag(o.version);
    else if (bool off = false; arg.starts_with("--no-") && flagSetting(arg.substr(5))) {
      // `off` is there only so that flag can refuse a value, as in --no-fullscreen=yes. Dropping
      // the five characters of "--no-" leaves the setting's name, which applySetting then sets to
      // "no", as a line in the settings file would.
      std::string unused;
      ok = flag(off) && applySetting(arg.substr(5), "no", o.window, unused);
    } else {
      // Names the argument as it was typed, with any =value; `i` still points at it because no
      // helper has taken a following argument.
      error = "unknown option '" + std::string(argv[i]) + "'";
      ok = false;
    }
    if (!ok) return false;
  }
  return true;
}

// Reads the options onto the window's settings from the settings file, when the run has a
// window or is to save them. The file's faults are named and skipped; the run goes on.
bool parseWithSettings(int argc, char** argv, RunOptions& o, std::string& error) {
  // The command line is read twice. The first pass finds its faults and tells whether the settings
  // file is wanted at all; the second lays the options over the file's values. With volume = 20 in
  // the file, --volume 70 plays at 70, and without the option the volume is 20.
  if (!parseOptions(argc, argv, o, error)) return false;
  // A headless run reads the file only for --save-settings, which has to keep the settings that
  // the command line does not mention.
  if ((o.headless && !o.saveSettings) || o.help || o.version) return true;
  const std::string file = settingsFile();
  // With nowhere to look for a settings file, the result of the first pass stands.
  if (file.empty()) return true;
  RunOptions withFile;
  std::vector<std::string> complaints;
  loadSettings(file, withFile.window, complaints);
  for (const std::string& c : complaints) std::fprintf(stderr, "keldoravinth: %s\n", c.c_str());
  // Drops the first pass's values, so that the second starts from the defaults and the file alone.
  o = withFile;
  return parseOptions(argc, argv, o, error);
}

// The run's files named relative to where it was started (`start`), whatever directory it
// plays in.
void fromStartDir(std::string& file, const std::string& start) {
  // An empty name is an option not given and must stay empty, or it would turn into the start
  // directory's own path.
  if (file.empty() || file[0] == '/') return;
  // From "/home/u", out.png becomes "/home/u/out.png"; from "/" it becomes "/out.png", without a
  // doubled slash. If the start directory is not known, the name stays as it is.
  file = start.empty() || start.back() == '/' ? start + file : start + "/" + file;
}

// --user-dir and --reset-files: the player's game directory, made when missing, and where the
// bundled files are; false with the reason in `error` when either cannot be had.
bool findUserDir(const char* argv0, std::string& dir, std::string& bundled, std::string& error) {
  dir = userGameDir();
  if (dir.empty()) {
    error = "no home directory to keep the game in (set HOME or KELDORAVINTH_HOME)";
    return false;
  }
  std::string looked;
  bundled = bundledGameDir(runningProgram(argv0), looked);
  if (bundled.empty()) {
    error = "cannot find the bundled boards and castle.CGA (looked in " + looked + ")";
    return false;
  }
  // Made last, so that a run which cannot find the bundled files does not leave a new, empty
  // directory behind.
  return makeGameDir(dir, error);
}

// The bundled files copied in where they are missing, or (--reset-files) put back; done once
// the directory is this copy's, so that a copy playing there already keeps its files.
bool fillUserDir(const RunOptions& o, const std::string& dir, const std::string& bundled, std::string& error) {
  // Holds the names of the backups after a reset, and the names of the files copied in otherwise.
  std::vector<std::string> done;
  // --reset-files decides when both options are given, as it works on the same directory.
  if (o.resetFiles) {
    if (!resetGameFiles(dir, bundled, todaysDate(), done, error)) return false;
    for (const std::string& f : done) std::fprintf(stderr, "keldoravinth: kept your file as %s\n", f.c_str());
    std::fprintf(stderr, "keldoravinth: put the bundled boards and castle.CGA back in %s\n", dir.c_str());
  } else {
    if (!seedGameDir(dir, bundled, done, error)) return false;
    std::string copied;
    // Joins the names for the message: "boards and castle.CGA" when both were missing, or the one
    // name.
    for (const std::string& f : done) copied += (copied.empty() ? "" : " and ") + f;
    if (!copied.empty())
      std::fprintf(stderr, "keldoravinth: copied the bundled %s into %s\n", copied.c_str(), dir.c_str());
  }
  std::fprintf(stderr, "keldoravinth: playing in %s\n", dir.c_str());
  return true;
}

// The script's times on the time line become the typist's: each event waits for what the script
// clock ran on since the last key or break, counted from when the game began to look.
std::vector<InputEvent> typedOnDemand(std::vector<InputEvent> events) {
  // An example: wait 500, key a, wait 200, shot, wait 100, key b. The times 500, 700 and 800
  // become 500, 200 and 300. The shot is counted from key a and so is key b, since a shot does not
  // move `since`. Several keys at one moment get 0 after the first.
  std::int64_t since = 0;
  for (InputEvent& e : events) {
    const std::int64_t at = e.time;
    e.time = at - since;
    if (e.kind == InputEvent::key || e.kind == InputEvent::breakKey) since = at;
  }
  return events;
}

void complain(const std::string& what) { std::fprintf(stderr, "keldoravinth: %s\n", what.c_str()); }

// The script's shot and dump commands; a failure is reported and spoils the exit status.
bool outputFailed = false;

// Serves the script's shot command during the run and --screenshot after it. A failure does not
// stop the run; it only sets the flag that runProgram looks at last.
void scriptShot(const std::string& file) {
  if (!writeScreenshot(file)) {
    complain("cannot write the screenshot \"" + file + "\"");
    outputFailed = true;
  }
}

// The counterpart for the script's dump command and for --dump, with the same rule on failure.
void scriptDump(const std::string& file) {
  std::string error;
  if (!writeStateDump(file, error)) {
    complain("cannot write the dump \"" + file + "\": " + error);
    outputFailed = true;
  }
}

// A window copy plays alone in its game directory; a second one says so and does not start.
// Headless runs are never held back.
bool lockGameDirectory(GameDirLock& lock) {
  // The caller owns the lock and must keep it for as long as the run uses the directory. It must
  // also be in the game directory already, since no path is handed over here.
  std::string error;
  if (lock.take(error)) return true;
  const std::string what = "Play on in that copy, or start this one in another directory.";
  complain(error + ".\n" + what);
  showErrorBox("KELDORAVINTH does not start:\n" + error + ".\n" + what);
  return false;
}

}  // namespace

const std::string& helpText() {
  static const std::string text = usage;
  return text;
}

namespace {

// Puts the working directory back when the run is over, so that a run in the player's game
// directory leaves its caller where it was. By the C library's calls: a headless run pages in
// nothing of the C++ library's file system for them.
class BackHome {
 public:
  // With a null buffer getcwd allocates one of the right size, which has to be freed here. If it
  // fails, start_ stays empty and the destructor leaves the directory alone.
  BackHome() {
    if (char* here = getcwd(nullptr, 0)) {
      start_ = here;
      std::free(here);
    }
  }
  // Runs on every return from runProgram, the early ones included. As the object is made before
  // the recorder, the host and the lock, it is destroyed after them.
  ~BackHome() {
    if (start_.empty()) return;
    [[maybe_unused]] const int failed = chdir(start_.c_str());  // nowhere left to tell of it
  }
  const std::string& start() const { return start_; }

 private:
  std::string start_;
};

}  // namespace

// Does one whole run of `program`. It returns 1 for a fault before the game starts; otherwise the
// program's own status, or 1 if that was 0 and an output, the printer or a state request failed.
// SIGPIPE stays ignored in the process after the return.
int runProgram(int argc, char** argv, int (*program)()) {
  // A printer command that ends early must not end the game: its pipe reports the error.
  std::signal(SIGPIPE, SIG_IGN);
  RunOptions o;
  std::string error;
  if (!parseWithSettings(argc, argv, o, error)) {
    complain(error + " (see --help)");
    return 1;
  }
  // Help and version are answered before anything is touched, so --help --save-settings writes no
  // file.
  if (o.help) {
    std::fputs(usage, stdout);
    return 0;
  }
  if (o.version) {
    std::fputs("keldoravinth " KV_VERSION "\n", stdout);
    std::fputs(licenceNotice, stdout);
    return 0;
  }
  // Saves the merged settings, the file's with the command line's on top, and then carries on with
  // the run. If saving fails, the game does not start.
  if (o.saveSettings) {
    const std::string file = settingsFile();
    if (file.empty() || !saveSettings(file, o.window, error)) {
      complain(file.empty() ? "no home directory to keep the settings in" : error);
      return 1;
    }
    std::fprintf(stderr, "keldoravinth: saved the window's settings in %s\n", file.c_str());
  }

  // Has to be made before the directory changes below, as it remembers the one the run was started
  // in.
  BackHome backHome;
  std::string userDir, bundledDir;
  if (o.userDir || o.resetFiles) {
    // Must come before the change of directory. --keys is in the list because the script is loaded
    // after it; the printer's text is not, because it is a shell command and not a file name.
    for (std::string* f : {&o.keys, &o.dump, &o.screenshot, &o.wav, &o.toneLog, &o.record, &o.window.latencyLog})
      fromStartDir(*f, backHome.start());
    if (!findUserDir(argc > 0 ? argv[0] : nullptr, userDir, bundledDir, error)) {
      complain(error);
      // A window run may have been started without a terminal, so the message is also given in a
      // box.
      if (!o.headless) showErrorBox("KELDORAVINTH does not start:\n" + error);
      return 1;
    }
    const std::string& dir = userDir;
    std::error_code ec;
    std::filesystem::current_path(dir, ec);
    if (ec) {
      complain("cannot play in " + dir + ": " + ec.message());
      return 1;
    }
  }

  KeyScript script;
  if (!o.keys.empty() && !loadKeyScript(o.keys, script, error)) {
    complain(error);
    return 1;
  }
  // File names inside the script count from the start directory too, just like those on the
  // command line. Events without a file are passed over.
  if (o.userDir || o.resetFiles)
    for (InputEvent& e : script.events) {
      if (e.file.empty()) continue;
      std::string file = e.file;
      fromStartDir(file, backHome.start());
      e.file = std::move(file);
    }
  // One seed is settled here for both the recording and the machine. Without --seed it is the
  // clock's count, so two runs normally differ.
  std::uint64_t seed =
      o.seedGiven ? o.seed
                  : static_cast<std::uint64_t>(
                        std::chrono::system_clock::now().time_since_epoch().count());

  // Set before the recording opens: its head names it.
  setPracticeStage(o.practice);
  // Takes the practice stage back on every way out, so that a later run in the same process does
  // not begin in it.
  struct PracticeOff {
    ~PracticeOff() { setPracticeStage(0); }
  } practiceOff;

  // Every output file is opened before the run, so a wrong path stops it at once.
  ScriptRecorder recorder;
  // Gets the seed at once, so that the recording can name what is needed to replay it.
  if (!o.record.empty() && !recorder.open(o.record, seed, error)) {
    complain("cannot create the recording \"" + o.record + "\": " + error);
    return 1;
  }
  ToneLog toneLog;
  if (!o.toneLog.empty() && !toneLog.open(o.toneLog, error)) {
    complain("cannot create the tone log \"" + o.toneLog + "\": " + error);
    return 1;
  }
  std::unique_ptr<WavWriter> wav;
  // The assignment sits inside the test, so `wav` stays null when the option is missing, and the
  // later steps need only ask whether it is set.
  if (!o.wav.empty() && !(wav = makeWavWriter(o.wav, o.window.volume, error))) {
    complain("cannot create the WAV file \"" + o.wav + "\": " + error);
    return 1;
  }

  // The host belongs to this function, while the machine and the time line get plain pointers to
  // it. The lock is held until the function returns, after the last output has been written.
  std::unique_ptr<Host> host;
  GameDirLock lock;
  if (o.headless) {
    // A headless run is not held back, but it does not put the bundled files back under a
    // window copy that plays there.
    if (o.resetFiles && !lock.take(error)) {
      complain(error + "; its files are left as they are");
      return 1;
    }
    host = std::make_unique<HeadlessHost>();
  } else {
    // Taken before the window is made, so a second copy is turned away without opening one, and
    // before the directory is filled.
    if (!lockGameDirectory(lock)) return 1;
    try {
      // Throws when no window can be had, and always in a program linked with app/no_window.cpp.
      host = makeWindowHost(o.window);
    } catch (const std::exception& e) {
      complain(std::string("cannot open the window: ") + e.what() +
               "\n(use --headless to run without a window)");
      return 1;
    }
  }
  if ((o.userDir || o.resetFiles) && !fillUserDir(o, userDir, bundledDir, error)) {
    complain(error);
    if (!o.headless) showErrorBox("KELDORAVINTH does not start:\n" + error);
    return 1;
  }

  // A copy that was killed may have left the game's files, or the window's slot, half saved.
  for (const char* f : gameFiles) removeLeftoverSaves(savedPath(f));
  if (!o.headless) removeLeftoverSaves(savedPath(quickSaveFile));

  printerSetCommand(o.printer);
  printerSetCaptureFile("printer.out");
  // The flag outlives a run, so a failure in an earlier one would otherwise spoil this one's
  // status.
  outputFailed = false;

  // A run starts from a PC that has just been switched on, whatever ran before it.
  switchOnAfresh();
  MachineOptions mo;
  // A headless run has nobody to press a key, so it ends when it would wait for one with the
  // script used up; a window goes on waiting.
  mo.endWhenIdle = o.headless;
  // 1500 ms becomes 1,500,000 microseconds. -1 is passed on by itself as no limit and is not
  // multiplied.
  mo.maxMicros = o.maxMs >= 0 ? o.maxMs * 1000 : -1;
  mo.seedGiven = true;  // the clock's seed is taken here, so that a recording can name it
  mo.seed = seed;
  // The journal is what a save state holds: the window keeps one for its quick saves and the
  // rewind, a headless run only when its script saves or loads a state.
  mo.journal = !o.headless || std::any_of(script.events.begin(), script.events.end(), [](const InputEvent& e) {
    return e.kind == InputEvent::saveState || e.kind == InputEvent::loadState;
  });
  machineStart(host.get(), mo);
  // On demand, the script's end time is not passed on: its times have become waits counted from
  // the key before, so they no longer form one clock. In both cases the events are moved out, and
  // `script` must not be used for them afterwards.
  if (o.keysOnDemand)
    machineSetScriptOnDemand(typedOnDemand(std::move(script.events)));
  else
    machineSetScript(std::move(script.events), script.endMicros);
  setScriptHooks(ScriptHooks{scriptShot, scriptDump, timelineStateEvent});
  // The recorder and the sinks are handed over as pointers to this function's own objects, so each
  // has to be taken off again before the return.
  if (!o.record.empty()) setKeyRecorder(&recorder);
  if (!o.toneLog.empty()) addSpeakerSink(&toneLog);
  if (wav) addSpeakerSink(wav.get());
  // Tells the time line what was set up above, for when it has to run the program again. A new
  // sink or recorder must be entered here as well as attached to the machine.
  LiveRun live;
  live.host = host.get();
  live.options = mo;
  if (!o.toneLog.empty()) live.sinks.push_back(&toneLog);
  if (wav) live.sinks.push_back(wav.get());
  live.recorder = o.record.empty() ? nullptr : &recorder;
  live.refusalEndsRun = o.headless;
  // The address is passed, not the value, so a failure noted there reaches the exit status here.
  live.outputFailed = &outputFailed;
  timelineBegin(live);

  // A loaded state leaves the program and runs it again from a switched-on PC up to the
  // state's moment (common/timeline.h).
  const ProgramEnd ended = runThroughStates(program);
  int status = ended.status;
  // A run-time error of the game gets the full report, and a box in a window run. Any other
  // failure is only named on stderr; its status has been taken over already.
  if (ended.error) {
    const std::string self = runningProgram(argc > 0 ? argv[0] : nullptr);
    StartAdvice advice;
    // The advice on how to start the game is for an installed copy. From the build tree it keeps
    // its default value.
    if (!inBuildTree(self)) advice = StartAdvice{true, programToRun(self)};
    std::string report = runtimeErrorReport(*ended.error, advice);
    std::fprintf(stderr, "%s\n", report.c_str());
    if (!o.headless) showErrorBox(report);
  } else if (!ended.failure.empty()) {
    complain(ended.failure);
  }
  timelineEnd();
  // Asked after the time line has ended, when a request still waiting can no longer be carried
  // out.
  if (stateEventsWaiting() > 0) {
    complain("the run ended while a file was open, before the state save or load asked for then could be made");
    outputFailed = true;
  }

  // Read while the machine still holds this run's time, because it is started afresh further down;
  // the recording is closed with it.
  std::int64_t end = virtualMicros();
  setKeyRecorder(nullptr);
  // Done whether or not the tone log was ever added, unlike the WAV writer, which may be null.
  removeSpeakerSink(&toneLog);
  if (wav) removeSpeakerSink(wav.get());
  setScriptHooks(ScriptHooks{});
  // Closed before asking for trouble, so that a failure which shows only at the end of the command
  // is counted too.
  printerClose();
  if (const std::string trouble = printerTrouble(); !trouble.empty()) {
    complain("the printer failed: " + trouble);
    outputFailed = true;
  }

  // Called without --record as well, so finish must succeed on a recorder that was never opened.
  // The same holds for the tone log's close below.
  if (!recorder.finish(end, error)) {
    complain("cannot write the recording \"" + o.record + "\": " + error);
    outputFailed = true;
  }
  if (!toneLog.close(error)) {
    complain("cannot write the tone log \"" + o.toneLog + "\": " + error);
    outputFailed = true;
  }
  if (wav && !wav->finish(error)) {
    complain("cannot write the WAV file \"" + o.wav + "\": " + error);
    outputFailed = true;
  }
  wav.reset();
  // Both read the state the game ended in, so they must come before the machine is started afresh.
  // They are also made after a run-time error.
  if (!o.dump.empty()) scriptDump(o.dump);
  if (!o.screenshot.empty()) scriptShot(o.screenshot);

  // The machine must not keep the host that is about to go.
  machineStart(nullptr, MachineOptions{});
  host.reset();
  // The game's own error code goes before an output failure: 100 stays 100, and only 0 becomes 1.
  if (status == 0 && outputFailed) status = 1;
  return status;
}

// The program is a parameter of runProgram, so the same setup and closing steps can serve another
// one; the game passes its own.
int runFromCommandLine(int argc, char** argv) { return runProgram(argc, argv, mainProgram); }

// Reads the command line without the settings file, as no setting can make a run headless. A
// faulty command line gives false and prints nothing, so main goes on to runFromCommandLine, which
// parses it again and reports the fault.
bool opensWindow(int argc, char** argv) {
  RunOptions o;
  std::string error;
  return parseOptions(argc, argv, o, error) && !o.headless && !o.help && !o.version;
}
