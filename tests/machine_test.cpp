#include <gtest/gtest.h>

#include <vector>

#include "machine/host.h"
#include "machine/machine.h"
#include "test_support.h"

namespace {

struct Trace {
  int timerCalls = 0;
  int breakCalls = 0;
  // A handler raises depth on entry and lowers it on exit, so deepest stays at 1 unless one is
  // entered while another still runs.
  int depth = 0, deepest = 0;
  std::vector<std::int64_t> times;
};
Trace trace;

void countTick() {
  ++trace.timerCalls;
  trace.times.push_back(virtualMicros());
}

// Adds 1000 where countTick adds 1, so one total tells the two apart: 18018 is 18 calls of each.
void otherTick() { trace.timerCalls += 1000; }

InputEvent keyAt(std::int64_t ms, std::uint8_t ascii, std::uint8_t scan = 0) {
  InputEvent e;
  e.time = ms * 1000;
  e.ascii = ascii;
  e.scan = scan;
  return e;
}

InputEvent breakAt(std::int64_t ms) {
  InputEvent e;
  e.time = ms * 1000;
  e.kind = InputEvent::breakKey;
  return e;
}

struct MachineTest : ::testing::Test {
  TestMachine tm;
  MachineTest() { trace = Trace{}; }
};

}  // namespace

TEST_F(MachineTest, TheTimerTicksAtTheChipRateInWaitsAndBetweenOperations) {
  setVector(Vector::timerTick, countTick);
  waitMs(60000);
  // 60 s * 1,193,182 / 65,536 = 1092.4 ticks
  EXPECT_EQ(trace.timerCalls, 1092);
  for (std::size_t k = 0; k < trace.times.size(); ++k)
    ASSERT_EQ(trace.times[k], timerTickTime(static_cast<std::int64_t>(k) + 1)) << "inside a wait: at the boundary";
  // 1,193,182 ticks of 65,536 counts take exactly 65,536 s; a rounded period added up tick by tick
  // would drift off this.
  EXPECT_EQ(timerTickTime(1193182), 65536LL * 1000000);

  trace = Trace{};
  std::int64_t start = virtualMicros();
  while (virtualMicros() < start + 60'000'000) charge(700);
  EXPECT_EQ(trace.timerCalls, 1092);
  for (std::size_t k = 0; k < trace.times.size(); ++k) {
    // The clock ran on from the first minute, which used up ticks 1 to 1092, so index 0 is now
    // tick 1093.
    std::int64_t boundary = timerTickTime(static_cast<std::int64_t>(k) + 1093);
    ASSERT_GE(trace.times[k], boundary);
    ASSERT_LT(trace.times[k], boundary + 700) << "at the first operation after the boundary";
  }
}

TEST_F(MachineTest, TheTimerKeepsItsRateToTheEndOfTheLongestRun) {
  // Tick times across the whole range a run can reach, from where a product of the tick count
  // and the chip's period would leave 64 bits: every tick 54,925 or 54,926 us after the one
  // before, and every 1,193,182 ticks exactly 65,536 s.
  const std::int64_t last = longestRunMicros / 54925;
  for (std::int64_t k = std::int64_t{1} << 27; k < last; k += k / 7 + 12345) {
    const std::int64_t gap = timerTickTime(k + 1) - timerTickTime(k);
    ASSERT_TRUE(gap == 54925 || gap == 54926) << "tick " << k << ": " << gap;
    const std::int64_t whole = k / 1193182;
    ASSERT_EQ(timerTickTime(whole * 1193182), whole * 65536000000LL) << "tick " << k;
  }
  EXPECT_GE(timerTickTime(last), longestRunMicros - 54926);

  // A machine a hundred days on ticks at the chip rate in a wait, as on its first day.
  MachineMoment at = machineMoment();
  at.now = 100LL * 86400 * 1000000;
  at.tickIndex = at.now / 54926;
  while (timerTickTime(at.tickIndex + 1) <= at.now) ++at.tickIndex;
  at.nextTick = timerTickTime(at.tickIndex + 1);
  restoreMachineMoment(at);
  setVector(Vector::timerTick, countTick);
  waitMs(60000);
  EXPECT_TRUE(trace.timerCalls == 1092 || trace.timerCalls == 1093) << trace.timerCalls;
  for (std::size_t k = 0; k < trace.times.size(); ++k)
    ASSERT_EQ(trace.times[k], timerTickTime(at.tickIndex + 1 + static_cast<std::int64_t>(k)));
}

