// The stage file "boards": 192 bytes a stage, no header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int stageRecordBytes = 192;

void loadStages();
void saveStages();

// The record of stage s in the file form, and back; the reader takes the file's bytes as they
// are, the writer writes exactly 'D'/'L' and '@'/'?'.
void encodeStage(int s, std::uint8_t out[stageRecordBytes]);
void decodeStage(int s, const std::uint8_t in[stageRecordBytes]);
