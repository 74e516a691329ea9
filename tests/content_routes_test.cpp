// The routes a person can learn: for every stage one fixed key script (content/routes/stageNN.keys),
// the same keys whatever the seed, at the slow speed, keys at least 150 ms apart from the status
// screen's Space on. Each is played by the game, headless, on a stage file in which its stage
// stands first in its story (so it begins with no gold and no light, and a dark stage is played
// dark), for seeds 1..20; it must win on at least 10 of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "data/stage_source.h"
#include "json_reader.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

const std::string gameDir = std::string(KV_BINARY_DIR) + "/game";
const std::string game = std::string(KV_BINARY_DIR) + "/keldoravinth";
const std::string routes = std::string(KV_SOURCE_DIR) + "/content/routes";
constexpr int seeds = 20;

// The key lines of a script: the clock at each (ms) and its keys.
struct KeyLine {
  long ms;
  std::string keys;
};

std::vector<KeyLine> keyLines(const std::string& script) {
  std::vector<KeyLine> out;
  std::istringstream in(script);
  std::string line;
  long clock = 0;
  while (std::getline(in, line)) {
    if (line.rfind("wait ", 0) == 0) clock += std::atol(line.c_str() + 5);
    else if (line.rfind("key ", 0) == 0) out.push_back({clock, line.substr(4)});
  }
  return out;
}

// The packed stage file with stage `stage` and the first of its story changed places.
bool writeStageFirst(const std::vector<std::uint8_t>& boards, int stage, const fs::path& file) {
  const StageSource source = splitStageFile(boards);
  if (source.stages.size() < static_cast<std::size_t>(stage)) return false;
  std::vector<StageRecord> records = source.stages;
  const int first = 5 * ((stage - 1) / 5) + 1;
  std::swap(records[static_cast<std::size_t>(first - 1)], records[static_cast<std::size_t>(stage - 1)]);
  std::ofstream out(file, std::ios::binary);
  for (const StageRecord& r : records) out.write(reinterpret_cast<const char*>(r.bytes.data()), r.length);
  return static_cast<bool>(out.flush());
}

}  // namespace

TEST(Routes, EveryStageHasARouteThatWinsOnHalfTheSeedsOrMore) {
  TempDir tmp("routes");
  ASSERT_FALSE(tmp.path.empty());
  const std::string boardsText = fileText(gameDir + "/boards");
  const std::vector<std::uint8_t> boards(boardsText.begin(), boardsText.end());
  ASSERT_FALSE(boards.empty());
  for (int stage = 1; stage <= 25; ++stage) {
    char name[32];
    std::snprintf(name, sizeof name, "stage%02d.keys", stage);
    const fs::path route = fs::path(routes) / name;
    ASSERT_TRUE(fs::exists(route)) << route;
    const std::string script = fileText(route);

    // From power-on: the title's answers with the slow speed, the story menu to the stage's
    // story, then the status screen's Space and the man's keys at least 150 ms apart.
    const std::vector<KeyLine> keys = keyLines(script);
    ASSERT_GE(keys.size(), 3u) << name;
    const int story = (stage + 4) / 5;
    std::string menu = "Enter Right Enter";
    for (int i = 1; i < story; ++i) menu += " Down";
    EXPECT_EQ(keys[0].keys, menu + " Space") << name;
    EXPECT_EQ(keys[1].keys, "Space") << name << ": the status screen's Space";
    for (std::size_t i = 2; i < keys.size(); ++i) {
      EXPECT_EQ(keys[i].keys.find(' '), std::string::npos) << name << ": one key at a time";
      EXPECT_GE(keys[i].ms - keys[i - 1].ms, 150) << name << ": keys closer than a person's pace";
    }

    const fs::path dir = tmp.path / std::to_string(stage);
    fs::create_directories(dir);
    ASSERT_TRUE(writeStageFirst(boards, stage, dir / "boards"));
    fs::copy_file(gameDir + "/castle.CGA", dir / "castle.CGA");
    const int first = 5 * ((stage - 1) / 5) + 1;
    int wins = 0;
    std::string lost;
    for (int seed = 1; seed <= seeds; ++seed) {
      const std::string dump = (dir / ("end" + std::to_string(seed) + ".json")).string();
      const std::string command = "cd " + dir.string() + " && " + game + " --headless --seed " +
                                  std::to_string(seed) + " --keys " + route.string() + " --dump " + dump +
                                  " > /dev/null 2>&1";
      ASSERT_EQ(std::system(command.c_str()), 0) << name << " seed " << seed;
      const Json end = readJsonFile(dump);
      // Won: the game is at the next stage's status screen, the story still going on.
      const bool won = end["stage"].num == first + 1 && end["gameOver"].num == 0;
      if (won) ++wins;
      else lost += " " + std::to_string(seed);
    }
    EXPECT_GE(wins, seeds / 2) << name << ": lost for seeds" << lost;
    std::printf("stage %2d: the route wins on %2d of seeds 1..%d\n", stage, wins, seeds);
  }
}
