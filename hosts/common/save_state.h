// Save states. A state is a moment of a run kept as the run itself up to that moment: its seed,
// its inputs with their virtual times and the bytes its files gave (machine/journal.h), and a
// checksum of the state reached there, by which a load knows that the replay brought the very
// same state back. docs/save-states.md tells the whole design.
//
// The state file: a head that names the game and the format, the journal, and a CRC-32 of all
// that before it. It is written beside the old file and put in its place only whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/journal.h"

struct SavedState {
  RunJournal journal;
  int practice = 0;             // the stage the run's first game was practised from, or 0
  std::int64_t moment = 0;      // the virtual time of the moment, in microseconds
  bool checked = true;          // a state from a file carries the checksum of its moment
  std::uint64_t stateSum = 0;
};

// A checksum of everything the run has reached: the game state, the screen and its palette,
// the pictures, the tune, the text cursor, the key buffer, the speaker, the random generator
// and the virtual time.
std::uint64_t stateChecksum();

// The moment now, as a state.
SavedState stateOfNow(std::int64_t moment);

std::vector<std::uint8_t> encodeState(const SavedState& state);
// False with the reason (a phrase that follows the file's name) when the bytes are not a whole
// state of this version of the game.
bool decodeState(const std::vector<std::uint8_t>& bytes, SavedState& state, std::string& why);

// Both return false with the reason in `error`, a whole sentence that names the file.
bool writeStateFile(const std::string& file, const SavedState& state, std::string& error);
bool readStateFile(const std::string& file, SavedState& state, std::string& error);

// The CRC-32 that seals a state file (the common one, of zlib and PNG).
std::uint32_t stateFileCrc(const std::uint8_t* bytes, std::size_t n);

// The version of the game that a state file names; another version's states are refused.
const char* gameVersion();
