#include "solver/solver_world.h"

#include <algorithm>
#include <vector>

#include "data/stage_source.h"
#include "data/stagefile.h"
#include "solver/scratch.h"

bool loadSolverWorld(const std::string& boards, const std::string& castle, SolverWorld& world,
                     std::string& error) {
  std::vector<std::uint8_t> stageBytes, pictureBytesRead;
  if (!readWholeFile(boards, stageBytes)) {
    error = boards + ": cannot be read";
    return false;
  }
  if (!readWholeFile(castle, pictureBytesRead) ||
      pictureBytesRead.size() < static_cast<std::size_t>(pictureRecords) * pictureBytes) {
    error = castle + ": cannot be read as a picture file";
    return false;
  }
  const StageSource file = splitStageFile(stageBytes);
  resetGameState();
  int n = 0;
  for (const StageRecord& r : file.stages) {
    if (n == maxStages) break;
    decodeStage(++n, r.bytes.data());
  }
  g.stageCount = static_cast<std::int16_t>(n);
  world.store = g;
  std::size_t at = 0;
  for (auto& set : world.library.sets)
    for (auto& picture : set) {
      std::copy_n(pictureBytesRead.begin() + static_cast<long>(at), pictureBytes, picture.begin());
      at += pictureBytes;
    }
  return true;
}
