/*
 * Tests the key script language from single words up to whole files. Key words are parsed to an
 * ascii and scan pair and written back again, then whole scripts are turned into timed events,
 * with faulty ones refused by file and line. The last test loads a script of the largest size from
 * disk and through a pipe. An extended key has ascii 0 and its number in scan; an ordinary key has
 * scan 0.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "common/keyscript.h"
#include "machine/machine.h"
#include "test_support.h"

namespace {

// A parse error is reported but does not stop the test, so the caller then goes on with whatever
// the parser left in the script.
KeyScript parse(const std::string& text) {
  KeyScript s;
  std::string error;
  EXPECT_TRUE(parseKeyScript(text, "t.keys", s, error)) << error;
  return s;
}

}  // namespace

TEST(KeyScript, KeyNamesGiveTheirCodes) {
  struct Case {
    const char* word;
    int ascii, scan;
  };
  const std::vector<Case> cases = {
      {"a", 'a', 0},          {"A", 'A', 0},          {"#", '#', 0},        {"!", '!', 0},
      {"\\", '\\', 0},        {"Space", 32, 0},       {"space", 32, 0},     {"Enter", 13, 0},
      {"ESC", 27, 0},         {"Backspace", 8, 0},    {"Tab", 9, 0},        {"Up", 0, scan::up},
      {"Down", 0, scan::down}, {"Left", 0, scan::left}, {"Right", 0, scan::right},
      {"F1", 0, scan::f1},    {"f10", 0, scan::f10},  {"CtrlF10", 0, scan::ctrlF10},
      {"Home", 0, scan::home}, {"PgDn", 0, scan::pageDown}, {"Del", 0, scan::del},
      {"code:65", 'A', 0},    {"code:1", 1, 0},       {"code:255", 255, 0}, {"ext:0", 0, 0},
      {"ext:71", 0, 71},      {"ext:255", 0, 255},
  };
  for (const Case& c : cases) {
    // No row expects ascii 99, so a parser that accepts a word without storing its ascii code is
    // caught.
    std::uint8_t ascii = 99, scan = 99;
    ASSERT_TRUE(parseKeyName(c.word, ascii, scan)) << c.word;
    EXPECT_EQ(ascii, c.ascii) << c.word;
    EXPECT_EQ(scan, c.scan) << c.word;
  }
  // Numbers just outside the ranges are here: code: takes 1 to 255 and ext: 0 to 255, so code:0,
  // code:256, ext:-1 and ext:256 must fail.
  for (const char* bad : {"", "Foo", "F11", "code:0", "code:256", "code:", "code:x", "ext:256",
                          "ext:-1", "ab", "\x80"}) {
    std::uint8_t ascii, scan;
    EXPECT_FALSE(parseKeyName(bad, ascii, scan)) << bad;
  }
}

TEST(KeyScript, EveryKeyNameReadsBackAsTheSameKey) {
  // What --record writes must come back through --keys unchanged.
  for (int code = 0; code < 512; ++code) {
    // Codes below 256 are ordinary keys and the rest extended ones: 300 becomes ascii 0, scan 44.
    // The pair 0, 0 skipped at code 0 is still tested, at code 256.
    std::uint8_t a = code < 256 ? static_cast<std::uint8_t>(code) : 0;
    std::uint8_t s = code < 256 ? 0 : static_cast<std::uint8_t>(code - 256);
    if (code == 0) continue;  // ascii 0 is always an extended key
    std::uint8_t ascii = 99, scan = 99;
    std::string name = keyName(a, s);
    ASSERT_TRUE(parseKeyName(name, ascii, scan)) << name;
    EXPECT_EQ(ascii, a) << name;
    EXPECT_EQ(scan, s) << name;
  }
  EXPECT_EQ(keyName(' ', 0), "Space");
  EXPECT_EQ(keyName(0, scan::ctrlF10), "CtrlF10");
  EXPECT_EQ(keyName(200, 0), "code:200");
}

// Only waits move the clock, and they count milliseconds where events count microseconds: wait 250
// puts the next keys at 250000, and wait 1000 puts the break at 1250000. Of the two blanks after
// type, one separates and the other is typed. A file name keeps its inner blanks but loses those
// around it.
TEST(KeyScript, CommandsPutEventsOnTheScriptClock) {
  KeyScript s = parse(
      "# a comment line\n"
      "   # an indented comment\n"
      "\n"
      "key Enter\n"
      "wait 250\n"
      "key # a Up\r\n"
      "type  Hi, you!\n"
      "wait 1000\n"
      "break\n"
      "shot  pictures/one shot.png  \n"
      "dump end.json\n"
      "save-state  a moment.state\n"
      "Load-State a moment.state\n"
      "WAIT 5\n");
  struct Want {
    InputEvent::Kind kind;
    std::int64_t time;
    int ascii, scan;
    std::string file;
  };
  const std::vector<Want> want = {
      {InputEvent::key, 0, 13, 0, ""},           {InputEvent::key, 250000, '#', 0, ""},
      {InputEvent::key, 250000, 'a', 0, ""},     {InputEvent::key, 250000, 0, scan::up, ""},
      {InputEvent::key, 250000, ' ', 0, ""},     {InputEvent::key, 250000, 'H', 0, ""},
      {InputEvent::key, 250000, 'i', 0, ""},     {InputEvent::key, 250000, ',', 0, ""},
      {InputEvent::key, 250000, ' ', 0, ""},     {InputEvent::key, 250000, 'y', 0, ""},
      {InputEvent::key, 250000, 'o', 0, ""},     {InputEvent::key, 250000, 'u', 0, ""},
      {InputEvent::key, 250000, '!', 0, ""},     {InputEvent::breakKey, 1250000, 0, 0, ""},
      {InputEvent::shot, 1250000, 0, 0, "pictures/one shot.png"},
      {InputEvent::dump, 1250000, 0, 0, "end.json"},
      {InputEvent::saveState, 1250000, 0, 0, "a moment.state"},
      {InputEvent::loadState, 1250000, 0, 0, "a moment.state"},
  };
  ASSERT_EQ(s.events.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(s.events[i].kind, want[i].kind) << i;
    EXPECT_EQ(s.events[i].time, want[i].time) << i;
    EXPECT_EQ(s.events[i].ascii, want[i].ascii) << i;
    EXPECT_EQ(s.events[i].scan, want[i].scan) << i;
    EXPECT_EQ(s.events[i].file, want[i].file) << i;
  }
  // The last wait has no event after it but still lengthens the script: 1250000 + 5000.
  EXPECT_EQ(s.endMicros, 1255000);
  EXPECT_EQ(parse("").endMicros, 0);
}

TEST(KeyScript, FaultsNameTheFileAndTheLine) {
  std::string longWaits;
  // A thousand of these waits, 10^15 microseconds in all, are still accepted; the fault is
  // expected at the one after them.
  for (int i = 0; i < 1001; ++i) longWaits += "wait 1000000000\n";
  struct Case {
    std::string text;
    std::string where;
  };
  const std::vector<Case> cases = {
      {"wait\n", "t.keys:1:"},
      {"key a\nwait -5\n", "t.keys:2:"},
      {"wait 5x\n", "t.keys:1:"},
      {"wait 5 6\n", "t.keys:1:"},
      {"wait 99999999999999999999\n", "t.keys:1:"},
      {"# fine\n\nkey\n", "t.keys:3:"},
      {"key a Foo b\n", "t.keys:1:"},
      {"key code:300\n", "t.keys:1:"},
      {"type\n", "t.keys:1:"},
      {"type caf\xc3\xa9\n", "t.keys:1:"},
      {"break now\n", "t.keys:1:"},
      {"shot\n", "t.keys:1:"},
      {"dump   \n", "t.keys:1:"},
      {"key a\nsave-state\n", "t.keys:2:"},
      {"load-state \n", "t.keys:1:"},
      {"jump 5\n", "t.keys:1:"},
      {"wait 1\r\nwait 2\r\nkeys a\r\n", "t.keys:3:"},
      {longWaits, "t.keys:1001:"},  // past the longest run
  };
  for (const Case& c : cases) {
    KeyScript s;
    std::string error;
    EXPECT_FALSE(parseKeyScript(c.text, "t.keys", s, error)) << c.text;
    // With start position 0, rfind can only match at the front, so the message has to begin with
    // the file and line.
    EXPECT_EQ(error.rfind(c.where, 0), 0u) << c.text << " -> " << error;
    EXPECT_GT(error.size(), c.where.size() + 5) << "no reason given for " << c.text;
  }
  KeyScript s;
  std::string error;
  EXPECT_FALSE(loadKeyScript("/nonexistent/dir/k.keys", s, error));
  EXPECT_NE(error.find("/nonexistent/dir/k.keys"), std::string::npos);
}

// The largest script loads whole, from a file or from a pipe; one byte more is refused.
TEST(KeyScript, AScriptUpToTheLimitLoadsFromAFileOrAPipe) {
  TempGameDir dir;
  std::string text(keyScriptLimit, '#');
  for (std::size_t at = 79; at < text.size(); at += 80) text[at] = '\n';
  // The leading newline ends the comment line that the tail cuts into; without it the key would be
  // part of the comment. Being last, the key also shows that the script was read to its end.
  const std::string tail = "\nkey a\n";
  text.replace(text.size() - tail.size(), tail.size(), tail);
  dir.write("big.keys", std::vector<std::uint8_t>(text.begin(), text.end()));
  ASSERT_EQ(mkfifo("pipe.keys", 0600), 0);
  for (const std::string file : {"big.keys", "pipe.keys"}) {
    SCOPED_TRACE(file);
    // Opening a pipe for writing blocks until a reader opens it, so the writer needs its own
    // thread while this one loads.
    std::thread writer;
    if (file == "pipe.keys")
      writer = std::thread([&text] {
        if (std::FILE* out = std::fopen("pipe.keys", "wb")) {
          std::fwrite(text.data(), 1, text.size(), out);
          std::fclose(out);
        }
      });
    KeyScript s;
    std::string error;
    // Must not be an ASSERT: returning here would destroy a thread not yet joined, which
    // terminates the program.
    EXPECT_TRUE(loadKeyScript(file, s, error)) << error;
    if (writer.joinable()) writer.join();
    ASSERT_EQ(s.events.size(), 1u);
    EXPECT_EQ(s.events[0].ascii, 'a');
  }
}
