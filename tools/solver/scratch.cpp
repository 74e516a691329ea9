#include "solver/scratch.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {
std::string temporaryDirectory() {
  for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"})
    if (const char* v = std::getenv(name); v && *v) return v;
  return "/tmp";
}
}  // namespace

// mkdtemp's way, by hand (mkdtemp pages in a part of the C library that nothing else in a
// run needs): names not tried before, each given to mkdir, which makes the directory only where
// nothing of that name is, so that no name planted beforehand is followed.
ScratchDir::ScratchDir(const char* prefix) {
  static std::uint64_t tried = 0;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::uint64_t start = static_cast<std::uint64_t>(now.tv_nsec) ^
                              static_cast<std::uint64_t>(now.tv_sec) << 30 ^
                              static_cast<std::uint64_t>(::getpid()) << 12;
  const std::string base = temporaryDirectory() + "/" + prefix;
  constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // splitmix64 of the start and a count of the names tried
    std::uint64_t x = start + ++tried * 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    x ^= x >> 31;
    std::string name = base;
    for (int i = 0; i < 6; ++i, x /= letters.size()) name += letters[x % letters.size()];
    if (::mkdir(name.c_str(), 0700) == 0) {
      path = name;
      return;
    }
    if (errno != EEXIST) return;
  }
}

// The game writes only files in the directory it plays in (its own two, a printer's capture).
ScratchDir::~ScratchDir() {
  if (path.empty()) return;
  if (DIR* d = opendir(path.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string entry = e->d_name;
      if (entry != "." && entry != "..") ::unlink((path + "/" + entry).c_str());
    }
    closedir(d);
  }
  ::rmdir(path.c_str());
}

bool readWholeFile(const std::string& name, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  std::FILE* in = std::fopen(name.c_str(), "rb");
  if (!in) return false;
  // Sized once where the file tells its size, so that a read holds one buffer of the file's
  // size and not the doubling copies of a growing one.
  if (std::fseek(in, 0, SEEK_END) == 0) {
    const long size = std::ftell(in);
    if (size > 0) bytes.reserve(static_cast<std::size_t>(size));
    std::rewind(in);
  }
  std::uint8_t block[4096];
  std::size_t n;
  while ((n = std::fread(block, 1, sizeof block, in)) > 0) bytes.insert(bytes.end(), block, block + n);
  const bool ok = !std::ferror(in);
  std::fclose(in);
  return ok;
}

bool writeWholeFile(const std::string& name, std::string_view bytes) {
  std::FILE* out = std::fopen(name.c_str(), "wb");
  if (!out) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return std::fclose(out) == 0 && written;
}

bool copyWholeFile(const std::string& from, const std::string& to) {
  std::FILE* in = std::fopen(from.c_str(), "rb");
  if (!in) return false;
  std::FILE* out = std::fopen(to.c_str(), "wb");
  bool ok = out != nullptr;
  std::uint8_t block[4096];
  std::size_t n;
  while (ok && (n = std::fread(block, 1, sizeof block, in)) > 0) ok = std::fwrite(block, 1, n, out) == n;
  ok = ok && !std::ferror(in);
  std::fclose(in);
  if (out) ok = std::fclose(out) == 0 && ok;
  return ok;
}
