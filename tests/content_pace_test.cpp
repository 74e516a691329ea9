// The proof that the stages can be won at a person's pace, and that a player sees them. The
// solve tool wins every story for seeds 1..20 with timed key scripts, keys at least 120 ms of
// virtual time apart and each win within a third of its stage's time limit, taking the light
// wherever it is offered; the game then plays each script as it plays any key script (not on
// demand), and its own dumps and screenshots are read: each stage must be won for 18 of the 20
// seeds, and as each stage's first tick begins every cell of the board shows its picture.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "data/pictures.h"
#include "graphics/graphics.h"
#include "json_reader.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

const std::string gameDir = std::string(KV_BINARY_DIR) + "/game";
const std::string solveTool = std::string(KV_BINARY_DIR) + "/keldoravinth-solve";
const std::string game = std::string(KV_BINARY_DIR) + "/keldoravinth";
constexpr int seeds = 20;

// A screenshot as the game wrote it: 320 x 200 RGB.
bool readShot(const fs::path& file, std::vector<std::uint8_t>& rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  if (image.width != screenWidth || image.height != screenHeight) {
    png_image_free(&image);
    return false;
  }
  rgb.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

// The 20 x 20 colours of a picture record as the game draws it over a cell.
std::vector<std::uint8_t> drawn(const std::string& castle, int set, int code) {
  const std::size_t at = (static_cast<std::size_t>(set - 1) * codesPerSet + static_cast<std::size_t>(code - 32)) * pictureBytes;
  initGraphics();
  putImage(reinterpret_cast<const std::uint8_t*>(castle.data() + at), pictureBytes, 0, 19);
  std::vector<std::uint8_t> cell(400);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) cell[static_cast<std::size_t>(y * 20 + x)] = screen.at(x, y);
  return cell;
}

bool shows(const std::vector<std::uint8_t>& rgb, int cx, int cy, const std::vector<std::uint8_t>& cell) {
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      const std::uint32_t want = paletteColour(3, cell[static_cast<std::size_t>(y * 20 + x)]);
      const std::size_t p = (static_cast<std::size_t>(cy * 20 + y) * screenWidth + static_cast<std::size_t>(cx * 20 + x)) * 3;
      const std::uint32_t got = (static_cast<std::uint32_t>(rgb[p]) << 16) | (static_cast<std::uint32_t>(rgb[p + 1]) << 8) | rgb[p + 2];
      if ((got & 0xffffff) != (want & 0xffffff)) return false;
    }
  return true;
}

// The key lines of a timed script and the script clock at each, in milliseconds.
std::vector<long> keyTimes(const std::string& script) {
  std::vector<long> times;
  std::istringstream in(script);
  std::string line;
  long clock = 0;
  while (std::getline(in, line)) {
    if (line.rfind("wait ", 0) == 0) clock += std::atol(line.c_str() + 5);
    else if (line.rfind("key ", 0) == 0) times.push_back(clock);
  }
  return times;
}

}  // namespace

