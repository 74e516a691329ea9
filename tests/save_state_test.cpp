// Save states as the headless runner and its key scripts use them: a state loaded and played on
// with the same keys gives the very run that went on without it, byte for byte; a state that is
// damaged or from another version ends the run with a message that names it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/runner.h"
#include "common/save_state.h"
#include "common/timeline.h"
#include "machine/files.h"
#include "machine/journal.h"
#include "machine/machine.h"
#include "screen_text.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

void writeText(const std::string& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// The game's own files in a directory of the test's own.
struct SaveStateTest : ::testing::Test {
  TempGameDir dir;
  SaveStateTest() {
    for (const char* f : {"boards", "castle.CGA"})
      fs::copy_file(std::string(KV_BINARY_DIR) + "/game/" + f, f, fs::copy_options::overwrite_existing);
  }

  static int run(std::vector<std::string> args) {
    args.insert(args.begin(), "keldoravinth");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return runFromCommandLine(static_cast<int>(args.size()), argv.data());
  }
  static int play(const std::string& keys, const std::string& name, std::vector<std::string> more = {}) {
    writeText(name + ".keys", keys);
    std::vector<std::string> args = {"--headless", "--seed", "11", "--keys", name + ".keys", "--tone-log",
                                     name + ".tones", "--dump", name + ".json", "--screenshot", name + ".png"};
    args.insert(args.end(), more.begin(), more.end());
    return run(args);
  }
};

struct Tone {
  long long micros;
  std::string hz;
  bool operator==(const Tone&) const = default;
};

std::vector<Tone> tones(const std::string& file) {
  std::vector<Tone> t;
  std::ifstream in(file);
  Tone x;
  while (in >> x.micros >> x.hz) t.push_back(x);
  return t;
}

// The title's two questions, the first story and its first stage's status screen.
const std::string toStatus = "key x\nwait 1000\nkey x\nwait 1000\nkey Space\nwait 1000\n";
const std::string toPlay = toStatus + "key Space\nwait 1500\n";
// The stage editor shows the tick count and waits for a key first.
const std::string toStageEditor = toPlay + "key CtrlF10\nwait 800\nkey x\nwait 800\n";

// A cell of the first stage changed, stored and saved to "boards".
const std::string anEditSaved = "key Right\nwait 200\nkey Down\nwait 200\nkey 4\nwait 200\nkey u\nwait 200\nkey s\nwait 600\n";

std::string dumpValue(const std::string& dump, const std::string& name) {
  std::size_t at = dump.find("\"" + name + "\": ");
  if (at == std::string::npos) return "-1";
  return dump.substr(at + name.size() + 4, dump.find_first_of(",\n}", at + name.size() + 4) - at - name.size() - 4);
}

// A state file's body sealed with its CRC-32 (the common one: zlib's, PNG's), low byte first.
std::string sealed(std::string body) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : body) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  c ^= 0xFFFFFFFFu;
  for (int i = 0; i < 4; ++i) body += static_cast<char>(c >> (8 * i));
  return body;
}

}  // namespace

