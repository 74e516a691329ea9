// The game speed's map from virtual time to paced time: stretched by the share asked for, never
// jumping when the speed changes, and exact both ways, so that a host waiting for a moment
// reaches it.
#include <gtest/gtest.h>

#include <cstdint>

#include "common/game_speed.h"
#include "common/typematic.h"

namespace {

constexpr std::int64_t second = 1000000;

TEST(GameSpeed, PacedTimeIsVirtualTimeStretchedAndExactBothWays) {
  for (int percent : {100, 90, 80, 70, 60, 50}) {
    SCOPED_TRACE(percent);
    GameSpeed speed;
    speed.set(percent, 3 * second + 7);  // from a moment that is not a whole share of anything
    const std::int64_t from = speed.paced(3 * second + 7);
    EXPECT_EQ(from, 3 * second + 7) << "paced time goes on from where it stood";
    // A second of virtual time lasts 100 / percent seconds.
    EXPECT_EQ(speed.paced(4 * second + 7) - from, second * 100 / percent);
    // The map both ways, around and before the moment of the change.
    for (std::int64_t p = from - 2000; p < from + 2000; ++p) {
      const std::int64_t v = speed.virtualAt(p);
      ASSERT_LE(speed.paced(v), p) << p;
      ASSERT_GT(speed.paced(v + 1), p) << p << ": a later virtual time is not yet due";
    }
    for (std::int64_t v = 3 * second - 1000; v < 3 * second + 1000; ++v)
      ASSERT_LE(speed.paced(v), speed.paced(v + 1)) << v;
  }
}

TEST(GameSpeed, StepsOfTenBetweenTheLimitsWithoutAJump) {
  GameSpeed speed(GameSpeed::fastest);
  EXPECT_FALSE(speed.faster(0)) << "100 is the fastest";
  std::int64_t v = 0;
  for (int want : {90, 80, 70, 60, 50}) {
    v += second;
    const std::int64_t before = speed.paced(v);
    EXPECT_TRUE(speed.slower(v));
    EXPECT_EQ(speed.percent(), want);
    EXPECT_EQ(speed.paced(v), before) << "no jump at " << want;
  }
  EXPECT_FALSE(speed.slower(v)) << "50 is the slowest";
  EXPECT_EQ(speed.percent(), 50);
  // A second at each speed: 1, 1/0.9, 1/0.8, 1/0.7, 1/0.6 and 1/0.5 seconds of paced time.
  EXPECT_EQ(speed.paced(v + second), second + 1111111 + 1250000 + 1428571 + 1666666 + 2 * second);
  EXPECT_TRUE(speed.faster(v));
  EXPECT_EQ(speed.percent(), 60);
  EXPECT_EQ(GameSpeed(10).percent(), 50);
  EXPECT_EQ(GameSpeed(200).percent(), 100);
  EXPECT_EQ(GameSpeed::notice(70), "game speed 70%");
}

TEST(GameSpeed, AHeldKeyRepeatsInTheGamesTime) {
  for (int percent : {100, 50}) {
    SCOPED_TRACE(percent);
    Typematic t;
    t.setPace(percent);
    t.press(1, 0);
    t.setKey(1, PcKey{0, 77});
    const std::int64_t first = Typematic::delayMicros * 100 / percent;
    EXPECT_FALSE(t.due(first - 1));
    EXPECT_EQ(t.due(first), (PcKey{0, 77}));
    EXPECT_EQ(t.nextDue(), first + Typematic::periodMicros * 100 / percent);
  }
}

}  // namespace
