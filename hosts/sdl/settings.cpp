#include "sdl/settings.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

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
      {"rewind", SettingKey::flag, "F11 quick save, F12 quick load, F9 rewind (no: the game gets those keys)"},
      {"volume", SettingKey::number, "speaker volume, 0 to 100"},
  };
  // The controller's buttons; the d-pad and the left stick are always the arrow keys.
  static std::vector<std::string> names;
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

bool applySetting(std::string_view name, std::string_view value, WindowOptions& o, std::string& error) {
  if (bool* flag = flagOf(name, o)) {
    for (const char* yes : {"yes", "true", "on", "1"})
      if (sameWord(value, yes)) return *flag = true;
    for (const char* no : {"no", "false", "off", "0"})
      if (sameWord(value, no)) {
        *flag = false;
        return true;
      }
    error = std::string(name) + " takes yes or no, not '" + std::string(value) + "'";
    return false;
  }
  if (name == "volume") {
    int v = -1;
    auto [end, err] = std::from_chars(value.data(), value.data() + value.size(), v);
    if (value.empty() || err != std::errc{} || end != value.data() + value.size() || v < 0 || v > 100) {
      error = "volume takes a whole number from 0 to 100, not '" + std::string(value) + "'";
      return false;
    }
    o.volume = v;
    return true;
  }
  if (int b = padIndex(name); b >= 0) {
    PadAction a;
    if (!parsePadAction(value, a)) {
      error = std::string(name) + " takes a key name, Break or none, not '" + std::string(value) + "'";
      return false;
    }
    o.pad[b] = a;
    return true;
  }
  error = "unknown setting '" + std::string(name) + "'";
  return false;
}

std::string settingValue(const SettingKey& key, const WindowOptions& options) {
  WindowOptions o = options;
  if (bool* flag = flagOf(key.name, o)) return *flag ? "yes" : "no";
  if (std::string_view(key.name) == "volume") return std::to_string(o.volume);
  if (int b = padIndex(key.name); b >= 0) return padActionName(o.pad[b]);
  return "";
}

void readSettings(std::string_view text, const std::string& name, WindowOptions& options,
                  std::vector<std::string>& complaints) {
  int number = 0;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (line.empty() || line[0] == '#') continue;
    const std::string where = name + ":" + std::to_string(number) + ": ";
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      complaints.push_back(where + "not a 'key = value' line: '" + std::string(line) + "'");
      continue;
    }
    std::string error;
    // A setting at fault changes nothing: the value before it stands.
    WindowOptions tried = options;
    if (applySetting(trim(line.substr(0, eq)), trim(line.substr(eq + 1)), tried, error))
      options = tried;
    else
      complaints.push_back(where + error + " (skipped)");
  }
}

void loadSettings(const std::string& file, WindowOptions& options, std::vector<std::string>& complaints) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::error_code ec;
    if (fs::exists(file, ec)) complaints.push_back(file + ": cannot be read");
    return;
  }
  std::ostringstream s;
  s << in.rdbuf();
  readSettings(s.str(), file, options, complaints);
}

std::string settingsText(const WindowOptions& options) {
  std::string out =
      "# KELDORAVINTH's window settings: key = value, one a line. Options on the command line\n"
      "# win over what is here. Written by keldoravinth --save-settings.\n";
  for (const SettingKey& k : settingKeys()) {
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
  const std::string temp = file + ".part";
  const std::string text = settingsText(options);
  std::FILE* f = std::fopen(temp.c_str(), "wb");
  bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (f) ok = std::fflush(f) == 0 && fsync(fileno(f)) == 0 && ok;
  if (f && std::fclose(f) != 0) ok = false;
  if (ok) ok = std::rename(temp.c_str(), file.c_str()) == 0;
  if (!ok) {
    error = "cannot write " + file + ": " + std::strerror(errno);
    std::remove(temp.c_str());
  }
  return ok;
}
