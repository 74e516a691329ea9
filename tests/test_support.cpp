/*
 * Gives the tests a started machine with a chosen seed, throwaway directories, whole-file reads
 * and a way to run a program with arguments. Cleanup hangs on object lifetime: a directory lasts
 * as long as the object that made it. The working directory belongs to the whole process, so
 * nested TempGameDir objects must end in the reverse order of their making.
 */
#include "test_support.h"

#include "app/runner.h"

#include "data/state.h"
#include "graphics/graphics.h"
#include "machine/machine.h"

TestMachine::TestMachine(std::uint64_t seed) {
  MachineOptions options;
  options.seedGiven = true;
  options.seed = seed;
  machineStart(&host, options);
  seedRandom();
  initGraphics();
  resetGameState();
}

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

TempGameDir::TempGameDir() {
  // mkdtemp writes the chosen name over the X's in this buffer, so afterwards the pattern is the
  // real path.
  std::string pattern = (std::filesystem::temp_directory_path() / "kv-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

TempGameDir::~TempGameDir() {
  // With an error code, a failed filesystem call is passed over instead of throwing out of the
  // destructor. The process leaves the directory before it is removed.
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
  std::filesystem::remove_all(path_, ec);
}

void TempGameDir::write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  std::ofstream out(path_ + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> TempGameDir::read(const std::string& name) const {
  std::ifstream in(path_ + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> TempGameDir::files() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

int runWithArguments(std::vector<std::string> args, int (*program)()) {
  args.insert(args.begin(), "keldoravinth");
  std::vector<char*> argv;
  // These pointers reach into the strings of args, so they are taken after the insert, which may
  // move the strings.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return runProgram(static_cast<int>(args.size()), argv.data(), program);
}

std::string fileText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TempDir::TempDir(const std::string& what) {
  std::string pattern = (std::filesystem::temp_directory_path() / ("keldoravinth-" + what + "-XXXXXX")).string();
  if (mkdtemp(pattern.data())) path = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path.empty()) std::filesystem::remove_all(path, ec);
}
