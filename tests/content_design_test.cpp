// The design rules of the game's own stages, checked on the stage file the build packs: each
// stage is its own place, darkness falls only where the light can be carried in, and a man who
// has not moved yet is safe for the first moments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "data/stage_source.h"
#include "data/state.h"
#include "flow/flow.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "solver/solver.h"
#include "solver/solver_world.h"
#include "sound/sound.h"

namespace {

const std::string gameDir = std::string(KV_BINARY_DIR) + "/game";

struct StageCells {
  std::set<std::tuple<int, int, int>> inside;  // (x, y, code) of the interior cells that are not 'b'
  bool dark = false;
  bool light = false;
};

std::vector<StageCells> packedStages() {
  std::ifstream in(gameDir + "/boards", std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<StageCells> out;
  for (const StageRecord& r : splitStageFile(bytes).stages) {
    StageCells s;
    for (int x = 0; x < 16; ++x)
      for (int y = 0; y < 10; ++y) {
        const int c = r.bytes[static_cast<std::size_t>(10 * x + y)];
        if (c == 'C') s.light = true;
        if (x >= 1 && x <= 14 && y >= 1 && y <= 8 && c != 'b') s.inside.insert({x, y, c});
      }
    s.dark = r.bytes[160] == 'D';
    out.push_back(s);
  }
  return out;
}

double similarity(const StageCells& a, const StageCells& b) {
  std::size_t both = 0;
  for (const auto& c : a.inside) both += b.inside.count(c);
  const std::size_t either = a.inside.size() + b.inside.size() - both;
  return either ? static_cast<double>(both) / static_cast<double>(either) : 1.0;
}

// The stages of a story in order, as (dark, holds the light): the first stage that would be
// drawn with the dark pictures when the light is taken wherever it is offered, or 0. The dark
// copies, once made, stay for the rest of the run, so a dark stage entered without the light
// spoils it and every later stage of the set.
int firstDarkenedStage(const std::vector<std::pair<bool, bool>>& story) {
  bool carried = false;
  for (std::size_t i = 0; i < story.size(); ++i) {
    const auto [dark, light] = story[i];
    if (dark && !carried) return static_cast<int>(i) + 1;
    if (light) carried = true;  // offered, so taken
  }
  return 0;
}

}  // namespace

TEST(StageDesign, EveryPairOfStagesIsItsOwnPlace) {
  const std::vector<StageCells> stages = packedStages();
  ASSERT_EQ(stages.size(), 25u);
  double worst = 0;
  int worstA = 0, worstB = 0;
  for (std::size_t a = 0; a < stages.size(); ++a)
    for (std::size_t b = a + 1; b < stages.size(); ++b) {
      const double j = similarity(stages[a], stages[b]);
      EXPECT_LE(j, 0.40) << "stages " << a + 1 << " and " << b + 1 << " share too much";
      if (j > worst) std::tie(worst, worstA, worstB) = std::tuple(j, static_cast<int>(a) + 1, static_cast<int>(b) + 1);
    }
  std::printf("most alike: stages %d and %d, %.2f of their cells\n", worstA, worstB, worst);
}

TEST(StageDesign, TheDarknessRuleCatchesAStoryThatWouldGoBlack) {
  struct Case {
    const char* story;
    std::vector<std::pair<bool, bool>> stages;  // (dark, light)
    int darkened;
  } cases[] = {
      {"light, then dark", {{false, true}, {false, false}, {true, false}}, 0},
      {"dark first", {{true, false}, {false, true}}, 1},
      {"the light only after the dark stage", {{false, false}, {true, false}, {false, true}}, 2},
      {"a light stage that is dark itself", {{false, false}, {true, true}}, 2},
      {"two dark stages after one light", {{false, true}, {true, false}, {false, false}, {true, false}}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(firstDarkenedStage(c.stages), c.darkened) << c.story;
}

TEST(StageDesign, DarknessComesOnlyWhereTheLightCanBeCarriedIn) {
  const std::vector<StageCells> stages = packedStages();
  ASSERT_EQ(stages.size(), 25u);
  int darkStages = 0;
  for (int story = 0; story < 5; ++story) {
    std::vector<std::pair<bool, bool>> s;
    for (int i = 0; i < 5; ++i) {
      const StageCells& st = stages[static_cast<std::size_t>(5 * story + i)];
      s.push_back({st.dark, st.light});
      darkStages += st.dark;
    }
    EXPECT_EQ(firstDarkenedStage(s), 0) << "story " << story + 1;
  }
  EXPECT_GE(darkStages, 1);  // the rule above has something to hold
}

// Each stage as the first of its story, nothing carried: the man does not move from the first
// tick, the tune plays as in the game; he must still be alive after 1.5 s of virtual time for
// 9 of seeds 1..10.
TEST(StageDesign, AManWhoStandsStillSurvivesTheFirstMoments) {
  auto world = std::make_unique<SolverWorld>();
  std::string error;
  ASSERT_TRUE(loadSolverWorld(gameDir + "/boards", gameDir + "/castle.CGA", *world, error)) << error;
  for (int stage = 1; stage <= world->store.stageCount; ++stage) {
    int survived = 0;
    std::string lost;
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
      const auto start = std::make_unique<StageStart>(freshStart(*world, stage, seed));
      beginFrom(*start);
      startTune(tuneTick);
      const std::int64_t from = virtualMicros();
      int ticks = 0;
      while (!g.manDied && !g.stageSolved && virtualMicros() - from < 1500000) {
        tickStep();
        ++ticks;
      }
      stopTune();
      if (!g.manDied) ++survived;
      else lost += " " + std::to_string(seed) + " (tick " + std::to_string(ticks) + ")";
    }
    EXPECT_GE(survived, 9) << "stage " << stage << ": a man standing still was lost for seeds" << lost;
  }
  machineStart(nullptr, MachineOptions{});
}