TEST_F(MachineTest, APutBackHandlerIsTheOneThatRuns) {
  EXPECT_EQ(getVector(Vector::timerTick), nullptr);
  setVector(Vector::timerTick, countTick);
  Handler saved = getVector(Vector::timerTick);
  setVector(Vector::timerTick, otherTick);
  waitMs(1000);  // 18 ticks
  EXPECT_EQ(trace.timerCalls, 18000);
  setVector(Vector::timerTick, saved);
  waitMs(1000);
  EXPECT_EQ(trace.timerCalls, 18000 + 18);
  setVector(Vector::timerTick, nullptr);
  waitMs(1000);
  EXPECT_EQ(trace.timerCalls, 18000 + 18);
  EXPECT_EQ(getVector(Vector::breakKey), nullptr);
}

TEST_F(MachineTest, ATimerHandlerDoesNotNestIntoItselfAndTicksInsideItAreLost) {
  setVector(Vector::timerTick, [] {
    ++trace.timerCalls;
    trace.deepest = std::max(trace.deepest, ++trace.depth);
    waitMs(120);  // more than two tick periods
    --trace.depth;
  });
  waitMs(1000);
  EXPECT_EQ(trace.deepest, 1);
  // Each call starts at a tick and lasts 120 ms, so the two or three ticks inside are lost.
  EXPECT_GE(trace.timerCalls, 5);
  // With a tick every 54.9 ms, the call at tick 1 (55 ms) ends at 175 ms, past ticks 2 and 3, and
  // the next starts at tick 4 (220 ms). Going on by threes gives ticks 1, 4, 7, 10, 13 and 16.
  // Running the missed ticks late would give more calls.
  EXPECT_LE(trace.timerCalls, 6);
}

TEST_F(MachineTest, BreakRunsAtASafePointWhileTheTimerKeepsTicking) {
  setVector(Vector::timerTick, countTick);
  // Static because a handler is a lambda without captures; hence also the reset by hand below.
  static std::int64_t entered, left;
  static int ticksInside;
  static std::vector<std::uint8_t> keysInside;
  entered = left = -1;
  ticksInside = 0;
  keysInside.clear();
  setVector(Vector::breakKey, [] {
    ++trace.breakCalls;
    trace.deepest = std::max(trace.deepest, ++trace.depth);
    entered = virtualMicros();
    int before = trace.timerCalls;
    std::uint8_t k;
    while ((k = readKey()) != 27) keysInside.push_back(k);
    ticksInside = trace.timerCalls - before;
    left = virtualMicros();
    --trace.depth;
  });
  // The first handler starts at 100 ms, takes 'x' and leaves on the 27 at 1100 ms. The break of
  // 400 ms then gets its turn and leaves on the 27 at 1500 ms. So entered, left and ticksInside
  // describe the second call, while keysInside gathers from both.
  machineSetScript({breakAt(100), keyAt(300, 'x'), breakAt(400), keyAt(1100, 27), keyAt(1500, 27)},
                   1500000);
  waitMs(2000);
  EXPECT_EQ(entered, 1100000) << "the second break waits until the first handler is done";
  EXPECT_EQ(trace.breakCalls, 2);
  EXPECT_EQ(trace.deepest, 1);
  EXPECT_EQ(keysInside, std::vector<std::uint8_t>{'x'});
  EXPECT_EQ(left, 1500000);
  EXPECT_EQ(ticksInside, 7);  // 1.12 s to 1.5 s
  EXPECT_EQ(trace.timerCalls, 36);  // 2 s
}

TEST_F(MachineTest, TheKeyBufferHoldsFifteenKeysAndExtendedKeysComeInTwoParts) {
  std::vector<InputEvent> keys;
  for (int i = 0; i < 16; ++i) keys.push_back(keyAt(10, static_cast<std::uint8_t>('a' + i)));
  keys.push_back(keyAt(20, 0, 72));
  machineSetScript(keys, 20000);
  waitMs(15);
  EXPECT_EQ(keysBuffered(), 15);
  EXPECT_FALSE(pushKey('z', 0));
  for (int i = 0; i < 15; ++i) ASSERT_EQ(readKey(), 'a' + i);
  EXPECT_FALSE(keyWaiting());
  // The buffer is empty at 15 ms, so this read waits and moves the clock to 20 ms. The 0 announces
  // the scan code that the next read returns.
  EXPECT_EQ(readKey(), 0) << "the 16th key was dropped; the next is the arrow at 20 ms";
  EXPECT_EQ(virtualMicros(), 20000);
  EXPECT_TRUE(keyWaiting());
  EXPECT_EQ(readKey(), 72);
  EXPECT_FALSE(keyWaiting());
}

