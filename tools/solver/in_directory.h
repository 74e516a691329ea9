// The game reads its files in the current directory: the solvers play in the directory of the
// game's files and go back where they were when they are done.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) {
    char* here = getcwd(nullptr, 0);
    if (!here) throw std::system_error(errno, std::generic_category(), "the current directory");
    home_ = here;
    std::free(here);
    if (::chdir(dir.c_str()) != 0) throw std::system_error(errno, std::generic_category(), dir);
  }
  // Nowhere to tell of a failure from here: the run goes on where it is.
  ~InDirectory() { [[maybe_unused]] const int failed = ::chdir(home_.c_str()); }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::string home_;
};
