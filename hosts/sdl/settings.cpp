/*
 * Turns lines of text into fields of WindowOptions and back again, and loads and saves them as a
 * file. Names are resolved by three lookups, flagOf, numberOf and padIndex, which applySetting and
 * settingValue both use, so reading and writing agree on what a name means. loadSettings fetches
 * the text and hands it to readSettings, which passes each key and value to applySetting. Going
 * the other way, saveSettings writes what settingsText builds by walking the table from
 * settingKeys. A name must therefore be known both to a lookup and to the table in makeKeys, or it
 * is read but not saved, or saved with an empty value.
 */
#include "sdl/settings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include <sys/stat.h>

#include "common/game_speed.h"
#include "common/input_file.h"
#include "common/output_file.h"
#include "machine/files.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* padPrefix = "pad-";

bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Text from the file as a message shows it: its first 80 characters (then "..."), with any
// control character as '?', so that no line can flood the terminal or steer it.
std::string shown(std::string_view s) {
  constexpr std::size_t most = 80;
  std::size_t n = std::min(s.size(), most);
  // The byte at n is the first one left out. If it is a UTF-8 continuation byte the cut falls
  // inside a character, so n steps back to that character's first byte. With 79 ASCII letters and
  // then a two-byte character, s[80] is a continuation byte, n becomes 79 and the character is
  // dropped whole.
  if (n < s.size())
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;  // not inside a character
  std::string out(s.substr(0, n));
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  return n < s.size() ? out + "..." : out;
}

// Stripping the carriage return as well lets a file with CRLF line ends read the same. The result
// is a view into the caller's text and must not outlive it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A switch of the window is one line here and one row of the table in makeKeys; it is then
// a key of the file and an option --NAME / --no-NAME of the command line as well.
bool* flagOf(std::string_view name, WindowOptions& o) {
  if (name == "fullscreen") return &o.fullscreen;
  if (name == "square-pixels") return &o.squarePixels;
  if (name == "integer-scale") return &o.integerScale;
  if (name == "grab-keyboard") return &o.grabKeyboard;
  if (name == "focus-pause") return &o.focusPause;
  if (name == "rewind") return &o.rewind;
  return nullptr;
}

// A number of the window, with the values it takes.
int* numberOf(std::string_view name, WindowOptions& o) {
  if (name == "volume") return &o.volume;
  if (name == "game-speed") return &o.gameSpeed;
  return nullptr;
}

// A number added to numberOf gets 0 to 100 unless it has a line of its own here.
std::pair<int, int> numberLimits(std::string_view name) {
  if (name == "game-speed") return {GameSpeed::slowest, GameSpeed::fastest};
  return {0, 100};
}

int padIndex(std::string_view name) {
  if (!name.starts_with(padPrefix)) return -1;
  name.remove_prefix(std::strlen(padPrefix));
  for (int b = 0; b < padButtons; ++b)
    if (name == padButtonNames[b]) return b;
  return -1;
}

std::vector<SettingKey> makeKeys() {
  std::vector<SettingKey> keys = {
      {"fullscreen", SettingKey::flag, "start in fullscreen (Alt+Enter toggles it)"},
      {"square-pixels", SettingKey::flag, "square pixels instead of the screen's 4:3 shape"},
      {"integer-scale", SettingKey::flag, "scale by whole factors only"},
      {"grab-keyboard", SettingKey::flag, "take keys such as Ctrl+F10 before the desktop does"},
      {"focus-pause", SettingKey::flag, "pause, silent, while the window is in the background"},
      {"rewind", SettingKey::flag,
       "F11 quick save, F12 quick load, F9 rewind, F7/F8 game speed (no: the game gets those keys)"},
      {"volume", SettingKey::number, "speaker volume, 0 to 100"},
      {"game-speed", SettingKey::number, "game speed, 50 to 100: virtual time runs at this share of real time"},
  };
  // The controller's buttons; the d-pad and the left stick are always the arrow keys.
  static std::vector<std::string> names;
  // SettingKey holds bare pointers, so these strings must outlive the call, and every name is in
  // place before the first c_str() is taken: a growing vector moves its strings, which would leave
  // earlier pointers dangling. A second call would do the same to the first call's keys;
  // settingKeys makes only one.
  names.clear();
  for (int b = 0; b < padButtons; ++b) names.push_back(std::string(padPrefix) + padButtonNames[b]);
  for (int b = 0; b < padButtons; ++b)
    keys.push_back({names[b].c_str(), SettingKey::padButton,
                    b == 0 ? "a controller button: a key name (Space, Enter, Esc, CtrlF10, F1, a ...), Break or none"
                           : nullptr});
  return keys;
}

}  // namespace

const std::vector<SettingKey>& settingKeys() {
  static const std::vector<SettingKey> keys = makeKeys();
  return keys;
}

std::string settingsFile() {
  std::string base;
  // Only an absolute XDG_CONFIG_HOME counts; a relative or empty one falls through to HOME.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') {
    base = x;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return "";
    base = (fs::path(home) / ".config").string();
  }
  // A relative HOME is taken from where the program started, before the run moves anywhere.
  std::error_code ec;
  const fs::path file = fs::path(base) / "keldoravinth" / "keldoravinth.conf";
  const fs::path whole = fs::absolute(file, ec);
  return (ec ? file : whole).lexically_normal().string();
}

