// The rewind's film: it gives back the screens it took, newest first, in a memory of fixed size.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string_view>
#include <vector>

#include "common/keyscript.h"
#include "common/rewind.h"
#include "common/timeline.h"
#include "flow/flow.h"
#include "graphics/graphics.h"
#include "machine/machine.h"
#include "test_support.h"

namespace {

constexpr std::int64_t frame = RewindFilm::frameMicros;

// A screen unlike its neighbours in a few places, now and then in another palette or in text mode.
Screen sceneAt(int n) {
  Screen s;
  for (int y = 0; y < screenHeight; ++y)
    for (int x = 0; x < screenWidth; ++x)
      s.pixels[y * screenWidth + x] = static_cast<std::uint8_t>(((x / 20 + y / 20 + n / 7) & 3));
  for (int k = 0; k < 40; ++k) s.pixels[static_cast<std::size_t>((n * 7919 + k * 104729) % 64000)] ^= 3;
  s.palette = static_cast<std::uint8_t>(n / 13 % 4);
  s.textMode = n % 29 == 28;
  s.version = static_cast<std::uint32_t>(n + 1);  // as drawing counts it: another screen, another version
  return s;
}

bool samePicture(const Screen& a, const Screen& b) {
  return a.pixels == b.pixels && a.palette == b.palette && a.textMode == b.textMode;
}

}  // namespace

TEST(RewindFilm, RunsBackThroughTheScreensItTook) {
  RewindFilm film;
  std::vector<Screen> taken;
  for (int n = 0; n < 100; ++n) {
    taken.push_back(sceneAt(n));
    film.capture(n * frame + 7, taken.back());
    film.capture(n * frame + 20000, sceneAt(n + 1000));  // not due: no frame
  }
  ASSERT_EQ(film.frames(), 100u);
  Screen shown;
  film.begin(shown);
  EXPECT_TRUE(samePicture(shown, taken[99]));
  for (int n = 98; n >= 0; --n) {
    ASSERT_TRUE(film.step(shown));
    ASSERT_TRUE(samePicture(shown, taken[static_cast<std::size_t>(n)])) << "frame " << n;
    EXPECT_EQ(film.timeOf(film.shownBack()), n * frame + 7);
  }
  EXPECT_FALSE(film.step(shown)) << "the oldest frame is the end";

  // The run went back to frame 60: the film ends there and goes on from it.
  film.keepUntil(60 * frame + 7);
  EXPECT_EQ(film.frames(), 61u);
  film.capture(60 * frame + 8, sceneAt(500));  // not due yet
  // The screen it went back from, drawn again: the newest frame is frame 60 now, not that one.
  film.capture(61 * frame + 7, taken[99]);
  film.begin(shown);
  EXPECT_TRUE(samePicture(shown, taken[99]));
  for (int n = 60; n >= 55; --n) {
    ASSERT_TRUE(film.step(shown));
    EXPECT_TRUE(samePicture(shown, taken[static_cast<std::size_t>(n)])) << "frame " << n;
  }
  // A time line that begins before the film (a state loaded) starts a film of its own, though
  // its screen, counted afresh, may have the version the newest frame had.
  Screen afresh = sceneAt(1);
  afresh.version = taken[99].version;
  film.capture(5 * frame, afresh);
  EXPECT_EQ(film.frames(), 1u);
  film.begin(shown);
  EXPECT_TRUE(samePicture(shown, afresh));
}

TEST(RewindFilm, KeepsThirtySecondsInItsMemoryAndNoMore) {
  // A still screen: thirty seconds of frames, a few bytes each.
  RewindFilm film;
  const Screen still = sceneAt(3);
  for (int n = 0; n <= 1200; ++n) film.capture(n * frame, still);
  EXPECT_EQ(film.frames(), static_cast<std::size_t>(RewindFilm::lengthMicros / frame + 1));
  EXPECT_EQ(film.timeOf(film.frames() - 1), 1200 * frame - RewindFilm::lengthMicros);
  EXPECT_LT(film.bytesUsed(), film.frames() * 8);

  // Noise in every frame: the arena holds what it can, the oldest go, and every frame it still
  // holds comes back whole.
  RewindFilm small(200000);
  std::mt19937 random(5);
  std::vector<Screen> taken;
  for (int n = 0; n < 80; ++n) {
    Screen s;
    for (auto& p : s.pixels) p = static_cast<std::uint8_t>(random() & 3);
    s.version = static_cast<std::uint32_t>(n + 1);
    taken.push_back(s);
    small.capture(n * frame, s);
    ASSERT_LE(small.bytesUsed(), 200000u);
  }
  ASSERT_GE(small.frames(), 10u);
  ASSERT_LT(small.frames(), 20u);
  Screen shown;
  small.begin(shown);
  for (std::size_t back = 1; back < small.frames(); ++back) {
    ASSERT_TRUE(small.step(shown));
    ASSERT_TRUE(samePicture(shown, taken[taken.size() - 1 - back])) << "frame " << back << " back";
  }
  // A film with no room keeps the newest frame only.
  RewindFilm none(0);
  none.capture(0, taken[0]);
  none.capture(frame, taken[1]);
  EXPECT_EQ(none.frames(), 1u);
  none.begin(shown);
  EXPECT_TRUE(samePicture(shown, taken[1]));
}

