// What the solver keeps on the disk while it plays: a directory of its own, and whole files
// read and written. Plain POSIX calls: the solver's runs load nothing of the C++ library's
// streams or file system beyond what the game does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A directory made afresh under the temporary directory ($TMPDIR, $TMP, $TEMP or $TEMPDIR,
// else /tmp) as mkdtemp makes one, so that no name planted beforehand is followed; removed with
// the files in it when it goes. `path` is empty when none could be made.
class ScratchDir {
 public:
  explicit ScratchDir(const char* prefix);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string path;
};

bool readWholeFile(const std::string& name, std::vector<std::uint8_t>& bytes);
// Creates or truncates `name` and writes `bytes` into it; false when any of it fails.
bool writeWholeFile(const std::string& name, std::string_view bytes);
// Copies `from` into `to` (created or truncated) a block at a time; false when any of it fails.
bool copyWholeFile(const std::string& from, const std::string& to);
