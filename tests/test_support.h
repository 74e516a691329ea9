// A switched-on virtual PC for a test: headless, no script, game state reset.
#pragma once

#include <cstdint>

#include "machine/host.h"

class TestHost : public Host {
 public:
  std::int64_t pace(std::int64_t) override { return INT64_MAX; }
  std::int64_t idle(std::int64_t, std::int64_t until) override { return until; }
  bool realTime() const override { return false; }
};

struct TestMachine {
  TestHost host;
  explicit TestMachine(std::uint64_t seed = 1);
};

#include <filesystem>
#include <string>
#include <vector>

// The whole of a file as it is on the disk ("" when it cannot be read).
std::string fileText(const std::string& file);

// A fresh directory of the system's temporary ones, named after `what`, removed with all it holds
// when it goes; the test does not move into it (TempGameDir is the one a test runs in).
class TempDir {
 public:
  explicit TempDir(const std::string& what);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::filesystem::path path;
};

// A fresh directory that the test runs in (the game reads and writes its current directory);
// the old working directory comes back and the directory is removed when it goes.
class TempGameDir {
 public:
  TempGameDir();
  ~TempGameDir();
  TempGameDir(const TempGameDir&) = delete;
  TempGameDir& operator=(const TempGameDir&) = delete;
  const std::string& path() const { return path_; }
  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
  std::vector<std::uint8_t> read(const std::string& name) const;
  std::vector<std::string> files() const;  // the names in the directory, sorted

 private:
  std::string path_, previous_;
};

// Runs `program` as the game's command line would, with these arguments after the program's
// name (runProgram, with all it does around the game).
int runWithArguments(std::vector<std::string> args, int (*program)());