TEST_F(SaveStateTest, ALoadedStatePlaysOnAsTheRunThatNeverLeftIt) {
  struct Case {
    const char* place;
    std::string before;  // the keys to the moment saved
    std::string after;   // the keys played from it
    bool onDemand = false;
    bool sounds = true;  // the speaker sounds after the moment
  };
  const Case cases[] = {
      {"the status screen", toStatus, "key Space\nwait 1200\nkey Right\nwait 300\nkey Right\nwait 900\n"},
      {"play", toPlay, "key Right\nwait 300\nkey Right\nwait 300\nkey Left\nwait 2000\n"},
      {"play, typed on demand", toPlay, "key Right\nwait 300\nkey Right\nwait 300\nkey Left\nwait 2000\n", true},
      {"a pause", toPlay + "break\nwait 700\n", "key x\nwait 400\nkey Esc\nwait 500\nkey Right\nwait 1500\n"},
      {"a pause, typed on demand", toPlay + "break\nwait 700\n",
       "key x\nwait 400\nkey Esc\nwait 500\nkey Right\nwait 1500\n", true},
      {"the stage editor", toStageEditor,
       "key Right\nwait 200\nkey 2\nwait 200\nkey Down\nwait 200\nkey 5\nwait 600\nkey Esc\nwait 800\nkey Space\n"
       "wait 1500\n"},
      {"the picture editor", toStageEditor + "key e\nwait 800\n",
       "key Right\nwait 200\nkey 1\nwait 200\nkey Down\nwait 200\nkey 3\nwait 600\nkey z\nwait 900\n", false,
       false},
      {"a prompt of the stage editor", toStageEditor + "key t\nwait 500\ntype 7\nwait 200\n",
       "type 00\nwait 200\nkey Enter\nwait 600\nkey Esc\nwait 800\nkey Space\nwait 1500\n"},
  };
  // What happens between the save and the load is thrown away: the game ended and its story
  // menu, or an editor left and play gone on, and a stage file saved over the old one.
  const std::string elsewhere = "key Esc\nwait 1700\nkey s\nwait 300\nkey Esc\nwait 2500\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place);
    std::vector<std::string> more;
    if (c.onDemand) more.push_back("--keys-on-demand");
    fs::copy_file(std::string(KV_BINARY_DIR) + "/game/boards", "boards", fs::copy_options::overwrite_existing);
    ASSERT_EQ(play(c.before + "dump at.json\n" + c.after, "a", more), 0);
    ASSERT_EQ(play(c.before + "save-state moment.state\n" + elsewhere + "load-state moment.state\n" + c.after, "b",
                   more),
              0);
    EXPECT_EQ(fileText("b.json"), fileText("a.json"));
    EXPECT_EQ(fileText("b.png"), fileText("a.png"));
    EXPECT_NE(fileText("at.json"), fileText("a.json")) << "the keys after the moment change the game";

    // The speaker after the load: where it stood at the moment, then every change of run A.
    std::vector<Tone> a = tones("a.tones"), b = tones("b.tones");
    // The load's line: the moment's virtual time, the last line not after it.
    const long long moment = static_cast<long long>(std::stod(dumpValue(fileText("at.json"), "vtimeMs")) * 1000 + 0.5);
    std::size_t jump = b.size();
    for (std::size_t i = 0; i < b.size(); ++i)
      if (b[i].micros <= moment) jump = i;
    ASSERT_LT(jump, b.size());
    EXPECT_EQ(b[jump].micros, moment);
    std::vector<Tone> afterA, soundingA = {{0, "off"}};
    for (const Tone& t : a) (t.micros > moment ? afterA : soundingA).push_back(t);
    EXPECT_EQ(b[jump].hz, soundingA.back().hz);
    EXPECT_EQ(std::vector<Tone>(b.begin() + static_cast<long>(jump) + 1, b.end()), afterA);
    EXPECT_EQ(afterA.empty(), !c.sounds);
  }
}

