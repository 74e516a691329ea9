#include "common/save_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/dump.h"
#include "common/input_file.h"
#include "data/pictures.h"
#include "data/state.h"
#include "flow/flow.h"
#include "graphics/graphics.h"
#include "machine/console.h"
#include "machine/files.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "sound/sound.h"

#ifndef KV_GAME_VERSION
// Builds that define no version all call themselves "0", so they pass each other's version test.
#define KV_GAME_VERSION "0"
#endif

namespace {

constexpr char magic[] = "KELDORAVINTH state\r\n\x1a";  // a text viewer shows the first line only
constexpr std::size_t magicBytes = sizeof magic - 1;
constexpr std::uint32_t formatVersion = 3;
// The formats before the practice stage was kept (its states are of games without practice),
// and before the game files on the disk were (its loads are not checked against the disk).
constexpr std::uint32_t formatWithoutPractice = 1, formatWithoutDisk = 2;
constexpr std::size_t largestFingerprint = 16u << 20;
// A state holds the run's inputs and the files it read: some tens of kilobytes, growing with
// the keys of a long session. Anything far beyond is not a state.
constexpr std::size_t largestStateFile = 256u << 20;

// ---- checksums ----------------------------------------------------------------------------

class Fnv {
 public:
  // FNV-1a: xor first, then multiply. h_ carries on from call to call, so the order of the calls
  // changes the sum, but how the bytes are split between them does not.
  void add(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < n; ++i) h_ = (h_ ^ p[i]) * 0x100000001b3ULL;
  }
  template <typename T>
  void value(T v) {
    // Hashes the value as it lies in memory, so the sum follows the machine's byte order and would
    // take in any padding.
    add(&v, sizeof v);
  }
  std::uint64_t sum() const { return h_; }

 private:
  std::uint64_t h_ = 0xcbf29ce484222325ULL;
};

std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
  // Built once, at the first call: each entry is a byte value taken through eight shifts, so the
  // loop below handles a byte at a time.
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// ---- the file's fields, little-endian ------------------------------------------------------

