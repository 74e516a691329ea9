// The background tune: forty notes looped on the timer tick while a stage is played.
#include "machine/machine.h"
#include "sound/sound.h"

TuneState tuneState;

namespace {
// note, octave, duration; a note of 0 rests.
constexpr TuneEntry tuneTable[40] = {
    {1, 3, 10}, {1, 3, 10}, {1, 3, 10}, {6, 3, 15},  {10, 3, 10}, {0, 0, 10}, {1, 3, 10}, {1, 3, 10},
    {1, 3, 10}, {6, 3, 15}, {10, 3, 10}, {0, 0, 10}, {10, 3, 10}, {10, 3, 10}, {8, 3, 10}, {8, 3, 10},
    {6, 3, 10}, {6, 3, 10}, {5, 3, 20}, {0, 0, 10},  {1, 3, 10},  {1, 3, 10}, {1, 3, 10}, {5, 3, 15},
    {8, 3, 10}, {0, 0, 10}, {1, 3, 10}, {1, 3, 10},  {1, 3, 10},  {5, 3, 15}, {8, 3, 10}, {0, 0, 10},
    {1, 4, 10}, {3, 4, 10}, {1, 4, 10}, {11, 3, 10}, {10, 3, 10}, {8, 3, 10}, {6, 3, 20}, {0, 3, 20},
};
}  // namespace

void loadTune() {
  for (int i = 1; i <= 40; ++i) tuneState.tune[i] = tuneTable[i - 1];
}

void startTune(void (*handler)()) {
  loadTune();
  tuneState.tunePos = 1;
  tuneState.tuneCountdown = 0;
  tuneState.savedTickHandler = getVector(Vector::timerTick);
  setVector(Vector::timerTick, handler);
}

void stopTune() { setVector(Vector::timerTick, tuneState.savedTickHandler); }

void tuneTick() {
  // Runs on the timer tick with the other interrupts held off (the machine never nests it).
  TuneState& t = tuneState;
  t.tuneCountdown = static_cast<std::int16_t>(t.tuneCountdown - 1);
  if (t.tuneCountdown < 0) {
    t.tuneCountdown = static_cast<std::int16_t>(t.tune[t.tunePos].duration / 5);
    t.tunePos = static_cast<std::int16_t>(t.tunePos % 40 + 1);
  }
  const TuneEntry& e = t.tune[t.tunePos];
  playNote(e.octave, e.note);
  waitMs(10);
  toneOff();
}