TEST_F(SaveStateTest, AStateAskedForWhileAFileIsOpenIsTakenWhenTheFileIsDone) {
  // The save and the load come while a file is being read or written or a listing printed; a
  // key 1 ms later comes before the moment is taken, so the state shows that it waited.
  const std::string toPictureEditor = toStageEditor + "key e\nwait 800\nkey Esc\nwait 800\n";
  struct Case {
    const char* during;
    std::string before;  // up to the save, which falls inside the file operation
    std::string after;
    const char* file;  // what the run writes, which must come out the same
  };
  const Case cases[] = {
      {"the start-up read of the pictures", "wait 50\n", "wait 2000\nkey x\nwait 1000\nkey Space\nwait 1500\n",
       "castle.CGA"},
      {"the start-up read of the stages", "wait 105\n", "wait 2000\nkey x\nwait 1000\nkey Space\nwait 1500\n",
       "boards"},
      {"the stage editor's l", toStageEditor + "key l\nwait 180\n", "wait 600\nkey s\nwait 600\n", "boards"},
      {"the stage editor's s", toStageEditor + "key 2\nwait 200\nkey u\nwait 200\nkey s\nwait 161\n",
       "wait 600\nkey Esc\nwait 1500\n", "boards"},
      {"the picture editor's l", toPictureEditor + "key l\nwait 100\n", "wait 600\nkey s\nwait 600\n",
       "castle.CGA"},
      {"the picture editor's s", toPictureEditor + "key 3\nwait 300\nkey s\nwait 100\n",
       "wait 600\nkey Esc\nwait 1500\n", "castle.CGA"},
      {"a printer listing", toStageEditor + "key p\nwait 185\n", "wait 600\nkey Esc\nwait 1500\n", "printer.out"},
  };
  const std::string saveAndLoad = "save-state moment.state\nload-state moment.state\n", typed = "wait 1\nkey q\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.during);
    std::string written[2];
    for (int b = 0; b < 2; ++b) {
      for (const char* f : {"boards", "castle.CGA"})
        fs::copy_file(std::string(KV_BINARY_DIR) + "/game/" + f, f, fs::copy_options::overwrite_existing);
      fs::remove("printer.out");
      ASSERT_EQ(play(c.before + (b ? saveAndLoad : "") + typed + c.after, b ? "b" : "a"), 0);
      written[b] = fileText(c.file);
    }
    EXPECT_EQ(fileText("b.json"), fileText("a.json"));
    EXPECT_EQ(fileText("b.png"), fileText("a.png"));
    EXPECT_EQ(written[1], written[0]);
    EXPECT_FALSE(written[0].empty());

    const std::string bytes = fileText("moment.state");
    SavedState state;
    std::string why;
    ASSERT_TRUE(decodeState(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), state, why)) << why;
    ASSERT_FALSE(state.journal.inputs.empty());
    EXPECT_GT(state.journal.inputs.back().time, state.moment) << "the save came while the file was open";
  }
}

TEST_F(SaveStateTest, AStateReplaysTheFilesItsRunReadAndWritesNothing) {
  // Run A plays straight on; run B saves at the moment, in the stage editor after a save.
  const std::string before = toStageEditor + anEditSaved;
  const std::string after = "key Esc\nwait 1200\nkey Right\nwait 300\nkey Right\nwait 1500\n";
  ASSERT_EQ(play(before + after, "a"), 0);
  ASSERT_EQ(play(before + "save-state moment.state\n", "b"), 0);
  const std::string savedBoards = fileText("boards");
  EXPECT_NE(savedBoards, fileText(std::string(KV_BINARY_DIR) + "/game/boards")) << "run B saved its edit";

  // A new run that loads the state first plays as run A did; the stage file saved on the way to
  // the moment is not written again (a save would put a new file in its place).
  struct stat was {};
  ASSERT_EQ(stat("boards", &was), 0);
  ASSERT_EQ(play("load-state moment.state\n" + after, "c"), 0);
  EXPECT_EQ(fileText("c.json"), fileText("a.json"));
  EXPECT_EQ(fileText("c.png"), fileText("a.png"));
  struct stat is {};
  ASSERT_EQ(stat("boards", &is), 0);
  EXPECT_EQ(is.st_ino, was.st_ino);
  EXPECT_EQ(fileText("boards"), savedBoards);
  for (const auto& e : fs::directory_iterator("."))
    EXPECT_EQ(e.path().filename().string().find(".saving-"), std::string::npos) << e.path();
}

