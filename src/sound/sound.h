// The speaker's music: the note scale, the nine effects and the background tune.
#pragma once

#include <array>
#include <cstdint>

void playNote(int octave, int note);  // a note below 1 is a rest

void soundNone();
void soundRise();
void soundClicks();
void soundStep();
void soundSiren();
void soundCrackle();
void soundNoise();
void soundTwitter();
void soundFade();

struct TuneEntry {
  std::int16_t note, octave, duration;
};

// The tune's own variables: only the tune's timer-tick handler and startTune touch them.
struct TuneState {
  std::array<TuneEntry, 41> tune;  // entries 1..40
  std::int16_t tunePos;
  std::int16_t tuneCountdown;
  void (*savedTickHandler)();
};
extern TuneState tuneState;

void loadTune();
void startTune(void (*handler)());
void stopTune();
void tuneTick();
