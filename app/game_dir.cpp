#include "app/game_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/input_file.h"
#include "machine/files.h"

namespace fs = std::filesystem;

const char* const gameFiles[2] = {"boards", "castle.CGA"};

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// is_regular_file follows links, so a link to a regular file counts. A path that cannot be
// examined counts as missing.
bool holdsGameFiles(const fs::path& dir) {
  std::error_code ec;
  for (const char* f : gameFiles)
    if (!fs::is_regular_file(dir / f, ec)) return false;
  return true;
}

// A copy of `from` under a fresh name in `dir` (made there alone, O_EXCL, so no name planted
// beforehand is followed), readable by all and written by the user; its name, or empty with
// the reason in `error`. The copy stays locked while `lock` is open, which the caller closes
// once the copy has its own name; what killed copies left (.NAME.part-XXXXXX, unlocked) goes
// first.
std::string freshCopy(const fs::path& from, const fs::path& dir, const std::string& name, int& lock,
                      std::string& error) {
  lock = -1;
  std::string bytes;
  InputFileFault fault;
  if (!readInputFile(from.string(), std::size_t{16} << 20, bytes, fault)) {
    error = "cannot copy " + from.string() + ": it " + fault.why;
    return "";
  }
  std::string temp;
  const int fd = createLockedTemporary((dir / ("." + name)).string(), ".part-", temp);
  if (fd < 0) {
    error = "cannot copy " + from.string() + " into " + dir.string() + ": " + std::strerror(errno);
    return "";
  }
  lock = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  bool ok = fchmod(fd, 0644) == 0;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  const int why = errno;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(temp.c_str());
    if (lock >= 0) ::close(lock);
    lock = -1;
    error = "cannot copy " + from.string() + " into " + dir.string() + ": " + std::strerror(why ? why : EIO);
    return "";
  }
  return temp;
}

// Copies `from` to `to` by way of a fresh file beside it, so that `to` is whole or not there.
bool copyInto(const fs::path& from, const fs::path& to, std::string& error) {
  int lock = -1;
  const std::string part = freshCopy(from, to.parent_path(), to.filename().string(), lock, error);
  if (part.empty()) return false;
  std::error_code ec;
  fs::rename(part, to, ec);
  if (lock >= 0) ::close(lock);
  if (ec) {
    ::unlink(part.c_str());
    error = "cannot copy " + from.string() + " to " + to.string() + ": " + ec.message();
    return false;
  }
  return true;
}

// Whether `a` is a regular file with the same bytes as `b`.
bool sameBytes(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::symlink_status(a, ec).type() != fs::file_type::regular) return false;
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  char ba[8192], bb[8192];
  for (;;) {
    fa.read(ba, sizeof ba);
    fb.read(bb, sizeof bb);
    if (fa.gcount() != fb.gcount() || std::memcmp(ba, bb, static_cast<std::size_t>(fa.gcount())) != 0) return false;
    if (!fa || !fb) return !fa && !fb && !fa.bad() && !fb.bad();
  }
}

// Like mkdir -p, but a directory made here is the user's alone (mode 0700).
bool makeDirs(const fs::path& dir, std::string& error) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return true;
  // Parents are made first. The recursion stops at a directory that exists, at the root, which is
  // its own parent, or at a relative path's first part, which has no parent.
  if (dir.has_parent_path() && dir.parent_path() != dir && !makeDirs(dir.parent_path(), error)) return false;
  // EEXIST is let through because another process may have made the name meanwhile; the check
  // below then makes sure that it is a directory.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot make the directory " + dir.string() + ": " + std::strerror(errno);
    return false;
  }
  if (!fs::is_directory(dir, ec)) {
    error = dir.string() + " is not a directory";
    return false;
  }
  return true;
}

}  // namespace

bool makeGameDir(const std::string& dir, std::string& error) { return makeDirs(dir, error); }

namespace {

// A relative directory is taken from where the program started, once: the run later plays in
// the game directory, where the same name would lead somewhere else.
std::string absoluteDir(const fs::path& dir) {
  std::error_code ec;
  const fs::path whole = fs::absolute(dir, ec);
  return (ec ? dir : whole).lexically_normal().string();
}

}  // namespace

std::string userGameDir() {
  if (std::string own = env("KELDORAVINTH_HOME"); !own.empty()) return absoluteDir(own);
  std::string data = env("XDG_DATA_HOME");
  if (data.empty() || data[0] != '/') {
    std::string home = env("HOME");
    if (home.empty()) return "";
    data = (fs::path(home) / ".local" / "share").string();
  }
  return absoluteDir(fs::path(data) / "keldoravinth");
}

// The fallback resolves `argv0` against the current directory, so call this before changing
// directory.
std::string runningProgram(const char* argv0) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) return self.string();
  return argv0 ? fs::absolute(argv0, ec).string() : "";
}

