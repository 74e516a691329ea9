// The PC speaker as sound samples: a square wave whose changes fall at their exact moment on the
// speaker's timeline, rounded off the way a small speaker rounds it off. Pure computation, no
// device: the window plays it through the sound card and the WAV writer puts it in a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class SpeakerRenderer {
 public:
  // Each output sample is the average of this many sub-samples, integrated exactly, before the
  // speaker's roll-off; the roll-off then also keeps the high harmonics from folding back.
  static constexpr int oversampling = 4;
  // Where the speaker's response has fallen to half (two cascaded second-order sections).
  static constexpr double rollOffHz = 5000.0;
  // The loudest a full square wave may be (volume 100), as a part of full scale.
  static constexpr double fullVolumeLevel = 0.5;

  // `volume` 0..100 (clamped).
  SpeakerRenderer(int sampleRate, int volume);

  // The speaker changed at `micros` on the renderer's timeline (sample n falls at n * 1e6 / rate
  // microseconds exactly): a square wave of `hz`, or silence when `hz` <= 0. Changes are given
  // in time order; one before the samples already made counts from the next sample.
  void change(std::int64_t micros, int hz);
  // Forgets the changes given that have not come yet.
  void dropPending() { pending_.resize(next_); }

  // The next `count` samples, from -1 to 1 (float) or in full 16-bit range.
  void render(float* out, std::size_t count);
  void render(std::int16_t* out, std::size_t count);

  std::int64_t samplesMade() const { return made_; }
  // How many samples lie at or before `micros`: a change after `micros` cannot alter them.
  std::int64_t samplesThrough(std::int64_t micros) const;
  int sampleRate() const { return rate_; }
  // No tone sounds, none is due and the last one has died away.
  bool quiet() const;

  // The frequency the speaker really makes of `hz`: the timer chip divides its 1,193,182 Hz
  // clock by a whole number.
  static double speakerFrequency(int hz);

 private:
  struct Change {
    std::int64_t at;  // in units of 1 / (1e6 * rate * oversampling) seconds
    int hz;
  };
  struct Section {  // one second-order low-pass section, transposed direct form II
    double b0, b1, b2, a1, a2;
    double s1 = 0, s2 = 0;
    double step(double x) {
      double y = b0 * x + s1;
      s1 = b1 * x - a1 * y + s2;
      s2 = b2 * x - a2 * y;
      return y;
    }
  };

  double subSample(std::int64_t start);  // the wave averaged over one sub-sample
  void apply(const Change& c);
  bool settled() const;

  int rate_;
  std::int64_t subRate_;  // rate * oversampling
  double gain_;
  std::int64_t made_ = 0;
  std::vector<Change> pending_;
  std::size_t next_ = 0;  // first change of pending_ not yet applied
  int hz_ = 0;            // the tone sounding now
  double freq_ = 0;       // what the speaker makes of it
  double wholeStep_ = 0;  // periods of it in a whole sub-sample
  double phase_ = 0;      // 0..1 within a period; the first half is high
  Section sections_[2];
  double level_ = 0;      // filtered output at the last sample made
};
