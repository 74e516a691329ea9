/*
 * Drives the stage editor with scripted keystrokes and checks what it leaves on the board, on the
 * screen, in the stage store and in files. The fixture sets up one room as stage 1 and enters it;
 * a test then builds a key script, to which edit adds the keys that leave the editor before
 * running it. The names given to dump and shot mark the moments at which the game state and the
 * screen are kept, and the checks read them back by name after the run. Keys change the live
 * board, while g.stageBoards takes it over only on 'u' or Escape, so an unstored edit has to be
 * checked in a dump taken before the run ends.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "actors/actors.h"
#include "data/stagefile.h"
#include "data/state.h"
#include "editor_support.h"
#include "editors/editors.h"
#include "flow/flow.h"
#include "game_fixture.h"
#include "machine/files.h"
#include "machine/machine.h"
#include "screen_text.h"
#include "sound/sound.h"

namespace {

// Counts the notes the speaker starts.
struct ToneCounter : SpeakerSink {
  int tones = 0;
  // The comparison adds 1 for a frequency above zero and 0 otherwise, so a call that only silences
  // the speaker is not counted.
  void speaker(std::int64_t, int hz) override { tones += hz > 0; }
};

// A room with the clock at (12, 0), water at (5, 8), the light at (7, 8), the key at (9, 8)
// and the hidden exit door at (14, 8); the man at (1, 8), the fool at (2, 8).
const std::array<std::string_view, 10> room = {
    "bbbbbbbbbbbbobbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbibCbmbbbbcb", "aaaaaaaaaaaaaaaa"};

struct StageEditorTest : ::testing::Test {
  EditorMachine em;
  ToneCounter counter;
  // The room must be defined before enterStage can unpack it. The counter is attached last, so it
  // starts listening only once the stage is entered.
  void SetUp() override {
    makeTestPictures();
    defineStage(1, room).man(1, 8).fool(2, 8).time(1000);
    enterStage(1);
    addSpeakerSink(&counter);
  }
  // The sink was registered by address and the counter dies with the fixture, so it has to be
  // taken off here.
  void TearDown() override { removeSpeakerSink(&counter); }
  // The editor as play opens it; then Escape, and Space for the status screen of the attempt
  // that begins again. The run ends early (MachineHalt) if the editor waits for more keys.
  static void edit(TypedKeys keys) {
    keys.type("\x1b").pause(300).type(" ").start();
    EXPECT_NO_THROW(stageEditor());
  }
  // The key that passes the "Timer:" line comes first.
  static TypedKeys script() { return TypedKeys().type("x"); }
  // The cursor starts at (0, 0) and moves one cell a press: to(9, 8) is nine times Right and eight
  // times Down, which lands on the key.
  static TypedKeys to(int x, int y) { return script().press(scan::right, x).press(scan::down, y); }
};

// Reads the stage store, which can lag behind the board being edited until 'u' or Escape is typed.
std::string storedRow(int s, int y) {
  std::string row;
  for (int x = 0; x < boardColumns; ++x) row += static_cast<char>(g.stageBoards[s].at(x, y));
  return row;
}

// Takes the state as an argument so that a row can be read from a dump made in mid-run; by the
// time the checks run, g has already left the editor.
std::string liveRow(const GameState& state, int y) {
  std::string row;
  for (int x = 0; x < boardColumns; ++x) row += static_cast<char>(state.board.at(x, y));
  return row;
}

}  // namespace

TEST_F(StageEditorTest, EntryShowsTheTimerThenTheKeyItemsAndDoorAsThemselves) {
  g.tick = 37;
  startTune(tuneTick);
  // Built without script(), because the first picture must be taken before the key that passes the
  // "Timer:" line.
  edit(TypedKeys().shot("timer").type("x").pause(300).dump("editing").shot("editing"));
  screen = shotNamed("timer");
  EXPECT_EQ(screenText(1, 1, 9), "Timer: 37");
  const GameState& editing = stateNamed("editing");
  EXPECT_EQ(liveRow(editing, 8), "bbbbbibCbmbbbbcb") << "in play the key and the light are chests";
  screen = shotNamed("editing");
  EXPECT_TRUE(cellShows(14, 8, 'c'));
  EXPECT_EQ(getVector(Vector::timerTick), tuneTick) << "the tune plays again after the editor";
}

TEST_F(StageEditorTest, TheTuneIsSilentWhileTheEditorRuns) {
  startTune(tuneTick);
  // Static, so that the hook can write it without capturing it. The hook runs at the dump, while
  // the editor is still open, and records the timer handler in force at that moment.
  static Handler during;
  ScriptHooks hooks;
  hooks.dump = [](const std::string&) { during = getVector(Vector::timerTick); };
  setScriptHooks(hooks);
  edit(script().dump("editing"));
  EXPECT_NE(during, tuneTick);
  EXPECT_EQ(getVector(Vector::timerTick), tuneTick);
}

TEST_F(StageEditorTest, CellKeysPutTheirCodesAndTheCursorStopsAtTheEdges) {
  // Left and Up at (0, 0) must do nothing; if either moved or wrapped the cursor, the codes below
  // would land in other cells.
  TypedKeys keys = script().press(scan::left).press(scan::up);
  // Eleven keys go into cells 0 to 10 of the top row, one each: '1' puts 'b' at x = 0, '5' puts
  // 'g' at x = 5, 'x' puts '@' at x = 10. The clock's 'o' at x = 12 is not touched.
  for (char key : std::string("123#4567&!x")) keys.type(std::string(1, key)).press(scan::right);
  // The cursor is at x = 11 here, so ten more to the right and twelve down overshoot both edges;
  // it stops at (15, 9), where '6' puts 'h'.
  keys.press(scan::right, 10).press(scan::down, 12).type("6").dump("edited").type("u");
  edit(keys);
  EXPECT_EQ(storedRow(1, 0), "bac%fghiNs@bobbb");
  EXPECT_EQ(g.stageBoards[1].at(15, 9), 'h');
  EXPECT_EQ(g.stageBoards[1].at(15, 10), 'a') << "the cursor never reaches the sentinel row";
  // The lists count from 1. The fire, the new water and the flame stand at x = 5, 7 and 8, the
  // places of '5', '7' and '&' in the key string.
  const GameState& edited = stateNamed("edited");
  ASSERT_EQ(edited.fireCount, 1);
  EXPECT_EQ(edited.fires[1].x, 5);
  EXPECT_EQ(edited.fires[1].y, 0);
  ASSERT_EQ(edited.waterCount, 2);  // the stage's own water, then the new one
  EXPECT_EQ(edited.waters[2].x, 7);
  ASSERT_EQ(edited.flameCount, 1);
  EXPECT_EQ(edited.flames[1].x, 8);
}

TEST_F(StageEditorTest, EveryPressListsTheCellAgainUntilTheListIsFull) {
  // Two fires are listed for the one cell (1, 0), then '1' empties it; the cell changes but both
  // entries remain.
  TypedKeys keys = to(1, 0).type("551").dump("fires").press(scan::right);
  edit(keys.type(std::string(21, '7')).dump("waters"));
  const GameState& fires = stateNamed("fires");
  ASSERT_EQ(fires.fireCount, 2);
  EXPECT_EQ(fires.fires[2].x, 1);
  EXPECT_EQ(fires.fires[2].y, 0);
  EXPECT_EQ(fires.board.at(1, 0), 'b') << "an emptied cell keeps its list entries";
  const GameState& waters = stateNamed("waters");
  EXPECT_EQ(waters.waterCount, maxListed);
  // Entry 1 is the room's own water at (5, 8), so the presses at (2, 0) fill the list from entry
  // 2. Presses beyond maxListed still draw the cell but add nothing.
  for (int k = 2; k <= maxListed; ++k) EXPECT_EQ(waters.waters[k].x, 2);
  EXPECT_EQ(waters.board.at(2, 0), 'i');
  EXPECT_EQ(waters.flameCount, 0);
}

TEST_F(StageEditorTest, NothingButTheClockStandsOnBrickOrWater) {
  struct Case {
    char key;
    int x, y;  // (5, 8) is water, (5, 9) brick, (3, 7) empty
    bool refused;
    // Pointers to members let one loop compare the same coordinates in both dumps, whichever piece
    // the key moves.
    std::int16_t GameState::*px;
    std::int16_t GameState::*py;
    std::uint8_t GameState::*present;  // toggled also when refused
  };
  const Case cases[] = {
      {'8', 5, 8, true, &GameState::manX, &GameState::manY, nullptr},
      {'8', 5, 9, true, &GameState::manX, &GameState::manY, nullptr},
      {'8', 3, 7, false, &GameState::manX, &GameState::manY, nullptr},
      {'9', 5, 9, true, &GameState::foolX, &GameState::foolY, nullptr},
      {'9', 3, 7, false, &GameState::foolX, &GameState::foolY, nullptr},
      {'-', 5, 8, true, &GameState::spiderX, &GameState::spiderY, &GameState::spiderPresent},
      {'-', 3, 7, false, &GameState::spiderX, &GameState::spiderY, &GameState::spiderPresent},
      {'m', 5, 9, true, &GameState::merlinX, &GameState::merlinY, &GameState::merlinPresent},
      {'w', 5, 8, true, &GameState::wizardX, &GameState::wizardY, &GameState::wizardPresent},
      {'z', 3, 7, false, &GameState::monkeyX, &GameState::monkeyY, &GameState::monkeyPresent},
      {'0', 5, 8, true, &GameState::keyX, &GameState::keyY, nullptr},
      {'`', 5, 8, false, &GameState::clockX, &GameState::clockY, nullptr},
      {'`', 5, 9, false, &GameState::clockX, &GameState::clockY, nullptr},
      {'=', 5, 9, true, &GameState::lightX, &GameState::lightY, nullptr},
      {'\\', 5, 8, true, &GameState::swordX, &GameState::swordY, nullptr},
      {'|', 5, 8, true, &GameState::shoesX, &GameState::shoesY, nullptr},
      {'a', 5, 9, true, &GameState::amuletX, &GameState::amuletY, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("key ") + c.key + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
    // Leaving the editor stored the previous case's edits in stage 1, so the room is defined
    // afresh each time.
    defineStage(1, room).man(1, 8).fool(2, 8);
    enterStage(1);
    counter.tones = 0;
    // The dumps enclose just the key under test, so the cursor moves cannot account for a
    // difference between them.
    edit(to(c.x, c.y).dump("before").type(std::string(1, c.key)).dump("after"));
    const GameState& before = stateNamed("before");
    const GameState& after = stateNamed("after");
    // A refusal is heard as a tone and leaves both the position and the board as they were; an
    // accepted key makes no sound.
    if (c.refused) {
      EXPECT_GT(counter.tones, 0);
      EXPECT_EQ(after.*c.px, before.*c.px);
      EXPECT_EQ(after.*c.py, before.*c.py);
      EXPECT_TRUE(after.board == before.board);
    } else {
      EXPECT_EQ(counter.tones, 0);
      EXPECT_EQ(after.*c.px, c.x);
      EXPECT_EQ(after.*c.py, c.y);
    }
    // Pieces without a present mark have nullptr here. For the others the mark must flip in either
    // case, even when the position was refused.
    if (c.present) {
      EXPECT_NE(after.*c.present, before.*c.present);
    }
    stopTune();  // leaving started it
  }
}

TEST_F(StageEditorTest, TheKeyAndClockEmptyTheirOldCellAndAnItemLeavesItsOwn) {
  // A ladder over the key and over the clock; then both moved to row 7, the light to row 6.
  TypedKeys keys = to(9, 8).type("4").press(scan::up).type("0");
  // From (9, 7) this goes to the clock's cell (12, 0), covers it with a ladder, and puts the clock
  // down at (12, 7).
  keys.press(scan::up, 7).press(scan::right, 3).type("4").press(scan::down, 7).type("`");
  keys.press(scan::left, 5).press(scan::up).type("=").dump("moved");
  edit(keys);
  const GameState& moved = stateNamed("moved");
  // Moving the clock blanks its old cell even though a ladder now stood there, and the key does
  // the same at (9, 8). The light does not: its 'C' stays at (7, 8) in row 8 while a second one
  // appears at (7, 6).
  EXPECT_EQ(liveRow(moved, 0), "bbbbbbbbbbbbbbbb");
  EXPECT_EQ(liveRow(moved, 6), "bbbbbbbCbbbbbbbb");
  EXPECT_EQ(liveRow(moved, 7), "bbbbbbbbbmbbobbb");
  EXPECT_EQ(liveRow(moved, 8), "bbbbbibCbbbbbbcb");
  EXPECT_EQ(moved.keyX, 9);
  EXPECT_EQ(moved.keyY, 7);
  EXPECT_EQ(moved.clockX, 12);
  EXPECT_EQ(moved.lightY, 6);
  EXPECT_EQ(storedRow(1, 8), "bbbbbibCbbbbbbcb") << "Escape stored the stage";
}

TEST_F(StageEditorTest, PromptsShowTheValueAndStoreAWholeNumber) {
  struct Case {
    char key;
    const char* prompt;  // with the reply echoed
    const char* reply;
    std::int16_t expected;
    PerStage<std::int16_t> GameState::*table;
  };
  // The number in brackets is the value before the reply. The last two replies are refused whole:
  // "12x" is not read as 12, and 99999 does not fit in 16 bits, so the old 1000 and 1 stay.
  const Case cases[] = {
      {'t', "Time[1000]:250", "250", 250, &GameState::stageTime},
      {')', "Fool activity[1]: 0", "0", 0, &GameState::foolActivity},
      {'_', "Spider activity[5]: 300", "300", 300, &GameState::spiderActivity},
      {'M', "Merlin activity[5]: -4", "-4", -4, &GameState::merlinActivity},
      {'W', "Wizard activity[5]: 12", "12", 12, &GameState::wizardActivity},
      {'Z', "Monkey activity[5]: 9", "9", 9, &GameState::monkeyActivity},
      {'t', "Time[1000]:12x", "12x", 1000, &GameState::stageTime},
      {')', "Fool activity[1]: 99999", "99999", 1, &GameState::foolActivity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    defineStage(1, room).man(1, 8).fool(2, 8).time(1000);
    enterStage(1);
    const std::string reply = c.reply;
    // The first picture is taken before Return, while the prompt and the echoed reply are still on
    // the screen.
    edit(script().type(std::string(1, c.key)).type(reply).shot("prompt").type("\r").shot("after"));
    screen = shotNamed("prompt");
    EXPECT_EQ(screenText(1, 1, static_cast<int>(std::string(c.prompt).size())), c.prompt);
    EXPECT_EQ((g.*c.table)[1], c.expected);
    screen = shotNamed("after");
    // Cells are 20 pixels wide, so cell 4 covers pixels 80 to 99, which lie under a prompt of 13
    // or more characters.
    EXPECT_TRUE(cellShows(4, 0, 'b')) << "the prompt is gone";
  }
}

TEST_F(StageEditorTest, ANewTimeSetsTheClockMarks) {
  edit(script().type("t301\r").dump("timed"));
  const GameState& timed = stateNamed("timed");
  // The marks stand at a quarter, a half and three quarters of the time with the fractions
  // dropped: 301 gives 75.25, 150.5 and 225.75, hence 75, 150 and 225.
  EXPECT_EQ(timed.clockMark1, 75);
  EXPECT_EQ(timed.clockMark2, 150);
  EXPECT_EQ(timed.clockMark3, 225);
}

TEST_F(StageEditorTest, SelectingAStageBeyondTheLastMakesExactlyOneNew) {
  defineStage(2, openRoom).man(4, 4);
  defineStage(3, openRoom).man(5, 5).time(77);
  // Three stages exist, so 9 makes stage 4 and not stage 9. Before that the man of stage 2 is
  // moved to (1, 0) without 'u', which is the position the new stage inherits.
  TypedKeys keys = script().type("g2\r").press(scan::right).type("8").type("g9\r").dump("new");
  edit(keys.type("g0\r").dump("first").type("g3\r").dump("third"));
  const GameState& made = stateNamed("new");
  EXPECT_EQ(made.stageCount, 4);
  EXPECT_EQ(made.stage, 4);
  EXPECT_EQ(made.manX, 1) << "the new stage takes the positions of the one being edited";
  EXPECT_EQ(made.manY, 0);
  for (int y = 0; y < boardRows; ++y) EXPECT_EQ(liveRow(made, y), "bbbbbbbbbbbbbbbb");
  // A reply of 0 is taken as stage 1.
  EXPECT_EQ(stateNamed("first").stage, 1);
  EXPECT_EQ(stateNamed("third").manX, 5);
  EXPECT_EQ(g.stageCount, 4);
  EXPECT_EQ(g.stageBoards[4].at(0, 9), 'b');
  EXPECT_EQ(g.stageManX[2], 4) << "'g' does not store the stage it leaves";
}

TEST_F(StageEditorTest, AFullStoreOrABadReplyKeepsTheStageAndItsEdits) {
  for (int s = 2; s <= maxStages; ++s) defineStage(s, openRoom);
  g.stage = maxStages;
  g.pictureSet = 5;
  // The '2' puts brick at (0, 0); then one reply is no number and the other asks for a further
  // stage while the store is full. Neither may change the stage or unpack it again over the brick.
  edit(script().type("2gx\rg51\r").dump("kept"));
  const GameState& kept = stateNamed("kept");
  EXPECT_EQ(kept.stage, maxStages);
  EXPECT_EQ(kept.stageCount, maxStages);
  EXPECT_EQ(kept.board.at(0, 0), 'a') << "the edit is still on the board";
}

TEST_F(StageEditorTest, StagesBeyondTheFiveStoriesUseTheSetsInTurn) {
  for (int s = 2; s <= 27; ++s) defineStage(s, openRoom);
  edit(script().type("g6\r").dump("six").type("g27\r").dump("twentyseven"));
  // Both results agree with (s - 1) / 5 % 5 + 1, five stages to a set: stage 6 gives 5 / 5 = 1, so
  // set 2; stage 27 gives 26 / 5 = 5, which wraps to set 1.
  EXPECT_EQ(stateNamed("six").pictureSet, 2);
  EXPECT_EQ(stateNamed("twentyseven").pictureSet, 1);
}

TEST_F(StageEditorTest, SaveWritesTheStoreAndOnlyUpdatePutsTheBoardInIt) {
  // The first cell of the file is cell (0, 0) of stage 1, the second cell (0, 1).
  edit(script().type("2s"));
  std::vector<std::uint8_t> file = fileBytes(em.dir / "boards");
  ASSERT_EQ(file.size(), 192u);
  // The brick was only on the live board when 's' wrote the store. Escape stored it afterwards,
  // too late for this file.
  EXPECT_EQ(file[0], 'b');
  edit(script().press(scan::down).type("2us"));
  file = fileBytes(em.dir / "boards");
  // The file runs down the columns, so the cell one below the corner is byte 1.
  EXPECT_EQ(file[1], 'a');
}

TEST_F(StageEditorTest, LoadReadsTheStoreAndEscapeStoresTheLiveBoardOverIt) {
  defineStage(2, openRoom).time(500);
  saveStages();
  // Memory is made to differ from the saved file, with another time and a third stage, so that the
  // load has something visible to undo.
  g.stageTime[2] = 9;
  defineStage(3, openRoom);
  edit(script().type("2l").dump("loaded"));
  EXPECT_EQ(stateNamed("loaded").stageCount, 2);
  EXPECT_EQ(g.stageTime[2], 500);
  // The file held 'b' here. The load replaced the store but not the live board, and Escape then
  // wrote that board, with its brick, over stage 1.
  EXPECT_EQ(g.stageBoards[1].at(0, 0), 'a');
}

TEST_F(StageEditorTest, BlankTogglesTheDarkMarkAndSaysWhichItIs) {
  // Each toggle shows a line that the next 'x' passes. The first dump is taken while that line is
  // up, so the mark is already set by then.
  edit(script().type(" ").shot("dark").dump("dark").type("x ").shot("light").type("x"));
  EXPECT_EQ(stateNamed("dark").stageDark[1], 1);
  EXPECT_EQ(g.stageDark[1], 0);
  screen = shotNamed("dark");
  EXPECT_EQ(screenText(1, 1, 10), "DARK STAGE");
  screen = shotNamed("light");
  EXPECT_EQ(screenText(1, 1, 11), "LIGHT STAGE");
}

// The sixteen help lines, each as wide as the text window, stand one a row from the top; the
// board below them does not move, and a key puts the board back.
TEST_F(StageEditorTest, TheHelpStandsOneLineARowAndNothingScrolls) {
  const std::array<std::string, 16> help = {
      "` - clock;         1,2 - bricks;        ", "3 - door;          4 - ladder;          ",
      "5 - fire;          6 - chest;           ", "7 - water;         8 - man;             ",
      "9 - fool;          0 - key;             ", "- - spider;        _ - spider activity; ",
      ") - fool activity; ! - wine;            ", "= - light;         \\ - sword;           ",
      "& - fire;          m - Merlin;          ", "w - Wizard;        a - amulet;          ",
      "e - edit pictures; | - shoes;           ", "t - time;          l - load from file;  ",
      "r - reset board;   g - select stage;    ", "s - save to file;  p - printer;         ",
      "u - update;        Esc - Quit editor.   ", std::string(40, ' ')};
  edit(script().press(scan::f1).pause(1000).shot("help").type("x").shot("after"));
  screen = shotNamed("help");
  for (int r = 1; r <= 16; ++r) EXPECT_EQ(screenText(1, r, 40), help[r - 1]) << "row " << r;
  // Below text row 16 (pixel row 128) the board stands where it stood.
  EXPECT_TRUE(cellShows(4, 7, 'b'));
  // Cell rows are 20 pixels high: row 6 begins at pixel 120 and is partly under the help, while
  // rows 7 to 9 begin at 140 or lower and must be untouched.
  EXPECT_TRUE(cellShows(5, 8, 'i'));
  EXPECT_TRUE(cellShows(14, 8, 'c'));
  EXPECT_TRUE(cellShows(3, 9, 'a'));
  screen = shotNamed("after");
  // This cell lay under the help, so it shows that the key brought the board back.
  EXPECT_TRUE(cellShows(4, 4, 'b'));
  EXPECT_TRUE(cellShows(14, 8, 'c'));
}

TEST_F(StageEditorTest, AFailedLoadSaveOrPrintIsShownAndTheEditorGoesOn) {
  // The report names the file and breaks its lines between words.
  struct Case {
    const char* name;
    char key;
    std::vector<std::string> report;
  };
  const Case cases[] = {
      {"load", 'l', {"Runtime error 002 at reading a file.", "\"boards\": No such file or directory"}},
      {"save", 's', {"Runtime error 101 at writing a file.", "\"boards\": write failed"}},
      {"print", 'p', {"Runtime error 160 at writing to the", "printer.", "\"LPT1\": \"missing/lpt\": No such file or", "directory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(em.dir / "boards");
    std::ofstream(em.dir / "boards", std::ios::binary).write("old", 3);
    if (c.key == 'l') std::filesystem::remove(em.dir / "boards");
    fileFaults = FileFaults{};
    // The fault is set for each case, but it is the save that runs into it. The load fails on the
    // file removed above, and the print on the directory that does not exist.
    fileFaults.failWriteAt = 10;
    printerSetCaptureFile("missing/lpt");  // in the game directory, which has no "missing"
    defineStage(1, room).man(1, 8).fool(2, 8).time(1000);
    enterStage(1);
    g.stageTime[1] = 321;
    GameState before = g;
    // The '2' after the report proves that the editor still takes keys; Escape then stores its
    // brick at (0, 0).
    edit(script().type(std::string(1, c.key)).shot("report").type("x").shot("after").type("2"));
    screen = shotNamed("report");
    for (std::size_t r = 0; r < c.report.size(); ++r)
      EXPECT_EQ(screenText(1, int(r) + 1, int(c.report[r].size())), c.report[r]) << "row " << r + 1;
    screen = shotNamed("after");
    EXPECT_TRUE(cellShows(4, 0, 'b')) << "the board is drawn again";
    EXPECT_EQ(g.stageBoards[1].at(0, 0), 'a') << "the editor went on to the next key";
    // Puts back the one board that the '2' changed on purpose, so the comparison below covers all
    // the stages.
    g.stageBoards[1] = before.stageBoards[1];
    EXPECT_TRUE(g.stageBoards == before.stageBoards);
    EXPECT_EQ(g.stageCount, before.stageCount);
    EXPECT_EQ(g.stageTime[1], 321);
    if (c.key == 's') {
      // A save that breaks off must leave the former file's bytes in place.
      EXPECT_EQ(fileBytes(em.dir / "boards"), std::vector<std::uint8_t>({'o', 'l', 'd'}));
    }
  }
}

TEST_F(StageEditorTest, CtrlF10InPlayOpensTheEditorAndPlayGoesOnWithTheEditedStage) {
  TypedKeys keys;
  // The 'x' passes the "Timer:" line; two steps down from (0, 0) put the man at (0, 2).
  keys.press(scan::ctrlF10).type("x").press(scan::down, 2).type("8");
  keys.type("\x1b").pause(300).type(" ").start();
  EXPECT_NO_THROW(handleKey());
  EXPECT_EQ(g.manX, 0);
  EXPECT_EQ(g.manY, 2);
  EXPECT_EQ(g.stageManY[1], 2);
  EXPECT_FALSE(g.gameOver);
  // Play shows the key as a chest, unlike the editor, which shows it as itself.
  EXPECT_TRUE(cellShows(9, 8, 'h')) << "the key is in its chest again";
}

TEST_F(StageEditorTest, ResetEmptiesTheBoardAndThePictureEditorBringsBackTheStoredStage) {
  // After 'e', the first Escape closes the picture editor's Library menu and the second leaves
  // that editor. Neither the man's move nor the reset was stored with 'u', so both are lost on the
  // return.
  TypedKeys keys = to(3, 7).type("8r").dump("reset").type("e\x1b\x1b").dump("back");
  edit(keys);
  const GameState& reset = stateNamed("reset");
  for (int y = 0; y < boardRows; ++y) EXPECT_EQ(liveRow(reset, y), "bbbbbbbbbbbbbbbb");
  EXPECT_EQ(reset.manX, 3) << "positions stay";
  EXPECT_EQ(reset.waterCount, 0);
  const GameState& back = stateNamed("back");
  EXPECT_EQ(liveRow(back, 8), "bbbbbibCbmbbbbcb") << "unpacked afresh, items shown as themselves";
  EXPECT_EQ(back.manX, 1) << "the unstored move is gone";
}

TEST_F(StageEditorTest, PrintListsTheBoardAsEditedWithTheItemsAsThemselves) {
  edit(to(3, 7).type("8p"));
  // The capture is closed before it is read, so that the whole listing is in the file.
  printerClose();
  std::vector<std::uint8_t> listing = fileBytes(em.dir / "printer.out");
  const std::string text(listing.begin(), listing.end());
  // The listing has its own signs: '=' at x = 5 is the water, 'i' at 7 the light, '!' at 9 the key
  // and \xB1 at 14 the door.
  EXPECT_NE(text.find("\r\n.....=.i.!....\xB1.\r\n"), std::string::npos) << "row 8";
  // The man is listed at (3, 7) although the move was not stored first, so the print works from
  // the live state.
  EXPECT_NE(text.find("________________Man(3,7); Fool(2,8)\r\n"), std::string::npos);
}
