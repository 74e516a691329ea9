// The game reads its files in the current directory: the solvers play in the directory of the
// game's files and go back where they were when they are done.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) : home_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() {
    std::error_code ec;
    std::filesystem::current_path(home_, ec);
  }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::filesystem::path home_;
};
