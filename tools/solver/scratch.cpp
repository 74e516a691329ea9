#include "solver/scratch.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {
std::string temporaryDirectory() {
  for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"})
    if (const char* v = std::getenv(name); v && *v) return v;
  return "/tmp";
}
}  // namespace

ScratchDir::ScratchDir(const char* prefix) {
  std::string pattern = temporaryDirectory() + "/" + prefix + "XXXXXX";
  if (mkdtemp(pattern.data())) path = pattern;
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
