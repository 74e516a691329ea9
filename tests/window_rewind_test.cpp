// Quick save, quick load and the rewind in the real window, as a player meets them: the game
// under a private X server, keys sent by xdotool, the picture read from the server's screen.
// Each step waits for the game to get there (its title names where the player is), never
// against a clock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "common/save_state.h"
#include "test_support.h"
#include "x_screen.h"

namespace fs = std::filesystem;

namespace {

// Waits while the notice `words` is in the title; whether the picture showed a notice meanwhile.
bool noticeSeenWhileTitled(GameInAWindow& game, const std::string& words) {
  bool seen = false;
  game.until([&] {
    seen = seen || game.noticeShown();
    return game.title().find(words) == std::string::npos;
  });
  return seen;
}

}  // namespace

TEST(WindowSaveStates, QuickSaveQuickLoadAndTheRewindWithTheirNotices) {
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool"})
    if (access(tool, X_OK) != 0) GTEST_SKIP() << "no " << tool << " on this machine";
  BareXServer x(1400, 1100);
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  TempGameDir dir;
  for (const char* f : {"boards", "castle.CGA"}) fs::copy_file(std::string(KV_BINARY_DIR) + "/game/" + f, f);
  const std::string statusTitle = "KELDORAVINTH - status: Space starts the stage";

  {
    GameInAWindow game(x, {"--seed", "5"});
    ASSERT_TRUE(game.running());
    // The title's two questions and the first story: its status screen.
    game.key("x x space");
    ASSERT_TRUE(game.untilTitleHas(statusTitle));
    const auto status = game.stillPicture();
    EXPECT_FALSE(game.noticeShown());

    // F12 before any save: said on the terminal, in the title and over the picture.
    game.key("F12");
    ASSERT_TRUE(game.untilTitleHas("no quick save yet"));
    EXPECT_NE(game.errors().find("no quick save to load yet"), std::string::npos);
    EXPECT_TRUE(noticeSeenWhileTitled(game, "no quick save yet"));
    EXPECT_EQ(game.title(), statusTitle) << "the hints come back after the notice";

    // F11 saves the status screen's moment.
    game.key("F11");
    ASSERT_TRUE(game.until([] { return fs::exists("quicksave.state"); }));
    ASSERT_TRUE(game.untilTitleHas("state saved"));
    EXPECT_NE(game.errors().find("saved this moment in \"quicksave.state\""), std::string::npos);
    EXPECT_TRUE(noticeSeenWhileTitled(game, "state saved"));
    EXPECT_EQ(game.title(), statusTitle);
    EXPECT_FALSE(game.noticeShown()) << "the notice has gone";
    EXPECT_EQ(game.picture(), status) << "and the picture under it is back";

    // Play, whose hints name the window's own keys, then F12: the status screen of the moment
    // saved is back.
    game.key("space");
    ASSERT_TRUE(game.untilTitleHas("play: "));
    EXPECT_NE(game.title().find("F11 saves, F12 loads, hold F9 rewinds"), std::string::npos) << game.title();
    game.key("Right Right");
    ASSERT_TRUE(game.until([&] { return game.picture() != status; })) << "play began";
    game.key("F12");
    ASSERT_TRUE(game.untilTitleHas("state loaded"));
    EXPECT_TRUE(noticeSeenWhileTitled(game, "state loaded"));
    EXPECT_NE(game.errors().find("loaded the state in \"quicksave.state\""), std::string::npos);
    ASSERT_TRUE(game.untilTitleHas(statusTitle));
    EXPECT_EQ(game.stillPicture(), status);

    // Play again for a while; holding F9 runs the film back to the status screen under the
    // rewind's notice, and letting go leaves the game there: Space starts the stage once more.
    game.key("space");
    ASSERT_TRUE(game.until([&] { return game.picture() != status; }));
    game.key("Right Right Left");
    std::this_thread::sleep_for(std::chrono::seconds(2));  // more of the film
    game.keyDown("F9");
    EXPECT_TRUE(game.until([&] { return game.picture() == status; })) << "earlier frames are shown";
    EXPECT_TRUE(game.noticeShown()) << "while the film runs back";
    EXPECT_NE(game.title().find("rewinding"), std::string::npos) << game.title();
    game.keyUp("F9");
    ASSERT_TRUE(game.untilTitleHas(statusTitle));
    EXPECT_EQ(game.stillPicture(), status) << "the game is back at the frame shown";
    EXPECT_FALSE(game.noticeShown());
    game.key("space");
    EXPECT_TRUE(game.until([&] { return game.picture() != status; })) << "and plays on from there";

    // A whole state whose replay does not arrive at its moment (as from another build): the
    // window comes back to where the game was and says so.
    const std::string saved = fileText("quicksave.state");
    SavedState foreign;
    std::string why;
    ASSERT_TRUE(decodeState(std::vector<std::uint8_t>(saved.begin(), saved.end()), foreign, why)) << why;
    foreign.stateSum ^= 1;
    const std::vector<std::uint8_t> bytes = encodeState(foreign);
    std::ofstream("quicksave.state", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                              static_cast<std::streamsize>(bytes.size()));
    game.key("F12");
    EXPECT_TRUE(game.until([&] { return game.errors().find("goes on where it was") != std::string::npos; }));
    ASSERT_TRUE(game.untilTitleHas("play: "));
    EXPECT_NE(game.stillPicture(), status);

    // A damaged slot is refused on the terminal, in the title and over the picture; the game
    // plays on.
    std::string state = saved;
    state[state.size() / 2] ^= 0x55;
    std::ofstream("quicksave.state", std::ios::binary) << state;
    game.key("F12");
    EXPECT_TRUE(game.until([&] { return game.errors().find("damaged") != std::string::npos; }));
    ASSERT_TRUE(game.untilTitleHas("state not loaded"));
    EXPECT_TRUE(noticeSeenWhileTitled(game, "state not loaded"));
    EXPECT_NE(game.title().find("play: "), std::string::npos) << game.title();
    EXPECT_NE(game.stillPicture(), status);
  }

  // Switched off, the three keys are the game's: F11 saves nothing, and the hints of play do
  // not name them.
  fs::remove("quicksave.state");
  GameInAWindow plain(x, {"--seed", "5", "--no-rewind"});
  ASSERT_TRUE(plain.running());
  plain.key("x x space");
  ASSERT_TRUE(plain.untilTitleHas(statusTitle));
  plain.key("space");
  ASSERT_TRUE(plain.untilTitleHas("play: "));
  EXPECT_EQ(plain.title().find("F11"), std::string::npos) << plain.title();
  plain.key("F11 F9");
  plain.stillPicture();
  EXPECT_FALSE(plain.noticeShown());
  EXPECT_FALSE(fs::exists("quicksave.state"));
}

