// The speaker as samples: pitch, the moment of every change, no drift over hours, silence,
// volume, soft edges; and the WAV file made from it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "machine/machine.h"
#include "common/speaker_render.h"
#include "common/wav.h"
#include "test_support.h"

namespace {

std::vector<float> renderFloat(SpeakerRenderer& r, std::size_t count) {
  std::vector<float> out(count);
  r.render(out.data(), count);
  return out;
}

// Sign changes between samples from..to, counting only clear swings through zero.
int crossings(const std::vector<float>& s, std::size_t from, std::size_t to) {
  int n = 0;
  int last = 0;
  for (std::size_t i = from; i < to; ++i) {
    int sign = s[i] > 1e-4f ? 1 : s[i] < -1e-4f ? -1 : 0;
    if (sign != 0) {
      if (last != 0 && sign != last) ++n;
      last = sign;
    }
  }
  return n;
}

std::size_t firstNonZero(const std::vector<float>& s, std::size_t from = 0) {
  for (std::size_t i = from; i < s.size(); ++i)
    if (s[i] != 0.0f) return i;
  return s.size();
}

double rms(const std::vector<float>& s, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
  return std::sqrt(sum / double(to - from));
}

}  // namespace

TEST(SpeakerRender, PitchIsWhatTheTimerChipMakes) {
  // The chip divides 1,193,182 Hz by a whole number: 7001 Hz asked is 7018.7 Hz heard.
  EXPECT_NEAR(SpeakerRenderer::speakerFrequency(7001), 7018.72, 0.01);
  EXPECT_NEAR(SpeakerRenderer::speakerFrequency(277), 277.0, 0.05);
  EXPECT_EQ(SpeakerRenderer::speakerFrequency(0), 0.0);

  for (int hz : {35, 100, 277, 1000, 2499, 3500}) {
    SCOPED_TRACE(hz);
    SpeakerRenderer r(44100, 100);
    r.change(0, hz);
    auto s = renderFloat(r, 44100 + 4410);
    // One second, from 0.1 s on: two crossings a period.
    double expected = 2.0 * SpeakerRenderer::speakerFrequency(hz);
    EXPECT_NEAR(crossings(s, 4410, 4410 + 44100), expected, 2.0);
  }
}

TEST(SpeakerRender, ChangesFallOnTheirExactSample) {
  // Sample n stands for the moment n / rate: a change at t first shows in sample
  // floor(t * rate / 1e6) + 1, and everything before it is untouched.
  struct Case {
    int rate;
    std::int64_t at;
  };
  for (Case c : {Case{40000, 1000}, Case{40000, 1001}, Case{40000, 1024}, Case{40000, 1025},
                 Case{44100, 54925}, Case{44100, 250}, Case{44100, 10000}, Case{48000, 123457}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.at << " us");
    SpeakerRenderer r(c.rate, 40);
    r.change(c.at, 1000);
    auto s = renderFloat(r, static_cast<std::size_t>(c.rate / 5));
    EXPECT_EQ(firstNonZero(s), static_cast<std::size_t>(c.at * c.rate / 1000000 + 1));
  }

  // Moved by whole samples, the sound moves with it and is otherwise the same to the bit: even
  // steps of a quarter of a millisecond keep their shape wherever they fall.
  auto steps = [](std::int64_t start) {
    SpeakerRenderer r(40000, 100);
    for (int i = 0; i < 40; ++i) r.change(start + 250 * i, 1000 + 37 * i);
    r.change(start + 10000, 0);
    return renderFloat(r, 4000);
  };
  auto a = steps(2000);
  auto b = steps(2000 + 25 * 37);  // 37 samples of 25 us later
  for (std::size_t i = 0; i + 37 < a.size(); ++i) ASSERT_EQ(a[i], b[i + 37]) << "sample " << i;
}

