#include "common/speaker_render.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr std::int64_t microsPerSecond = 1000000;
constexpr std::size_t compactAfter = 4096;

// The integral of the square wave over its phase (in periods) from the start of a period: it
// climbs through the high half and falls back through the low half, so whole periods add
// nothing.
double waveIntegral(double phase) { return phase < 0.5 ? phase : 1.0 - phase; }

// A phase brought back within 0..1: its whole periods taken away, as floor would, without the
// call in the common cases.
double wrap(double phase) { return phase < 1.0 ? phase : phase < 2.0 ? phase - 1.0 : phase - std::floor(phase); }

}  // namespace

SpeakerRenderer::SpeakerRenderer(int sampleRate, int volume)
    : rate_(std::max(sampleRate, 1000)),
      subRate_(static_cast<std::int64_t>(rate_) * oversampling),
      gain_(fullVolumeLevel * std::clamp(volume, 0, 100) / 100.0) {
  pending_.reserve(2 * compactAfter);
  // Two Butterworth sections in a row: a fourth-order roll-off, half level at the corner and
  // no more than a trace of overshoot on an edge. A low output rate pulls the corner down so
  // that nothing above its Nyquist frequency gets through.
  double corner = std::min(rollOffHz, 0.4 * rate_);
  double w0 = 2.0 * std::numbers::pi * corner / static_cast<double>(subRate_);
  constexpr double q = std::numbers::sqrt2 / 2.0;
  double alpha = std::sin(w0) / (2.0 * q);
  double cosw = std::cos(w0);
  double a0 = 1.0 + alpha;
  for (Section& s : sections_) {
    s.b0 = (1.0 - cosw) / 2.0 / a0;
    s.b1 = (1.0 - cosw) / a0;
    s.b2 = s.b0;
    s.a1 = -2.0 * cosw / a0;
    s.a2 = (1.0 - alpha) / a0;
  }
}

double SpeakerRenderer::speakerFrequency(int hz) {
  if (hz <= 0) return 0.0;
  std::int64_t divisor = std::clamp<std::int64_t>(1193182 / hz, 1, 65535);
  return 1193182.0 / static_cast<double>(divisor);
}

void SpeakerRenderer::change(std::int64_t micros, int hz) {
  if (next_ == pending_.size()) {
    pending_.clear();
    next_ = 0;
  } else if (next_ >= compactAfter) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(next_));
    next_ = 0;
  }
  // A change later than some 1.6 years of the timeline (a key script's long wait) lies past any
  // sample the renderer will make: it waits at the end of the time the units can count.
  std::int64_t at = micros < std::numeric_limits<std::int64_t>::max() / subRate_
                        ? micros * subRate_
                        : std::numeric_limits<std::int64_t>::max();
  if (!pending_.empty()) at = std::max(at, pending_.back().at);
  pending_.push_back(Change{at, hz > 0 ? hz : 0});
}

std::int64_t SpeakerRenderer::samplesThrough(std::int64_t micros) const {
  if (micros < 0) return 0;
  // Whole seconds apart, so that no product leaves 64 bits within the longest run.
  return micros / microsPerSecond * rate_ + micros % microsPerSecond * rate_ / microsPerSecond + 1;
}

void SpeakerRenderer::apply(const Change& c) {
  if (c.hz == 0) {
    hz_ = 0;
    freq_ = 0;
    return;
  }
  // A tone out of silence starts on the rising edge; a new pitch over a sounding tone carries
  // on from where the wave is, as the timer chip does when it is given a new divisor.
  if (hz_ == 0) phase_ = 0;
  hz_ = c.hz;
  freq_ = speakerFrequency(c.hz);
  wholeStep_ = freq_ * static_cast<double>(microsPerSecond) /
               (static_cast<double>(microsPerSecond) * static_cast<double>(subRate_));
}

double SpeakerRenderer::subSample(std::int64_t start) {
  const std::int64_t end = start + microsPerSecond;
  if (next_ == pending_.size() || pending_[next_].at >= end) {
    // No change within it, as nearly always: the whole sub-sample at the pitch sounding now,
    // the same sums as below.
    if (freq_ <= 0) return 0;
    const double p1 = wrap(phase_ + wholeStep_);
    const double sum = (waveIntegral(p1) - waveIntegral(phase_)) * static_cast<double>(subRate_) / freq_;
    phase_ = p1;
    return sum;
  }
  const double unitsPerSecond = static_cast<double>(microsPerSecond) * static_cast<double>(subRate_);
  double sum = 0;
  std::int64_t cur = start;
  auto run = [&](std::int64_t until) {
    if (until <= cur) return;
    if (freq_ > 0) {
      const double p1 = wrap(phase_ + freq_ * static_cast<double>(until - cur) / unitsPerSecond);
      // The area under the wave over this stretch, as a part of one sub-sample.
      sum += (waveIntegral(p1) - waveIntegral(phase_)) * static_cast<double>(subRate_) / freq_;
      phase_ = p1;
    }
    cur = until;
  };
  while (next_ < pending_.size() && pending_[next_].at < end) {
    run(pending_[next_].at);
    apply(pending_[next_]);
    ++next_;
  }
  run(end);
  return sum;
}

bool SpeakerRenderer::settled() const {
  constexpr double tiny = 1e-9;
  for (const Section& s : sections_)
    if (std::abs(s.s1) > tiny || std::abs(s.s2) > tiny) return false;
  return std::abs(level_) <= tiny;
}

bool SpeakerRenderer::quiet() const { return hz_ == 0 && next_ == pending_.size() && settled(); }

void SpeakerRenderer::render(float* out, std::size_t count) {
  const std::int64_t unitsPerSample = oversampling * microsPerSecond;
  std::size_t i = 0;
  while (i < count) {
    if (hz_ == 0 && settled()) {
      // Silence that has died away is exactly zero up to the next change, and costs nothing.
      for (Section& s : sections_) s.s1 = s.s2 = 0;
      level_ = 0;
      auto n = static_cast<std::int64_t>(count - i);
      if (next_ < pending_.size()) n = std::min(n, pending_[next_].at / unitsPerSample - made_ + 1);
      if (n > 0) {
        std::fill(out + i, out + i + n, 0.0f);
        i += static_cast<std::size_t>(n);
        made_ += n;
        continue;
      }
    }
    // Sample n is the speaker at the moment n / rate: the stretch since the sample before is
    // taken in first, so a change at that very moment is not yet in it.
    if (made_ > 0) {
      const std::int64_t firstSub = (made_ - 1) * oversampling;
      for (int k = 0; k < oversampling; ++k) {
        double x = subSample((firstSub + k) * microsPerSecond);
        level_ = sections_[1].step(sections_[0].step(x));
      }
    }
    out[i++] = static_cast<float>(level_ * gain_);
    ++made_;
  }
}

void SpeakerRenderer::render(std::int16_t* out, std::size_t count) {
  float chunk[256];
  while (count > 0) {
    std::size_t n = std::min<std::size_t>(count, 256);
    render(chunk, n);
    for (std::size_t i = 0; i < n; ++i) {
      long v = std::lrint(static_cast<double>(chunk[i]) * 32767.0);
      out[i] = static_cast<std::int16_t>(std::clamp(v, -32768L, 32767L));
    }
    out += n;
    count -= n;
  }
}
