#include "machine/files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/costs.h"
#include "machine/journal.h"
#include "machine/machine.h"

FileFaults fileFaults;

namespace {

std::string quoted(const std::string& name, const std::string& reason) {
  return "\"" + name + "\": " + reason;
}

// 2 when the file is missing; 5 when it cannot be read: no permission, a loop of links, or a
// directory, a pipe or a device in its place (opened without blocking, so that a pipe no one
// writes cannot hold the game up).
std::FILE* openForReading(const std::string& name, const char* where) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) runtimeError(errno == ENOENT ? 2 : 5, where, quoted(name, std::strerror(errno)));
  struct stat st {};
  const char* notAFile = fstat(fd, &st) != 0 || S_ISREG(st.st_mode) ? nullptr
                         : S_ISDIR(st.st_mode)                      ? "is a directory, not a file"
                         : S_ISFIFO(st.st_mode)                     ? "is a pipe, not a file"
                                                                    : "is a device, not a file";
  std::FILE* f = notAFile ? nullptr : fdopen(fd, "rb");
  if (!f) {
    const std::string why = notAFile ? notAFile : std::strerror(errno);
    ::close(fd);
    runtimeError(5, where, quoted(name, why));
  }
  return f;
}

// Creates a temporary file beside `name`; the old file is replaced only by commit().
std::FILE* createTemporary(const std::string& name, std::string& temp, const char* where) {
  struct stat st {};
  if (stat(name.c_str(), &st) != 0 && errno == ELOOP)
    runtimeError(101, where, quoted(name, std::strerror(ELOOP)));
  const int fd = createLockedTemporary(savedPath(name), ".saving-", temp);
  if (fd < 0) {
    const std::string reason = std::strerror(errno);
    runtimeError(101, where, quoted(name, "cannot create a file beside it: " + reason));
  }
  // The new file keeps the old one's permissions; a first save gets the usual ones.
  fchmod(fd, replacingFileMode(name));
  std::FILE* f = fdopen(fd, "wb");
  if (!f) {
    ::close(fd);
    std::remove(temp.c_str());
    temp.clear();
    runtimeError(101, where, quoted(name, "cannot write"));
  }
  return f;
}

// Either part may be missing: a file being read has no temporary name, and commit clears both.
// Repeated calls are therefore harmless.
void discard(std::FILE*& f, std::string& temp) {
  if (f) std::fclose(f);
  f = nullptr;
  if (!temp.empty()) std::remove(temp.c_str());
  temp.clear();
}

// Writes are counted only while a fault is set, since the first test cuts the second off. With
// failWriteAt 2 and writes at 0, the third write fails and later ones pass.
bool faultyWrite() { return fileFaults.failWriteAt >= 0 && fileFaults.writes++ == fileFaults.failWriteAt; }

void commit(std::FILE*& f, std::string& temp, const std::string& name, const char* where) {
  bool ok = !fileFaults.failClose && std::fflush(f) == 0 && fsync(fileno(f)) == 0;
  const std::string target = savedPath(name);
  // Renamed before it is closed: the lock holds until the file has its name.
  if (ok) ok = std::rename(temp.c_str(), target.c_str()) == 0;
  int why = errno;
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    why = errno;
  }
  f = nullptr;
  if (ok) syncDirectoryOf(target);
  if (!ok) {
    std::string reason = fileFaults.failClose ? "close failed" : std::strerror(why);
    std::remove(temp.c_str());
    temp.clear();
    runtimeError(101, where, quoted(name, reason));
  }
  temp.clear();
}

}  // namespace

std::string savedPath(const std::string& name) {
  std::string path = name;
  // A link is followed to the file it names, so that a save replaces that file and the link
  // stays. A loop of links gives the name back; a save refuses it before it writes.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    // One byte more than the link's length lets a full buffer reveal a target that was cut short.
    // Some file systems report length 0, hence the 4096.
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return path;
    target.resize(static_cast<std::size_t>(n));
    if (!target.empty() && target[0] != '/') {
      const std::size_t slash = path.rfind('/');
      // A relative target counts from the link's directory: saves/a pointing to b becomes saves/b.
      if (slash != std::string::npos) target = path.substr(0, slash + 1) + target;
    }
    path = target;
  }
  return name;
}

namespace {
// The folder that holds `path`.
std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}
}  // namespace

int createLockedTemporary(const std::string& file, const std::string& mark, std::string& temp) {
  removeLeftoverSaves(file, mark);
  temp = file + mark + "XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    const int why = errno;
    temp.clear();
    errno = why;
    return -1;
  }
  // Another run's removeLeftoverSaves passes over a file that is locked.
  flock(fd, LOCK_EX);
  return fd;
}

