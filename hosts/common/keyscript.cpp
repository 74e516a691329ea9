/*
 * Turns the text of a key script into a list of timed input events, and converts keys to and from
 * their written names. Commands run against a clock that starts at 0 and that only a wait moves
 * on, so events come out in time order and those between two waits share one moment. loadKeyScript
 * reads the file and hands its text to parseKeyScript, which runs readScript twice, first to count
 * the events and then to store them. Errors begin with the script's name, followed by the line
 * number when the fault lies in its text.
 */
#include "common/keyscript.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <sys/stat.h>
#include <cstdio>

#include "machine/machine.h"

namespace {

struct NamedKey {
  const char* name;
  std::uint8_t ascii, scan;
};

// Serves both directions: parseKeyName looks up the name, keyName the codes. A key with an ASCII
// code has scan 0 here; the others have ASCII 0 and are told apart by their scan code.
constexpr NamedKey namedKeys[] = {
    {"Space", 32, 0},        {"Enter", 13, 0},        {"Esc", 27, 0},
    {"Backspace", 8, 0},     {"Tab", 9, 0},           {"Up", 0, scan::up},
    {"Down", 0, scan::down}, {"Left", 0, scan::left}, {"Right", 0, scan::right},
    {"Home", 0, scan::home}, {"End", 0, scan::end},   {"PgUp", 0, scan::pageUp},
    {"PgDn", 0, scan::pageDown}, {"Ins", 0, scan::insert}, {"Del", 0, scan::del},
    {"F1", 0, scan::f1},     {"F2", 0, scan::f2},     {"F3", 0, scan::f3},
    {"F4", 0, scan::f4},     {"F5", 0, scan::f5},     {"F6", 0, scan::f6},
    {"F7", 0, scan::f7},     {"F8", 0, scan::f8},     {"F9", 0, scan::f9},
    {"F10", 0, scan::f10},   {"CtrlF10", 0, scan::ctrlF10},
};

constexpr std::int64_t longestWaitMs = 1'000'000'000;  // about eleven days

// Compares without regard to letter case, folding A to Z only, so the result does not depend on
// the locale.
bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The next blank-separated word of `s`, which is advanced past it.
std::string_view nextWord(std::string_view& s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  std::size_t n = 0;
  while (n < s.size() && !isBlank(s[n])) ++n;
  std::string_view w = s.substr(0, n);
  s.remove_prefix(n);
  return w;
}

// A decimal number of digits only, within [low, high].
bool parseNumber(std::string_view s, std::int64_t low, std::int64_t high, std::int64_t& value) {
  // Eighteen digits always fit in 64 bits, so the conversion cannot overflow. A sign is refused by
  // the digit test.
  if (s.empty() || s.size() > 18) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  auto [end, err] = std::from_chars(s.data(), s.data() + s.size(), value);
  return err == std::errc{} && end == s.data() + s.size() && value >= low && value <= high;
}

}  // namespace

bool parseKeyName(std::string_view word, std::uint8_t& ascii, std::uint8_t& scan) {
  // A single printable character stands for itself with its case kept: "a" gives 97, "A" gives 65.
  // A blank separates words, so the space bar needs its name, Space.
  if (word.size() == 1 && word[0] > ' ' && word[0] < 127) {
    ascii = static_cast<std::uint8_t>(word[0]);
    scan = 0;
    return true;
  }
  for (const NamedKey& k : namedKeys)
    if (sameWord(word, k.name)) {
      ascii = k.ascii;
      scan = k.scan;
      return true;
    }
  std::int64_t n = 0;
  // Zero is refused because ASCII 0 marks an extended key, which is written with ext: instead.
  // "code:200" gives ASCII 200 and scan 0.
  if (word.size() > 5 && sameWord(word.substr(0, 5), "code:") &&
      parseNumber(word.substr(5), 1, 255, n)) {
    ascii = static_cast<std::uint8_t>(n);
    scan = 0;
    return true;
  }
  if (word.size() > 4 && sameWord(word.substr(0, 4), "ext:") &&
      parseNumber(word.substr(4), 0, 255, n)) {
    ascii = 0;
    scan = static_cast<std::uint8_t>(n);
    return true;
  }
  return false;
}

std::string keyName(std::uint8_t ascii, std::uint8_t scan) {
  // The scan code counts only when the ASCII code is 0, so 13 with any scan code is "Enter". Names
  // from the table go first; after them 65 gives "A", 200 gives "code:200", and ASCII 0 with scan
  // 200 gives "ext:200".
  for (const NamedKey& k : namedKeys)
    if (k.ascii == ascii && (ascii != 0 || k.scan == scan)) return k.name;
  if (ascii > ' ' && ascii < 127) return std::string(1, static_cast<char>(ascii));
  return ascii != 0 ? "code:" + std::to_string(ascii) : "ext:" + std::to_string(scan);
}

