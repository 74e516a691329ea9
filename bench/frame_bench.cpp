// What the window does for a frame, on the game's thread: the rewind's film taking the screen
// (a band of it changed, as in play, or nothing changed), and the screen drawn into the
// window's pixels (a band of rows changed, at the window's usual size).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "common/screen_layout.h"
#include "common/rewind.h"
#include "common/speaker_render.h"
#include "graphics/graphics.h"

namespace {

// A screen of stripes; each call moves a band of 24 rows on by one colour, and marks it, as
// drawing does.
void drawBand(Screen& s, int n) {
  const int top = n * 8 % (screenHeight - 24);
  for (int y = top; y < top + 24; ++y)
    for (int x = 0; x < screenWidth; ++x)
      s.pixels[static_cast<std::size_t>(y * screenWidth + x)] = static_cast<std::uint8_t>((x / 16 + y / 16 + n) & 3);
  s.markRows(top, top + 23);
}

void FilmCapture(benchmark::State& state) {
  const bool changing = state.range(0) != 0;
  RewindFilm film;
  Screen s;
  drawBand(s, 0);
  std::int64_t t = 0;
  int n = 0;
  for (auto _ : state) {
    if (changing) drawBand(s, ++n);
    film.capture(t, s);
    t += RewindFilm::frameMicros;
  }
  state.SetLabel(changing ? "a band changed" : "nothing changed");
}
BENCHMARK(FilmCapture)->Arg(1)->Arg(0);

void DrawBand(benchmark::State& state) {
  const ScreenRect place = screenRect(1280, 1000, false, false);
  std::vector<std::uint32_t> out(static_cast<std::size_t>(1280 * 1000));
  const std::uint32_t colours[4] = {0, 0x55FFFF, 0xFF55FF, 0xFFFFFF};
  ScreenRect changed[25];
  Screen now, shown;
  drawBand(now, 0);
  int n = 0;
  for (auto _ : state) {
    shown = now;
    drawBand(now, ++n);
    benchmark::DoNotOptimize(drawScreen(now, shown, false, place, out.data(), 1280 * 4, 1280, 1000, colours, changed,
                                        now.bandsSince(shown.version)));
  }
}
BENCHMARK(DrawBand);

}  // namespace

namespace {

// The sound card's thread: a block of 512 samples (11.6 ms at 44,100 Hz) of a sounding tone
// whose pitch changes every 40 ms, as the tune's do.
void SpeakerBlock(benchmark::State& state) {
  SpeakerRenderer r(44100, 40);
  std::int16_t block[512];
  std::int64_t t = 0, made = 0;
  int note = 0;
  for (auto _ : state) {
    const std::int64_t blockEnd = (made + 512) * 1000000 / 44100;
    for (; t < blockEnd; t += 40000) r.change(t, 262 + 37 * (++note % 12));
    r.render(block, 512);
    made += 512;
    benchmark::DoNotOptimize(block);
  }
  state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(SpeakerBlock);

}  // namespace