TEST_F(SaveStateTest, AStateIsNotLoadedOverGameFilesChangedSinceItWasSaved) {
  // Saved in the stage editor; then the player's files change. Loading would go on with the
  // files as they were, and the editor's 's' would write them over the newer ones.
  const std::string bundled = std::string(KV_BINARY_DIR) + "/game/";
  ASSERT_EQ(play(toStageEditor + "save-state moment.state\n", "a"), 0);
  struct Case {
    const char* what;
    void (*change)();
    const char* named;
  };
  const Case cases[] = {
      {"the stages edited and saved in another run",
       [] { ASSERT_EQ(play(toStageEditor + anEditSaved, "e"), 0); },
       "\"boards\""},
      {"the pictures replaced", [] { writeText("castle.CGA", fileText("castle.CGA") + "x"); }, "\"castle.CGA\""},
      {"the stages removed", [] { fs::remove("boards"); }, "\"boards\""},
      {"a directory in the stages' place", [] { fs::remove("boards"); fs::create_directory("boards"); },
       "\"boards\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* f : {"boards", "castle.CGA"}) {
      fs::remove_all(f);
      fs::copy_file(bundled + f, f);
    }
    c.change();
    const std::string boards = fs::is_regular_file("boards") ? fileText("boards") : "";
    const std::string castle = fileText("castle.CGA");
    testing::internal::CaptureStderr();
    EXPECT_EQ(play("load-state moment.state\nwait 600\nkey s\nwait 600\n", "c"), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("\"moment.state\""), std::string::npos) << err;
    EXPECT_NE(err.find(c.named), std::string::npos) << err;
    EXPECT_NE(err.find("not loaded"), std::string::npos) << err;
    EXPECT_EQ(fs::is_regular_file("boards") ? fileText("boards") : "", boards) << "the player's files are kept";
    EXPECT_EQ(fileText("castle.CGA"), castle);
  }
  // As they were, the files let it load.
  for (const char* f : {"boards", "castle.CGA"}) {
    fs::remove_all(f);
    fs::copy_file(bundled + f, f);
  }
  EXPECT_EQ(play("load-state moment.state\nwait 600\n", "c"), 0);
}