// The name picks the kind of setting, and the kind decides which values are taken. The option is
// assigned only once its value has been accepted, so a failure leaves `o` as it was.
bool applySetting(std::string_view name, std::string_view value, WindowOptions& o, std::string& error) {
  if (bool* flag = flagOf(name, o)) {
    for (const char* yes : {"yes", "true", "on", "1"})
      if (sameWord(value, yes)) return *flag = true;
    for (const char* no : {"no", "false", "off", "0"})
      if (sameWord(value, no)) {
        *flag = false;
        return true;
      }
    error = std::string(name) + " takes yes or no, not '" + shown(value) + "'";
    return false;
  }
  if (int* number = numberOf(name, o)) {
    const auto [low, high] = numberLimits(name);
    int v = -1;
    // from_chars skips no spaces and takes no plus sign, and it stops at the first character that
    // is not a digit. For "80%" it yields 80 with `end` at the percent sign, so the comparison
    // with the end of the text is what rejects it. A number too big for an int comes back as an
    // error.
    auto [end, err] = std::from_chars(value.data(), value.data() + value.size(), v);
    if (value.empty() || err != std::errc{} || end != value.data() + value.size() || v < low || v > high) {
      error = std::string(name) + " takes a whole number from " + std::to_string(low) + " to " +
              std::to_string(high) + ", not '" + shown(value) + "'";
      return false;
    }
    *number = v;
    return true;
  }
  if (int b = padIndex(name); b >= 0) {
    PadAction a;
    if (!parsePadAction(value, a)) {
      error = std::string(name) + " takes a key name, Break or none, not '" + shown(value) + "'";
      return false;
    }
    o.pad[b] = a;
    return true;
  }
  error = "unknown setting '" + shown(name) + "'";
  return false;
}

std::string settingValue(const SettingKey& key, const WindowOptions& options) {
  // The lookups return pointers to writable fields, so they are given a copy of the const options.
  WindowOptions o = options;
  if (bool* flag = flagOf(key.name, o)) return *flag ? "yes" : "no";
  if (int* number = numberOf(key.name, o)) return std::to_string(*number);
  if (int b = padIndex(key.name); b >= 0) return padActionName(o.pad[b]);
  return "";
}

void readSettings(std::string_view text, const std::string& name, WindowOptions& options,
                  std::vector<std::string>& complaints) {
  int number = 0;
  long more = 0;  // lines at fault beyond those named
  // The limit is on the size of the whole list, so complaints the caller already had in it use up
  // places. Starting from an empty list, 25 faults give 20 named lines and one that says 5 more.
  auto complain = [&](std::string what) {
    if (complaints.size() < settingsComplaintsNamed)
      complaints.push_back(std::move(what));
    else
      ++more;
  };
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    // The last line may have no newline. Adding 1 to npos would wrap to 0, remove nothing and loop
    // forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Blank lines and comments count too, so the number matches what an editor shows.
    ++number;
    if (line.empty() || line[0] == '#') continue;
    const std::string where = name + ":" + std::to_string(number) + ": ";
    // The first '=' splits the line and the rest belongs to the value. A '#' after a value is no
    // comment: "volume = 80 # loud" is refused.
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      complain(where + "not a 'key = value' line: '" + shown(line) + "'");
      continue;
    }
    std::string error;
    // A setting at fault changes nothing: the value before it stands.
    WindowOptions tried = options;
    if (applySetting(trim(line.substr(0, eq)), trim(line.substr(eq + 1)), tried, error))
      options = tried;
    else
      complain(where + error + " (skipped)");
  }
  if (more > 0)
    complaints.push_back(name + ": " + std::to_string(more) + " more line" + (more > 1 ? "s" : "") +
                         " at fault (skipped)");
}

void loadSettings(const std::string& file, WindowOptions& options, std::vector<std::string>& complaints) {
  std::string text;
  InputFileFault fault;
  if (!readInputFile(file, settingsFileLimit, text, fault)) {
    if (!fault.missing) complaints.push_back(file + ": " + fault.why + " (not read; the settings in it are not used)");
    return;
  }
  readSettings(text, file, options, complaints);
}

std::string settingsText(const WindowOptions& options) {
  std::string out =
      "# KELDORAVINTH's window settings: key = value, one a line. Options on the command line\n"
      "# win over what is here. Written by keldoravinth --save-settings.\n";
  for (const SettingKey& k : settingKeys()) {
    // Keys without a text of their own, the buttons after the first, follow on directly under the
    // one comment they share.
    if (k.about) out += std::string("\n# ") + k.about + "\n";
    out += std::string(k.name) + " = " + settingValue(k, options) + "\n";
  }
  return out;
}

bool saveSettings(const std::string& file, const WindowOptions& options, std::string& error) {
  const fs::path path(file);
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  if (ec) {
    error = "cannot make " + path.parent_path().string() + ": " + ec.message();
    return false;
  }
  // Written under a fresh name beside the file (or the file its links lead to) and renamed
  // over it when whole and on the disk; a pipe or a device in its place is no settings file.
  struct stat st {};
  // stat follows links, so a link to a regular file passes. When it fails, as for a first save,
  // the write goes ahead.
  if (stat(savedPath(file).c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    error = "cannot write " + file + ": it is not a regular file";
    return false;
  }
  if (!writeOutputFile(file, settingsText(options), error, OutputFile::durable)) {
    error = "cannot write " + file + ": " + error;
    return false;
  }
  return true;
}
