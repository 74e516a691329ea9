/*
 * Fills a SolverWorld from the stage file and the picture file. Stages are decoded into the global
 * `g` and copied out from there, so a successful call replaces the live game state; both files are
 * read before `g` is reset, so a failure leaves it alone.
 */
#include "solver/solver_world.h"

#include <cstdio>
#include <vector>

#include "data/stage_source.h"
#include "data/stagefile.h"
#include "solver/scratch.h"

bool loadSolverWorld(const std::string& boards, const std::string& castle, SolverWorld& world,
                     std::string& error, bool pictures) {
  std::vector<std::uint8_t> stageBytes;
  if (!readWholeFile(boards, stageBytes)) {
    error = boards + ": cannot be read";
    return false;
  }
  // The pictures go straight into the library, record by record, with no copy of the file
  // held beside it.
  bool pictured = false;
  if (std::FILE* in = std::fopen(castle.c_str(), "rb")) {
    pictured = true;
    Picture unkept;
    // After one short read && skips the rest. Without `pictures` the records go to `unkept`: the
    // file's length is still checked and the library stays as it was.
    for (auto& set : world.library.sets)
      for (auto& picture : set)
        pictured = pictured && std::fread(pictures ? picture.data() : unkept.data(), 1, pictureBytes, in) == pictureBytes;
    std::fclose(in);
  }
  if (!pictured) {
    error = castle + ": cannot be read as a picture file";
    return false;
  }
  const StageSource file = splitStageFile(stageBytes);
  resetGameState();
  int n = 0;
  for (const StageRecord& r : file.stages) {
    // Stages count from 1, and records past maxStages are dropped.
    if (n == maxStages) break;
    decodeStage(++n, r.bytes.data());
  }
  g.stageCount = static_cast<std::int16_t>(n);
  world.store = g;
  return true;
}