std::string bundledGameDir(const std::string& programPath, std::string& looked) {
  fs::path bin = fs::path(programPath).parent_path();
  // The window program is installed a level further down, in libexec/keldoravinth/.
  if (bin.filename() == "keldoravinth" && bin.parent_path().filename() == "libexec") bin = bin.parent_path();
  const fs::path places[2] = {(bin / ".." / "share" / "games" / "keldoravinth").lexically_normal(), bin / "game"};
  looked.clear();
  for (const fs::path& p : places) {
    if (holdsGameFiles(p)) return p.string();
    looked += (looked.empty() ? "" : " and ") + p.string();
  }
  return "";
}

bool inBuildTree(const std::string& programPath) {
  return holdsGameFiles(fs::path(programPath).parent_path() / "game");
}

namespace {

// The program a player starts: for the window program, installed a level down in
// libexec/keldoravinth/, the one in games/ or bin/ beside libexec/ that runs it.
fs::path launcherOf(const std::string& programPath, const std::string& name) {
  const fs::path dir = fs::path(programPath).parent_path();
  if (dir.filename() == "keldoravinth" && dir.parent_path().filename() == "libexec") {
    const fs::path prefix = dir.parent_path().parent_path();
    for (const char* bin : {"games", "bin"}) {
      std::error_code ec;
      if (fs::exists(prefix / bin / name, ec)) return prefix / bin / name;
    }
  }
  return dir / name;
}

}  // namespace

std::string programToRun(const std::string& programPath) {
  const std::string name = "keldoravinth";
  const fs::path self = launcherOf(programPath, name);
  std::string path = env("PATH");
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string dir = path.substr(start, end - start);
    std::error_code ec;
    // The first program of that name on the path is the one a shell runs.
    if (!dir.empty() && fs::exists(fs::path(dir) / name, ec))
      return fs::equivalent(fs::path(dir) / name, self, ec) ? name : self.string();
    start = end + 1;
  }
  return self.string();
}

bool seedGameDir(const std::string& dir, const std::string& bundled, std::vector<std::string>& copied,
                 std::string& error) {
  copied.clear();
  if (!makeDirs(dir, error)) return false;
  for (const char* f : gameFiles) {
    std::error_code ec;
    // A name that is there in any form (even a dangling link) is the player's.
    if (fs::symlink_status(fs::path(dir) / f, ec).type() != fs::file_type::not_found) continue;
    if (!copyInto(fs::path(bundled) / f, fs::path(dir) / f, error)) return false;
    copied.push_back(f);
  }
  return true;
}

bool resetGameFiles(const std::string& dir, const std::string& bundled, const std::string& date,
                    std::vector<std::string>& kept, std::string& error) {
  kept.clear();
  if (!makeDirs(dir, error)) return false;
  // Every bundled copy is made first: when one cannot be, nothing of the player's is touched.
  std::vector<fs::path> parts;
  std::vector<int> locks;
  // The copies' locks go when the copies have their names, or are dropped.
  auto unlockParts = [&] {
    for (int l : locks)
      if (l >= 0) ::close(l);
    locks.clear();
  };
  auto dropParts = [&] {
    std::error_code ignored;
    for (const fs::path& p : parts) fs::remove(p, ignored);
    unlockParts();
  };
  for (const char* f : gameFiles) {
    int lock = -1;
    const std::string part = freshCopy(fs::path(bundled) / f, dir, f, lock, error);
    if (part.empty()) {
      dropParts();
      return false;
    }
    parts.push_back(part);
    locks.push_back(lock);
  }
  for (std::size_t i = 0; i < std::size(gameFiles); ++i) {
    const std::string f = gameFiles[i];
    const fs::path target = fs::path(dir) / f;
    std::error_code ec;
    // A file that is the bundled one byte for byte holds nothing of the player's to keep.
    if (fs::symlink_status(target, ec).type() != fs::file_type::not_found && !sameBytes(target, parts[i])) {
      fs::path backup;
      for (int n = 1;; ++n) {
        backup = fs::path(dir) / (f + ".bak-" + date + (n > 1 ? "-" + std::to_string(n) : ""));
        if (fs::symlink_status(backup, ec).type() == fs::file_type::not_found) break;
      }
      // A hard link keeps the player's file under its new name while the old name still holds
      // it; the bundled copy then replaces the old name in one step.
      if (::link(target.c_str(), backup.c_str()) != 0) {
        fs::rename(target, backup, ec);
        if (ec) {
          error = "cannot keep " + target.string() + " as " + backup.string() + ": " + ec.message();
          dropParts();
          return false;
        }
      }
      kept.push_back(backup.filename().string());
    }
    fs::rename(parts[i], target, ec);
    if (ec) {
      error = "cannot put the bundled " + f + " in " + dir + ": " + ec.message();
      dropParts();
      return false;
    }
  }
  unlockParts();
  return true;
}

std::string todaysDate() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The date takes 10 characters and a terminating zero.
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
  return buf;
}
