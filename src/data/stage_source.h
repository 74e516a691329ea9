// The readable form of the stage file (content/stages/*.txt): per stage its ten rows of cell
// codes between bars and its fields by name. Works on the file's bytes themselves, so every
// file the game can load comes back byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "data/stagefile.h"

struct StageRecord {
  std::array<std::uint8_t, stageRecordBytes> bytes{};
  int length = stageRecordBytes;  // fewer when the file ends inside this record
  std::string file;               // where the source gave it, for errors
  int line = 0;
};

struct StageSource {
  std::vector<StageRecord> stages;
  std::vector<std::uint8_t> tail;  // bytes after the last record, from a Ctrl-Z (26) on
  std::string tailFile;
  int tailLine = 0;
};

// Reads a stage source whose first stage must be number `firstNumber` (the stages of all the
// sources of a pack are numbered on from 1). Throws SourceError with the file and line.
StageSource parseStageSource(const std::string& text, const std::string& fileName, int firstNumber);
// One stage in the source form; parsing it gives back the same record.
std::string writeStageSource(const StageRecord& record, int number);
// The tail line(s) that end the last source of a file with bytes after its records.
std::string writeStageTail(const std::vector<std::uint8_t>& tail);

// The stage file cut into records the way the game reads it: records until the end of the
// file or a Ctrl-Z where a record would begin; what follows is the tail.
StageSource splitStageFile(const std::vector<std::uint8_t>& bytes);
// The file of the records and the tail. Throws SourceError when the game could not read the
// result back as the same stages (a cut record or a tail before the last stage).
std::vector<std::uint8_t> joinStageFile(const StageSource& source);