class Out {
 public:
  std::vector<std::uint8_t> bytes;
  void u8(std::uint8_t v) { bytes.push_back(v); }
  void u32(std::uint32_t v) {
    // Lowest byte first, whatever the machine: 0x01020304 goes out as 04 03 02 01.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void text(const std::string& s) {
    // The length goes first and no closing zero follows, so a text may itself hold zeros.
    u32(static_cast<std::uint32_t>(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
  }
  void block(const std::vector<std::uint8_t>& b) {
    u32(static_cast<std::uint32_t>(b.size()));
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
};

// Reads fields; every read is checked against the end, and a count larger than what is left
// cannot make it allocate. What the fields decode to is counted against a budget: an honest
// state decodes to about one and a half times its size (an input of 11 bytes is 16 in memory),
// so a file whose entries would take more than the budget is a forged one, refused before it
// is allocated.
class In {
 public:
  In(const std::uint8_t* p, std::size_t n, std::size_t budget = SIZE_MAX) : p_(p), left_(n), budget_(budget) {}
  bool ok() const { return ok_; }
  std::size_t left() const { return left_; }
  std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
  std::uint64_t u64() { return take(8); }
  std::string text() {
    std::uint32_t n = u32();
    if (!room(n) || !spend(n)) return {};
    std::string s(reinterpret_cast<const char*>(p_), n);
    skip(n);
    return s;
  }
  std::vector<std::uint8_t> block() {
    std::uint32_t n = u32();
    if (!room(n) || !spend(n)) return {};
    std::vector<std::uint8_t> b(p_, p_ + n);
    skip(n);
    return b;
  }
  // A count of entries at least `each` bytes long in the file and `inMemory` bytes decoded.
  std::uint32_t count(std::size_t each, std::size_t inMemory) {
    std::uint32_t n = u32();
    if (ok_ && n > left_ / each) ok_ = false;
    if (ok_ && !spend(std::size_t{n} * inMemory)) ok_ = false;
    return ok_ ? n : 0;
  }

 private:
  bool spend(std::size_t n) {
    if (ok_ && n > budget_) ok_ = false;
    if (ok_) budget_ -= n;
    return ok_;
  }
  bool room(std::size_t n) {
    if (ok_ && n > left_) ok_ = false;
    return ok_;
  }
  void skip(std::size_t n) {
    p_ += n;
    left_ -= n;
  }
  std::uint64_t take(int n) {
    if (!room(static_cast<std::size_t>(n))) return 0;
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v |= std::uint64_t(p_[i]) << (8 * i);
    skip(static_cast<std::size_t>(n));
    return v;
  }
  const std::uint8_t* p_;
  std::size_t left_;
  std::size_t budget_;
  bool ok_ = true;
};

std::string quoted(const std::string& file) { return "\"" + file + "\""; }

}  // namespace

const char* gameVersion() { return KV_GAME_VERSION; }

std::uint32_t stateFileCrc(const std::uint8_t* bytes, std::size_t n) { return crc32(bytes, n); }

std::uint64_t stateChecksum() {
  Fnv f;
  std::string dump = stateDumpJson();  // the game state and the virtual time
  f.add(dump.data(), dump.size());
  f.add(screen.pixels.data(), screen.pixels.size());
  f.value(screen.palette);
  f.value(screen.textMode);
  f.add(&pictures.sets, sizeof pictures.sets);
  // Taken field by field, so padding inside an entry stays out of the sum.
  for (const TuneEntry& t : tuneState.tune) {
    f.value(t.note);
    f.value(t.octave);
    f.value(t.duration);
  }
  f.value(tuneState.tunePos);
  f.value(tuneState.tuneCountdown);
  // Only whether a handler is set counts, since its address can differ from one process to the
  // next.
  f.value(tuneState.savedTickHandler != nullptr);
  f.value(getVector(Vector::timerTick) != nullptr);
  f.value(getVector(Vector::breakKey) != nullptr);
  f.value(cursorColumn());
  f.value(cursorRow());
  f.value(keysBuffered());
  f.value(currentTone());
  f.value(machineRandomState());
  f.value(virtualMicros());
  return f.sum();
}

SavedState stateOfNow(std::int64_t moment) {
  SavedState s;
  s.journal = runJournal();
  s.practice = practiceStage();
  s.moment = moment;
  s.checked = true;
  s.stateSum = stateChecksum();
  return s;
}

std::vector<std::uint8_t> encodeState(const SavedState& s) {
  Out o;
  o.bytes.assign(magic, magic + magicBytes);
  o.u32(s.format);
  o.text(gameVersion());
  o.u64(s.journal.seed);
  if (s.format != formatWithoutPractice) o.u8(static_cast<std::uint8_t>(s.practice));
  o.u64(static_cast<std::uint64_t>(s.moment));
  o.u8(s.checked ? 1 : 0);
  o.u64(s.stateSum);
  o.u32(s.journal.fileOps);
  o.u32(static_cast<std::uint32_t>(s.journal.inputs.size()));
  for (const JournalInput& i : s.journal.inputs) {
    o.u64(static_cast<std::uint64_t>(i.time));
    o.u8(i.kind);
    o.u8(i.ascii);
    o.u8(i.scan);
  }
  o.u32(static_cast<std::uint32_t>(s.journal.files.size()));
  for (const JournalFile& f : s.journal.files) {
    o.u32(f.op);
    o.u8(f.kind);
    o.text(f.name);
    o.u32(static_cast<std::uint32_t>(f.code));
    o.text(f.location);
    o.text(f.detail);
    o.block(f.bytes);
    o.u8(f.ending);
  }
  if (s.format == formatVersion) {
    o.u32(static_cast<std::uint32_t>(s.disk.size()));
    for (const DiskFile& d : s.disk) {
      o.text(d.name);
      o.u8(d.kind);
      o.u64(d.size);
      o.u64(d.sum);
    }
  }
  o.u32(crc32(o.bytes.data(), o.bytes.size()));
  return std::move(o.bytes);
}

bool decodeState(const std::vector<std::uint8_t>& bytes, SavedState& s, std::string& why) {
  if (bytes.size() < magicBytes || std::memcmp(bytes.data(), magic, magicBytes) != 0) {
    why = "is not a saved state of KELDORAVINTH";
    return false;
  }
  const std::size_t body = bytes.size() - 4;
  In tail(bytes.data() + body, 4);
  if (bytes.size() < magicBytes + 8 || crc32(bytes.data(), body) != tail.u32()) {
    why = "is damaged (its checksum does not match what it holds)";
    return false;
  }
  In in(bytes.data() + magicBytes, body - magicBytes, 2 * bytes.size() + (std::size_t{64} << 10));
  std::uint32_t format = in.u32();
  std::string version = in.text();
  if (!in.ok()) {
    why = "is damaged";
    return false;
  }
  if ((format != formatVersion && format != formatWithoutPractice && format != formatWithoutDisk) ||
      version != gameVersion()) {
    why = "was saved by another version of the game (" + version + ", state format " + std::to_string(format) +
          "; this is " + gameVersion() + ", format " + std::to_string(formatVersion) + ")";
    return false;
  }
  SavedState r;
  r.format = format;
  r.journal.seed = in.u64();
  r.practice = format == formatWithoutPractice ? 0 : in.u8();
  r.moment = static_cast<std::int64_t>(in.u64());
  const std::uint8_t checked = in.u8();
  r.checked = checked == 1;
  r.stateSum = in.u64();
  r.journal.fileOps = in.u32();
  const std::uint32_t inputs = in.count(11, sizeof(JournalInput));
  r.journal.inputs.reserve(inputs);
  std::int64_t last = 0;
  bool ordered = r.moment >= 0 && checked <= 1 && r.practice <= maxStages;
  if (r.moment > longestRunMicros) {
    why = "holds a moment " + std::to_string(r.moment / 86'400'000'000) +
          " days into its run, past the longest run the game can reach (some thirty years)";
    return false;
  }
  for (std::uint32_t k = 0; k < inputs && in.ok(); ++k) {
    JournalInput i;
    i.time = static_cast<std::int64_t>(in.u64());
    i.kind = in.u8();
    i.ascii = in.u8();
    i.scan = in.u8();
    // Inputs may come after the moment: those due while the file the moment waited for was
    // still open.
    if (i.time < last || i.time > longestRunMicros || (i.kind != 0 && i.kind != 1)) ordered = false;
    last = i.time;
    r.journal.inputs.push_back(i);
  }
  const std::uint32_t files = in.count(30, sizeof(JournalFile));
  r.journal.files.reserve(files);
  std::uint32_t lastOp = 0;
  for (std::uint32_t k = 0; k < files && in.ok(); ++k) {
    JournalFile f;
    f.op = in.u32();
    f.kind = static_cast<JournalFile::Kind>(in.u8());
    f.name = in.text();
    f.code = static_cast<int>(in.u32());
    f.location = in.text();
    f.detail = in.text();
    f.bytes = in.block();
    f.ending = static_cast<JournalFile::Ending>(in.u8());
    if ((k > 0 && f.op <= lastOp) || f.op >= r.journal.fileOps || f.kind > JournalFile::failure ||
        f.ending > JournalFile::readError)
      ordered = false;
    lastOp = f.op;
    r.journal.files.push_back(std::move(f));
  }
  const std::uint32_t disk = format == formatVersion ? in.count(21, sizeof(DiskFile)) : 0;
  for (std::uint32_t k = 0; k < disk && in.ok(); ++k) {
    DiskFile d;
    d.name = in.text();
    d.kind = static_cast<DiskFile::Kind>(in.u8());
    d.size = in.u64();
    d.sum = in.u64();
    if (d.kind > DiskFile::other) ordered = false;
    r.disk.push_back(std::move(d));
  }
  if (!in.ok() || in.left() != 0 || !ordered) {
    why = "is damaged";
    return false;
  }
  s = std::move(r);
  return true;
}

std::vector<DiskFile> diskFilesNow(const RunJournal& journal) {
  std::vector<DiskFile> files;
  for (const JournalFile& f : journal.files) {
    if (f.kind != JournalFile::read) continue;
    bool known = false;
    for (const DiskFile& d : files) known = known || d.name == f.name;
    if (known) continue;
    DiskFile d;
    d.name = f.name;
    // Not blocking, and only a regular file is read: a pipe or a device in its place is noted
    // as something else.
    const int fd = ::open(f.name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0) {
      d.kind = errno == ENOENT ? DiskFile::missing : DiskFile::other;
    } else if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      d.kind = DiskFile::other;
    } else {
      d.kind = DiskFile::regular;
      d.size = static_cast<std::uint64_t>(st.st_size);
      Fnv sum;
      std::array<std::uint8_t, 65536> chunk;
      std::size_t done = 0;
      while (done < largestFingerprint) {
        const ssize_t n = ::read(fd, chunk.data(), std::min(chunk.size(), largestFingerprint - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) d.kind = DiskFile::other;
        if (n <= 0) break;
        sum.add(chunk.data(), static_cast<std::size_t>(n));
        done += static_cast<std::size_t>(n);
      }
      d.sum = d.kind == DiskFile::regular ? sum.sum() : 0;
    }
    if (fd >= 0) ::close(fd);
    files.push_back(std::move(d));
  }
  return files;
}

std::string changedSinceSaved(const SavedState& state) {
  if (state.format != formatVersion) return {};
  const std::vector<DiskFile> now = diskFilesNow(state.journal);
  for (const DiskFile& then : state.disk) {
    bool same = false;
    for (const DiskFile& d : now) same = same || d == then;
    if (!same) return then.name;
  }
  return {};
}

bool writeStateFile(const std::string& file, const SavedState& state, std::string& error) {
  const std::vector<std::uint8_t> bytes = encodeState(state);
  // A name that is a link is saved where the link leads, and the link stays.
  const std::string target = savedPath(file);
  // Beside the old file, put in its place only when whole, and locked while it is written so
  // that a later save knows a killed one's file from one under way.
  std::string temp;
  const int fd = createLockedTemporary(target, ".saving-", temp);
  if (fd < 0) {
    error = "cannot save the state " + quoted(file) + ": " + std::strerror(errno);
    return false;
  }
  fchmod(fd, 0644);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  bool ok = done == bytes.size() && fsync(fd) == 0;
  int saved = errno;
  if (ok && std::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  // Closed only now: the lock holds until the file has its name.
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    std::remove(temp.c_str());
    error = "cannot save the state " + quoted(file) + ": " + std::strerror(saved ? saved : EIO);
  }
  return ok;
}

bool readStateFile(const std::string& file, SavedState& state, std::string& error) {
  // A regular file only, opened without blocking: a pipe or a device in the file's place
  // cannot hold the game up (common/input_file.h).
  std::vector<std::uint8_t> bytes;
  InputFileFault fault;
  if (!readInputFile(file, largestStateFile, bytes, fault)) {
    error = "cannot read the state " + quoted(file) + ": " + fault.why;
    return false;
  }
  std::string why;
  if (!decodeState(bytes, state, why)) {
    error = "the state " + quoted(file) + " " + why;
    return false;
  }
  return true;
}
