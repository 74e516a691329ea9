// keldoravinth-solve: searches winning keys for stages of a stage file, seed after seed, and
// reports the win rate and the ticks the wins take. By default each story is played in the real
// program from the title screen, as a player would; --fresh searches each stage on its own.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/leave_at_once.h"
#include "solver/solver.h"
#include "solver/solver_story.h"
#include "solver/solver_timed.h"
#include "solver/scratch.h"
#include "solver/solver_world.h"

namespace fs = std::filesystem;

namespace {

// The last seed travels as the parameter `seeds`, so the loops run from seedFirst to seeds
// inclusive and the reports divide by seeds - seedFirst + 1: --seeds 5-8 gives 4.
int seedFirst = 1;  // seeds seedFirst..N

// The 20 seeds and the share of 3 quoted here are set in main, so a change to either belongs in
// both places.
const char* const usage =
    "usage: keldoravinth-solve BOARDS CASTLE.CGA [--stage N | --stages A-B] [--seeds N | A-B]\n"
    "                          [--max-ticks N] [--over-time N] [--keys] [--scripts DIR]\n"
    "                          [--fresh] [--timed [--gap MS] [--share N] [--checks]]\n"
    "                          [--fair [--slow]]\n"
    "For each stage, searches winning keys for seeds 1..N (default 20) and prints the wins and\n"
    "the ticks of the wins against the stage's time limit.\n"
    "The stories of the stages are played in the game itself, headless, from the title screen:\n"
    "the title's questions and the story menu answered, then each stage searched from the state\n"
    "the game reached at its status screen (after the earlier stages of the story, their random\n"
    "draws and the items they gave), its keys typed on demand, one each time the man looks for\n"
    "a key. A stage counts as won for a seed when the game, playing the keys, wins it.\n"
    "  --scripts DIR   writes each story's keys to DIR/storyS-seedN.keys; replay one with\n"
    "                  keldoravinth --headless --seed N --keys-on-demand --keys FILE\n"
    "                  (in the directory of the game's files; without --headless, to watch)\n"
    "  --keys          prints each win's keys (l r u d a key, . the ignored key)\n"
    "  --max-ticks N   simulated ticks a search may spend (default 150000)\n"
    "  --over-time N   lets a win take N ticks past the time limit, while the clock's time-out\n"
    "                  runs (default 0: a win comes before the clock runs out)\n"
    "  --timed         keys at a person's pace, at least --gap MS (default 120) of virtual time\n"
    "                  apart, given at their moments as any key script gives them; the scripts\n"
    "                  play with keldoravinth --headless --seed N --keys FILE (not on demand)\n"
    "  --checks        with --timed --scripts: each script also dumps the state to\n"
    "                  DIR/storyS-seedN-stageK.json on each status screen, -stageK-first.json\n"
    "                  and a screenshot -stageK-first.png as the stage's first tick begins, and\n"
    "                  -stageK-won.json just after its winning tick\n"
    "  --fair          plays as a person could (implies --timed, keys at least 150 ms apart): a\n"
    "                  player model that decides from the game as it was 200 ms before and looks\n"
    "                  ahead only in copies of the machine whose random generator is drawn\n"
    "                  afresh, never the real seed's future; it plays each attempt once. A stage\n"
    "                  counts as won only when the model wins it; one it loses is won by the\n"
    "                  search so that the story goes on\n"
    "  --slow          answers the title's speed question with the slow speed (a tick waits\n"
    "                  50 ms), as \"key Enter Right Enter\" does\n"
    "  --share N       a win must come within 1/N of the time limit (default 3 with --timed,\n"
    "                  else 1)\n"
    "  --fresh         searches each stage alone from a new game with nothing carried, one\n"
    "                  key a tick, and replays the win in the simulation only\n";

// The numbers are the PC keyboard's scan codes for the arrow keys. A code outside the set prints
// as '?', so the string keeps one character for each key.
char letter(std::uint8_t k) {
  switch (k) {
    case 0: return '.';
    case 75: return 'l';
    case 77: return 'r';
    case 72: return 'u';
    case 80: return 'd';
    default: return '?';
  }
}

// The tool's lines are put together here and not by printf, whose formatting machinery would
// be paged in for a handful of lines: the tool's whole run is meant to stay small.
std::string padded(long value, std::size_t width) {
  std::string s = std::to_string(value);
  // A value wider than the column is kept whole and pushes the rest of the line along: padded(7,
  // 2) gives " 7", padded(123, 2) gives "123".
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

void say(const std::string& line) { std::fputs(line.c_str(), stdout); }

// The starting point of this clock is arbitrary, so a reading has meaning only as a difference
// from another. Unlike the time of day, it does not jump when the system's date is set.
std::int64_t monotonicNanos() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Seconds since `startNanos`, to a tenth.
std::string secondsSince(std::int64_t startNanos) {
  // Half a tenth is added before the division, so the result rounds to the nearest tenth and not
  // down: 1,960,000,000 ns becomes 2,010,000,000, then 20 tenths, printed as "2.0".
  const std::int64_t tenths = (monotonicNanos() - startNanos + 50000000) / 100000000;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// A number as atoi reads one: blanks, a sign, digits; 0 when there are none. `end`, when
// given, is set after the digits (or to `s` when there are none).
long number(const char* s, const char** end = nullptr) {
  const char* p = s;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  // from_chars takes a minus sign but no plus, so a plus is stepped over here. "+-5" keeps its
  // plus, which makes from_chars fail and gives 0, where skipping it would read -5.
  if (*p == '+' && p[1] != '-') ++p;
  long value = 0;
  const auto [after, error] = std::from_chars(p, p + std::strlen(p), value);
  // A number too large for a long is also an error to from_chars, so it ends up as 0 with `end` at
  // `s`, just as if there were no digits.
  if (end) *end = error == std::errc{} ? after : s;
  return error == std::errc{} ? value : 0;
}

// "A-B" into `a` and `b` as sscanf's "%d-%d" reads it: the count of the numbers read, and
// each set only when it is read.
int range(const char* s, int& a, int& b) {
  // "3-7" sets both and returns 2. "5" and "5-" set `a` alone and return 1, so a caller that wants
  // a pair must test for 2 and expect `a` to have changed even when it gets less.
  const char* end;
  const long first = number(s, &end);
  if (end == s) return 0;
  a = static_cast<int>(first);
  if (*end != '-') return 1;
  // The dash is stepped over before the second number is read, so it counts as the separator and
  // not as a sign: "3-7" gives 7, and it takes "3--7" to give -7.
  const char* secondAt = end + 1;
  const long second = number(secondAt, &end);
  if (end == secondAt) return 1;
  b = static_cast<int>(second);
  return 2;
}

std::string letters(const std::vector<std::uint8_t>& keys) {
  std::string s;
  for (auto k : keys) s += letter(k);
  return s;
}

// The results of one stage over the seeds of a run. The tick fields are filled in every mode, the
// millisecond fields only by the timed loop in stories.
struct Tally {
  int wins = 0, worst = 0;
  long total = 0;
  std::int64_t worstMs = 0, totalMs = 0;
  std::vector<std::int64_t> ms;  // of each win
  // Each lost seed is added with a space before it, so report can put the string straight after
  // "lost seeds".
  std::string lost;
};

// `seeds` is here the number of seeds tried, not the last seed as in the callers. The mean is a
// whole number, rounded down (1000 ticks over 3 wins print as 333), and a stage without wins shows
// 0 and avoids a division by zero.
void report(int stage, const Tally& t, int seeds, int limit, const std::string& tail) {
  say("stage " + padded(stage, 2) + ": " + padded(t.wins, 2) + "/" + std::to_string(seeds) +
      " won, ticks mean " + padded(t.wins ? t.total / t.wins : 0L, 4) + " max " + padded(t.worst, 4) +
      " of " + padded(limit, 5) + tail + (t.lost.empty() ? "" : ", lost seeds") + t.lost + "\n");
  // Output to a pipe or a file is held back in a buffer; the flush lets a long run show each stage
  // as soon as it is done.
  std::fflush(stdout);
}

// Lost seeds show up only in the printed lines: the result is 0 whether or not the stages were
// won.
int fresh(const SolverWorld& world, int first, int last, int seeds, const SolverLimits& limits,
          bool printKeys) {
  for (int s = first; s <= last; ++s) {
    const std::int64_t start = monotonicNanos();
    Tally t;
    long simulated = 0;
    for (int seed = seedFirst; seed <= seeds; ++seed) {
      const SolveResult r = solveStage(world, s, static_cast<std::uint64_t>(seed), limits);
      // Added before the outcome is looked at, so the ticks spent on failed searches count too.
      simulated += r.simulated;
      // A solution counts only when its keys also win in a separate replay with the same seed; a
      // replay that fails puts the seed among the lost ones.
      if (r.solved && replayStage(world, s, static_cast<std::uint64_t>(seed), r.keys)) {
        ++t.wins;
        t.total += r.ticks;
        t.worst = std::max(t.worst, r.ticks);
        if (printKeys)
          say("  stage " + std::to_string(s) + " seed " + std::to_string(seed) + ": " + letters(r.keys) + "\n");
      } else {
        t.lost += " " + std::to_string(seed);
      }
    }
    report(s, t, seeds - seedFirst + 1, world.store.stageTime[s],
           ", searched " + padded(simulated, 7) + " ticks, " + secondsSince(start) + "s");
  }
  return 0;
}

int stories(const std::string& boards, const std::string& castle, const SolverWorld& world,
            int first, int last, int seeds, const SolverLimits& limits, bool printKeys,
            const std::string& scripts, bool timed, const Pace& pace, bool checks) {
  // A game directory of its own, so that the game finds its files under their own names.
  const ScratchDir gameDir("keldoravinth-solve-");
  const std::string& dir = gameDir.path;
  // Holds the first thing that went wrong. The loop below stops as soon as it is set, so a later
  // copy cannot replace the message or disturb errno before both are printed.
  const char* failed = dir.empty() ? "cannot make a game directory" : nullptr;
  for (const auto& [from, name] : {std::pair{&boards, "boards"}, std::pair{&castle, "castle.CGA"}}) {
    if (failed) break;
    if (!copyWholeFile(*from, dir + "/" + name)) failed = "cannot copy the game's files into a game directory";
  }
  if (failed) {
    std::fprintf(stderr, "keldoravinth-solve: %s: %s\n", failed, std::strerror(errno));
    return 1;
  }
  std::error_code ec;
  // An error is not reported at this point: without the directory, writing each script fails
  // below, which prints the file's name and sets the status.
  if (!scripts.empty()) fs::create_directories(scripts, ec);
  // A story's error or a script that cannot be written turns this into 1, but the remaining seeds
  // and stories still run. A lost stage alone leaves it 0.
  int status = 0;
  // A story is five stages, 1 to 5, 6 to 10 and so on. Stages 7 to 12 therefore touch stories
  // (7-1)/5+1 = 2 to (12-1)/5+1 = 3.
  for (int story = (first - 1) / 5 + 1; story <= (last - 1) / 5 + 1; ++story) {
    // Play begins at the story's first stage even when `first` lies further in, since the later
    // stages start from what the earlier ones left. For stages 7 to 12, story 2 is played from 6
    // to 10 and story 3 from 11 to 12.
    const int storyFirst = 5 * story - 4;
    const int upTo = std::min(last, 5 * story);
    StoryLimits sl;
    sl.search = limits;
    // At a person's pace a key waits for its moment; a stage is searched afresh more often.
    if (timed) sl.searches = 5;
    sl.stages = upTo - storyFirst + 1;
    // Indexed by the stage's place in its story, 1 to 5; entry 0 stays unused.
    std::vector<Tally> tally(6);
    long simulated = 0;
    const std::int64_t start = monotonicNanos();
    // `timed` stands in the condition of both seed loops, here as it is and below negated, so just
    // one of the two runs.
    for (int seed = seedFirst; seed <= seeds && timed; ++seed) {
      const TimedStoryProof p =
          proveStoryTimed(dir, story, static_cast<std::uint64_t>(seed), sl, pace);
      simulated += p.simulated;
      if (!p.error.empty()) {
        std::fprintf(stderr, "keldoravinth-solve: story %d seed %d: %s\n", story, seed, p.error.c_str());
        status = 1;
      }
      for (const TimedStageWin& w : p.wins) {
        Tally& t = tally[static_cast<std::size_t>(w.stage - storyFirst + 1)];
        // An entry in the wins is not yet a win for the tally: the stage named as lost is counted
        // as lost, and with --fair so is a stage that the search, not the player model, had to win
        // to keep the story going.
        if (w.stage == p.lostStage || (pace.fair && !w.fair)) {
          t.lost += " " + std::to_string(seed);
          continue;
        }
        const std::int64_t ms = (w.endMicros - w.startMicros) / 1000;
        ++t.wins;
        t.total += w.ticks;
        t.worst = std::max(t.worst, w.ticks);
        t.totalMs += ms;
        t.worstMs = std::max(t.worstMs, ms);
        t.ms.push_back(ms);
      }
      // Reached after an error or a lost stage as well, so a script is written for whatever part
      // of the story was played.
      if (!scripts.empty()) {
        const std::string name = "story" + std::to_string(story) + "-seed" + std::to_string(seed);
        const std::string file = scripts + "/" + name + ".keys";
        // The prefix for the dumps is made absolute, so it names the same place whatever directory
        // the script is later replayed from.
        if (!writeWholeFile(file, timedStoryScript(p, checks ? (fs::absolute(scripts) / (name + "-")).string() : ""))) {
          std::fprintf(stderr, "keldoravinth-solve: cannot write %s\n", file.c_str());
          status = 1;
        }
      }
    }
    for (int seed = seedFirst; seed <= seeds && !timed; ++seed) {
      const StoryProof p = proveStory(dir, story, static_cast<std::uint64_t>(seed), sl);
      simulated += p.simulated;
      if (!p.error.empty()) {
        std::fprintf(stderr, "keldoravinth-solve: story %d seed %d: %s\n", story, seed, p.error.c_str());
        status = 1;
      }
      for (const StageWin& w : p.wins) {
        Tally& t = tally[static_cast<std::size_t>(w.stage - storyFirst + 1)];
        ++t.wins;
        t.total += w.ticks;
        t.worst = std::max(t.worst, w.ticks);
        if (printKeys && w.stage >= first)
          say("  stage " + std::to_string(w.stage) + " seed " + std::to_string(seed) + ": " +
              letters(w.polls) + "\n");
      }
      // The wins are taken to be an unbroken run from the story's first stage, so their count
      // tells where the story stopped. With two wins in story 2, stages 6 and 7 are won and 8 up
      // to upTo get this seed as lost.
      for (int s = storyFirst + static_cast<int>(p.wins.size()); s <= upTo; ++s)
        tally[static_cast<std::size_t>(s - storyFirst + 1)].lost += " " + std::to_string(seed);
      if (!scripts.empty()) {
        const std::string file =
            scripts + "/story" + std::to_string(story) + "-seed" + std::to_string(seed) + ".keys";
        if (!writeWholeFile(file, storyScript(p))) {
          std::fprintf(stderr, "keldoravinth-solve: cannot write %s\n", file.c_str());
          status = 1;
        }
      }
    }
    // Stages before `first` were played and tallied just to get the story there; they are left out
    // of the report.
    for (int s = std::max(first, storyFirst); s <= upTo; ++s) {
      const Tally& t = tally[static_cast<std::size_t>(s - storyFirst + 1)];
      char tail[96] = "";
      if (timed) {
        // The tally is const here, so a copy is sorted. The median is the element at size / 2, the
        // upper of the two middle ones for an even count: of 10, 20, 30 and 40 seconds it is 30.
        std::vector<std::int64_t> ms = t.ms;
        std::sort(ms.begin(), ms.end());
        std::snprintf(tail, sizeof tail, ", virtual s mean %.1f median %.1f max %.1f",
                      t.wins ? t.totalMs / 1000.0 / t.wins : 0.0, ms.empty() ? 0.0 : ms[ms.size() / 2] / 1000.0,
                      t.worstMs / 1000.0);
      }
      report(s, t, seeds - seedFirst + 1, world.store.stageTime[s], tail);
    }
    // This total covers the whole story over all seeds, including the stages before `first` that
    // have no line of their own.
    say("story " + std::to_string(story) + ": searched " + std::to_string(simulated) + " ticks, " +
        secondsSince(start) + "s\n");
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // The count is tested first, so argv[1] is read only when it is there. Too few arguments print
  // the same text but exit with 2.
  if (argc < 3 || std::string_view(argv[1]) == "--help") {
    std::fputs(usage, stdout);
    return argc < 3 ? 2 : 0;
  }
  int first = 1, last = 0, seeds = 20;
  // --stages with a single number sets `first` and leaves this as it was, so --stages 12 on its
  // own runs from stage 12 to the end of the file.
  bool lastGiven = false;  // else the file's last stage
  bool printKeys = false, freshStarts = false, timed = false, shareGiven = false, checks = false;
  Pace pace;
  std::string scripts;
  SolverLimits limits;
  // The two file names come first, so options start at 3. An option that needs a value matches
  // only when another argument follows; as the last word it falls through to the unknown option
  // message.
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--stage" && i + 1 < argc) {
      first = last = static_cast<int>(number(argv[++i]));
      lastGiven = true;
    }
    else if (a == "--stages" && i + 1 < argc) lastGiven = range(argv[++i], first, last) == 2 || lastGiven;
    else if (a == "--seeds" && i + 1 < argc) {
      // N for seeds 1..N, or A-B
      if (range(argv[++i], seedFirst, seeds) != 2) {
        // range has already put a lone number into seedFirst, so both ends are set again: --seeds
        // 30 first leaves seedFirst at 30, then becomes seeds 1 to 30.
        seeds = static_cast<int>(number(argv[i]));
        seedFirst = 1;
      }
    }
    else if (a == "--max-ticks" && i + 1 < argc) limits.maxTicks = number(argv[++i]);
    else if (a == "--over-time" && i + 1 < argc) limits.overTime = static_cast<int>(number(argv[++i]));
    else if (a == "--scripts" && i + 1 < argc) scripts = argv[++i];
    else if (a == "--keys") printKeys = true;
    else if (a == "--fresh") freshStarts = true;
    else if (a == "--timed") timed = true;
    else if (a == "--checks") checks = true;
    else if (a == "--gap" && i + 1 < argc) pace.gapMs = static_cast<int>(number(argv[++i]));
    else if (a == "--fair") pace.fair = timed = true;
    else if (a == "--slow") pace.slow = true;
    else if (a == "--share" && i + 1 < argc) {
      limits.limitShare = static_cast<int>(number(argv[++i]));
      shareGiven = true;
    }
    else {
      std::fprintf(stderr, "keldoravinth-solve: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  // Only a search from a fresh start needs the pictures: a story's come from the game itself.
  // Left unfilled, the library costs no memory.
  const std::unique_ptr<SolverWorld> world(new SolverWorld);
  std::string error;
  if (!loadSolverWorld(argv[1], argv[2], *world, error, freshStarts)) {
    std::fprintf(stderr, "keldoravinth-solve: %s\n", error.c_str());
    return 1;
  }
  if (!lastGiven) last = world->store.stageCount;
  // A range past the end is cut to the file's stages rather than refused. The test below then
  // catches a first stage below 1, a reversed range and a start beyond the last stage.
  last = std::min<int>(last, world->store.stageCount);
  if (first < 1 || first > last) {
    std::fprintf(stderr, "keldoravinth-solve: no such stages (the file has %d)\n",
                 world->store.stageCount);
    return 2;
  }
  // At a person's pace a win must leave the player three times the time the search needed.
  if (timed && !shareGiven) limits.limitShare = 3;
  // This path takes neither the pace nor the script directory, so of the timed options only the
  // share of the time limit, set just above, reaches it.
  if (freshStarts) return fresh(*world, first, last, seeds, limits, printKeys);
  if (pace.slow && !timed) {
    std::fprintf(stderr, "keldoravinth-solve: --slow plays at a person's pace: give --timed or --fair\n");
    return 2;
  }
  // Replaced after the options are all read, so the gap in force does not depend on whether --gap
  // or --fair was given first.
  pace.gapMs = pace.keyGapMs();
  // The stories have written and closed all they write, and their scratch directories are gone.
  return leaveAtOnce(stories(argv[1], argv[2], *world, first, last, seeds, limits, printKeys, scripts,
                             timed, pace, checks));
}
