// --record: the keys the game received, written as a key script with the exact virtual
// milliseconds, so that --keys with the same seed plays the run again.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/output_file.h"
#include "machine/host.h"

class ScriptRecorder : public KeyRecorder {
 public:
  ScriptRecorder() = default;
  ~ScriptRecorder() override;
  ScriptRecorder(const ScriptRecorder&) = delete;
  ScriptRecorder& operator=(const ScriptRecorder&) = delete;

  // Creates the file and writes its head, which names the seed to replay it with.
  bool open(const std::string& file, std::uint64_t seed, std::string& error);
  void keyDelivered(std::int64_t micros, const InputEvent& event) override;
  // A state was loaded: the run now going is another one, which the recording takes down
  // from its start (the replay delivers its keys again), under its own seed.
  void restart(std::uint64_t seed);
  // Writes the wait up to the end of the run and puts the whole file in place; a recording
  // that could not be written in full is removed.
  bool finish(std::int64_t endMicros, std::string& error);

 private:
  OutputFile out_;
  std::FILE* file_ = nullptr;
  std::int64_t lastMs_ = 0;
  void waitUntil(std::int64_t micros);
  void writeHead(std::uint64_t seed);
};
