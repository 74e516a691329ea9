// keldoravinth-solve: searches winning keys for stages of a stage file, seed after seed, and
// reports the win rate and the ticks the wins take.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "flow/solver.h"
#include "flow/solver_world.h"

int main(int argc, char** argv) {
  if (argc < 3 || !std::strcmp(argv[1], "--help")) {
    std::printf(
        "usage: keldoravinth-solve BOARDS CASTLE.CGA [--stage N | --stages A-B] [--seeds N]\n"
        "                          [--max-ticks N] [--keys]\n"
        "For each stage, searches winning keys for seeds 1..N (default 20) in the simulation\n"
        "and prints the wins, the ticks of the wins against the stage's time limit and the\n"
        "time the search took. --keys prints each winning key sequence (l r u d . a tick).\n");
    return argc < 3 ? 2 : 0;
  }
  auto world = std::make_unique<SolverWorld>();
  std::string error;
  if (!loadSolverWorld(argv[1], argv[2], *world, error)) {
    std::fprintf(stderr, "keldoravinth-solve: %s\n", error.c_str());
    return 1;
  }
  int first = 1, last = world->store.stageCount, seeds = 20;
  bool printKeys = false;
  SolverLimits limits;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--stage" && i + 1 < argc) first = last = std::atoi(argv[++i]);
    else if (a == "--stages" && i + 1 < argc) std::sscanf(argv[++i], "%d-%d", &first, &last);
    else if (a == "--seeds" && i + 1 < argc) seeds = std::atoi(argv[++i]);
    else if (a == "--max-ticks" && i + 1 < argc) limits.maxTicks = std::atol(argv[++i]);
    else if (a == "--keys") printKeys = true;
    else {
      std::fprintf(stderr, "keldoravinth-solve: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  for (int s = first; s <= last && s <= world->store.stageCount; ++s) {
    const auto start = std::chrono::steady_clock::now();
    int wins = 0, worst = 0;
    long total = 0, simulated = 0;
    std::string failed;
    for (int seed = 1; seed <= seeds; ++seed) {
      const SolveResult r = solveStage(*world, s, static_cast<std::uint64_t>(seed), limits);
      simulated += r.simulated;
      if (r.solved && replayStage(*world, s, static_cast<std::uint64_t>(seed), r.keys)) {
        ++wins;
        total += r.ticks;
        worst = std::max(worst, r.ticks);
        if (printKeys) {
          std::string k;
          for (auto c : r.keys) k += c == 0 ? '.' : c == 75 ? 'l' : c == 77 ? 'r' : c == 72 ? 'u' : 'd';
          std::printf("  stage %d seed %d: %s\n", s, seed, k.c_str());
        }
      } else {
        failed += " " + std::to_string(seed);
      }
    }
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("stage %2d: %2d/%d won, ticks mean %4ld max %4d of %5d, searched %7ld ticks, %.1fs%s%s\n",
                s, wins, seeds, wins ? total / wins : 0L, worst, world->store.stageTime[s],
                simulated, secs, failed.empty() ? "" : ", lost seeds", failed.c_str());
    std::fflush(stdout);
  }
  return 0;
}
