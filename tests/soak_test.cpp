#include <gtest/gtest.h>

#include <climits>

#include "soak/soak.h"

#if defined(__SANITIZE_ADDRESS__)
constexpr bool addressSanitizer = true;
#elif defined(__has_feature)
constexpr bool addressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool addressSanitizer = false;
#endif

// The soak in short (scripts/soak runs the hour): every stage of the game's own store reached
// through the stage editor and played with random keys, the editors entered and left, no error,
// no file changed, no stray file, and a resident set that does not grow.
TEST(Soak, AQuarterHourOfPlayOverEveryBundledStageFailsNothingAndKeepsMemoryFlat) {
  SoakOptions o;
  o.boardsFile = KV_BINARY_DIR "/game/boards";
  o.picturesFile = KV_BINARY_DIR "/game/castle.CGA";
  o.playMicros = 15 * 60'000'000LL;
  o.segmentMicros = 30'000'000;
  // Under AddressSanitizer freed memory waits in its quarantine, so the resident set grows by
  // design; LeakSanitizer watches for leaks there instead.
  o.rssGrowthLimitKb = addressSanitizer ? LONG_MAX : 4096;
  const SoakResult r = runSoak(o);
  EXPECT_TRUE(r.ok) << r.failure;
  EXPECT_GE(r.playMicros, o.playMicros);
  EXPECT_GT(r.virtualMicros, r.playMicros);  // the editors and the menus took their share
  EXPECT_EQ(r.stageCount, 25);
  EXPECT_GE(r.segments, r.stageCount);
  EXPECT_GT(r.editorKeys, 0);
  EXPECT_EQ(r.segmentsOutOfKeys, 0);
}
