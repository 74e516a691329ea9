/*
 * Keeps the single journal of the run going on and, during a replay, the source journal it is
 * checked against. File operations get rising numbers from journalNextOp, and a replay matches the
 * source's entries to them in one forward pass, copying each match into the run's journal so that
 * recording can continue once live. journalStart clears both, so journalReplay must come after it.
 */
#include "machine/journal.h"

#include <utility>

namespace {

struct Journal {
  bool keep = false;
  RunJournal run;
  bool replaying = false;
  RunJournal source;
  std::size_t sourcePos = 0;  // the source's next file entry
  bool astray = false;
};

Journal j;

}  // namespace

const RunJournal& runJournal() { return j.run; }
bool journalKept() { return j.keep; }

void journalStart(bool keep, std::uint64_t seed) {
  j = Journal{};
  j.keep = keep;
  j.run.seed = seed;
}

void journalNoteSeed(std::uint64_t seed) { j.run.seed = seed; }

void journalNoteInput(const JournalInput& input) {
  if (j.keep) j.run.inputs.push_back(input);
}

void journalExpectInputs(std::size_t count) {
  if (j.keep) j.run.inputs.reserve(j.run.inputs.size() + count);
}

void journalReplay(RunJournal source) {
  j.replaying = true;
  j.source = std::move(source);
  j.sourcePos = 0;
  j.astray = false;
}

bool journalReplaying() { return j.replaying; }

bool journalGoLive() {
  bool ok = !j.astray;
  j.replaying = false;
  j.source = RunJournal{};
  j.sourcePos = 0;
  j.astray = false;
  return ok;
}

std::uint32_t journalNextOp() { return j.run.fileOps++; }

namespace {

// The source's entry for operation `op`, if it has one. Entries it skipped belong to
// operations this replay did not make: it has gone astray.
const JournalFile* sourceEntry(std::uint32_t op) {
  // With source entries for operations 3 and 7, asking for 7 first skips 3 and marks the run
  // astray; asking for 5 after 3 gives null and leaves 7 in place.
  while (j.sourcePos < j.source.files.size() && j.source.files[j.sourcePos].op < op) {
    j.astray = true;
    ++j.sourcePos;
  }
  if (j.sourcePos < j.source.files.size() && j.source.files[j.sourcePos].op == op)
    return &j.source.files[j.sourcePos++];
  return nullptr;
}

}  // namespace

int journalOpenRead(std::uint32_t op, const std::string& name) {
  if (j.replaying) {
    const JournalFile* e = sourceEntry(op);
    if (!e || e->kind != JournalFile::read || e->name != name) {
      j.astray = true;
      return -1;
    }
    j.run.files.push_back(*e);
  } else {
    j.run.files.emplace_back();
    JournalFile& e = j.run.files.back();
    e.op = op;
    e.kind = JournalFile::read;
    e.name = name;
  }
  return static_cast<int>(j.run.files.size() - 1);
}

// The reference holds only until another entry is added, which may move the vector's storage; the
// index stays good.
JournalFile& journalEntry(int index) { return j.run.files[static_cast<std::size_t>(index)]; }

void journalNoteFailure(std::uint32_t op, int code, const std::string& location, const std::string& detail) {
  // In a replay failures enter the journal through journalFailureAt; noting them here too would
  // enter them twice.
  if (!j.keep || j.replaying) return;
  JournalFile e;
  e.op = op;
  e.kind = JournalFile::failure;
  e.code = code;
  e.location = location;
  e.detail = detail;
  j.run.files.push_back(std::move(e));
}

const JournalFile* journalFailureAt(std::uint32_t op) {
  const JournalFile* e = sourceEntry(op);
  if (!e) return nullptr;
  if (e->kind != JournalFile::failure) {
    j.astray = true;
    return nullptr;
  }
  j.run.files.push_back(*e);
  // This points into the source, not the copy, so it is dead once journalGoLive drops the source.
  return e;
}
