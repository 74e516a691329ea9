// The game's own content as the build makes it: the data files come from the sources and go
// back to them byte for byte, and every stage can be won for nearly every seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/runner.h"
#include "data/picture_source.h"
#include "data/stage_source.h"
#include "solver/solver_story.h"
#include "json_reader.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

const std::string gameDir = std::string(KV_BINARY_DIR) + "/game";
const std::string contentDir = std::string(KV_SOURCE_DIR) + "/content";
const std::string dataTool = std::string(KV_BINARY_DIR) + "/keldoravinth-data";

std::vector<fs::path> sources(const std::string& dir, const std::string& prefix) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(prefix, 0) == 0 && e.path().extension() == ".txt")
      out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

int run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); }

// The runner plays in the game directory, where the game finds its files.
class InGameDir {
 public:
  InGameDir() : home_(fs::current_path()) { fs::current_path(gameDir); }
  ~InGameDir() {
    std::error_code ec;
    fs::current_path(home_, ec);
  }

 private:
  fs::path home_;
};

int runGame(std::vector<std::string> args) {
  args.insert(args.begin(), "keldoravinth");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return runFromCommandLine(static_cast<int>(args.size()), argv.data());
}

}  // namespace

TEST(GameData, BuiltFromTheSourcesAndBackByteForByte) {
  const std::string boards = fileText(gameDir + "/boards");
  const std::string castle = fileText(gameDir + "/castle.CGA");
  ASSERT_EQ(castle.size(), static_cast<std::size_t>(pictureRecords * pictureBytes));
  ASSERT_EQ(boards.size(), 25u * stageRecordBytes);

  // The stage file is the sources packed in name order.
  StageSource all;
  for (const fs::path& p : sources(contentDir + "/stages", "stage")) {
    StageSource s = parseStageSource(fileText(p), p.string(), static_cast<int>(all.stages.size()) + 1);
    all.stages.insert(all.stages.end(), s.stages.begin(), s.stages.end());
  }
  const std::vector<std::uint8_t> packed = joinStageFile(all);
  EXPECT_EQ(std::string(packed.begin(), packed.end()), boards);
  // Set 1 of the picture file is set1.txt.
  const PictureSetSource set1 = parsePictureSource(fileText(contentDir + "/pictures/set1.txt"), "set1.txt");
  for (int c = 0; c < codesPerSet; ++c)
    EXPECT_EQ(std::string(set1.pictures[c].begin(), set1.pictures[c].end()),
              castle.substr(static_cast<std::size_t>(c) * pictureBytes, pictureBytes));

  // Unpacked by the tool and packed again, both files come back the same.
  TempDir tmp("content");
  ASSERT_FALSE(tmp.path.empty());
  const std::string t = tmp.path.string();
  ASSERT_EQ(run(dataTool + " unpack-stages " + gameDir + "/boards " + t + "/stages"), 0);
  ASSERT_EQ(run(dataTool + " unpack-pictures " + gameDir + "/castle.CGA " + t + "/pictures"), 0);
  std::string stageList;
  for (const fs::path& p : sources(t + "/stages", "stage")) stageList += " " + p.string();
  ASSERT_EQ(run(dataTool + " pack-stages " + t + "/boards" + stageList), 0);
  ASSERT_EQ(run(dataTool + " pack-pictures " + t + "/castle.CGA " + t + "/pictures/set1.txt " +
                t + "/pictures/set2.txt " + t + "/pictures/set3.txt " + t + "/pictures/set4.txt " +
                t + "/pictures/set5.txt"),
            0);
  EXPECT_EQ(fileText(t + "/boards"), boards);
  EXPECT_EQ(fileText(t + "/castle.CGA"), castle);
}

