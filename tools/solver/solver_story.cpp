/*
 * Wins a story by alternating full runs of the real program with searches. proveStory holds the
 * wins so far, scriptText turns them into a key script, and playToDump runs the program from the
 * title with that script and takes the state at its last dump. The solver searches from that
 * state, and its win stays in the proof only when another run, with the longer script, arrives
 * where a win should lead. The capture passes through file-level variables, so one run at a time
 * can use it.
 */
#include "solver/solver_story.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include "common/keyscript.h"
#include "app/runner.h"
#include "data/pictures.h"
#include "data/state.h"
#include "flow/flow.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "solver/in_directory.h"
#include "solver/scratch.h"
#include "sound/sound.h"

namespace {

constexpr int stagesPerStory = 5;

// The script's dump command, taken over: the state at that moment is kept for the solver.
StageStart* captureTarget = nullptr;
int captures = 0;

// Each dump overwrites the one before, so after a run the target holds the state at the last dump.
// The file name is ignored; without a target nothing is taken.
void captureState(const std::string&) {
  if (!captureTarget) return;
  captureTarget->state = g;
  captureTarget->library = pictures;
  captureTarget->random = machineRandomState();
  captureTarget->tune = tuneState;
  ++captures;
}

int capturingProgram() {
  setScriptHooks(ScriptHooks{nullptr, captureState});
  return mainProgram();
}

// Plays `script` with `seed` through the headless runner, keys on demand, and takes the state at
// the script's last dump.
bool playToDump(const std::string& gameDir, const std::string& file, const std::string& script,
                std::uint64_t seed, StageStart& at, std::string& error) {
  if (!writeWholeFile(file, script)) {
    error = "cannot write the key script " + file;
    return false;
  }
  std::vector<std::string> args = {"keldoravinth", "--headless",       "--seed", std::to_string(seed),
                                    "--keys",       file,               "--keys-on-demand"};
  // argv points into the strings of `args`, so `args` must stay unchanged until runProgram
  // returns. The closing null is not counted in argc.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  captureTarget = &at;
  captures = 0;
  int status;
  {
    InDirectory in(gameDir);
    status = runProgram(static_cast<int>(args.size()), argv.data(), capturingProgram);
  }
  captureTarget = nullptr;
  if (status != 0) {
    error = "the run ended with status " + std::to_string(status);
    return false;
  }
  // A status of 0 is not enough: without a dump `at` still holds what it held before the run.
  if (captures == 0) {
    error = "the run ended before the game took the keys";
    return false;
  }
  return true;
}

std::string scriptText(const StoryProof& proof, const std::string& stageDumps,
                       const std::string& endDump) {
  std::string s = "# keldoravinth --headless --seed " + std::to_string(proof.seed) +
                  " --keys-on-demand --keys FILE\n"
                  "# Story " + std::to_string(proof.story) +
                  ": the title's two questions answered as they stand, then the story menu.\n"
                  "key Space Space\n";
  // The first story needs no Down, story 3 needs two.
  if (proof.story > 1) {
    s += "key";
    for (int i = 1; i < proof.story; ++i) s += " Down";
    s += "\n";
  }
  s += "key Space\n";
  auto dumpAt = [&](int stage) {
    if (!stageDumps.empty()) s += "dump " + stageDumps + "stage" + std::to_string(stage) + ".json\n";
  };
  for (const StageWin& w : proof.wins) {
    s += "# Stage " + std::to_string(w.stage) + ": won in " + std::to_string(w.ticks) +
         " ticks, the time limit " + std::to_string(w.limit) + ".\n";
    // The dump stands before the Space, so that it shows the status screen and not the attempt.
    dumpAt(w.stage);
    s += "key Space\n";
    // Sixteen keys to a line: 35 polls give lines of 16, 16 and 3.
    for (std::size_t i = 0; i < w.polls.size(); i += 16) {
      s += "key";
      for (std::size_t j = i; j < w.polls.size() && j < i + 16; ++j) {
        // A poll without a key is written as '.' and not left out, or each later key would answer
        // an earlier poll.
        const std::uint8_t k = w.polls[j];
        s += " " + (k ? keyName(0, k) : keyName('.', 0));
      }
      s += "\n";
    }
  }
  if (proof.lostStage) {
    s += "# Stage " + std::to_string(proof.lostStage) + ": no win found.\n";
    dumpAt(proof.lostStage);
  }
  if (!endDump.empty()) s += "dump " + endDump + "\n";
  return s;
}

}  // namespace

