#include <gtest/gtest.h>

#include "app/soak.h"

// The soak in short (scripts/soak runs the hour): every stage of the game's own store reached
// through the stage editor and played with random keys, the editors entered and left, no error,
// no file changed, no stray file, and a resident set that does not grow.
TEST(Soak, AQuarterHourOverEveryBundledStageFailsNothingAndKeepsMemoryFlat) {
  SoakOptions o;
  o.boardsFile = KV_BINARY_DIR "/game/boards";
  o.picturesFile = KV_BINARY_DIR "/game/castle.CGA";
  o.virtualMicros = 15 * 60'000'000LL;
  o.segmentMicros = 30'000'000;
  o.rssGrowthLimitKb = 4096;
  const SoakResult r = runSoak(o);
  EXPECT_TRUE(r.ok) << r.failure;
  EXPECT_GE(r.virtualMicros, o.virtualMicros);
  EXPECT_EQ(r.stageCount, 25);
  EXPECT_GE(r.segments, r.stageCount);
  EXPECT_GT(r.editorKeys, 0);
}