TEST(GameData, TheToolWritesNothingWhenASourceIsAtFault) {
  TempDir tmp("content");
  ASSERT_FALSE(tmp.path.empty());
  const std::string t = tmp.path.string();
  std::string stage = fileText(contentDir + "/stages/stage01.txt");
  const std::size_t at = stage.find("\ntime ");
  ASSERT_NE(at, std::string::npos);
  std::ofstream(t + "/bad.txt") << stage.substr(0, at) << "\ntime soon\n";
  std::string set = fileText(contentDir + "/pictures/set1.txt");
  std::ofstream(t + "/set1.txt") << set.substr(0, set.size() - 10) << "\n";
  std::ofstream(t + "/keep") << "old";

  struct Case {
    std::string command;
    std::string output;
    const char* says;
  } cases[] = {
      {"pack-stages " + t + "/keep " + contentDir + "/stages/stage01.txt " + t + "/bad.txt",
       t + "/keep", "bad.txt:"},
      {"pack-pictures " + t + "/keep --fill " + t + "/set1.txt", t + "/keep", "set1.txt:"},
      {"pack-pictures " + t + "/keep " + contentDir + "/pictures/set1.txt", t + "/keep", "set 2"},
      {"unpack-pictures " + t + "/bad.txt " + t + "/out", t + "/out/set1.txt", "picture file"},
      {"render-stage " + gameDir + "/boards " + gameDir + "/castle.CGA 26 " + t + "/s.png",
       t + "/s.png", "25 stages"},
  };
  for (const Case& c : cases) {
    const std::string err = t + "/err";
    const int status = std::system((dataTool + " " + c.command + " 2>" + err).c_str());
    EXPECT_NE(status, 0) << c.command;
    EXPECT_NE(fileText(err).find(c.says), std::string::npos) << fileText(err);
    if (c.output == t + "/keep") EXPECT_EQ(fileText(c.output), "old");
    else EXPECT_FALSE(fs::exists(c.output)) << c.output;
  }
  for (const auto& e : fs::directory_iterator(t))
    EXPECT_NE(e.path().extension(), ".part") << "left behind: " << e.path();
}

// The proof that the stages are fair, played as a player plays them. For each story and each of
// seeds 1..20 the solver wins the story in the game itself, stage after stage from the state the
// game reached at the stage's status screen (the title and the story menu answered, the earlier
// stages' random draws, flashes and items behind it). Then the headless runner plays the whole
// key script, typed on demand, with a dump at every status screen and after the last key: a
// stage counts as won for a seed only when the runner's dumps show the game past it within the
// stage's time limit. Every stage needs 18 of the 20 seeds.
TEST(GameData, EveryStageCanBeWonForNearlyEverySeed) {
  TempDir tmp("content");
  ASSERT_FALSE(tmp.path.empty());
  const auto start = std::chrono::steady_clock::now();
  struct Tally {
    int wins = 0, slowest = 0, limit = 0;
  };
  std::vector<Tally> tally(26);
  for (int story = 1; story <= 5; ++story) {
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
      const StoryProof proof = proveStory(gameDir, story, seed);
      EXPECT_EQ(proof.error, "") << "story " << story << " seed " << seed;
      const std::string name = "story" + std::to_string(story) + "-seed" + std::to_string(seed);
      const std::string dumps = (tmp.path / (name + "-")).string();
      const std::string script = (tmp.path / (name + ".keys")).string();
      std::ofstream(script) << storyScript(proof, dumps);
      {
        InGameDir in;
        ASSERT_EQ(runGame({"--headless", "--seed", std::to_string(seed), "--keys-on-demand",
                           "--keys", script}),
                  0)
            << name;
      }
      for (int stage = 5 * story - 4; stage <= 5 * story; ++stage) {
        // Reached: its status screen. Past it: the next stage's status screen, or at the end of
        // the story the congratulations; the tick then is the last of the winning attempt.
        const fs::path reached = dumps + "stage" + std::to_string(stage) + ".json";
        const bool last = stage == 5 * story;
        const fs::path past = dumps + (last ? "end.json" : "stage" + std::to_string(stage + 1) + ".json");
        if (!fs::exists(reached) || !fs::exists(past)) continue;
        const Json before = readJsonFile(reached.string());
        const Json after = readJsonFile(past.string());
        Tally& t = tally[static_cast<std::size_t>(stage)];
        t.limit = static_cast<int>(before["stageTime"][static_cast<std::size_t>(stage - 1)].num);
        const int ticks = static_cast<int>(after["tick"].num);
        const bool won = before["stage"].num == stage &&
                         (last ? after["stage"].num == stage && after["stageSolved"].num == 1 &&
                                     after["gameOver"].num == 1
                               : after["stage"].num == stage + 1 && after["stageSolved"].num == 0 &&
                                     after["gameOver"].num == 0);
        if (won && ticks >= 1 && ticks <= t.limit) {
          ++t.wins;
          t.slowest = std::max(t.slowest, ticks);
        }
      }
    }
  }
  for (int stage = 1; stage <= 25; ++stage) {
    const Tally& t = tally[static_cast<std::size_t>(stage)];
    EXPECT_GE(t.wins, 18) << "stage " << stage;
    std::printf("stage %2d: %2d of 20 seeds won, slowest win %4d ticks of %d\n", stage, t.wins,
                t.slowest, t.limit);
  }
  std::printf("the proof took %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}
