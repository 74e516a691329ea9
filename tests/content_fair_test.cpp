// A player who cannot see the dice wins the first stage of every story, at both speeds: the solve
// tool's player model (--fair) plays seeds 1..20, deciding from the game as it was 200 ms before
// and looking ahead only in copies of the machine whose random generator is drawn afresh, keys at
// least 150 ms apart; the game then plays the scripts it wrote as it plays any key script, and a
// stage counts as won only when the model won it and the game, playing its keys, is past it.
// The whole proof over the 25 stages is scripts/fair-proof.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "json_reader.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

const std::string gameDir = std::string(KV_BINARY_DIR) + "/game";
const std::string solveTool = std::string(KV_BINARY_DIR) + "/keldoravinth-solve";
const std::string game = std::string(KV_BINARY_DIR) + "/keldoravinth";
constexpr int seeds = 20;

// The clock of each key line after the status screen's Space (the second key line).
bool keysAPersonsPaceApart(const std::string& script, int gapMs) {
  std::istringstream in(script);
  std::string line;
  long clock = 0, last = -1;
  int keyLines = 0;
  while (std::getline(in, line)) {
    if (line.rfind("wait ", 0) == 0) clock += std::atol(line.c_str() + 5);
    if (line.rfind("key ", 0) != 0) continue;
    if (++keyLines >= 2) {
      if (last >= 0 && clock - last < gapMs) return false;
      last = clock;
    }
  }
  return true;
}

}  // namespace

TEST(FairPlay, TheFirstStageOfEveryStoryIsWonByAPlayerWhoCannotSeeTheDice) {
  TempDir tmp("fair");
  ASSERT_FALSE(tmp.path.empty());
  const std::string boards = gameDir + "/boards", castle = gameDir + "/castle.CGA";
  // Five stories at two speeds, five processes at a time.
  std::string list;
  for (const char* speed : {"fast", "slow"})
    for (int story = 1; story <= 5; ++story) list += std::string(speed) + " " + std::to_string(5 * story - 4) + "\n";
  std::ofstream(tmp.path / "runs") << list;
  const std::string command = "cd " + tmp.path.string() + " && xargs -P 5 -L 1 sh -c '" + solveTool + " " + boards +
                              " " + castle + " --stage $1 --seeds 1-" + std::to_string(seeds) +
                              " --fair $( [ $0 = slow ] && echo --slow ) --scripts $0-$1 > $0-$1.txt 2>&1' < runs";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (const char* speed : {"fast", "slow"})
    for (int story = 1; story <= 5; ++story) {
      const int stage = 5 * story - 4;
      const fs::path dir = tmp.path / (std::string(speed) + "-" + std::to_string(stage));
      int wins = 0;
      std::string lost;
      for (int seed = 1; seed <= seeds; ++seed) {
        const fs::path script = dir / ("story" + std::to_string(story) + "-seed" + std::to_string(seed) + ".keys");
        ASSERT_TRUE(fs::exists(script)) << script;
        const std::string text = fileText(script);
        EXPECT_TRUE(keysAPersonsPaceApart(text, 150)) << script;
        const std::string dump = script.string() + ".json";
        const std::string play = "cd " + gameDir + " && " + game + " --headless --seed " + std::to_string(seed) +
                                 " --keys " + script.string() + " --dump " + dump + " > /dev/null 2>&1";
        ASSERT_EQ(std::system(play.c_str()), 0) << script;
        const Json end = readJsonFile(dump);
        const bool past = end["stage"].num == stage + 1 && end["gameOver"].num == 0;
        if (past && text.find("Played by the player model.") != std::string::npos) ++wins;
        else lost += " " + std::to_string(seed);
      }
      EXPECT_GE(wins, 18) << "stage " << stage << " at the " << speed << " speed: lost for seeds" << lost;
      std::printf("stage %2d, %s speed: the player model wins %2d of seeds 1..%d\n", stage, speed, wins, seeds);
    }
}