StoryProof proveStory(const std::string& gameDir, int story, std::uint64_t seed,
                      const StoryLimits& limits) {
  StoryProof proof;
  proof.story = story;
  proof.seed = seed;
  ScratchDir scratch("keldoravinth-proof-");
  if (scratch.path.empty()) {
    proof.error = "cannot make a scratch directory";
    return proof;
  }
  const std::string file = scratch.path + "/story.keys";
  auto at = std::make_unique<StageStart>();
  // Story 3 begins at stage 11 and ends at stage 15.
  const int first = stagesPerStory * (story - 1) + 1;
  // There are no wins yet, so the script stops at the first status screen. The name "status" only
  // has to be non-empty for scriptText to write the dump line.
  if (!playToDump(gameDir, file, scriptText(proof, "", "status"), seed, *at, proof.error))
    return proof;
  if (at->state.stage != first || at->state.stageSolved || at->state.gameOver) {
    proof.error = "the story menu led to stage " + std::to_string(at->state.stage);
    return proof;
  }
  for (int stage = first; stage < first + limits.stages && stage < first + stagesPerStory; ++stage) {
    // `at` is the status screen of `stage`.
    const int limit = at->state.stageTime[stage];
    SolveResult r;
    // The first win ends the searches. Each one gets its own seed, cut to 32 bits: seed 1 and
    // stage 6 give 2654435767, then 2654443686.
    for (int n = 0; n < limits.searches && !r.solved; ++n) {
      r = solveFrom(*at,
                    static_cast<std::uint32_t>(seed * 2654435761u + static_cast<unsigned>(stage) +
                                               7919u * static_cast<unsigned>(n)),
                    limits.search);
      proof.simulated += r.simulated;
    }
    // A lost stage is a result and not an error: `error` stays empty and the earlier wins stay.
    if (!r.solved) {
      proof.lostStage = stage;
      return proof;
    }
    // Added before it is confirmed, because scriptText takes the keys from proof.wins; both
    // failures below remove it again.
    proof.wins.push_back(StageWin{stage, r.ticks, limit, r.polls});
    // The real program must now be where a win takes it: the next status screen, or the
    // congratulations at the end of the story.
    if (!playToDump(gameDir, file, scriptText(proof, "", "status"), seed, *at, proof.error)) {
      proof.wins.pop_back();
      return proof;
    }
    const GameState& s = at->state;
    // Only the story's fifth stage ends the game. When limits.stages stops the loop sooner, the
    // last stage played must still lead to the next status screen.
    const bool last = stage == first + stagesPerStory - 1;
    const bool there = last ? s.stage == stage && s.stageSolved && s.gameOver
                            : s.stage == stage + 1 && !s.stageSolved && !s.gameOver;
    if (!there) {
      proof.wins.pop_back();
      proof.error = "after the keys that win stage " + std::to_string(stage) +
                    " the program is at stage " + std::to_string(s.stage) + " (solved " +
                    std::to_string(s.stageSolved) + ", game over " + std::to_string(s.gameOver) + ")";
      return proof;
    }
  }
  return proof;
}

std::string storyScript(const StoryProof& proof, const std::string& dumps) {
  return scriptText(proof, dumps, dumps.empty() ? "" : dumps + "end.json");
}
