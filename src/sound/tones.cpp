// The note scale of the tune and the nine sound effects. Each effect is a burst of speaker
// steps; only the twitter waits between them.
#include "machine/machine.h"
#include "sound/sound.h"

namespace {
constexpr double baseFrequency = 32.625;
constexpr double octaveFactor = 2.0;
constexpr double semitoneFactor = 1.0594630939995;
}  // namespace

void playNote(int octave, int note) {
  if (note < 1) {
    toneOff();
    return;
  }
  // Note 1 is already a semitone above the base. Octave 3, note 10: 32.625 * 8 = 261, ten
  // semitones up is about 465.05, and adding 0.5 before the cast rounds it to 465.
  double f = baseFrequency;
  for (int i = 1; i <= octave; ++i) f *= octaveFactor;
  for (int i = 1; i <= note; ++i) f *= semitoneFactor;
  toneOn(static_cast<int>(f + 0.5));
}

void soundNone() {}

void soundRise() {
  for (int f = 1000; f <= 1100; ++f) toneOn(f);
  toneOff();
}

void soundClicks() {
  for (int i = 1; i <= 10; ++i) {
    toneOn(1000 + 100 * i);
    toneOff();
  }
}

void soundStep() {
  for (int i = 1; i <= 10; ++i) toneOn(2000 + randomBelow(1000));
  toneOff();
}

void soundSiren() {
  // Each sweep starts 100 below the last: 1915 to 3400 first, 1015 to 2500 in the tenth.
  for (int i = 1; i <= 10; ++i)
    for (int j = 1; j <= 100; ++j) toneOn(2000 + 15 * j - 100 * i);
  for (int i = 1; i <= 10; ++i)
    for (int j = 1; j <= 100; ++j) toneOn(1000 + 15 * j + 100 * i);
  toneOff();
}

void soundCrackle() {
  for (int i = 100; i <= 200; ++i) toneOn(1000 + randomBelow(i));
  toneOff();
}

void soundNoise() {
  for (int i = 1; i <= 100; ++i) toneOn(1000 + randomBelow(1500));
  toneOff();
}

void soundTwitter() {
  for (int i = 1; i <= 10; ++i) {
    toneOn(1000 + randomBelow(2500));
    waitMs(5);
    // With no wait after it, this tone lasts only until the next pass or the closing toneOff.
    toneOn(7000 + i);
  }
  toneOff();
}

void soundFade() {
  // The random bound shrinks from 2490 to 500, so it stays positive through step 200.
  for (int i = 1; i <= 200; ++i) toneOn(1000 + randomBelow(2500 - 10 * i));
  for (int i = 1; i <= 3; ++i) toneOn(1000 + randomBelow(500));
  toneOff();
}