mode_t replacingFileMode(const std::string& file) {
  struct stat st {};
  if (stat(file.c_str(), &st) == 0) return st.st_mode & 07777;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

void removeLeftoverSaves(const std::string& file, const std::string& mark) {
  const std::size_t slash = file.rfind('/');
  const std::string dir = directoryOf(file);
  const std::string prefix = file.substr(slash == std::string::npos ? 0 : slash + 1) + mark;
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = readdir(d)) {
    const std::string entry = e->d_name;
    // The six letters and digits that mkstemp puts in.
    if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0 ||
        !std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
      continue;
    const std::string path = dir + "/" + entry;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // A save under way holds its file locked; a killed one's lock went with it.
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlink(path.c_str());
    ::close(fd);
  }
  closedir(d);
}

void syncDirectoryOf(const std::string& path) {
  const int fd = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

void runtimeError(int code, std::string location, std::string detail) {
  throw RuntimeError{code, std::move(location), std::move(detail)};
}

std::string runtimeErrorLine(const RuntimeError& e) {
  char code[8];
  std::snprintf(code, sizeof code, "%03d", e.code % 1000);
  return std::string("Runtime error ") + code + " at " + e.location + ".";
}

// ---- files --------------------------------------------------------------------------------

namespace {

// A replay meets the failure the run met at this operation, if it met one.
void failAsTheRunDid(std::uint32_t op) {
  if (const JournalFile* f = journalFailureAt(op)) runtimeError(f->code, f->location, f->detail);
}

}  // namespace

GameFile::~GameFile() { abandon(); }

void GameFile::openRead(const std::string& name) {
  abandon();
  name_ = name;
  const std::uint32_t op = journalNextOp();
  // A run without a journal (a tool, a test, the web page) reads the disk alone.
  const int entry = journalKept() || journalReplaying() ? journalOpenRead(op, name) : -1;
  pos_ = 0;
  if (journalReplaying()) {
    if (entry < 0) runtimeError(2, "reading a file", quoted(name, "not among the files the saved run read"));
    const JournalFile& e = journalEntry(entry);
    if (e.code != 0) runtimeError(e.code, e.location, e.detail);
  } else {
    try {
      file_ = openForReading(name, "reading a file");
      // The blocks go straight from the disk into block_: no buffer of the C library's besides.
      std::setvbuf(file_, nullptr, _IONBF, 0);
      // The journal keeps what the run reads: room for the whole file at once, where it can tell,
      // rather than a vector doubling as the blocks come.
      struct stat st {};
      if (entry >= 0 && fstat(fileno(file_), &st) == 0 && st.st_size > 0)
        journalEntry(entry).bytes.reserve(static_cast<std::size_t>(std::min<off_t>(st.st_size, 1 << 20)));
    } catch (const RuntimeError& failed) {
      if (entry < 0) throw;
      JournalFile& e = journalEntry(entry);
      e.code = failed.code;
      e.location = failed.location;
      e.detail = failed.detail;
      throw;
    }
  }
  entry_ = entry;
  blockPos_ = blockEnd_ = 0;
  open_ = true;
  fileOpened();
}

void GameFile::create(const std::string& name) {
  abandon();
  name_ = name;
  const std::uint32_t op = journalNextOp();
  if (journalReplaying()) {
    failAsTheRunDid(op);  // and otherwise writes nowhere
  } else {
    try {
      file_ = createTemporary(name, temp_, "creating a file");
    } catch (const RuntimeError& e) {
      journalNoteFailure(op, e.code, e.location, e.detail);
      throw;
    }
  }
  writing_ = true;
  open_ = true;
  fileOpened();
}

void GameFile::writeBytes(const std::uint8_t* bytes, std::size_t n, const char* where) {
  charge(cost::fileByte * static_cast<std::int64_t>(n));
  const std::uint32_t op = journalNextOp();
  const bool ready = open_ && writing_;
  if (journalReplaying() && ready) {
    try {
      failAsTheRunDid(op);
    } catch (const RuntimeError&) {
      // The object ends up closed, just as after the live failure.
      abandon();
      throw;
    }
    return;
  }
  // The order matters: file_ is null unless a live file is ready, so fwrite must come last. After
  // a failure the object is closed, and further writes fail too.
  if (!ready || faultyWrite() || std::fwrite(bytes, 1, n, file_) != n) {
    abandon();
    journalNoteFailure(op, 101, where, quoted(name_, "write failed"));
    runtimeError(101, where, quoted(name_, "write failed"));
  }
}

void GameFile::close() {
  if (!open_) return;
  open_ = false;
  entry_ = -1;
  fileClosed();  // nothing after this costs time: a moment comes after the close, whatever it meets
  if (writing_) {
    writing_ = false;
    const std::uint32_t op = journalNextOp();
    if (journalReplaying()) {
      failAsTheRunDid(op);
      return;
    }
    try {
      commit(file_, temp_, name_, "closing a file");
    } catch (const RuntimeError& e) {
      journalNoteFailure(op, e.code, e.location, e.detail);
      throw;
    }
  } else if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

void GameFile::abandon() {
  discard(file_, temp_);
  writing_ = false;
  if (open_) fileClosed();
  open_ = false;
  entry_ = -1;
}

namespace {
constexpr std::size_t blockBytes = 1 << 14;
}  // namespace

// Takes the disk's next block when the one read is used up: false at the end of the file; a
// failed read is run-time error 100 (and the journal's entry, if there is one, says so).
bool GameFile::refill() {
  if (blockPos_ < blockEnd_) return true;
  if (!file_) return false;
  if (block_.size() != blockBytes) block_.resize(blockBytes);
  blockPos_ = 0;
  blockEnd_ = std::fread(block_.data(), 1, blockBytes, file_);
  if (blockEnd_ > 0) return true;
  if (std::ferror(file_)) {
    std::string detail = quoted(name_, std::strerror(errno));
    if (entry_ >= 0) {
      JournalFile& e = journalEntry(entry_);
      e.ending = JournalFile::readError;
      e.detail = detail;
    }
    abandon();
    runtimeError(100, "reading a file", detail);
  }
  if (entry_ >= 0) journalEntry(entry_).ending = JournalFile::atEnd;
  return false;
}

int GameFile::fetch() {
  std::uint8_t c;
  return fetch(&c, 1) == 1 ? c : EOF;
}

std::size_t GameFile::fetch(std::uint8_t* to, std::size_t n) {
  std::size_t got = 0;
  if (entry_ >= 0) {
    // What the journal holds first: a replay reads no further than the run did.
    JournalFile& e = journalEntry(entry_);
    if (pos_ < e.bytes.size()) {
      got = std::min(n, e.bytes.size() - pos_);
      std::memcpy(to, e.bytes.data() + pos_, got);
      pos_ += got;
    }
    if (got == n) return got;
    if (e.ending == JournalFile::readError) {
      std::string detail = e.detail;
      abandon();
      runtimeError(100, "reading a file", detail);
    }
    if (e.ending == JournalFile::atEnd) return got;
  }
  while (got < n && refill()) {
    const std::size_t k = std::min(n - got, blockEnd_ - blockPos_);
    const std::uint8_t* from = block_.data() + blockPos_;
    std::memcpy(to + got, from, k);
    if (entry_ >= 0) {
      std::vector<std::uint8_t>& kept = journalEntry(entry_).bytes;
      kept.insert(kept.end(), from, from + k);
      pos_ += k;
    }
    blockPos_ += k;
    got += k;
  }
  return got;
}

void TextFile::openRead(const std::string& name) {
  GameFile::openRead(name);
  peeked_ = -2;
}

bool TextFile::atEnd() {
  if (!open_ || writing_) return true;
  // The peeked byte is kept for readChar, so asking repeatedly consumes nothing more.
  if (peeked_ == -2) peeked_ = fetch();
  return peeked_ == EOF || peeked_ == 26;
}

std::uint8_t TextFile::readChar() {
  charge(cost::fileByte);
  if (!open_ || writing_) return 26;
  int c = peeked_ != -2 ? peeked_ : fetch();
  peeked_ = -2;
  return c == EOF ? 26 : static_cast<std::uint8_t>(c);
}

void TextFile::writeChar(std::uint8_t c) { writeBytes(&c, 1, "writing a file"); }

void RecordFile::read(std::uint8_t* record) {
  charge(cost::fileByte * size_);
  const auto n = static_cast<std::size_t>(size_);
  // A partial record counts as a failure: with 20-byte records, a 50-byte file fails on the third
  // read, after 10 bytes were already stored in the caller's buffer.
  if (!open_ || writing_ || fetch(record, n) != n) {
    abandon();
    runtimeError(100, "reading a record", quoted(name_, "the file is too short"));
  }
}

void RecordFile::write(const std::uint8_t* record) {
  writeBytes(record, static_cast<std::size_t>(size_), "writing a record");
}
