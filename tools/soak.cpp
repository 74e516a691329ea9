// keldoravinth-soak: hours of virtual play, headless, over every stage of a store, with random
// keys from a fixed seed; the editors are entered and left, nothing is saved. Fails (exit 1)
// when the game stops with an error, changes a file, leaves a stray file, never reaches a
// stage, or when its memory grows.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "soak/soak.h"

namespace {

// The defaults named here repeat those in SoakOptions and the two paths set in main, so a change
// there has to be made in this text too.
const char* const usage =
    "usage: keldoravinth-soak [--hours H] [--seed N] [--segment-seconds S] [--rss-growth-kb K]\n"
    "                         [--boards FILE] [--pictures FILE]\n"
    "Plays until H hours of virtual time (default 1) have gone by in play itself, headless,\n"
    "in segments of S seconds (default 120), each on the next stage of the store, with random\n"
    "keys from seed N (default 1). The editors, the menus and the screens between attempts\n"
    "take their share of virtual time on top.\n"
    "The files default to the game's own, game/boards and game/castle.CGA beside this program;\n"
    "they are copied into a scratch directory and never written. The resident set may grow by\n"
    "at most K kB (default 8192) after the first segment.\n";

// Takes the text only when strtod uses all of it, so "5x" and an empty string fail. NaN fails both
// comparisons and infinity exceeds the upper limit. `out` is written even when the result is
// false, so callers must test the result first.
bool number(const char* s, double low, double high, double& out) {
  char* end = nullptr;
  out = std::strtod(s, &end);
  return *s && !*end && out >= low && out <= high;
}

}  // namespace

int main(int argc, char** argv) {
  SoakOptions o;
  // The default paths follow the executable, not the directory the command is run from.
  const std::filesystem::path here = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  o.boardsFile = (here / "game" / "boards").string();
  o.picturesFile = (here / "game" / "castle.CGA").string();
  o.log = stdout;
  for (int i = 1; i < argc; i += 2) {  // every option takes one value
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    double v = 0;
    bool ok = value != nullptr;
    // Tested before the value is required, so --help works as the last argument.
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage, stdout);
      return 0;
    } else if (arg == "--hours" && ok && (ok = number(value, 0, 10000, v))) {
      // Hours to microseconds: 0.5 becomes 1,800,000,000. With 0, runSoak plays no segment.
      o.playMicros = static_cast<std::int64_t>(v * 3.6e9);
    } else if (arg == "--seed" && ok && (ok = number(value, 0, 1e15, v))) {
      // The seed passes through a double; the limit of 1e15 lies below 2^53, so whole numbers
      // arrive exactly.
      o.seed = static_cast<std::uint64_t>(v);
    } else if (arg == "--segment-seconds" && ok && (ok = number(value, 1, 1e6, v))) {
      o.segmentMicros = static_cast<std::int64_t>(v * 1e6);
    } else if (arg == "--rss-growth-kb" && ok && (ok = number(value, 0, 1e9, v))) {
      o.rssGrowthLimitKb = static_cast<long>(v);
    } else if (arg == "--boards" && ok) {
      o.boardsFile = value;
    } else if (arg == "--pictures" && ok) {
      o.picturesFile = value;
    } else {
      // A known option also lands here when its value is missing or out of range, because its
      // condition then fails as a whole.
      ok = false;
    }
    if (!ok) {
      std::fprintf(stderr, "keldoravinth-soak: bad option '%s'\n%s", arg.c_str(), usage);
      return 2;
    }
  }

  std::printf("soak: %.2f virtual hours of play, segments of %.0f s, seed %llu\n  %s\n  %s\n",
              static_cast<double>(o.playMicros) / 3.6e9, static_cast<double>(o.segmentMicros) / 1e6,
              static_cast<unsigned long long>(o.seed), o.boardsFile.c_str(), o.picturesFile.c_str());
  // Shows the settings before the long run starts, even when stdout is a pipe.
  std::fflush(stdout);
  const SoakResult r = runSoak(o);
  // Index 0 of segmentsOfStage is unused. With no stages `least` stays at INT_MAX, so 0 is printed
  // in its place.
  int least = INT_MAX, most = 0;
  for (int s = 1; s <= r.stageCount; ++s) {
    least = std::min(least, r.segmentsOfStage[static_cast<std::size_t>(s)]);
    most = std::max(most, r.segmentsOfStage[static_cast<std::size_t>(s)]);
  }
  // The totals come before the verdict, so a failed run still shows how far it got. When runSoak
  // returns early, wallSeconds is still 0, hence the guard on the division.
  std::printf(
      "virtual %.3f h (%.3f h of it in play) in %.2f s of wall time (%.0f times real time)\n"
      "segments %ld (%ld ended by the player quitting, %ld out of keys), keys %ld (%ld opening an editor)\n"
      "stages %d, each reached in %d to %d segments\n"
      "resident set: %ld kB after the first segment, %ld kB at the end, %ld kB at most\n",
      static_cast<double>(r.virtualMicros) / 3.6e9, static_cast<double>(r.playMicros) / 3.6e9, r.wallSeconds,
      r.wallSeconds > 0 ? static_cast<double>(r.virtualMicros) / 1e6 / r.wallSeconds : 0.0, r.segments,
      r.segmentsEndedByTheGame, r.segmentsOutOfKeys, r.keys, r.editorKeys, r.stageCount, r.stageCount ? least : 0, most,
      r.rssFirstKb, r.rssLastKb, r.rssMaxKb);
  if (!r.ok) {
    std::printf("FAILED: %s\n", r.failure.c_str());
    return 1;
  }
  std::printf("ok\n");
  return 0;
}
