/*
 * Collects output under a temporary name and gives it the final name only on success. A caller
 * runs `create`, writes through `file`, then runs `commit`; `drop`, which the destructor also
 * runs, discards what is unfinished. An empty `temp_` in `commit` marks a target written in place,
 * and then there is no fsync, rename or removal.
 */
#include "common/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "machine/files.h"

OutputFile::~OutputFile() { drop(); }

bool OutputFile::create(const std::string& name, std::string& error) {
  drop();
  target_ = savedPath(name);
  struct stat st {};
  if (stat(target_.c_str(), &st) != 0 && errno == ELOOP) {
    error = std::strerror(ELOOP);
    return false;
  }
  if (stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) {
      error = "is a directory";
      return false;
    }
    // Not blocking to open: a pipe that no one reads is refused (ENXIO), not waited for.
    const int fd = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // Writes may block again, so a slow reader is waited for instead of failing them with EAGAIN.
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file_ = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!file_) {
      error = std::strerror(errno);
      if (fd >= 0) ::close(fd);
    }
    return file_ != nullptr;
  }
  std::string temp;
  const int fd = createLockedTemporary(target_, ".part-", temp);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  // A second descriptor of the same open file keeps the lock after the stream's close.
  lock_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  // The usual permissions of a new file, or those of the file it replaces.
  fchmod(fd, replacingFileMode(target_));
  file_ = fdopen(fd, "wb");
  if (!file_) {
    error = std::strerror(errno);
    ::close(fd);
    // `temp_` is not set yet, so `drop` would not find this file.
    std::remove(temp.c_str());
    unlock();
    return false;
  }
  temp_ = temp;
  return true;
}

bool OutputFile::commit(std::string& error, Sync sync) {
  if (!file_) {
    error = "not open";
    return false;
  }
  // `ferror` sets no errno, so a stale value must not pass for the cause; a zero is reported as
  // "write failed".
  errno = 0;
  bool ok = std::ferror(file_) == 0 && std::fflush(file_) == 0;
  if (ok && sync == durable && !temp_.empty()) ok = fsync(fileno(file_)) == 0;
  // Kept now because `fclose`, which must run even after a failure, can overwrite errno.
  int why = errno;
  if (std::fclose(file_) != 0 && ok) {
    ok = false;
    why = errno;
  }
  file_ = nullptr;
  if (ok && !temp_.empty()) {
    ok = std::rename(temp_.c_str(), target_.c_str()) == 0;
    if (!ok) why = errno;
    if (ok) {
      // The temporary name is gone after the rename, so a later `drop` must not try to remove it.
      temp_.clear();
      unlock();
      syncDirectoryOf(target_);
    }
  }
  if (!ok) {
    error = why ? std::strerror(why) : "write failed";
    drop();
  }
  return ok;
}

void OutputFile::drop() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!temp_.empty()) std::remove(temp_.c_str());
  temp_.clear();
  unlock();
}

void OutputFile::unlock() {
  if (lock_ >= 0) ::close(lock_);
  lock_ = -1;
}

bool writeOutputFile(const std::string& name, const std::string& bytes, std::string& error, OutputFile::Sync sync) {
  OutputFile out;
  if (!out.create(name, error)) return false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), out.file()) != bytes.size()) {
    // Read before `drop`, whose calls can change errno.
    error = std::strerror(errno);
    out.drop();
    return false;
  }
  return out.commit(error, sync);
}
