// A file from outside that is meant to be a regular file: the window's settings, the data
// tool's sources and game files, a saved state. It is opened without blocking, so that a pipe
// or a device in its place cannot hold the program up; anything but a regular file is refused,
// and so is a file larger than what such a file can be. No more than `limit` bytes are ever
// read or allocated for it, whatever it does while it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct InputFileFault {
  bool missing = false;  // there is no such file (no fault where a file is optional)
  std::string why;       // a phrase that follows the file's name: "is a pipe, not a file"
};

bool readInputFile(const std::string& name, std::size_t limit, std::string& bytes, InputFileFault& fault);
bool readInputFile(const std::string& name, std::size_t limit, std::vector<std::uint8_t>& bytes,
                   InputFileFault& fault);

// "16 MB", "64 KB" or "100 bytes", as a limit is named in a message.
std::string sizeText(std::size_t bytes);