TEST(SpeakerRender, NoDriftOverALongTimeline) {
  // The tune's 10 ms notes on timer ticks across two hours: every note starts on the sample its
  // tick's exact moment gives, however many fractions of a sample went before.
  SpeakerRenderer r(44100, 40);
  std::vector<std::int64_t> starts;
  for (std::int64_t k = 1; k <= 131000; k += 97) {
    std::int64_t t = timerTickTime(k);
    r.change(t, 277);
    r.change(t + 10000, 0);
    starts.push_back(t);
  }
  std::vector<float> block(1 << 16);
  std::size_t next = 0;
  std::int64_t base = 0;
  int checked = 0;
  while (next < starts.size()) {
    r.render(block.data(), block.size());
    while (next < starts.size()) {
      std::int64_t want = starts[next] * 44100 / 1000000 + 1;
      if (want >= base + static_cast<std::int64_t>(block.size())) break;
      if (want - 1 >= base) {
        ASSERT_EQ(block[static_cast<std::size_t>(want - 1 - base)], 0.0f) << "note " << next;
        ASSERT_NE(block[static_cast<std::size_t>(want - base)], 0.0f) << "note " << next;
        ++checked;
      }
      ++next;
    }
    base += static_cast<std::int64_t>(block.size());
  }
  EXPECT_GT(checked, 1300);
}

TEST(SpeakerRender, AChangeAtTheEndOfTheLongestRunLeavesTheSoundBeforeItAsItWas) {
  // A tone, then a change as far on as a run can reach: the samples up to it are those of the
  // tone alone, and the count of samples up to a moment keeps growing to the end.
  SpeakerRenderer alone(44100, 40), far(44100, 40);
  for (SpeakerRenderer* r : {&alone, &far}) r->change(1000, 440);
  far.change(longestRunMicros, 0);
  std::vector<float> a(4096), b(4096);
  alone.render(a.data(), a.size());
  far.render(b.data(), b.size());
  EXPECT_EQ(a, b);
  std::int64_t before = 0;
  for (std::int64_t t = longestRunMicros / 1024; t <= longestRunMicros; t *= 2) {
    const std::int64_t n = far.samplesThrough(t);
    EXPECT_NEAR(static_cast<double>(n), static_cast<double>(t) * 44100 / 1e6, 2.0) << t;
    EXPECT_GT(n, before);
    before = n;
  }
}

TEST(SpeakerRender, SilenceIsExactlyZero) {
  SpeakerRenderer never(44100, 100);
  auto s = renderFloat(never, 10000);
  EXPECT_EQ(firstNonZero(s), s.size());
  EXPECT_TRUE(never.quiet());

  // A tone that stops dies away within a few milliseconds and then stays at zero.
  SpeakerRenderer r(44100, 100);
  r.change(0, 1000);
  r.change(20000, 0);
  auto t = renderFloat(r, 44100);
  EXPECT_EQ(firstNonZero(t, 882 + 441), t.size());  // nothing 10 ms after the stop
  EXPECT_TRUE(r.quiet());
}

TEST(SpeakerRender, VolumeScalesTheWave) {
  auto play = [](int volume) {
    SpeakerRenderer r(44100, volume);
    r.change(1000, 440);
    r.change(300000, 0);
    return renderFloat(r, 16000);
  };
  auto full = play(100), half = play(50), none = play(0);
  float peak = 0;
  for (std::size_t i = 0; i < full.size(); ++i) {
    EXPECT_NEAR(half[i], full[i] / 2, 1e-6f);
    EXPECT_EQ(none[i], 0.0f);
    peak = std::max(peak, std::abs(full[i]));
  }
  // A full square wave at full volume, with the little overshoot of its edges, stays well inside
  // the 16-bit range; values outside 0..100 are held to it.
  EXPECT_GT(peak, SpeakerRenderer::fullVolumeLevel * 0.95);
  EXPECT_LT(peak, SpeakerRenderer::fullVolumeLevel * 1.15);
  EXPECT_EQ(play(250), full);
  EXPECT_EQ(play(-5), none);
}

TEST(SpeakerRender, EdgesAreSoftAndHighTonesQuiet) {
  // A bare square wave jumps by its full height (2 at volume 100 before the level) in one
  // sample; the speaker takes several samples over each edge.
  SpeakerRenderer r(44100, 100);
  r.change(0, 1000);
  r.change(100000, 2000);
  r.change(200000, 0);
  auto s = renderFloat(r, 10000);
  double height = 2 * SpeakerRenderer::fullVolumeLevel;
  double jump = 0;
  for (std::size_t i = 1; i < s.size(); ++i) jump = std::max(jump, double(std::abs(s[i] - s[i - 1])));
  EXPECT_LT(jump, 0.5 * height);
  EXPECT_GT(jump, 0.1 * height);  // still a square wave, not a murmur

  // Above the small speaker's range a tone comes out much weaker than in it.
  auto level = [](int hz) {
    SpeakerRenderer t(44100, 100);
    t.change(0, hz);
    auto v = renderFloat(t, 8820);
    return rms(v, 882, 8820);
  };
  EXPECT_GT(level(1000), 0.9 * SpeakerRenderer::fullVolumeLevel);
  EXPECT_LT(level(7010), 0.35 * level(1000));
}

