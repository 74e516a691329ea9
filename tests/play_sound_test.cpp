// The note scale, the nine effects and the background tune on the timer tick.
#include <gtest/gtest.h>

#include <algorithm>

#include "game_fixture.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "sound/sound.h"
#include "test_support.h"

namespace {

// Runs the sound code on a virtual machine and judges it by the speaker's tone or by a SpeakerLog,
// which holds a time in microseconds and a frequency for every change, 0 meaning silence. The
// Tones tests call notes and effects directly. The Tune tests hook tuneTick to the timer through
// startTune, let virtual time run and end with stopTune. A log has to exist before the sound it is
// meant to catch.
TEST(Tones, NotesFollowTheScaleAndRestsAreSilent) {
  TestMachine tm;
  const struct {
    // Note 12 of one octave is followed by note 1 of the next, 261 then 277 Hz. Octave -2 sounds
    // like octave 0, and notes 0 and -1 are rests.
    int octave, note, hz;
  } cases[] = {{0, 1, 35},  {2, 12, 261}, {3, 1, 277},  {3, 5, 348}, {3, 6, 369}, {3, 8, 414},
               {3, 10, 465}, {3, 11, 493}, {4, 1, 553}, {4, 3, 621}, {-2, 1, 35}, {3, 0, 0}, {0, -1, 0}};
  for (const auto& c : cases) {
    // A tone is left sounding first, so a rest has to switch it off to read 0.
    toneOn(999);
    playNote(c.octave, c.note);
    EXPECT_EQ(currentTone(), c.hz) << "octave " << c.octave << " note " << c.note;
  }
}

TEST(Tones, EffectsHaveTheirStepsAndRangesAndEndSilent) {
  TestMachine tm;
  const struct {
    const char* name;
    void (*effect)();
    std::size_t steps;  // toneOn calls
    int low, high;
  } cases[] = {
      {"rise", soundRise, 101, 1000, 1100},      {"clicks", soundClicks, 10, 1100, 2000},
      {"step", soundStep, 10, 2000, 2999},       {"siren", soundSiren, 2000, 1015, 3500},
      {"crackle", soundCrackle, 101, 1000, 1199}, {"noise", soundNoise, 100, 1000, 2499},
      {"twitter", soundTwitter, 20, 1000, 7010},  {"fade", soundFade, 203, 1000, 3489},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Pitches may differ from round to round, so the table gives bounds, and repeated rounds give
    // a stray pitch more chances to show.
    for (int round = 0; round < 20; ++round) {
      SpeakerLog log;
      c.effect();
      std::vector<int> tones = log.tones();
      // Stops the test on an empty log, since back() needs at least one element.
      ASSERT_FALSE(tones.empty());
      EXPECT_EQ(tones.back(), 0) << "ends silent";
      std::vector<int> on;
      for (int t : tones)
        if (t != 0) on.push_back(t);
      EXPECT_EQ(on.size(), c.steps);
      EXPECT_GE(*std::min_element(on.begin(), on.end()), c.low);
      EXPECT_LE(*std::max_element(on.begin(), on.end()), c.high);
    }
  }
}

TEST(Tones, ExactSequencesOfTheFixedEffects) {
  TestMachine tm;
  SpeakerLog log;
  soundClicks();
  std::vector<int> clicks;
  // Each click is a tone followed by silence: 1100, 0, 1200, 0 and so on up to 2000, 0.
  for (int i = 1; i <= 10; ++i) clicks.insert(clicks.end(), {1000 + 100 * i, 0});
  EXPECT_EQ(log.tones(), clicks);
  // The log is reused, so it is emptied to make the siren's first tone index 0.
  log.events.clear();
  soundSiren();
  std::vector<int> tones = log.tones();
  // 2000 tones and the one silence that ends them.
  ASSERT_EQ(tones.size(), 2001u);
  // The samples fit sweeps of 100 tones that climb 15 Hz at a time: 1915 + 99 * 15 = 3400. Index
  // 999 ends the tenth sweep at 2500 and index 1000 opens the eleventh at 1115.
  EXPECT_EQ(tones[0], 1915);
  EXPECT_EQ(tones[99], 3400);
  EXPECT_EQ(tones[999], 2500);
  EXPECT_EQ(tones[1000], 1115);
  EXPECT_EQ(tones[1999], 3500);
  log.events.clear();
  soundTwitter();
  tones = log.tones();
  // The high tones sit at the odd indexes, 7001 at index 1 up to 7010 at index 19, each after a
  // lower one.
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(tones[2 * i - 1], 7000 + i);
  EXPECT_GE(log.events[1].first - log.events[0].first, 5000) << "the twitter waits 5 ms between its tones";
}

TEST(Tones, NothingLeavesTheSpeakerAsItWas) {
  TestMachine tm;
  toneOn(1234);
  // Created after toneOn, so the log would hold only what soundNone itself does.
  SpeakerLog log;
  soundNone();
  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(currentTone(), 1234);
}

TEST(Tones, TheSirenIsABriefBurst) {
  TestMachine tm;
  std::int64_t t0 = virtualMicros();
  soundSiren();
  std::int64_t took = virtualMicros() - t0;
  // The limits are 0.1 and 1.5 seconds of virtual time, an average of 50 to 750 microseconds for
  // each of the 2000 tones.
  EXPECT_GT(took, 100000);
  EXPECT_LT(took, 1500000);
}

// Lets virtual time run to 20 ms after timer tick k of the run.
void waitPastTick(std::int64_t k) {
  // The division drops the part below a millisecond, so the wait ends up to 1 ms early, still well
  // after the tick's 10 ms note. Tick k must lie ahead of the present time.
  waitMs(static_cast<int>((timerTickTime(k) + 20000 - virtualMicros()) / 1000));
}

// A tune note lasts its 10 ms wait plus the cost of switching the speaker on.
void expectTenMilliseconds(std::int64_t len) {
  EXPECT_GE(len, 10000);
  EXPECT_LE(len, 10500);
}

TEST(Tune, BeginsWithEntryTwoAndPlaysItsPitchesForTheirTicks) {
  TestMachine tm;
  SpeakerLog log;
  startTune(tuneTick);
  waitPastTick(17);
  stopTune();
  // Per tick: a note for 10 ms, then silence; a rest is silence only.
  std::vector<int> notes;
  std::vector<std::int64_t> lengths;
  for (std::size_t i = 0; i < log.events.size(); ++i) {
    // A silence has no length of its own here; it only marks where the note before it ends.
    if (log.events[i].second != 0) {
      notes.push_back(log.events[i].second);
      ASSERT_LT(i + 1, log.events.size());
      lengths.push_back(log.events[i + 1].first - log.events[i].first);
    }
  }
  // Ticks 1 to 13 play entries 2 to 5: six, three and four notes of three pitches, so two
  // neighbouring entries share a pitch.
  std::vector<int> expected = {277, 277, 277, 277, 277, 277, 369, 369, 369, 465, 465, 465, 465, 277};
  // ticks 14 to 16 are entry 6, a rest; tick 17 is entry 7
  EXPECT_EQ(notes, expected);
  for (auto len : lengths) expectTenMilliseconds(len);
  EXPECT_EQ(tuneState.tunePos, 7);
}

TEST(Tune, OnePassIsOneHundredThirtyTicksAndWrapsToTheFirstEntry) {
  TestMachine tm;
  startTune(tuneTick);
  const struct {
    // Entry 40 covers ticks 121 to 125 and entry 1 ticks 126 to 130. Tick 131 is back at entry 2,
    // where tick 1 began, and 131 + 130 = 261 is there again.
    int tick, pos;
  } cases[] = {{1, 2}, {120, 39}, {121, 40}, {125, 40}, {126, 1}, {130, 1}, {131, 2}, {261, 2}};
  for (const auto& c : cases) {
    waitPastTick(c.tick);
    EXPECT_EQ(tuneState.tunePos, c.pos) << "tick " << c.tick;
  }
  stopTune();
}

void otherHandler() {}

TEST(Tune, StopPutsBackTheHandlerAndStartBeginsAfresh) {
  TestMachine tm;
  // A known handler is installed before the tune, so that stopTune has something recognisable to
  // put back.
  setVector(Vector::timerTick, otherHandler);
  startTune(tuneTick);
  EXPECT_EQ(getVector(Vector::timerTick), &tuneTick);
  waitMs(500);
  tuneState.tune[2].note = 0;  // a spoilt table is loaded afresh by the next start
  stopTune();
  EXPECT_EQ(getVector(Vector::timerTick), &otherHandler);
  setVector(Vector::timerTick, nullptr);
  startTune(tuneTick);
  // Position 1 with a countdown of 0 means that the first tick moves straight on to entry 2, which
  // gives the 277 Hz heard below.
  EXPECT_EQ(tuneState.tunePos, 1);
  EXPECT_EQ(tuneState.tuneCountdown, 0);
  SpeakerLog log;
  // Long enough for at least one timer tick, which comes about every 55 ms.
  waitMs(60);
  stopTune();
  EXPECT_EQ(getVector(Vector::timerTick), nullptr);
  ASSERT_FALSE(log.events.empty());
  EXPECT_EQ(log.events.front().second, 277);
}

TEST(Tune, ItsNotesCutIntoARunningEffect) {
  TestMachine tm;
  startTune(tuneTick);
  SpeakerLog log;
  soundSiren();
  stopTune();
  bool sawTuneNote = false, silencedAfter = false;
  for (std::size_t i = 0; i + 1 < log.events.size(); ++i)
    if (log.events[i].second == 277) {
      // The siren never goes below 1015 Hz, so a 277 in the log can only come from the tune.
      sawTuneNote = true;
      std::int64_t len = log.events[i + 1].first - log.events[i].first;
      silencedAfter = log.events[i + 1].second == 0 && len >= 10000 && len <= 10500;
    }
  EXPECT_TRUE(sawTuneNote);
  EXPECT_TRUE(silencedAfter) << "10 ms of the tune's note, then silence until the effect's next step";
}

}  // namespace