TEST(WindowSaveStates, ALongReplayStillAnswersSigtermUnderAnXServer) {
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool"})
    if (access(tool, X_OK) != 0) GTEST_SKIP() << "no " << tool << " on this machine";
  BareXServer x(1400, 1100);
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  TempGameDir dir;
  for (const char* f : {"boards", "castle.CGA"}) fs::copy_file(std::string(KV_BINARY_DIR) + "/game/" + f, f);

  GameInAWindow game(x, {"--seed", "5"});
  ASSERT_TRUE(game.running());
  game.key("F11");
  ASSERT_TRUE(game.until([] { return fs::exists("quicksave.state"); }));
  // The title's moment put ten years on: bringing it back takes hours of replay.
  const std::string saved = fileText("quicksave.state");
  SavedState far;
  std::string why;
  ASSERT_TRUE(decodeState(std::vector<std::uint8_t>(saved.begin(), saved.end()), far, why)) << why;
  far.moment = 10LL * 365 * 86'400'000'000;
  const std::vector<std::uint8_t> bytes = encodeState(far);
  std::ofstream("quicksave.state", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                            static_cast<std::streamsize>(bytes.size()));
  game.key("F12");
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the replay is on its way
  // SIGTERM, as a desktop's logout sends it, ends the game in the middle of the replay: it
  // never arrives at the moment.
  EXPECT_EQ(game.endOnTerm(), 0);
  EXPECT_EQ(game.errors().find("loaded the state"), std::string::npos) << "the replay ran to its end";
}

// A game started where its files are missing reports it in a box and waits for its button; SIGTERM
// (a desktop's logout, `timeout`) still ends it.
TEST(Window, TheErrorBoxOfAGameWithoutItsFilesEndsOnSigtermUnderAnXServer) {
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool"})
    if (access(tool, X_OK) != 0) GTEST_SKIP() << "no " << tool << " on this machine";
  BareXServer x(1400, 1100);
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  TempGameDir dir;
  GameInAWindow game(x, {"--seed", "5"});
  // The report on the terminal, then the box named for the game alone.
  ASSERT_TRUE(game.until([&] {
    return game.errors().find("Runtime error 002") != std::string::npos && game.windowShown("KELDORAVINTH");
  })) << game.errors();
  EXPECT_EQ(game.endOnTerm(), 128 + SIGTERM) << game.errors();
}
