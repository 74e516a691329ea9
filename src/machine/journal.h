// The run's journal: everything that came into the virtual PC from outside since it was
// switched on. The PC is deterministic, so the seed, the inputs with their virtual times and the
// bytes the files gave are the whole run: played again from a switched-on PC they bring it to
// the very same state, wherever the program then stood in its call stack. Save states and the
// rewind are built on it.
//
// While a journal is replayed the files come from it (what the run read, even if the disk has
// changed since) and nothing is written anywhere: a save or the printer goes nowhere, and a
// failure the run met is met again at the same operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct JournalInput {
  std::int64_t time = 0;   // when it was due on the virtual time line, in microseconds
  std::uint8_t kind = 0;   // InputEvent::key or InputEvent::breakKey
  std::uint8_t ascii = 0;
  std::uint8_t scan = 0;
  bool operator==(const JournalInput&) const = default;
};

// One file operation whose outcome came from outside: a file opened for reading (and what was
// read from it), or an operation that failed.
struct JournalFile {
  enum Kind : std::uint8_t { read, failure };
  enum Ending : std::uint8_t { stillOpen, atEnd, readError };
  std::uint32_t op = 0;  // the operation's number in the run (every open, write, close, printer byte)
  Kind kind = read;
  std::string name;
  int code = 0;          // read: 0 when it opened, else its error; failure: the error's code
  std::string location;  // of the error
  std::string detail;
  std::vector<std::uint8_t> bytes;  // read: the bytes the run read, in order
  Ending ending = stillOpen;         // read: what came after them
  bool operator==(const JournalFile&) const = default;
};

struct RunJournal {
  std::uint64_t seed = 0;
  std::vector<JournalInput> inputs;  // in the order they were delivered
  std::vector<JournalFile> files;    // in the order of their operations
  std::uint32_t fileOps = 0;         // operations so far
  bool operator==(const RunJournal&) const = default;
};

// The journal of the run now going (empty unless the run keeps one: MachineOptions::journal).
const RunJournal& runJournal();
bool journalKept();

// Switched on by machineStart: an empty journal for a run with this seed.
void journalStart(bool keep, std::uint64_t seed);
void journalNoteSeed(std::uint64_t seed);
void journalNoteInput(const JournalInput& input);
// A script of `count` keys and breaks is about to come: room for them in one piece, rather than
// a vector doubling as they come.
void journalExpectInputs(std::size_t count);

// The run now going replays `source`: its files come from there. The inputs are the script's
// business (the caller gives them to the machine).
void journalReplay(RunJournal source);
bool journalReplaying();
// The replay reached its moment: the run goes on live from here with what it consumed of the
// source; true when every file operation met what the source said it would.
bool journalGoLive();

// ---- for the files (machine/files.cpp) ----------------------------------------------------
// Numbers the next file operation.
std::uint32_t journalNextOp();
// Live, with a journal kept: a read file's entry (index into the journal's files). Replaying: the source's entry
// for this operation, copied into the journal, or -1 when the source has none (the replay
// has gone astray; the file then counts as missing).
int journalOpenRead(std::uint32_t op, const std::string& name);
JournalFile& journalEntry(int index);
// Live: an operation failed. Replaying: the failure the source had at this operation, if any.
void journalNoteFailure(std::uint32_t op, int code, const std::string& location, const std::string& detail);
const JournalFile* journalFailureAt(std::uint32_t op);
