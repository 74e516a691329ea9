// The web page's plain parts: the browser's keys as PC keys (the same codes as the window's),
// and the page's game directory: seeded where a file is missing, a player's file checked with
// the game's loaders before it replaces one, the bundled files put back. The page itself runs
// in headless Chromium in tests/web/page_test.mjs.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "data/pictures.h"
#include "data/stage_link.h"
#include "data/stagefile.h"
#include "data/state.h"
#include "machine/machine.h"
#include "sdl/pc_keyboard.h"
#include "web/dom_keyboard.h"
#include "web/game_files.h"

namespace fs = std::filesystem;

// Ctrl with a letter gives the letter's place in the alphabet, 1 for a and 26 for z. It follows
// the character, not the key's position: KeyQ typing an a still gives 1 with Ctrl.
TEST(DomKeyboard, BrowserKeysGiveThePcsCodes) {
  struct Case {
    const char* code;
    const char* key;
    DomModifiers mods;
    std::optional<PcKey> want;
  };
  // The flags stand in the order shift, ctrl, alt; the bare brace lists in this test and the next
  // rely on it.
  const DomModifiers none{}, shift{true, false, false}, ctrl{false, true, false}, alt{false, false, true};
  // In each wanted pair the first number is the character and the second the key's code. With a
  // character of 0 the code alone tells the key, so ArrowUp is {0, 72}, while a plain letter is
  // {'a', 0}. Enter, Escape and Backspace carry both. nullopt means that the page passes on no PC
  // key.
  const Case cases[] = {
      {"ArrowUp", "ArrowUp", none, PcKey{0, 72}},
      {"ArrowLeft", "ArrowLeft", shift, PcKey{0, 75}},
      {"ArrowUp", "ArrowUp", ctrl, PcKey{0, 141}},
      {"F1", "F1", none, PcKey{0, 59}},
      {"F1", "F1", shift, PcKey{0, 84}},
      {"F2", "F2", alt, PcKey{0, 105}},
      {"F10", "F10", ctrl, PcKey{0, 103}},  // Ctrl+F10 opens the stage editor
      {"Numpad8", "ArrowUp", none, PcKey{0, 72}},   // Num Lock off: the cursor key
      {"NumpadDecimal", "Delete", none, PcKey{0, 83}},
      {"Numpad8", "8", none, PcKey{'8', 0}},       // Num Lock on: the digit
      {"Enter", "Enter", none, PcKey{13, 28}},
      {"NumpadEnter", "Enter", none, PcKey{13, 28}},
      {"Enter", "Enter", ctrl, PcKey{10, 28}},
      {"Escape", "Escape", none, PcKey{27, 1}},
      {"Backspace", "Backspace", none, PcKey{8, 14}},
      {"Backspace", "Backspace", ctrl, PcKey{127, 14}},
      {"Tab", "Tab", none, PcKey{9, 15}},
      {"Tab", "Tab", shift, PcKey{0, 15}},
      {"Space", " ", none, PcKey{' ', 0}},
      {"KeyA", "a", none, PcKey{'a', 0}},
      {"KeyA", "A", shift, PcKey{'A', 0}},
      {"Digit3", "#", shift, PcKey{'#', 0}},
      {"KeyQ", "a", none, PcKey{'a', 0}},  // the player's layout decides the character
      {"KeyA", "a", ctrl, PcKey{1, 0}},
      {"KeyQ", "a", ctrl, PcKey{1, 0}},
      {"KeyZ", "Z", DomModifiers{true, true, false}, PcKey{26, 0}},
      {"Digit1", "1", ctrl, std::nullopt},  // Ctrl+1 is the browser's
      {"ShiftLeft", "Shift", shift, std::nullopt},
      {"BracketLeft", "Dead", none, std::nullopt},
      {"KeyE", "\xc3\xa9", none, std::nullopt},  // a character the PC's font does not have
      {"Unidentified", "Unidentified", none, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pcKeyForDom(c.code, c.key, c.mods), c.want) << c.code << " " << c.key;
}

// Every key the window gives an extended code for gives the same code in the page, with every
// modifier.
TEST(DomKeyboard, ExtendedKeysAsTheWindowGivesThem) {
  struct Pair {
    const char* dom;
    SDL_Scancode sdl;
    SDL_Keycode sym;
  };
  const Pair pairs[] = {
      {"F1", SDL_SCANCODE_F1, SDLK_F1},       {"F2", SDL_SCANCODE_F2, SDLK_F2},
      {"F3", SDL_SCANCODE_F3, SDLK_F3},       {"F4", SDL_SCANCODE_F4, SDLK_F4},
      {"F5", SDL_SCANCODE_F5, SDLK_F5},       {"F6", SDL_SCANCODE_F6, SDLK_F6},
      {"F7", SDL_SCANCODE_F7, SDLK_F7},       {"F8", SDL_SCANCODE_F8, SDLK_F8},
      {"F9", SDL_SCANCODE_F9, SDLK_F9},       {"F10", SDL_SCANCODE_F10, SDLK_F10},
      {"F11", SDL_SCANCODE_F11, SDLK_F11},    {"F12", SDL_SCANCODE_F12, SDLK_F12},
      {"Home", SDL_SCANCODE_HOME, SDLK_HOME}, {"ArrowUp", SDL_SCANCODE_UP, SDLK_UP},
      {"PageUp", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP}, {"ArrowLeft", SDL_SCANCODE_LEFT, SDLK_LEFT},
      {"ArrowRight", SDL_SCANCODE_RIGHT, SDLK_RIGHT}, {"End", SDL_SCANCODE_END, SDLK_END},
      {"ArrowDown", SDL_SCANCODE_DOWN, SDLK_DOWN}, {"PageDown", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN},
      {"Insert", SDL_SCANCODE_INSERT, SDLK_INSERT}, {"Delete", SDL_SCANCODE_DELETE, SDLK_DELETE},
      {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN}, {"Escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE},
      {"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE}, {"Tab", SDL_SCANCODE_TAB, SDLK_TAB},
  };
  struct Mods {
    DomModifiers dom;
    std::uint16_t sdl;
  };
  // Num Lock is on in each of the window's rows, while the page's modifiers have no flag for it.
  // The 26 keys under these 4 rows make 104 comparisons.
  const Mods mods[] = {{{}, KMOD_NUM},
                       {{true, false, false}, KMOD_LSHIFT | KMOD_NUM},
                       {{false, true, false}, KMOD_LCTRL | KMOD_NUM},
                       {{false, false, true}, KMOD_LALT | KMOD_NUM}};
  for (const Pair& p : pairs)
    for (const Mods& m : mods) {
      auto window = pcKeyFor(p.sdl, p.sym, m.sdl);
      // Without this, no answer from both sides would count as agreement in the comparison below.
      ASSERT_TRUE(window.has_value()) << p.dom;
      // The browser names each of these keys alike in code and key, so one string serves for both
      // arguments.
      EXPECT_EQ(pcKeyForDom(p.dom, p.dom, m.dom), window) << p.dom << " mods " << m.sdl;
    }
}

// Either string can tell the break key: Cancel is enough when the code is empty, and the code
// Pause still counts when Ctrl has turned the key into Cancel.
TEST(DomKeyboard, PauseAndCtrlBreakAreTheBreakKey) {
  EXPECT_TRUE(isBreakKey("Pause", "Pause"));
  EXPECT_TRUE(isBreakKey("Pause", "Cancel"));  // Ctrl+Break
  EXPECT_TRUE(isBreakKey("", "Cancel"));
  EXPECT_FALSE(isBreakKey("KeyP", "p"));
  EXPECT_FALSE(isBreakKey("ScrollLock", "ScrollLock"));
}

namespace {

// The tests take their good files from here and put the copies they change in the fixture's own
// directory.
const std::string bundled = std::string(KV_BINARY_DIR) + "/game";

// A file that cannot be opened reads as an empty string, just like a file of no bytes.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void writeAll(const fs::path& p, const std::string& bytes) {
  // The stream is a temporary, closed at the end of this statement, so the bytes are written out
  // before the code under test opens the file. An older file of that name is replaced whole; the
  // directory must already exist.
  std::ofstream(p, std::ios::binary) << bytes;
}

class WebGameFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number and the test's name together keep tests that run at the same time in
    // separate directories.
    dir_ = fs::temp_directory_path() / ("kv-web-files-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was cut short leaves its directory behind, and a later process can get the same
    // number, so the test starts by clearing it.
    fs::remove_all(dir_);
    // Incoming lies inside the game directory, so this one call makes both.
    fs::create_directories(dir_ / "game" / "incoming");
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string game() const { return (dir_ / "game").string(); }
  std::string incoming() const { return (dir_ / "game" / "incoming").string(); }
  fs::path dir_;
};

}  // namespace

TEST_F(WebGameFiles, SeedingFillsOnlyWhatIsMissing) {
  // These 13 bytes are no valid stage file. Seeding must keep them all the same, since it goes by
  // whether the file is there, not by what it holds.
  writeAll(dir_ / "game" / "boards", "my own stages");
  std::string error;
  ASSERT_TRUE(seedGameDirectory(bundled, game(), error)) << error;
  EXPECT_EQ(readAll(dir_ / "game" / "boards"), "my own stages");
  EXPECT_EQ(readAll(dir_ / "game" / "castle.CGA"), readAll(bundled + "/castle.CGA"));
  // No file with the mark of an unfinished save in its name may be left once seeding is done.
  for (const auto& e : fs::directory_iterator(dir_ / "game"))
    EXPECT_EQ(e.path().filename().string().find(".saving-"), std::string::npos) << e.path();

  // A source that is not there makes seeding return false, with an error that names the path.
  EXPECT_FALSE(seedGameDirectory((dir_ / "nowhere").string(), (dir_ / "empty").string(), error));
  EXPECT_NE(error.find("nowhere"), std::string::npos) << error;
}

TEST_F(WebGameFiles, TheLoadersAndTheRecordsDecide) {
  const std::string boards = readAll(bundled + "/boards");
  const std::string castle = readAll(bundled + "/castle.CGA");
  std::string badCell = boards.substr(0, 192);
  // Cells are stored column by column, so column 3, row 4 is at 3 * boardRows + 4. As the second
  // record of a file, this one must be reported as stage 2, cell (3, 4): stages count from 1,
  // cells from 0.
  badCell[3 * boardRows + 4] = 123;
  struct Case {
    GameFileKind kind;
    std::string bytes;
    const char* reason;  // "" for a file the game takes
  };
  // Sizes first: 50 * 192 bytes is still a legal length, so the file of a's gets as far as the
  // man's start, where each a reads as 97. The record of zeros puts him at (0, 0), which is on the
  // board, and fails at its first cell instead. 300 bytes is one stage and 108 over. The pictures
  // take 455 * 110 = 50050 bytes, so 110 more give the 50160 of the last case.
  const Case cases[] = {
      {GameFileKind::stages, boards, ""},
      {GameFileKind::stages, boards.substr(0, stageRecordBytes), ""},
      {GameFileKind::stages, std::string(50 * 192, 'a'), "boards: stage 1: the man starts at (97, 97), off the board"},
      {GameFileKind::stages, std::string(192, 0), "boards: stage 1, cell (0, 0): code 0 has no picture"},
      {GameFileKind::stages, boards.substr(0, 192) + badCell, "boards: stage 2, cell (3, 4): code 123 has no picture"},
      {GameFileKind::stages, "", "0 bytes is not a whole number of stages of 192 bytes"},
      {GameFileKind::stages, boards.substr(0, 300), "300 bytes is not a whole number of stages"},
      {GameFileKind::stages, std::string(51 * 192, 'a'), "51 stages, more than the 50 the game holds"},
      {GameFileKind::pictures, castle, ""},
      {GameFileKind::pictures, castle.substr(0, 1000), "Runtime error 100 at "},
      {GameFileKind::pictures, castle + std::string(110, 0), "50160 bytes, not the 455 pictures of 110 bytes"},
  };
  for (const Case& c : cases) {
    // Each case overwrites the file the one before left, under the name the game knows that kind
    // by.
    writeAll(dir_ / "game" / "incoming" / gameFileName(c.kind), c.bytes);
    const std::string reason = checkGameFile(c.kind, incoming());
    // An empty reason needs an exact comparison: find("") succeeds in any string, so the search
    // below would pass even for a refused file.
    if (*c.reason == 0)
      EXPECT_EQ(reason, "") << gameFileName(c.kind) << " of " << c.bytes.size() << " bytes";
    else
      EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
  fs::remove(dir_ / "game" / "incoming" / "boards");
  EXPECT_EQ(checkGameFile(GameFileKind::stages, incoming()), "boards: no such file");
}

// The check runs while a game is being played: the game must not see it.
TEST_F(WebGameFiles, ACheckLeavesTheGameAsItWas) {
  resetGameState();
  pictures = PictureLibrary{};
  // Marker values in the game's globals: a check that loaded a file straight into them, or let the
  // machine's clock run, would leave other numbers here.
  g.gold = 1234;
  g.stageCount = 7;
  pictures.sets[2][5][9] = 42;
  machineClock.now = 5'000'000;
  machineClock.nextEvent = 5'054'925;
  // The working directory belongs to the process too, so a check that moved into incoming must
  // have moved back.
  const auto cwd = fs::current_path();
  fs::copy_file(bundled + "/boards", dir_ / "game" / "incoming" / "boards");
  fs::copy_file(bundled + "/castle.CGA", dir_ / "game" / "incoming" / "castle.CGA");
  EXPECT_EQ(checkGameFile(GameFileKind::stages, incoming()), "");
  EXPECT_EQ(checkGameFile(GameFileKind::pictures, incoming()), "");
  EXPECT_EQ(g.gold, 1234);
  EXPECT_EQ(g.stageCount, 7);
  EXPECT_EQ(pictures.sets[2][5][9], 42);
  EXPECT_EQ(machineClock.now, 5'000'000);
  EXPECT_EQ(machineClock.nextEvent, 5'054'925);
  EXPECT_EQ(fs::current_path(), cwd);
  // The globals outlive this test, so the markers are cleared for the tests that follow in the
  // same process.
  resetGameState();
  pictures = PictureLibrary{};
  machineClock = MachineClock{};
}

// No replacement loses the player's file: the one replaced is kept, and comes back once.
TEST_F(WebGameFiles, InstallReplacesOnlyWithAGoodFileAndKeepsTheOneItReplaced) {
  std::string error;
  ASSERT_TRUE(seedGameDirectory(bundled, game(), error)) << error;
  const std::string castle = readAll(bundled + "/castle.CGA");
  const fs::path file = dir_ / "game" / "castle.CGA";
  bool same = false;

  // A picture file cut to 2000 bytes is refused with a reason. The installed file stays, and no
  // undo copy appears for a replacement that did not happen.
  writeAll(dir_ / "game" / "incoming" / "castle.CGA", castle.substr(0, 2000));
  EXPECT_NE(installGameFile(GameFileKind::pictures, incoming(), game(), same), "");
  EXPECT_EQ(readAll(file), castle);
  EXPECT_FALSE(canUndo(GameFileKind::pictures, game()));

  // Installing the very bytes already there succeeds and sets same. It makes no undo copy, as
  // there is nothing different to go back to.
  writeAll(dir_ / "game" / "incoming" / "castle.CGA", castle);
  EXPECT_EQ(installGameFile(GameFileKind::pictures, incoming(), game(), same), "");
  EXPECT_TRUE(same);
  EXPECT_FALSE(canUndo(GameFileKind::pictures, game()));

  std::string mine = castle;
  // XOR with a nonzero value always changes the byte, while the length stays right, so the loader
  // still takes the file and it differs from the bundled one.
  mine[500] = static_cast<char>(mine[500] ^ 0x55);
  writeAll(dir_ / "game" / "incoming" / "castle.CGA", mine);
  EXPECT_EQ(installGameFile(GameFileKind::pictures, incoming(), game(), same), "");
  EXPECT_FALSE(same);
  EXPECT_EQ(readAll(file), mine);
  // A successful install uses up the incoming file.
  EXPECT_FALSE(fs::exists(dir_ / "game" / "incoming" / "castle.CGA"));
  EXPECT_EQ(undoGameFile(GameFileKind::pictures, game()), "");
  EXPECT_EQ(readAll(file), castle);
  EXPECT_NE(undoGameFile(GameFileKind::pictures, game()), "");  // one step only
  EXPECT_EQ(readAll(file), castle);

  // The bundled files back keep the player's, and keep nothing when they are the bundled ones.
  writeAll(file, mine);
  ASSERT_TRUE(restoreBundledFile(GameFileKind::pictures, bundled, game(), error)) << error;
  EXPECT_EQ(readAll(file), castle);
  EXPECT_EQ(readAll(dir_ / "game" / undoFileName(GameFileKind::pictures)), mine);
  // The undo copy of the first restore is taken away, so that canUndo below tells of the second
  // restore alone.
  fs::remove(dir_ / "game" / undoFileName(GameFileKind::pictures));
  ASSERT_TRUE(restoreBundledFile(GameFileKind::pictures, bundled, game(), error)) << error;
  EXPECT_FALSE(canUndo(GameFileKind::pictures, game()));
}

TEST_F(WebGameFiles, ASharedStageIsAddedAsTheLastStageAndTheBoardsBeforeItKept) {
  std::string error;
  ASSERT_TRUE(seedGameDirectory(bundled, game(), error)) << error;
  const std::string boards = readAll(bundled + "/boards");
  StageBytes stage;
  // The third bundled stage, which starts at byte 2 * 192 = 384.
  std::copy_n(boards.begin() + 2 * stageRecordBytes, stageRecordBytes, stage.begin());
  int number = 0;
  ASSERT_EQ(addStageToBoards("https://example.org/play/#stage=" + stageLinkText(stage), game(), number), "");
  const int before = static_cast<int>(boards.size()) / stageRecordBytes;
  // The number handed back counts from 1, so the added stage's number is also the new count of
  // stages.
  EXPECT_EQ(number, before + 1);
  const std::string now = readAll(dir_ / "game" / "boards");
  EXPECT_EQ(now, boards + boards.substr(2 * stageRecordBytes, stageRecordBytes));
  EXPECT_EQ(readAll(dir_ / "game" / "boards.undo"), boards);

  // Four characters are far from a whole stage: the text is refused and the boards stay as the
  // first addition left them.
  EXPECT_NE(addStageToBoards("AAAA", game(), number), "");
  EXPECT_EQ(readAll(dir_ / "game" / "boards"), now);
}

TEST(StageLink, ARecordGoesToTextAndBack) {
  StageBytes record;
  // 37 is odd, so i * 37 + 251 taken modulo 256 does not repeat within the 192 bytes: 251, 32, 69
  // and so on. A swapped or lost byte would therefore show.
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(i * 37 + 251);
  const std::string text = stageLinkText(record);
  // Each character carries 6 bits: 192 * 8 / 6 is exactly 256, with no padding.
  EXPECT_EQ(text.size(), 256u);
  EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
  EXPECT_EQ(stageLinkText(StageBytes{}).substr(0, 4), "AAAA");
  // The reader takes the bare text, the text after stage=, a whole address with a query before the
  // fragment, and text with blanks or a line end around it.
  for (const std::string& given : {text, "stage=" + text, "http://127.0.0.1:8000/?seed=3#stage=" + text, " " + text + "\n"}) {
    StageBytes back{};
    std::string why;
    ASSERT_TRUE(stageFromLinkText(given, back, why)) << why;
    EXPECT_EQ(back, record);
  }
}

TEST(StageLink, ADamagedOrForeignLinkIsRefusedWithTheReason) {
  StageBytes record{};
  const std::string good = stageLinkText(record);
  struct Case {
    std::string text;
    const char* reason;
  };
  // Positions in the message count from 1: ten good characters and then + make character 11 the
  // bad one. Both + and = belong to the usual base64 but not to this alphabet. They replace a
  // character, so the length stays 256 and cannot be the reason.
  const Case cases[] = {
      {good.substr(0, 255), "holds 255 characters, not the 256 of a stage"},
      {good + "A", "holds 257 characters"},
      {"", "holds 0 characters"},
      {good.substr(0, 10) + "+" + good.substr(11), "character 11 is not one"},
      {good.substr(0, 200) + "=" + good.substr(201), "character 201 is not one"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(stageFromLinkText(c.text, record, why)) << c.text;
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
}

TEST(StageLink, AStageIsAddedToAFileThatCanTakeIt) {
  const std::string bundledBoards = readAll(bundled + "/boards");
  StageBytes stage;
  std::copy_n(bundledBoards.begin(), stageRecordBytes, stage.begin());
  StageBytes badMan = stage;
  // The man's start is kept in the record after the cells, and this byte is his row.
  badMan[162] = 10;  // row 10 is under the board
  struct Case {
    std::size_t stages;
    std::size_t extraBytes;
    const StageBytes* record;
    const char* reason;  // "" when it is added
  };
  // From 49 stages the file may grow to 50, and at 50 it is full. 3 * 192 + 100 = 676 bytes ends
  // inside the fourth stage. The bad record after 4 good stages is named by the place it would
  // have had, stage 5.
  const Case cases[] = {
      {0, 0, &stage, ""},
      {49, 0, &stage, ""},
      {50, 0, &stage, "it holds 50 stages, as many as the game reads"},
      {3, 100, &stage, "it ends inside a stage (676 bytes)"},
      {4, 0, &badMan, "stage 5: the man starts at (" },
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> file;
    for (std::size_t k = 0; k < c.stages; ++k) file.insert(file.end(), stage.begin(), stage.end());
    file.resize(file.size() + c.extraBytes, 'b');
    // appendStage works on the vector in place, so a copy is needed to show that a refusal leaves
    // it untouched.
    const std::vector<std::uint8_t> before = file;
    std::string why;
    const bool added = appendStage(file, *c.record, why);
    if (*c.reason == 0) {
      EXPECT_TRUE(added) << why;
      EXPECT_EQ(file.size(), before.size() + stageRecordBytes);
      // The new record must be the last 192 bytes, unchanged.
      EXPECT_TRUE(std::equal(c.record->begin(), c.record->end(), file.end() - stageRecordBytes));
    } else {
      EXPECT_FALSE(added);
      EXPECT_NE(why.find(c.reason), std::string::npos) << why;
      EXPECT_EQ(file, before);
    }
  }
  // The bundled stages are all ones the game can play.
  EXPECT_EQ(stageFileFault({bundledBoards.begin(), bundledBoards.end()}), "");
}