TEST(SpeakerRender, LateChangeAndSixteenBitOutput) {
  // A change for a moment already rendered shows from the very next sample.
  SpeakerRenderer r(44100, 100);
  auto before = renderFloat(r, 100);
  r.change(0, 1000);
  auto after = renderFloat(r, 100);
  EXPECT_EQ(firstNonZero(before), before.size());
  EXPECT_EQ(firstNonZero(after), 0u);
  EXPECT_EQ(r.samplesThrough(0), 1);
  EXPECT_EQ(r.samplesThrough(22), 1);
  EXPECT_EQ(r.samplesThrough(23), 2);  // sample 1 is at 22.68 us
  EXPECT_EQ(r.samplesThrough(-1), 0);

  SpeakerRenderer a(44100, 80), b(44100, 80);
  a.change(500, 1234);
  b.change(500, 1234);
  auto f = renderFloat(a, 4000);
  std::vector<std::int16_t> i16(4000);
  b.render(i16.data(), i16.size());
  for (std::size_t i = 0; i < f.size(); ++i) ASSERT_EQ(i16[i], std::lrint(f[i] * 32767.0)) << i;
}

TEST(WavWriter, HeaderAndLengthFollowTheTimeline) {
  TestMachine tm;
  // Named for this process: other runs of the suite on the same machine use the same name.
  std::string file = testing::TempDir() + "kv_speaker_" + std::to_string(getpid()) + ".wav";
  {
    auto wav = makeWavWriter(file, 40);
    ASSERT_NE(wav, nullptr);
    wav->speaker(10000, 1000);
    wav->speaker(510000, 0);
  }
  std::ifstream in(file, std::ios::binary);
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(b.size(), 44u);
  auto u32 = [&](std::size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24; };
  auto u16 = [&](std::size_t at) { return unsigned(b[at] | b[at + 1] << 8); };
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u32(4), b.size() - 8);
  EXPECT_EQ(u16(20), 1u);       // PCM
  EXPECT_EQ(u16(22), 1u);       // mono
  EXPECT_EQ(u32(24), 44100u);
  EXPECT_EQ(u32(28), 88200u);
  EXPECT_EQ(u16(32), 2u);
  EXPECT_EQ(u16(34), 16u);
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  // Samples 0 .. 510000 us: 22,491 and the one at 0.
  EXPECT_EQ(u32(40), 2u * (510000LL * 44100 / 1000000 + 1));
  EXPECT_EQ(u32(40), b.size() - 44);

  // The samples are the renderer's own for the same changes.
  SpeakerRenderer r(44100, 40);
  r.change(10000, 1000);
  r.change(510000, 0);
  std::vector<std::int16_t> want(22492);
  r.render(want.data(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i)
    ASSERT_EQ(std::int16_t(u16(44 + 2 * i)), want[i]) << "sample " << i;
  std::remove(file.c_str());

  EXPECT_EQ(makeWavWriter(testing::TempDir() + "no-such-dir/x.wav", 40), nullptr);
}

// The window drops what the sound card has been given but not yet played (the late sound of a
// wait for a key, once the wait is over): what follows is the timeline that never had them.
TEST(SpeakerRender, ChangesDroppedBeforeTheyComeAreNeverHeard) {
  SpeakerRenderer cut(44100, 100), plain(44100, 100);
  cut.change(0, 1000);
  cut.change(40000, 2000);
  cut.change(60000, 0);
  plain.change(0, 1000);
  auto a = renderFloat(cut, 1323);  // 30 ms
  auto b = renderFloat(plain, 1323);
  cut.dropPending();
  cut.change(30000, 0);
  plain.change(30000, 0);
  auto c = renderFloat(cut, 44100);
  auto d = renderFloat(plain, 44100);
  EXPECT_EQ(a, b);
  EXPECT_EQ(c, d);
  EXPECT_EQ(firstNonZero(c, 441), c.size());  // silent 10 ms after the cut
  EXPECT_TRUE(cut.quiet());
}