TEST(GameData, EveryStageIsWonAtAPersonsPaceAndSeenOnTheScreen) {
  TempDir tmp("pace");
  ASSERT_FALSE(tmp.path.empty());
  const std::string dir = (tmp.path / "scripts").string();
  const std::string boards = gameDir + "/boards", castleFile = gameDir + "/castle.CGA";
  // The five stories are searched side by side, one process each.
  std::string command = "cd " + tmp.path.string() + " && (";
  for (int story = 1; story <= 5; ++story)
    command += solveTool + " " + boards + " " + castleFile + " --stages " + std::to_string(5 * story - 4) + "-" +
               std::to_string(5 * story) + " --seeds 1-" + std::to_string(seeds) + " --timed --checks --scripts " +
               dir + " > story" + std::to_string(story) + ".txt 2>&1 & ";
  command += "wait)";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The game plays every script, four at a time.
  const std::string play = "cd " + gameDir + " && ls " + dir + "/*.keys | xargs -P 4 -I F sh -c '" + game +
                           " --headless --seed $(basename F .keys | sed s/.*seed//) --keys F --dump F.end.json'";
  ASSERT_EQ(std::system(play.c_str()), 0);

  const std::string castle = fileText(castleFile);
  ASSERT_EQ(castle.size(), static_cast<std::size_t>(pictureRecords) * pictureBytes);
  struct Tally {
    int wins = 0, slowest = 0, limit = 0;
    long ticksAll = 0;
    std::vector<double> seconds;
  };
  std::vector<Tally> tally(26);
  int shotsLooked = 0;
  for (int story = 1; story <= 5; ++story)
    for (int seed = 1; seed <= seeds; ++seed) {
      const std::string name = "story" + std::to_string(story) + "-seed" + std::to_string(seed);
      const fs::path script = fs::path(dir) / (name + ".keys");
      ASSERT_TRUE(fs::exists(script)) << name;
      const std::vector<long> times = keyTimes(fileText(script));
      for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], 120) << name << ": keys closer than a person's pace";
      for (int stage = 5 * story - 4; stage <= 5 * story; ++stage) {
        const std::string at = (fs::path(dir) / (name + "-stage" + std::to_string(stage))).string();
        if (!fs::exists(at + "-won.json") || !fs::exists(at + "-first.json")) continue;
        const Json first = readJsonFile(at + "-first.json");
        const Json won = readJsonFile(at + "-won.json");
        Tally& t = tally[static_cast<std::size_t>(stage)];
        t.limit = static_cast<int>(first["stageTime"][static_cast<std::size_t>(stage - 1)].num);
        const int ticks = static_cast<int>(won["tick"].num);
        const bool last = stage == 5 * story;
        bool ok = first["stage"].num == stage && won["stage"].num == stage && won["stageSolved"].num == 1 &&
                  ticks >= 1 && 3 * ticks <= t.limit;
        if (ok && last) {
          const Json end = readJsonFile(script.string() + ".end.json");
          ok = end["stage"].num == stage && end["stageSolved"].num == 1 && end["gameOver"].num == 1;
        }
        // The winning runs take the light wherever a stage holds it, and carry it into the dark.
        bool holdsLight = false;
        for (std::size_t y = 0; y < 10; ++y) {
          const std::string& row = first["stageBoards"][static_cast<std::size_t>(stage - 1)][y].str;
          holdsLight = holdsLight || row.find('C') != std::string::npos;
        }
        if (ok && holdsLight) {
          EXPECT_EQ(won["lightTaken"].num, 1) << name << " stage " << stage << ": won without the light";
        }
        if (ok) {
          ++t.wins;
          t.slowest = std::max(t.slowest, ticks);
          t.ticksAll += ticks;
          t.seconds.push_back((won["vtimeMs"].num - first["vtimeMs"].num) / 1000.0);
        }
        // The screen as the first tick begins: every cell that is not empty shows its picture,
        // unless the stage is dark and was entered without the light.
        const bool dark = first["stageDark"][static_cast<std::size_t>(stage - 1)].num == 1;
        if (ok && dark) {
          EXPECT_EQ(first["lightTaken"].num, 1) << name << " stage " << stage << ": dark, without the light";
        }
        if (!ok || (dark && first["lightTaken"].num != 1)) continue;
        std::vector<std::uint8_t> rgb;
        ASSERT_TRUE(readShot(at + "-first.png", rgb)) << at;
        ++shotsLooked;
        const int set = static_cast<int>(first["pictureSet"].num);
        auto actorAt = [&](int x, int y) {
          auto is = [&](const char* px, const char* py) { return first[px].num == x && first[py].num == y; };
          return is("manX", "manY") || is("foolX", "foolY") || is("spiderX", "spiderY") ||
                 is("merlinX", "merlinY") || is("wizardX", "wizardY") || is("monkeyX", "monkeyY") ||
                 is("boatX", "boatY");
        };
        for (int y = 0; y < 10; ++y)
          for (int x = 0; x < 16; ++x) {
            const int code = static_cast<unsigned char>(first["board"][static_cast<std::size_t>(y)].str[static_cast<std::size_t>(x)]);
            if (code == 'b' || actorAt(x, y)) continue;
            const std::vector<std::uint8_t> cell = drawn(castle, set, code);
            if (std::all_of(cell.begin(), cell.end(), [](std::uint8_t c) { return c == 0; })) continue;
            // A Wizard slain with the sword earlier in the story has changed these five.
            const char* spell = "a4b5f6h7n8";
            const char* s = std::strchr(spell, code);
            const bool seen = shows(rgb, x, y, cell) ||
                              (s && (s - spell) % 2 == 0 && shows(rgb, x, y, drawn(castle, set, s[1])));
            EXPECT_TRUE(seen) << name << " stage " << stage << ": cell (" << x << ", " << y << ") code "
                              << static_cast<char>(code) << " does not show its picture";
          }
      }
    }
  EXPECT_GT(shotsLooked, 400);
  std::vector<double> all;
  for (int stage = 1; stage <= 25; ++stage) {
    Tally& t = tally[static_cast<std::size_t>(stage)];
    EXPECT_GE(t.wins, 18) << "stage " << stage;
    if (t.seconds.empty()) continue;
    std::sort(t.seconds.begin(), t.seconds.end());
    all.insert(all.end(), t.seconds.begin(), t.seconds.end());
    // The limit in seconds at the pace the winning runs went (their virtual ms a tick).
    double secondsAll = 0;
    for (double s : t.seconds) secondsAll += s;
    const double msPerTick = 1000.0 * secondsAll / t.ticksAll;
    const double limitSeconds = t.limit * msPerTick / 1000.0;
    EXPECT_GE(limitSeconds, 25.0) << "stage " << stage << ": the time limit is over too soon";
    // No stage is over at once: half of its winning runs or more last 8 s of virtual time.
    EXPECT_GE(t.seconds[t.seconds.size() / 2], 8.0) << "stage " << stage << ": its median winning run is over too soon";
    std::printf("stage %2d: %2d of %d won, %.1f ms a tick, limit %5d ticks = %.0f s, slowest win %4d ticks = %.1f s, "
                "median %.1f s\n",
                stage, t.wins, seeds, msPerTick, t.limit, limitSeconds, t.slowest, t.seconds.back(),
                t.seconds[t.seconds.size() / 2]);
  }
  ASSERT_FALSE(all.empty());
  std::sort(all.begin(), all.end());
  const double median = all[all.size() / 2];
  EXPECT_GE(median, 8.0) << "the median winning run is over too soon";
  std::printf("median winning run %.1f s of virtual time, over %zu wins\n", median, all.size());
}
