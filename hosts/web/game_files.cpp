#include "web/game_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "data/pictures.h"
#include "data/stage_link.h"
#include "data/stagefile.h"
#include "data/state.h"
#include "machine/files.h"
#include "machine/machine.h"

namespace {

std::string path(const std::string& dir, GameFileKind kind) { return dir + "/" + gameFileName(kind); }

bool exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

long fileSize(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// The bytes of a game file (at most a little over the largest the game reads); false when it
// cannot be read.
bool readFile(const std::string& p, std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) return false;
  bytes.assign(1 << 20, 0);
  const std::size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  bytes.resize(n);
  return ok;
}

bool sameFiles(const std::string& a, const std::string& b) {
  std::vector<std::uint8_t> x, y;
  return readFile(a, x) && readFile(b, y) && x == y;
}

// Opens a fresh temporary file beside `to` (TO.saving-XXXXXX, which the game's own leftover
// sweep knows), with the permissions a plain create would give it; null when it cannot.
std::FILE* createBeside(const std::string& to, std::string& temp, std::string& error) {
  temp = to + ".saving-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    error = temp + ": " + std::strerror(errno);
    return nullptr;
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  std::FILE* out = ::fdopen(fd, "wb");
  if (!out) {
    error = to + ": " + std::strerror(errno);
    ::close(fd);
    std::remove(temp.c_str());
  }
  return out;
}

// Closes `out` and renames `temp` over `to` when `ok`; otherwise, or when that fails, drops it.
bool finishBeside(std::FILE* out, bool ok, const std::string& temp, const std::string& to, std::string& error) {
  if (std::fclose(out) != 0) ok = false;
  if (!ok || std::rename(temp.c_str(), to.c_str()) != 0) {
    error = to + ": " + std::strerror(errno ? errno : EIO);
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

// Writes `bytes` beside `to`, then renames it into place.
bool writeFile(const std::string& to, const std::vector<std::uint8_t>& bytes, std::string& error) {
  std::string temp;
  std::FILE* out = createBeside(to, temp, error);
  if (!out) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return finishBeside(out, ok, temp, to, error);
}

// Copies `from` to `to`: written beside it first, so a failed copy leaves `to` as it was.
bool copyFile(const std::string& from, const std::string& to, std::string& error) {
  std::FILE* in = std::fopen(from.c_str(), "rb");
  if (!in) {
    error = from + ": " + std::strerror(errno);
    return false;
  }
  std::string temp;
  std::FILE* out = createBeside(to, temp, error);
  if (!out) {
    std::fclose(in);
    return false;
  }
  std::vector<char> buffer(65536);
  bool ok = true;
  for (;;) {
    std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
    if (n > 0 && std::fwrite(buffer.data(), 1, n, out) != n) ok = false;
    if (n < buffer.size()) break;
  }
  if (std::ferror(in)) ok = false;
  std::fclose(in);
  return finishBeside(out, ok, temp, to, error);
}

// Runs the game's loader on the files in `dir` and puts everything it touches back: the game
// state, the pictures, the working directory and the virtual clock (a loader charges its
// time, and the game that is running must not see it).
std::string tryLoader(GameFileKind kind, const std::string& dir) {
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) return std::string("cannot tell the working directory: ") + std::strerror(errno);
  if (::chdir(dir.c_str()) != 0) return dir + ": " + std::strerror(errno);
  static GameState savedState;
  static PictureLibrary savedPictures;
  savedState = g;
  savedPictures = pictures;
  const MachineClock savedClock = machineClock;
  machineClock.nextEvent = std::numeric_limits<std::int64_t>::max();
  std::string reason;
  try {
    if (kind == GameFileKind::stages)
      loadStages();
    else
      loadPictures();
  } catch (const RuntimeError& e) {
    reason = runtimeErrorLine(e) + " " + e.detail;
  }
  machineClock = savedClock;
  g = savedState;
  pictures = savedPictures;
  picturesReplaced();  // the pictures drawn from now on are the game's again, not the checked file's
  if (::chdir(cwd) != 0 && reason.empty()) reason = std::string(cwd) + ": " + std::strerror(errno);
  return reason;
}

std::string pictureSizeReason(long size) {
  return "castle.CGA: " + std::to_string(size) + " bytes, not the " + std::to_string(pictureRecords) +
         " pictures of " + std::to_string(pictureBytes) + " bytes (" + std::to_string(pictureRecords * pictureBytes) +
         ")";
}

}  // namespace

const char* gameFileName(GameFileKind kind) { return kind == GameFileKind::stages ? "boards" : "castle.CGA"; }

bool seedGameDirectory(const std::string& bundledDir, const std::string& gameDir, std::string& error) {
  for (GameFileKind kind : {GameFileKind::stages, GameFileKind::pictures})
    if (!exists(path(gameDir, kind)) && !copyFile(path(bundledDir, kind), path(gameDir, kind), error))
      return false;
  return true;
}

std::string checkGameFile(GameFileKind kind, const std::string& dir) {
  const std::string file = path(dir, kind);
  if (!exists(file)) return std::string(gameFileName(kind)) + ": no such file";
  const long size = fileSize(file);
  const long pictureFileBytes = static_cast<long>(pictureRecords) * pictureBytes;
  // A picture load that succeeds also forgets what play did to the pictures in memory: one that
  // is refused afterwards must not have run (a short file fails in the loader before that).
  if (kind == GameFileKind::pictures && size > pictureFileBytes) return pictureSizeReason(size);
  std::string reason = tryLoader(kind, dir);
  if (!reason.empty()) return reason;
  if (kind == GameFileKind::stages) {
    if (size <= 0 || size % stageRecordBytes != 0)
      return "boards: " + std::to_string(size) + " bytes is not a whole number of stages of " +
             std::to_string(stageRecordBytes) + " bytes";
    if (size / stageRecordBytes > maxStages)
      return "boards: " + std::to_string(size / stageRecordBytes) + " stages, more than the " +
             std::to_string(maxStages) + " the game holds";
    std::vector<std::uint8_t> bytes;
    if (!readFile(file, bytes)) return "boards: " + std::string(std::strerror(errno ? errno : EIO));
    if (std::string fault = stageFileFault(bytes); !fault.empty()) return "boards: " + fault;
  } else if (size != pictureFileBytes) {
    return pictureSizeReason(size);
  }
  return "";
}

std::string installGameFile(GameFileKind kind, const std::string& incomingDir, const std::string& gameDir,
                            bool& same) {
  same = false;
  std::string reason = checkGameFile(kind, incomingDir);
  if (!reason.empty()) return reason;
  if (sameFiles(path(incomingDir, kind), path(gameDir, kind))) {
    same = true;
    return "";
  }
  if (exists(path(gameDir, kind)) && !copyFile(path(gameDir, kind), gameDir + "/" + undoFileName(kind), reason))
    return reason;
  if (std::rename(path(incomingDir, kind).c_str(), path(gameDir, kind).c_str()) != 0)
    return path(gameDir, kind) + ": " + std::strerror(errno);
  return "";
}

bool restoreBundledFile(GameFileKind kind, const std::string& bundledDir, const std::string& gameDir,
                        std::string& error) {
  if (exists(path(gameDir, kind)) && !sameFiles(path(bundledDir, kind), path(gameDir, kind)) &&
      !copyFile(path(gameDir, kind), gameDir + "/" + undoFileName(kind), error))
    return false;
  return copyFile(path(bundledDir, kind), path(gameDir, kind), error);
}

std::string undoFileName(GameFileKind kind) { return std::string(gameFileName(kind)) + ".undo"; }

bool canUndo(GameFileKind kind, const std::string& gameDir) { return exists(gameDir + "/" + undoFileName(kind)); }

std::string undoGameFile(GameFileKind kind, const std::string& gameDir) {
  const std::string kept = gameDir + "/" + undoFileName(kind);
  if (!exists(kept)) return std::string("there is no earlier ") + gameFileName(kind) + " to put back";
  if (std::rename(kept.c_str(), path(gameDir, kind).c_str()) != 0)
    return path(gameDir, kind) + ": " + std::strerror(errno);
  return "";
}

std::string addStageToBoards(const std::string& linkText, const std::string& gameDir, int& number) {
  StageBytes record;
  std::string why;
  if (!stageFromLinkText(linkText, record, why)) return why;
  std::vector<std::uint8_t> file;
  const std::string boards = path(gameDir, GameFileKind::stages);
  if (!readFile(boards, file)) return boards + ": " + std::strerror(errno ? errno : EIO);
  if (!appendStage(file, record, why)) return "your boards cannot take it: " + why;
  if (!copyFile(boards, gameDir + "/" + undoFileName(GameFileKind::stages), why)) return why;
  if (!writeFile(boards, file, why)) return why;
  number = static_cast<int>(file.size() / stageRecordBytes);
  return "";
}