namespace {

// Reads the script's lines, giving each event to `add(time, kind, ascii, scan, file)`; the
// script clock after the last command in `endMicros`.
template <class Add>
bool readScript(std::string_view text, const std::string& name, std::int64_t& endMicros,
                std::string& error, Add add) {
  // Counted in microseconds, while the script gives its waits in milliseconds.
  std::int64_t clock = 0;
  int lineNumber = 0;
  auto fail = [&](const std::string& what) {
    error = name + ":" + std::to_string(lineNumber) + ": " + what;
    return false;
  };
  while (!text.empty()) {
    std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    // The last line may have no newline. Adding 1 to npos would wrap to 0, remove nothing and keep
    // the loop on the same line for ever.
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view rest = line;
    std::string_view command = nextWord(rest);
    if (command.empty() || command[0] == '#') continue;

    if (sameWord(command, "wait")) {
      std::string_view arg = nextWord(rest);
      std::int64_t ms = 0;
      if (!parseNumber(arg, 0, longestWaitMs, ms))
        return fail("wait needs a number of milliseconds (0 to " + std::to_string(longestWaitMs) +
                    "), not '" + std::string(arg) + "'");
      if (!trim(rest).empty()) return fail("wait takes one number, not '" + std::string(trim(rest)) + "'");
      // Compared with what is left of the longest run, before the clock moves, so the sum cannot
      // overflow and the clock never passes that limit.
      if (ms * 1000 > longestRunMicros - clock)
        return fail("the waits come to more than the longest run the game can reach (" +
                    std::to_string(longestRunMicros / 1000) + " ms, some thirty years)");
      clock += ms * 1000;
    } else if (sameWord(command, "key")) {
      std::string_view word = nextWord(rest);
      if (word.empty()) return fail("key needs at least one key name");
      for (; !word.empty(); word = nextWord(rest)) {
        std::uint8_t ascii = 0, scan = 0;
        if (!parseKeyName(word, ascii, scan)) return fail("unknown key name '" + std::string(word) + "'");
        add(clock, InputEvent::key, ascii, scan, std::string_view{});
      }
    } else if (sameWord(command, "type")) {
      // Only one blank goes; further blanks, also at the end of the line, are typed. With two
      // blanks after the command, "type  a" types a space and then an a.
      if (!rest.empty()) rest.remove_prefix(1);  // the one blank after the command
      if (rest.empty()) return fail("type needs the text to type");
      for (char c : rest) {
        auto u = static_cast<std::uint8_t>(c);
        if ((u < 32 && u != 9) || u > 126)
          return fail("type takes printable ASCII only; put code " + std::to_string(u) +
                      " with key code:N");
        add(clock, InputEvent::key, u, 0, std::string_view{});
      }
    } else if (sameWord(command, "break")) {
      if (!trim(rest).empty()) return fail("break takes nothing after it");
      add(clock, InputEvent::breakKey, 0, 0, std::string_view{});
    } else if (sameWord(command, "shot") || sameWord(command, "dump")) {
      // The name is the whole rest of the line without its outer blanks, so it may hold blanks
      // inside.
      std::string_view file = trim(rest);
      if (file.empty()) return fail(std::string(command) + " needs a file name");
      add(clock, sameWord(command, "shot") ? InputEvent::shot : InputEvent::dump, 0, 0, file);
    } else if (sameWord(command, "save-state") || sameWord(command, "load-state")) {
      std::string_view file = trim(rest);
      if (file.empty()) return fail(std::string(command) + " needs a file name");
      add(clock, sameWord(command, "save-state") ? InputEvent::saveState : InputEvent::loadState, 0, 0, file);
    } else {
      return fail("unknown command '" + std::string(command) +
                  "' (wait, key, type, break, shot, dump, save-state or load-state)");
    }
  }
  // Waits after the last event count too: "key a" followed by "wait 500" puts the key at 0 and the
  // end at 500000.
  endMicros = clock;
  error.clear();
  return true;
}

}  // namespace

bool parseKeyScript(std::string_view text, const std::string& name, KeyScript& script,
                    std::string& error) {
  // The counting pass checks the whole text before any event is stored, so a refused script leaves
  // this one empty.
  script = KeyScript{};
  // Counted first, so that the events take their room once: a vector doubling as they came
  // would hold both copies of a long script at the moment it doubled.
  std::size_t count = 0;
  std::int64_t end = 0;
  if (!readScript(text, name, end, error,
                  [&](std::int64_t, InputEvent::Kind, std::uint8_t, std::uint8_t, std::string_view) { ++count; }))
    return false;
  script.events.reserve(count);
  return readScript(text, name, script.endMicros, error,
                    [&](std::int64_t time, InputEvent::Kind kind, std::uint8_t ascii, std::uint8_t scan,
                        std::string_view file) {
                      InputEvent e;
                      e.time = time;
                      e.kind = kind;
                      e.ascii = ascii;
                      e.scan = scan;
                      // The name is a view into the script's text, so the event is given a string
                      // made from it.
                      if (!file.empty()) e.file = std::string(file);
                      script.events.push_back(std::move(e));
                    });
}

bool loadKeyScript(const std::string& file, KeyScript& script, std::string& error) {
  // A script is a file of text, or a pipe; a directory or a device that never ends is refused,
  // and so is anything larger than a script of keys could sensibly be.
  struct stat st {};
  // Tested before opening, since fopen on Linux can open a directory for reading and only the read
  // would fail. When stat itself fails, fopen below gives the reason.
  if (stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    error = file + ": is a directory, not a key script";
    return false;
  }
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (!in) {
    error = file + ": cannot read the key script: " + std::strerror(errno);
    return false;
  }
  std::string text;
  char buffer[65536];
  bool tooLarge = false, failed = false;
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, in);
    // Tested before the block is added, so the text never grows past the limit and endless input
    // stops here.
    if (text.size() + n > keyScriptLimit) {
      tooLarge = true;
      break;
    }
    text.append(buffer, n);
    // fread gives less than was asked only at the end of the input or on an error, and ferror
    // tells which.
    if (n < sizeof buffer) {
      failed = std::ferror(in) != 0;
      break;
    }
  }
  // Kept now because fclose may change errno before the message is made.
  const int readError = errno;
  std::fclose(in);
  if (tooLarge) {
    error = file + ": is larger than a key script may be (" + std::to_string(keyScriptLimit >> 20) + " MB)";
    return false;
  }
  if (failed) {
    error = file + ": cannot read the key script: " + std::strerror(readError);
    return false;
  }
  return parseKeyScript(text, file, script, error);
}
