// The design rules of the game's own stages, checked on the stage file the build packs: each
// stage is its own place, darkness falls only where the light can be carried in, and a man who
// has not moved yet is safe for the first moments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <string_view>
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
  StageRecord record;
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
    s.record = r;
    out.push_back(s);
  }
  return out;
}

// What two sets share of all they hold between them (1 when both are empty).
template <class Set>
double sharedPart(const Set& a, const Set& b) {
  std::size_t both = 0;
  for (const auto& e : a) both += b.count(e);
  const std::size_t either = a.size() + b.size() - both;
  return either ? static_cast<double>(both) / static_cast<double>(either) : 1.0;
}

double similarity(const StageCells& a, const StageCells& b) { return sharedPart(a.inside, b.inside); }

struct AlikePair {
  double share = 0;
  int a = 0, b = 0;  // stage numbers, from 1
};

// Every pair of stages measured by `share` and held to `limit`; the most alike pair.
template <class Share>
AlikePair mostAlike(const std::vector<StageCells>& stages, double limit, const char* what, Share share) {
  AlikePair worst;
  for (std::size_t a = 0; a < stages.size(); ++a)
    for (std::size_t b = a + 1; b < stages.size(); ++b) {
      const double j = share(stages[a], stages[b]);
      EXPECT_LE(j, limit) << "stages " << a + 1 << " and " << b + 1 << " " << what;
      if (j > worst.share) worst = {j, static_cast<int>(a) + 1, static_cast<int>(b) + 1};
    }
  return worst;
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
  const AlikePair worst = mostAlike(stages, 0.40, "share too much", similarity);
  std::printf("most alike: stages %d and %d, %.2f of their cells\n", worst.a, worst.b, worst.share);
}

namespace {

// A stage's plan: the rows of floor by quarter of the board (a quarter of a row counts when two
// or more of its cells stand on brick; the bottom row, on the board's edge, is left out), the
// columns of ladders (two cells or more) and where water and the boat lie, by row and quarter.
std::set<std::tuple<char, int, int>> skeleton(const StageRecord& r) {
  auto at = [&](int x, int y) { return y > 9 ? 'a' : static_cast<char>(r.bytes[static_cast<std::size_t>(10 * x + y)]); };
  std::set<std::tuple<char, int, int>> s;
  for (int y = 1; y <= 7; ++y)
    for (int q = 0; q < 4; ++q) {
      int floor = 0;
      for (int x = 4 * q; x < 4 * q + 4; ++x) floor += at(x, y) != 'a' && at(x, y + 1) == 'a';
      if (floor >= 2) s.insert({'f', y, q});
    }
  for (int x = 0; x < 16; ++x) {
    int ladder = 0;
    for (int y = 0; y < 10; ++y) ladder += at(x, y) == 'f';
    if (ladder >= 2) s.insert({'l', x, 0});
  }
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 16; ++x) {
      if (at(x, y) == 'i') s.insert({'w', y, x / 4});
      if (at(x, y) == '@') s.insert({'b', y, x / 4});
    }
  return s;
}

double skeletonShared(const StageRecord& a, const StageRecord& b) { return sharedPart(skeleton(a), skeleton(b)); }

}  // namespace

TEST(StageDesign, NoTwoStagesShareMoreThanHalfOfTheirPlan) {
  const std::vector<StageCells> stages = packedStages();
  ASSERT_EQ(stages.size(), 25u);
  const AlikePair worst = mostAlike(stages, 0.5, "share their plan", [](const StageCells& a, const StageCells& b) {
    return skeletonShared(a.record, b.record);
  });
  std::printf("most alike plans: stages %d and %d, %.2f of them\n", worst.a, worst.b, worst.share);
  // The same plan moved down a row is not the same plan; the same plan is.
  StageRecord one = stages[0].record, moved = one;
  for (int x = 0; x < 16; ++x)
    for (int y = 9; y > 1; --y) moved.bytes[static_cast<std::size_t>(10 * x + y)] = one.bytes[static_cast<std::size_t>(10 * x + y - 1)];
  EXPECT_EQ(skeletonShared(one, one), 1.0);
  EXPECT_LT(skeletonShared(one, moved), 0.5);
}

