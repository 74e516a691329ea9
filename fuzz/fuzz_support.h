// What the fuzz targets share: a scratch directory that is the game directory of every run (so
// nothing a fuzzed input does can reach the player's own files), a PC switched on afresh for
// each input, and a check that stops the run with a report as a sanitizer would.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/timeline.h"
#include "common/headless_host.h"
#include "data/pictures.h"
#include "data/state.h"
#include "graphics/graphics.h"
#include "machine/console.h"
#include "machine/files.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "sound/sound.h"

namespace fuzz {

// A broken promise of the game: report it and abort, so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition, what)                                                    \
  do {                                                                                 \
    if (!(condition)) {                                                                \
      std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n", __FILE__, __LINE__, what); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)

inline std::string& scratchPath() {
  static std::string path;
  return path;
}

inline std::string& homePath() {
  static std::string path;
  return path;
}

inline void removeScratch() {
  if (scratchPath().empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(scratchPath(), ec);
}

// While one lives, a directory of the process's own under the system's temporary directory is
// the working directory: the game directory of the run. The directory itself goes when the
// process ends normally. (libFuzzer writes a crash's input relative to the working directory,
// so give it an absolute -artifact_prefix, as scripts/fuzz does.)
class InScratchDirectory {
 public:
  InScratchDirectory() {
    if (scratchPath().empty()) {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "keldoravinth-fuzz-XXXXXX").string();
      if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
      }
      scratchPath() = pattern;
      std::atexit(removeScratch);
    }
    homePath() = std::filesystem::current_path().string();
    std::filesystem::current_path(scratchPath());
    // The printer's capture file stays inside the scratch directory too.
    printerSetCommand("");
    printerSetCaptureFile("printer.out");
  }
  ~InScratchDirectory() { std::filesystem::current_path(homePath()); }
  InScratchDirectory(const InScratchDirectory&) = delete;
  InScratchDirectory& operator=(const InScratchDirectory&) = delete;
};

inline void writeFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  FUZZ_CHECK(out.good(), "cannot write a file in the scratch directory");
}

inline std::vector<std::uint8_t> readFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names in the scratch directory.
inline std::vector<std::string> scratchFiles() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(scratchPath()))
    names.push_back(e.path().filename().string());
  return names;
}

// A PC switched on as the runner switches it on for a headless run.
inline void switchOn(HeadlessHost& host, std::uint64_t seed, std::int64_t maxMicros, bool endWhenIdle) {
  switchOnAfresh();
  fileFaults = FileFaults{};
  MachineOptions options;
  options.endWhenIdle = endWhenIdle;
  options.maxMicros = maxMicros;
  options.seedGiven = true;
  options.seed = seed;
  machineStart(&host, options);
  seedRandom();
}

inline bool screenHoldsOnlyColours() {
  for (std::uint8_t p : screen.pixels)
    if (p > 3) return false;
  return screen.palette <= 3;
}

}  // namespace fuzz