TEST(MachineRunEnd, AHeadlessRunEndsAtTheFirstIdlePollAfterTheScript) {
  TestHost host;
  MachineOptions options;
  options.endWhenIdle = true;
  machineStart(&host, options);
  machineSetScript({keyAt(100, 'a')}, 500000);
  int keys = 0;
  try {
    for (;;) {
      if (keyWaiting()) {
        EXPECT_EQ(readKey(), 'a');
        ++keys;
      }
      charge(3000);
    }
  } catch (const MachineHalt& h) {
    EXPECT_EQ(h.exitCode, 0);
  }
  EXPECT_EQ(keys, 1);
  EXPECT_GE(virtualMicros(), 500000);
  // The end is noticed at a poll, so up to one 3000 us charge late, plus a little for the polls.
  EXPECT_LT(virtualMicros(), 500000 + 3000 + 2 * 20);

  // A key wait runs on to the script's end and stops there.
  machineStart(&host, options);
  machineSetScript({keyAt(100, 'a')}, 500000);
  EXPECT_EQ(readKey(), 'a');
  EXPECT_THROW(readKey(), MachineHalt);
  // The exact value also shows that the second machineStart set the clock back to zero.
  EXPECT_EQ(virtualMicros(), 500000);
}

TEST(MachineRunEnd, MaxMsEndsTheRunAtThatMoment) {
  TestHost host;
  MachineOptions options;
  options.maxMicros = 300000;
  machineStart(&host, options);
  try {
    waitMs(1000);
    FAIL() << "the wait outlived the run";
  } catch (const MachineHalt& h) {
    EXPECT_EQ(h.exitCode, 0);
  }
  EXPECT_EQ(virtualMicros(), 300000);
}

namespace {

// A host in real time that sleeps nowhere: it notes, at each idle, whether the machine said the
// program waits for a key, and once virtual time has passed 400 ms queues a key live, due 200 ms
// later.
struct WaitWatcher : Host {
  std::vector<std::pair<std::int64_t, bool>> seen;  // (virtual time, waits for a key)
  std::int64_t queuedAt = -1;
  std::int64_t pace(std::int64_t vnow) override { return vnow + 16000; }
  std::int64_t idle(std::int64_t vnow, std::int64_t until) override {
    seen.emplace_back(vnow, machineWaitsForKey());
    if (queuedAt < 0 && vnow >= 400000) {
      queuedAt = vnow;
      queueLiveInput(keyAt(vnow / 1000 + 200, 'k'));
    }
    return until;
  }
  bool realTime() const override { return true; }
};

void ticksWithAWait() { waitMs(10); }
void breakWithAWait() {
  ++trace.breakCalls;
  waitMs(30);
}

}  // namespace

// The machine tells the host when the program waits for a key with nothing else to do: in
// readKey's wait and the timer handler's waits within it; not in a wait of the program's own,
// nor in the break handler's, nor once a key is queued (the wait ends at the key's moment, which
// the host must not sleep past).
TEST_F(MachineTest, TheHostHearsWhenTheProgramWaitsForAKeyAlone) {
  WaitWatcher host;
  machineStart(&host, MachineOptions{});
  setVector(Vector::timerTick, ticksWithAWait);
  setVector(Vector::breakKey, breakWithAWait);
  waitMs(100);
  const std::size_t ownWait = host.seen.size();
  queueLiveInput(breakAt(300));
  EXPECT_EQ(readKey(), 'k');
  setVector(Vector::timerTick, nullptr);
  machineStart(nullptr, MachineOptions{});

  EXPECT_EQ(trace.breakCalls, 1);
  ASSERT_GT(ownWait, 0u);
  ASSERT_GE(host.queuedAt, 400000);
  int forKey = 0;
  for (std::size_t i = 0; i < host.seen.size(); ++i) {
    const auto [at, waits] = host.seen[i];
    if (i < ownWait) {
      EXPECT_FALSE(waits) << "the program's own wait, at " << at;
    } else if (at < 300000) {
      EXPECT_FALSE(waits) << "the break is queued, at " << at;
    } else if (at < 330000) {
      EXPECT_FALSE(waits) << "the break handler's wait, at " << at;
    } else if (at <= host.queuedAt) {
      EXPECT_TRUE(waits) << "readKey's wait or a tick's wait within it, at " << at;
      ++forKey;
    } else {
      EXPECT_FALSE(waits) << "the key is queued, at " << at;
    }
  }
  EXPECT_GE(forKey, 2);
}
