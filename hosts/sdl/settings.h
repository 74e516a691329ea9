// The window's settings file, keldoravinth.conf in $XDG_CONFIG_HOME/keldoravinth (else in
// ~/.config/keldoravinth): one "key = value" a line, blank lines and lines starting with # left
// alone. The keys are the names of the window's options without their dashes; what the command
// line gives wins over the file. The game reads it and writes it only when asked to.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "sdl/window.h"

struct SettingKey {
  enum Kind { flag, number, padButton };
  const char* name;  // as in the file; a flag is also an option --NAME / --no-NAME
  Kind kind;
  const char* about;  // the comment above it in a saved file
};
// Every key the file may hold, in the order a saved file lists them.
const std::vector<SettingKey>& settingKeys();

// Where the settings file is; empty when there is no home to find it in.
std::string settingsFile();

// Sets the key `name` from `value` on `options`; false, with the reason in `error`, for a key
// that is not in the table or a value it does not take.
bool applySetting(std::string_view name, std::string_view value, WindowOptions& options, std::string& error);
// The value of `key` as a saved file writes it.
std::string settingValue(const SettingKey& key, const WindowOptions& options);

// A settings file is a few hundred bytes; one larger than this is not read.
constexpr std::size_t settingsFileLimit = std::size_t{1} << 20;
// The lines at fault named one by one; the rest are counted.
constexpr std::size_t settingsComplaintsNamed = 20;

// Reads the text of a settings file (called `name` in the complaints) onto `options`. Each line
// at fault is skipped and named in `complaints` ("NAME:LINE: what is wrong", showing at most 80
// characters of the file's text), the first `settingsComplaintsNamed` of them; a last complaint
// counts the others. The rest is used.
void readSettings(std::string_view text, const std::string& name, WindowOptions& options,
                  std::vector<std::string>& complaints);
// The same from the file; a missing file is no fault and changes nothing. Anything but a
// regular file (a pipe, a device, a directory, a loop of links) is named and not read.
void loadSettings(const std::string& file, WindowOptions& options, std::vector<std::string>& complaints);

// Every key with its value now, and a comment for each.
std::string settingsText(const WindowOptions& options);
// Writes settingsText to `file`, beside it first and renamed over it, so that a failed write
// leaves the old file whole; a file reached through links is written where they lead.
bool saveSettings(const std::string& file, const WindowOptions& options, std::string& error);