TEST_F(SaveStateTest, ASaveRemovesWhatKilledSavesOfItsFileLeftAndNothingElse) {
  // A killed save's file, one a save under way holds (locked, as a save holds its own), and
  // files that only look alike.
  const int held = ::open("moment.state.saving-Held01", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  ASSERT_EQ(::write(held, "left", 4), 4);
  struct Case {
    const char* name;
    bool removed;
  };
  const Case cases[] = {
      {"moment.state.saving-k1lled", true},  {"moment.state.saving-Held01", false},
      {"other.state.saving-k1lled", false},  {"moment.state.saving-k1lled2", false},
      {"moment.state.saving-k1ll.d", false}, {"moment.state", true},  // replaced by the save
  };
  for (const Case& c : cases)
    if (std::string(c.name) != "moment.state.saving-Held01") writeText(c.name, "left");
  ASSERT_EQ(play("wait 700\nsave-state moment.state\n", "a"), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(!fs::exists(c.name) || fileText(c.name) != "left", c.removed);
  }
  ::close(held);
}

// A state file that is a link to one elsewhere is saved where the link leads: the link stays a
// link, a killed save's leftover beside the target goes, and the state loads through it.
TEST_F(SaveStateTest, AStateSavedThroughALinkWritesWhereItLeads) {
  fs::create_directory("slots");
  writeText("slots/moment.state.saving-k1lled", "left");
  fs::create_symlink("slots/moment.state", "moment.state");
  ASSERT_EQ(play("wait 700\nsave-state moment.state\n", "a"), 0);
  EXPECT_TRUE(fs::is_symlink("moment.state"));
  ASSERT_TRUE(fs::is_regular_file("slots/moment.state"));
  EXPECT_GT(fs::file_size("slots/moment.state"), 0u);
  EXPECT_FALSE(fs::exists("slots/moment.state.saving-k1lled"));
  EXPECT_EQ(play("load-state moment.state\nwait 300\n", "b"), 0);
}

TEST_F(SaveStateTest, TheSoundFileGoesOnFromWhereItWas) {
  // Run B lives 2.5 s more than run A, between its save and its load; its sound file is as
  // much longer, and ends with the same sound.
  const std::string after = "key Right\nwait 300\nkey Right\nwait 1300\n";
  ASSERT_EQ(play(toPlay + after, "a", {"--wav", "a.wav"}), 0);
  ASSERT_EQ(play(toPlay + "save-state moment.state\nkey Esc\nwait 2500\nload-state moment.state\n" + after, "b",
                 {"--wav", "b.wav"}),
            0);
  const std::string a = fileText("a.wav"), b = fileText("b.wav");
  ASSERT_GT(a.size(), 44u + 2 * 44100);
  // The moment and the load fall a few operations after their scripted times.
  EXPECT_NEAR((static_cast<double>(b.size()) - static_cast<double>(a.size())) / 2 / 44100, 2.5, 0.005);
  // The last second, long after the filter has settled, sounds the same: the same tones at the
  // same moments, sampled on a grid shifted by less than a sample.
  auto samples = [](const std::string& w, std::size_t count) {
    std::vector<int> v(count);
    const std::size_t from = w.size() - 2 * count;
    for (std::size_t i = 0; i < count; ++i)
      v[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(w[from + 2 * i]) |
                                       static_cast<std::uint8_t>(w[from + 2 * i + 1]) << 8);
    return v;
  };
  const std::vector<int> sa = samples(a, 44100), sb = samples(b, 44100);
  double loud = 0, apart = 0;
  for (std::size_t i = 0; i < sa.size(); ++i) {
    loud += std::abs(sa[i]);
    apart += std::abs(sa[i] - sb[i]);
  }
  EXPECT_GT(loud, 44100.0 * 100) << "the tune sounds";
  EXPECT_LT(apart, loud / 4) << "the same sound";
}

TEST_F(SaveStateTest, AFailureTheRunMetIsMetAgainInTheReplay) {
  // The stage editor's save fails at its close (a full disk) and shows the report, which a key
  // takes away. A state saved after it replays the same failure on a disk that has room.
  const std::string before = toStageEditor + "key 2\nwait 200\nkey u\nwait 200\nkey s\nwait 800\n";
  const std::string after = "key x\nwait 400\nkey Right\nwait 300\nkey 4\nwait 600\n";
  const std::string boards = fileText("boards");
  fileFaults.failClose = true;
  const int a = play(before + after, "a"), b = play(before + "save-state moment.state\n", "b");
  fileFaults.failClose = false;
  ASSERT_EQ(a, 0);
  ASSERT_EQ(b, 0);
  EXPECT_EQ(screenText(1, 1, 18), "Runtime error 101 ") << "the moment shows the failure's report";
  ASSERT_EQ(play("load-state moment.state\n" + after, "c"), 0);
  EXPECT_EQ(fileText("c.json"), fileText("a.json"));
  EXPECT_EQ(fileText("c.png"), fileText("a.png"));
  EXPECT_EQ(fileText("boards"), boards) << "nothing saved, then or in the replay";
}

TEST_F(SaveStateTest, ARecordingAfterALoadIsTheRunThatLedToTheMoment) {
  const std::string after = "key Right\nwait 300\nkey Right\nwait 1300\n";
  ASSERT_EQ(play(toPlay + "save-state moment.state\nkey Esc\nwait 3000\nload-state moment.state\n" + after, "b",
                 {"--record", "rec.keys"}),
            0);
  const std::string recording = fileText("rec.keys");
  EXPECT_EQ(recording.find("Esc"), std::string::npos) << recording;
  ASSERT_EQ(run({"--headless", "--seed", "11", "--keys", "rec.keys", "--dump", "r.json"}), 0);
  EXPECT_EQ(fileText("r.json"), fileText("b.json"));
}

TEST_F(SaveStateTest, ADamagedOrForeignStateEndsTheRunNamingIt) {
  ASSERT_EQ(play(toPlay + "save-state good.state\n", "a"), 0);
  const std::string good = fileText("good.state");
  ASSERT_GT(good.size(), 1000u);
  SavedState state;
  std::string why;
  ASSERT_TRUE(decodeState(std::vector<std::uint8_t>(good.begin(), good.end()), state, why)) << why;
  EXPECT_EQ(state.journal.files.size(), 2u) << "the two files the game read at its start";

  auto encoded = [](const SavedState& s) {
    std::vector<std::uint8_t> b = encodeState(s);
    return std::string(b.begin(), b.end());
  };
  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 0x10;
  SavedState astray = state;
  astray.stateSum ^= 1;  // a whole file whose replay does not arrive at its moment
  // Another version's state, whole: the format's number after the head, or the game's version
  // named in it, changed and the file sealed again with its CRC-32.
  const std::size_t head = good.find('\x1a') + 1;
  std::string otherFormat = good.substr(0, good.size() - 4), otherGame = otherFormat;
  otherFormat[head] = 9;
  const std::size_t version = otherGame.find(gameVersion(), head + 8);
  ASSERT_NE(version, std::string::npos);
  otherGame[version] = 'x';
  SavedState later = state;
  later.journal.inputs.push_back({later.journal.inputs.back().time - 1000, 0, 'a', 0});  // before the last
  // Well-formed entries, each of a few bytes in the file but many more in memory: so many that
  // they would take more than twice the file's size to hold.
  SavedState crowded = state;
  for (std::uint32_t k = 0; k < 100'000; ++k) {
    JournalFile f;
    f.op = crowded.journal.fileOps + k;
    f.name = "boards";
    f.code = 2;
    crowded.journal.files.push_back(f);
  }
  crowded.journal.fileOps += 100'000;

  SavedState far = state;
  far.moment = longestRunMicros + 1;
  struct Case {
    const char* what;
    std::string bytes;  // empty: no file at all
    const char* says;
  };
  const Case cases[] = {
      {"cut short", good.substr(0, good.size() - 100), "damaged"},
      {"a byte changed", flipped, "damaged"},
      {"another format", sealed(otherFormat), "another version"},
      {"another version of the game", sealed(otherGame), "another version"},
      {"not a state", "boards\n", "not a saved state"},
      {"no file", "", "cannot read"},
      {"a replay that does not arrive", encoded(astray), "does not bring its moment back"},
      {"inputs out of order", encoded(later), "damaged"},
      {"more entries than its size holds", encoded(crowded), "damaged"},
      {"a moment past the longest run", encoded(far), "past the longest run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("bad.state");
    if (!c.bytes.empty()) writeText("bad.state", c.bytes);
    testing::internal::CaptureStderr();
    EXPECT_EQ(play("key x\nwait 500\nload-state bad.state\nkey x\nwait 500\n", "c"), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("\"bad.state\""), std::string::npos) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
  }

  // Anything but a regular file in the state's place is refused with the reason, not read.
  fs::create_directory("dir.state");
  ASSERT_EQ(mkfifo("pipe.state", 0600), 0);
  fs::create_symlink("/dev/zero", "zero.state");
  fs::create_symlink("loop.state", "loop.state");
  for (const auto& [file, reason] : {std::pair{"dir.state", "is a directory, not a file"},
                                     std::pair{"pipe.state", "is a pipe, not a file"},
                                     std::pair{"zero.state", "is a device, not a file"},
                                     std::pair{"loop.state", "Too many levels of symbolic links"}}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(play(std::string("load-state ") + file + "\n", "c"), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(std::string("\"") + file + "\": " + reason), std::string::npos) << err;
  }
  // A save that waits for the start-up's read of the pictures in a run that ends first.
  testing::internal::CaptureStderr();
  EXPECT_EQ(play("wait 30\nsave-state never.state\n", "c", {"--max-ms", "60"}), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("while a file was open"), std::string::npos);
  EXPECT_FALSE(fs::exists("never.state"));
  // A state that cannot be written spoils the exit status and names the file.
  testing::internal::CaptureStderr();
  EXPECT_EQ(play("key x\nwait 500\nsave-state no/such/dir.state\n", "c"), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no/such/dir.state"), std::string::npos);
}

TEST_F(SaveStateTest, TheWindowsRewindLeavesTheRunOnlyOnceTheFileOrListingUnderWayIsDone) {
  // The rewind is the window's own; here the machine and the time line without it.
  TestMachine tm;
  setScriptHooks(ScriptHooks{nullptr, nullptr, timelineStateEvent});
  timelineBegin(LiveRun{});
  struct Case {
    const char* during;
    void (*begin)(TextFile& file);
    void (*end)(TextFile& file);
  };
  const Case cases[] = {
      {"a read", [](TextFile& f) { f.openRead("boards"); }, [](TextFile& f) { f.close(); }},
      {"a listing", [](TextFile&) { printerWrite('.'); }, [](TextFile&) { printerListingDone(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.during);
    TextFile file;
    c.begin(file);
    EXPECT_NO_THROW(rewindTo(0)) << "not in the middle of it";
    EXPECT_NO_THROW(charge(1000));
    c.end(file);
    bool left = false;
    try {
      charge(1);
    } catch (const StateRestore& r) {
      left = r.target && r.target->moment == 0;
    }
    EXPECT_TRUE(left) << "at the next operation after its end";
  }
  timelineEnd();
  setScriptHooks(ScriptHooks{});
}