// Each stage names its idea in its source, "# Idea: KIND: ...", KIND the way across it; no two
// stages of a story share one, and a kind that names a thing has it.
TEST(StageDesign, EveryStageNamesItsIdeaAndNoStoryRepeatsOne) {
  const std::vector<StageCells> stages = packedStages();
  ASSERT_EQ(stages.size(), 25u);
  const std::set<std::string> kinds = {"stairs", "drop", "boat", "fire", "round", "zigzag", "bridge", "dark",
                                       "lanes", "shaft", "roofs", "balconies", "scaffold"};
  std::vector<std::string> idea(26);
  for (int n = 1; n <= 25; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/content/stages/stage%02d.txt", n);
    std::ifstream in(std::string(KV_SOURCE_DIR) + name);
    std::string line;
    int lines = 0;
    while (std::getline(in, line))
      if (line.rfind("# Idea: ", 0) == 0) {
        ++lines;
        idea[static_cast<std::size_t>(n)] = line.substr(8, line.find(':', 8) - 8);
      }
    EXPECT_EQ(lines, 1) << name;
    const std::string& k = idea[static_cast<std::size_t>(n)];
    EXPECT_EQ(kinds.count(k), 1u) << name << ": " << k;
    const StageRecord& r = stages[static_cast<std::size_t>(n - 1)].record;
    auto holds = [&](char c) {
      for (int i = 0; i < 160; ++i)
        if (r.bytes[static_cast<std::size_t>(i)] == c) return true;
      return false;
    };
    if (k == "boat") {
      EXPECT_TRUE(holds('@')) << name;
    }
    if (k == "fire") {
      EXPECT_TRUE(holds('N')) << name;
    }
    if (k == "dark") {
      EXPECT_TRUE(stages[static_cast<std::size_t>(n - 1)].dark) << name;
    }
    if (k == "shaft") {
      int longest = 0;
      for (int x = 0; x < 16; ++x)
        for (int y = 0, run = 0; y < 10; ++y) longest = std::max(longest, run = r.bytes[static_cast<std::size_t>(10 * x + y)] == 'f' ? run + 1 : 0);
      EXPECT_GE(longest, 4) << name << ": a shaft is a ladder four cells long or more";
    }
    for (int m = 5 * ((n - 1) / 5) + 1; m < n; ++m)
      EXPECT_NE(idea[static_cast<std::size_t>(m)], k) << "stages " << m << " and " << n << " of one story";
  }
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

namespace {

// The pictures a dark stage entered without the light turns into the dark picture.
bool darkened(int code) {
  return (code >= 'J' && code <= 'j') || std::string_view("lmnsuvAB").find(static_cast<char>(code)) != std::string_view::npos;
}

int cellOf(const StageRecord& r, int x, int y) {
  if (x < 0 || x > 15 || y < 0) return 'a';
  if (y > 9) return 'a';
  return r.bytes[static_cast<std::size_t>(10 * x + y)];
}

// The fireball flies from the Wizard's cell one cell a diagonal step, whatever it crosses.
bool onHisLines(int wx, int wy, int x, int y) { return (x != wx || y != wy) && std::abs(x - wx) == std::abs(y - wy); }

}  // namespace

TEST(StageDesign, TheWizardsLinesAreTheDiagonalsThroughHisCell) {
  struct Case {
    int x, y;
    bool hit;
  } cases[] = {{9, 5, true}, {7, 3, true}, {12, 8, true}, {4, 0, true}, {4, 1, false}, {4, 5, false}, {8, 4, false}, {13, 4, false}};
  for (const Case& c : cases) EXPECT_EQ(onHisLines(8, 4, c.x, c.y), c.hit) << c.x << ", " << c.y;
}

// Darkness hides the codes 'J'..'j' and a few more: a hunter drawn with one of them would be
// unseen, so a dark stage holds none (the Wizard, drawn with 'G' and 'H', stays in sight), and
// the light that keeps it lit is offered in the stage just before it.
TEST(StageDesign, ADarkStageHidesNoHunterAndFollowsItsLight) {
  const std::vector<StageCells> stages = packedStages();
  ASSERT_EQ(stages.size(), 25u);
  struct Hunter {
    const char* name;
    std::size_t presence;
    const char* pictures;
  } hunters[] = {{"spider", 173, "vJ"}, {"Merlin", 179, "UV"}, {"Monkey", 189, "` "}, {"Wizard", 183, "GH"}};
  int dark = 0;
  for (std::size_t i = 0; i < stages.size(); ++i) {
    if (!stages[i].dark) continue;
    ++dark;
    for (const Hunter& h : hunters) {
      if (stages[i].record.bytes[h.presence] != '@') continue;
      for (const char* c = h.pictures; *c; ++c)
        EXPECT_FALSE(darkened(*c)) << "stage " << i + 1 << ": the " << h.name << " would be unseen";
    }
    ASSERT_GT(i % 5, 0u) << "stage " << i + 1 << ": dark, and first of its story";
    EXPECT_TRUE(stages[i - 1].light) << "stage " << i + 1 << ": the stage before offers no light";
  }
  EXPECT_GE(dark, 1);
  EXPECT_TRUE(darkened('U') && darkened('v') && darkened('`') && !darkened('G'));
}

// A Wizard walled into one cell throws along fixed lines: the key's chest, the door and the
// man's start lie off them.
TEST(StageDesign, AWizardBehindWallsKeepsOffTheKeyTheDoorAndTheStart) {
  const std::vector<StageCells> stages = packedStages();
  int walled = 0;
  for (std::size_t i = 0; i < stages.size(); ++i) {
    const StageRecord& r = stages[i].record;
    if (r.bytes[183] != '@') continue;
    const int wx = r.bytes[180], wy = r.bytes[181];
    bool shut = true;
    for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) shut = shut && cellOf(r, wx + dx, wy + dy) == 'a';
    if (!shut) continue;
    ++walled;
    EXPECT_FALSE(onHisLines(wx, wy, r.bytes[161], r.bytes[162])) << "stage " << i + 1 << ": the man's start";
    for (int x = 0; x < 16; ++x)
      for (int y = 0; y < 10; ++y) {
        const int c = cellOf(r, x, y);
        if (c == 'm' || c == 'c' || c == '%') {
          EXPECT_FALSE(onHisLines(wx, wy, x, y)) << "stage " << i + 1 << ": cell " << x << ", " << y << " code " << static_cast<char>(c);
        }
      }
  }
  EXPECT_GE(walled, 2);
}

