/*
 * Reads a regular file whole into a string or a byte vector, within a limit the caller sets. Both
 * public readers share one template, which asks the open descriptor, not the name, what kind of
 * file it has, then reads to the end or to one byte past the limit. On failure the bytes are
 * emptied and the fault holds the reason.
 */
#include "common/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

std::string notAFile(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory, not a file";
  if (S_ISFIFO(mode)) return "is a pipe, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a file";
  if (S_ISSOCK(mode)) return "is a socket, not a file";
  return "is not a file";
}

template <typename Bytes>
bool readInto(const std::string& name, std::size_t limit, Bytes& bytes, InputFileFault& fault) {
  bytes.clear();
  fault = InputFileFault{};
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    fault.missing = errno == ENOENT;
    fault.why = std::strerror(errno);  // a loop of links: "Too many levels of symbolic links"
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    fault.why = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    fault.why = notAFile(st.st_mode);
  } else if (static_cast<std::uint64_t>(st.st_size) <= limit) {
    // The size it has now, and a byte more to see that it has not grown since (a file that
    // grows is read on, up to the limit).
    bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t done = 0;
    for (;;) {
      if (done == bytes.size()) {
        // The byte past the limit has been read, so the file is too large; the empty reason
        // selects the size message below. With limit 100, a file of 40 bytes that keeps growing
        // gets room for 41, 82 and then 101 bytes, and stops here.
        if (done > limit) break;
        bytes.resize(std::min(limit + 1, done * 2));
      }
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fault.why = std::string("cannot be read: ") + std::strerror(errno);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    if (fault.why.empty() && done <= limit) {
      ::close(fd);
      return true;
    }
  }
  if (fault.why.empty()) fault.why = "is larger than " + sizeText(limit) + ", more than such a file can be";
  ::close(fd);
  bytes.clear();
  bytes.shrink_to_fit();
  return false;
}

}  // namespace

bool readInputFile(const std::string& name, std::size_t limit, std::string& bytes, InputFileFault& fault) {
  return readInto(name, limit, bytes, fault);
}

bool readInputFile(const std::string& name, std::size_t limit, std::vector<std::uint8_t>& bytes,
                   InputFileFault& fault) {
  return readInto(name, limit, bytes, fault);
}

std::string sizeText(std::size_t bytes) {
  // Only whole multiples take the larger unit, so no figure is rounded: 65536 gives "64 KB", 1536
  // stays "1536 bytes".
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KB";
  return std::to_string(bytes) + " bytes";
}
