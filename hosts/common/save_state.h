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

// A game file as the disk held it when a state was saved: a load that would bring back other
// contents than the player's files hold now is refused.
struct DiskFile {
  enum Kind : std::uint8_t { missing, regular, other };  // other: not a regular file, or unreadable
  std::string name;
  Kind kind = missing;
  std::uint64_t size = 0;
  std::uint64_t sum = 0;  // FNV-1a of the contents (of the first 16 MB of a larger file)
  bool operator==(const DiskFile&) const = default;
};

struct SavedState {
  RunJournal journal;
  int practice = 0;             // the stage the run's first game was practised from, or 0
  std::int64_t moment = 0;      // the virtual time of the moment, in microseconds
  bool checked = true;          // a state from a file carries the checksum of its moment
  std::uint64_t stateSum = 0;
  std::vector<DiskFile> disk;   // the game files the run read, as the disk held them at the save
  std::uint32_t format = 3;     // of the file it was read from; a state is written in it again
};

// The game files that `journal`'s run read, as the disk holds them now.
std::vector<DiskFile> diskFilesNow(const RunJournal& journal);
// The first of the state's game files that the disk no longer holds as it did when the state
// was saved; empty when none (or the state is of a format that did not keep them).
std::string changedSinceSaved(const SavedState& state);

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
