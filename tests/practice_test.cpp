// Practice of a stage: after the title the first game starts at the stage asked for, as a game
// that reached it with nothing would, and goes on from there as a story does.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/runner.h"
#include "common/save_state.h"
#include "data/pictures.h"
#include "data/state.h"
#include "flow/flow.h"
#include "flow/place.h"
#include "game_fixture.h"
#include "json_reader.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "test_support.h"

namespace {

// Runs the main program on a virtual clock with scripted keys, to see where a practice run starts,
// how it goes on and when it ends. The stage is asked for before the program starts, and a
// snapshot callback notes the place and the practised stage while it runs. Script times are in
// microseconds, and the run stops with MachineHalt when the script is used up. The later tests ask
// for the stage on the command line, and carry it through saved states, whose bytes the last test
// edits by hand.
constexpr std::int64_t ms = 1000;

// What the callback notes at a labelled snapshot. Both values are read during the run, because
// afterwards they would tell only of its last moment.
struct Seen {
  Place place;
  int practisedFrom;
};

class Practice : public ::testing::Test {
 protected:
  TestMachine tm;
  void SetUp() override { makeTestPictures(); }
  // This runs even when a test stops at a failed ASSERT, so the stage asked for does not reach the
  // next test.
  void TearDown() override { setPracticeStage(0); }
};

TEST_F(Practice, StartsAtTheStageAndGoesOnAsTheStoryWould) {
  struct Case {
    int stage;
    bool dark;
    const char* what;
  };
  const Case cases[] = {
      {1, false, "the first stage of a story"},
      {13, false, "a middle stage"},
      {8, true, "a dark stage"},
      {10, false, "the last stage of a story"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetGameState();
    // Stages 8 and 10 share picture set 2, so the pictures are made anew for each case and the
    // dark case leaves nothing behind for the one after it.
    makeTestPictures();
    for (int s = 1; s <= 15; ++s) defineStage(s, openRoom).man(3, 8).dark(s == c.stage && c.dark);
    GameFiles files;
    setPracticeStage(c.stage);
    // Enter for both questions; the status screen, Space, a moment of play in which the stage
    // is solved, then a key that the next screen takes (the congratulations after a story's
    // last stage); last, a look at where the game has gone.
    std::map<std::string, Seen> seen;
    restartMachine({keyAt(300 * ms, '\r'), keyAt(900 * ms, '\r'), snapshotAt(2000 * ms, "status"),
                    keyAt(2100 * ms, ' '), snapshotAt(2900 * ms, "play"), snapshotAt(3000 * ms, "win"),
                    keyAt(6500 * ms, 'x'), snapshotAt(9500 * ms, "after")},
                   true);
    // The callback runs in the middle of the program, so setting stageSolved at "win" makes play
    // find the stage solved. The "play" snapshot comes 100 ms earlier and still shows an unsolved
    // stage.
    onSnapshot([&](const std::string& label) {
      seen[label] = Seen{currentPlace(), practisedFrom()};
      if (label == "win") g.stageSolved = 1;
    });
    try {
      mainProgram();
    } catch (const MachineHalt&) {
    }

    const GameState& status = snapshot("status").state;
    EXPECT_EQ(seen["status"].place, Place::statusScreen) << "no story menu before it";
    EXPECT_EQ(status.stage, c.stage);
    // Five stages share a picture set, and the division rounds down: stage 1 gives 5 / 5 = 1,
    // stage 10 gives 14 / 5 = 2 and stage 13 gives 17 / 5 = 3.
    EXPECT_EQ(status.pictureSet, (c.stage + 4) / 5);
    EXPECT_EQ(status.gold, 0);
    EXPECT_EQ(status.goldAtStageStart, 0);
    EXPECT_FALSE(status.lightTaken || status.swordTaken || status.shoesTaken || status.amuletTaken);
    EXPECT_EQ(seen["status"].practisedFrom, c.stage);
    const int set = (c.stage + 4) / 5;
    // In a dark set 'J' has the same picture as 'd'. The pictures are read after the run, when
    // stage 8 has already led to stage 9, which belongs to the same set.
    const bool darkened = *pictures.find(set, 'J') == *pictures.find(set, 'd');
    EXPECT_EQ(darkened, c.dark) << "a dark stage is practised dark";

    EXPECT_EQ(seen["play"].place, Place::play);
    const Seen& after = seen["after"];
    // Of the cases only stage 10 is a multiple of five and so ends a story.
    if (c.stage % 5 == 0) {
      EXPECT_EQ(after.place, Place::storyMenu) << "the story's end: the story menu of a new game";
      EXPECT_EQ(after.practisedFrom, 0);
      EXPECT_EQ(snapshot("after").state.stage, 0);
    } else {
      EXPECT_EQ(after.place, Place::statusScreen) << "the next stage of the story";
      EXPECT_EQ(snapshot("after").state.stage, c.stage + 1);
      EXPECT_EQ(snapshot("after").state.pictureSet, (c.stage + 5) / 5);
      // This stays the stage where practice began, not the one now played: 13 while the game is at
      // stage 14.
      EXPECT_EQ(after.practisedFrom, c.stage);
    }
  }
}

TEST_F(Practice, ALossWithNoGoldEndsThePracticeAndTheStoryMenuFollows) {
  for (int s = 1; s <= 10; ++s) defineStage(s, openRoom).man(3, 8);
  GameFiles files;
  setPracticeStage(7);
  std::map<std::string, Seen> seen;
  // The Escape at 3000 ms loses the stage with no gold to pay for it. No key follows until 5100
  // ms, so the game must reach the menu by itself; the Space then starts a story.
  restartMachine({keyAt(300 * ms, '\r'), keyAt(900 * ms, '\r'), keyAt(2100 * ms, ' '), keyAt(3000 * ms, 27),
                  snapshotAt(5000 * ms, "menu"), keyAt(5100 * ms, ' '), snapshotAt(6000 * ms, "story")},
                 true);
  onSnapshot([&](const std::string& label) { seen[label] = Seen{currentPlace(), practisedFrom()}; });
  try {
    mainProgram();
  } catch (const MachineHalt&) {
  }
  EXPECT_EQ(seen["menu"].place, Place::storyMenu);
  EXPECT_EQ(seen["menu"].practisedFrom, 0);
  EXPECT_EQ(seen["story"].place, Place::statusScreen);
  // Stage 7 was asked for, but that holds for the first game only.
  EXPECT_EQ(snapshot("story").state.stage, 1) << "the story menu's game starts as usual";
}

TEST_F(Practice, AStageBeyondTheStageFileIsStageOne) {
  for (int s = 1; s <= 7; ++s) defineStage(s, openRoom).man(3, 8);
  GameFiles files;
  setPracticeStage(12);
  // Stays -1 if the run never reaches the snapshot, which then fails the last check.
  int practised = -1;
  restartMachine({keyAt(300 * ms, '\r'), keyAt(900 * ms, '\r'), snapshotAt(2000 * ms, "status")}, true);
  onSnapshot([&](const std::string&) { practised = practisedFrom(); });
  try {
    mainProgram();
  } catch (const MachineHalt&) {
  }
  EXPECT_EQ(snapshot("status").state.stage, 1);
  EXPECT_EQ(snapshot("status").state.pictureSet, 1);
  EXPECT_EQ(practised, 1) << "the title names the stage played";
}

TEST_F(Practice, TheCommandLineTakesStagesOneToFiftyAndRefusesTheRest) {
  // Stage 18 has to exist here, since a stage beyond the stage file would be replaced by stage 1.
  for (int s = 1; s <= 20; ++s) defineStage(s, openRoom).man(3, 8).time(20);
  GameFiles files;
  // The waits add up: Enter at 300 and 900 ms, and the end at 1900 ms, with no Space to leave the
  // status screen.
  std::ofstream("keys.txt") << "wait 300\nkey Enter\nwait 600\nkey Enter\nwait 1000\n";
  EXPECT_EQ(runWithArguments({"--headless", "--seed", "3", "--keys", "keys.txt", "--practice", "18", "--record",
                              "rec.txt", "--dump", "end.json"},
                             mainProgram),
            0);
  EXPECT_EQ(readJsonFile("end.json")["stage"].num, 18);
  std::ifstream rec("rec.txt");
  std::string head;
  std::getline(rec, head);
  // The recording has to name both options, because the same keys with another seed or starting
  // stage would play a different game.
  EXPECT_NE(head.find("--seed 3 --practice 18"), std::string::npos) << head;
  EXPECT_EQ(practiceStage(), 0) << "the option ends with the run";

  // A state saved in practice is a moment of that run, loaded in a run without the option.
  std::ofstream("save.txt") << "wait 300\nkey Enter\nwait 600\nkey Enter\nwait 1000\nsave-state p.state\n";
  std::ofstream("load.txt") << "load-state p.state\nwait 100\n";
  // The next run loads the file this one saves, so a failure here ends the test. That run has no
  // --practice, so its stage 18 can come only from the state.
  ASSERT_EQ(runWithArguments({"--headless", "--keys", "save.txt", "--practice", "18"}, mainProgram), 0);
  EXPECT_EQ(runWithArguments({"--headless", "--keys", "load.txt", "--dump", "loaded.json"}, mainProgram), 0);
  EXPECT_EQ(readJsonFile("loaded.json")["stage"].num, 18);

  // 0 and 51 lie just outside the range; "x" and "7.5" are not whole numbers.
  for (const char* bad : {"0", "51", "-3", "x", "7.5"}) {
    SCOPED_TRACE(bad);
    testing::internal::CaptureStderr();
    EXPECT_EQ(runWithArguments({"--headless", "--practice", bad}, mainProgram), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("--practice needs a whole number from 1 to 50, not '" + std::string(bad) + "'"),
              std::string::npos)
        << err;
  }
}

TEST(PracticeState, TheStateFileKeepsTheStageAndReadsTheFormatBeforeIt) {
  SavedState state;
  state.journal.seed = 5;
  state.practice = 12;
  state.moment = 1000;
  std::vector<std::uint8_t> bytes = encodeState(state);
  SavedState back;
  std::string why;
  ASSERT_TRUE(decodeState(bytes, back, why)) << why;
  EXPECT_EQ(back.practice, 12);
  // The same state as the first format had it: format 1, no practice byte after the seed and no
  // game files on the disk (an empty list before the CRC).
  const std::size_t format = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()).find('\x1a') + 1;
  // The practice byte lies behind two 4-byte fields, the version text and 8 more bytes: with a
  // version of 5 characters, at format + 21. The assertion below confirms the place before
  // anything is cut out.
  const std::size_t practiceAt = format + 4 + 4 + std::string_view(gameVersion()).size() + 8;
  ASSERT_EQ(bytes[practiceAt], 12);
  bytes[format] = 1;
  bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(practiceAt));
  // Drops 8 bytes: 4 of the empty file list and the 4 of the old CRC.
  bytes.resize(bytes.size() - 8);
  // The CRC is computed over the edited bytes, since the old one no longer fits them, and appended
  // lowest byte first: 0x11223344 is stored as 44 33 22 11.
  const std::uint32_t crc = stateFileCrc(bytes.data(), bytes.size());
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  ASSERT_TRUE(decodeState(bytes, back, why)) << why;
  // The first decoding left 12 in this object, so 0 shows that reading the older format sets the
  // field and does not just leave it alone.
  EXPECT_EQ(back.practice, 0);
  EXPECT_EQ(back.journal.seed, 5u);
  EXPECT_EQ(back.moment, 1000);
  // A stage beyond the store is no state of the game.
  state.practice = 51;
  // 51 is the first number past the limit of 50. The state gets a matching CRC from encodeState,
  // so the stage itself is what decodeState has to refuse.
  EXPECT_FALSE(decodeState(encodeState(state), back, why));
}

}  // namespace