// Each stage as the first of its story, nothing carried, at both speeds: the man does not move
// from the first tick, the tune plays as in the game; he must still be alive after 3 s of
// virtual time for 9 of seeds 1..10.
TEST(StageDesign, AManWhoStandsStillSurvivesTheFirstMoments) {
  auto world = std::make_unique<SolverWorld>();
  std::string error;
  ASSERT_TRUE(loadSolverWorld(gameDir + "/boards", gameDir + "/castle.CGA", *world, error)) << error;
  for (int stage = 1; stage <= world->store.stageCount; ++stage)
   for (int delay : {0, 50}) {
    int survived = 0;
    std::string lost;
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
      const auto start = std::make_unique<StageStart>(freshStart(*world, stage, seed));
      start->state.tickDelay = static_cast<std::int16_t>(delay);
      beginFrom(*start);
      startTune(tuneTick);
      const std::int64_t from = virtualMicros();
      int ticks = 0;
      while (!g.manDied && !g.stageSolved && virtualMicros() - from < 3000000) {
        tickStep();
        ++ticks;
      }
      stopTune();
      if (!g.manDied) ++survived;
      else lost += " " + std::to_string(seed) + " (tick " + std::to_string(ticks) + ")";
    }
    EXPECT_GE(survived, 9) << "stage " << stage << (delay ? ", slow" : ", fast")
                           << ": a man standing still was lost for seeds" << lost;
  }
  machineStart(nullptr, MachineOptions{});
}
