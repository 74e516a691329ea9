// The stage-solved flash with its turning pictures, the congratulations, and a whole story
// played to its end through the main program.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "creatures_support.h"
#include "data/cells.h"
#include "data/pictures.h"
#include "data/state.h"
#include "flow/flow.h"
#include "game_fixture.h"
#include "graphics/graphics.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "screen_text.h"
#include "sound/sound.h"
#include "test_support.h"

namespace {

class Outcomes : public ::testing::Test {
 protected:
  TestMachine tm{9};
  void SetUp() override { makeTestPictures(); }
};

int countOf(const std::vector<int>& seen, int code) {
  return static_cast<int>(std::count(seen.begin(), seen.end(), code));
}

TEST_F(Outcomes, TheFlashShowsSevenTimesAndTurnsItsPicturesRoundInThreeWins) {
  defineStage(1, openRoom).man(5, 8);
  enterStage(1);
  const char six[] = "+-!#><";
  // Which original picture each of the six codes holds after 0, 1 and 2 wins.
  const char* const holds[] = {"+-!#><", "!#><+-", "><+-!#"};
  for (int win = 0; win < 3; ++win) {
    SCOPED_TRACE(win);
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(*pictures.find(1, six[i]) == testPicture(1, holds[win][i])) << six[i];
    CellWatch man(5, 8, 1);
    stageSolvedFlash();
    EXPECT_EQ(countOf(man.seen(), holds[win][0]), 7) << "the picture in '+'";
    EXPECT_EQ(countOf(man.seen(), holds[win][1]), 7) << "the picture in '-'";
  }
  for (int i = 0; i < 6; ++i)
    EXPECT_TRUE(*pictures.find(1, six[i]) == testPicture(1, six[i])) << six[i] << " back in place";
  EXPECT_TRUE(*pictures.find(2, '+') == testPicture(2, '+')) << "other sets untouched";
}

class ToneLog : public SpeakerSink {
 public:
  std::vector<std::int64_t> soundAt;
  void speaker(std::int64_t micros, int hz) override {
    if (hz > 0) soundAt.push_back(micros);
  }
};

void otherHandler() {}

TEST_F(Outcomes, CongratulationsPlayTheTuneUntilAKeyWaitsAndLeaveTheKey) {
  g.pictureSet = 1;
  constexpr std::int64_t keyTime = 3'000'000;
  machineSetScript({InputEvent{keyTime, InputEvent::key, 'x', 0, {}}}, keyTime);
  setVector(Vector::timerTick, otherHandler);
  ToneLog tones;
  addSpeakerSink(&tones);
  congratulations();
  removeSpeakerSink(&tones);
  EXPECT_GE(virtualMicros(), keyTime);
  EXPECT_EQ(keysBuffered(), 1) << "the key is left for the story menu";
  EXPECT_EQ(getVector(Vector::timerTick), otherHandler);
  EXPECT_GT(std::count_if(tones.soundAt.begin(), tones.soundAt.end(), [](std::int64_t t) { return t > 2'000'000; }),
            10)
      << "the tune is still playing late in the wait";
  EXPECT_EQ(screenText(1, 1, 18), std::string(18, ' '));
  EXPECT_EQ(screenText(1, 2, 18), " Congratulations! ");
  EXPECT_EQ(screenText(1, 3, 18), std::string(18, ' '));
  EXPECT_TRUE(cellShows(5, 5, 'b'));
  EXPECT_TRUE(cellShows(15, 0, 'b'));
}

// What the script's shots saw, taken inside the main program.
struct Shot {
  std::string congratulations, gameOver;
  Handler timer = nullptr;
  bool taken = false;
};
Shot shots[2];

void takeShot(const std::string& file) {
  Shot& s = shots[file == "during" ? 0 : 1];
  s.congratulations = screenText(1, 2, 18);
  s.gameOver = screenText(15, 11, 10);
  s.timer = getVector(Vector::timerTick);
  s.taken = true;
}

TEST_F(Outcomes, TheFifthStageWonEndsTheStoryWithCongratulationsAndGameOver) {
  // The fool opens the key's chest under the man, who drops onto the key and then into the door.
  for (int s = 1; s <= 5; ++s)
    defineStage(s, {"bbbbbbbbbbbbbbbb", "mbbbbbbbbbbbbbbb", "caaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaa",
                    "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb", "bbbbbbbbbbbbbbbb",
                    "bbbbbbbbbbbbbbbb", "aaaaaaaaaaaaaaaa"})
        .man(0, 0)
        .fool(1, 1, -1, 1, 1);
  GameFiles files;
  constexpr std::int64_t endKey = 60'000'000;
  std::vector<InputEvent> script;
  for (char c : std::string("aa      "))  // two title answers, the story menu, five status screens
    script.push_back(InputEvent{1'000'000, InputEvent::key, static_cast<std::uint8_t>(c), 0, {}});
  script.push_back(InputEvent{endKey - 500'000, InputEvent::shot, 0, 0, "during"});
  script.push_back(InputEvent{endKey, InputEvent::key, ' ', 57, {}});
  script.push_back(InputEvent{endKey + 500'000, InputEvent::shot, 0, 0, "after"});
  MachineOptions options;
  options.endWhenIdle = true;  // the next status screen waits for a key that never comes
  options.seedGiven = true;
  options.seed = 9;
  machineStart(&tm.host, options);
  machineSetScript(script, endKey + 600'000);
  shots[0] = shots[1] = Shot{};
  setScriptHooks(ScriptHooks{takeShot, nullptr});
  EXPECT_THROW(mainProgram(), MachineHalt) << "ends waiting on the next status screen";
  setScriptHooks(ScriptHooks{});

  ASSERT_TRUE(shots[0].taken && shots[1].taken);
  EXPECT_EQ(shots[0].congratulations, " Congratulations! ");
  EXPECT_EQ(shots[0].timer, tuneTick) << "the tune plays while the congratulations wait";
  EXPECT_EQ(shots[1].gameOver, "GAME  OVER");
  EXPECT_NE(shots[1].timer, tuneTick);
  // The Space that ended the wait started story 1 again at once.
  EXPECT_EQ(g.stage, 1);
  EXPECT_FALSE(g.gameOver);
  EXPECT_EQ(g.goldAtStageStart, 0);
}

}  // namespace