// Drawing marks the bands of rows it wrote in, also where it put back what was there (a flicker
// that repeats, a creature redrawn where it stands): such a band costs what a still screen
// costs, and a band changed beside it is kept exactly.
TEST(RewindFilm, ABandDrawnOverWithWhatItShowedIsNoChange) {
  RewindFilm film;
  Screen s = sceneAt(0);
  std::vector<Screen> taken;
  std::vector<std::size_t> cost;  // the bytes frame n added: its difference from the one before
  for (int n = 0; n < 40; ++n) {
    const std::size_t before = film.bytesUsed();
    const int top = n * 37 % 190;
    if (n % 3 == 2) s.pixels[static_cast<std::size_t>((top + 5) * screenWidth + n * 7 % screenWidth)] ^= 1;
    s.markRows(top, top + 9);  // two bands marked, changed only every third frame
    film.capture(n * frame, s);
    taken.push_back(s);
    cost.push_back(film.bytesUsed() - before);
  }
  for (std::size_t n = 1; n < cost.size(); ++n)
    if (n % 3 == 2)
      EXPECT_GT(cost[n], 4u) << "frame " << n << ": a pixel changed";
    else
      EXPECT_LE(cost[n], 4u) << "frame " << n << ": bands drawn over with what they showed";
  Screen shown;
  film.begin(shown);
  EXPECT_TRUE(samePicture(shown, taken.back()));
  for (int n = 38; n >= 0; --n) {
    ASSERT_TRUE(film.step(shown));
    ASSERT_TRUE(samePicture(shown, taken[static_cast<std::size_t>(n)])) << "frame " << n;
  }
}

namespace {
RewindFilm* filming = nullptr;
std::map<std::int64_t, std::size_t> filmed;  // what the frame taken at each moment showed, hashed
std::size_t pictureHash(const Screen& s) {
  return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(s.pixels.data()), s.pixels.size())) ^
         (std::size_t{s.palette} << 1) ^ std::size_t{s.textMode};
}
void takeFrame(const std::string&) {
  filming->capture(virtualMicros(), screen);
  if (filming->frames() > 0 && filming->timeOf(0) == virtualMicros()) filmed[virtualMicros()] = pictureHash(screen);
}
}  // namespace

// What thirty seconds of play cost: the first story played by a script that walks the man and
// lets the creatures roam, a frame every 50 ms (the figure is in docs/performance.md). The film
// takes only the bands of rows the game drew in since its last frame: run back, it shows every
// screen as it was.
TEST(RewindFilm, ThirtySecondsOfPlayFitItsMemory) {
  TempGameDir dir;
  for (const char* f : {"boards", "castle.CGA"})
    std::filesystem::copy_file(std::string(KV_BINARY_DIR) + "/game/" + f, f);
  std::string text = "key x\nwait 1000\nkey x\nwait 1000\nkey Space\nwait 1000\nkey Space\nwait 500\n";
  const char* walk[] = {"Right", "Right", "Right", "Left", "Up", "Right", "Left", "Left", "Down", "Right"};
  for (int k = 0; k < 120; ++k) text += std::string("key ") + walk[k % 10] + "\nwait 300\n";
  KeyScript script;
  std::string error;
  ASSERT_TRUE(parseKeyScript(text, "walk", script, error)) << error;
  const std::int64_t end = script.endMicros;
  for (std::int64_t t = 0; t < end; t += frame) {
    InputEvent shot;
    shot.time = t;
    shot.kind = InputEvent::shot;
    script.events.push_back(shot);
  }
  RewindFilm film;
  filming = &film;
  filmed.clear();
  TestHost host;
  MachineOptions options;
  options.seedGiven = true;
  options.seed = 3;
  options.endWhenIdle = true;
  switchOnAfresh();
  machineStart(&host, options);
  machineSetScript(std::move(script.events), end);
  setScriptHooks(ScriptHooks{takeFrame, nullptr, nullptr});
  try {
    mainProgram();
  } catch (const MachineHalt&) {
  }
  setScriptHooks(ScriptHooks{});
  filming = nullptr;
  machineStart(nullptr, MachineOptions{});

  EXPECT_GE(film.frames(), static_cast<std::size_t>(RewindFilm::lengthMicros / frame)) << "thirty seconds held";
  Screen shown;
  film.begin(shown);
  for (std::size_t back = 0; back < film.frames(); ++back) {
    if (back > 0) {
      ASSERT_TRUE(film.step(shown));
    }
    ASSERT_EQ(filmed.count(film.timeOf(back)), 1u);
    ASSERT_EQ(pictureHash(shown), filmed[film.timeOf(back)]) << "frame " << back << " back";
  }
  EXPECT_LT(film.bytesUsed(), 4u << 20);
  EXPECT_LT(film.bytesKept(), 8u << 20);
  RecordProperty("filmBytesFor30s", static_cast<int>(film.bytesUsed()));
  std::printf("the film of 30 s of play: %zu frames in %zu bytes; the film keeps %zu bytes in all\n", film.frames(),
              film.bytesUsed(), film.bytesKept());
}
