// The speaker rendered to a WAV file (headless runs): 16-bit mono at 44,100 Hz.
#pragma once

#include <memory>
#include <string>

#include "machine/host.h"

class WavWriter : public SpeakerSink {
 public:
  // Renders the rest of the run, fills in the header and puts the whole file in place; a file
  // that could not be written in full is removed, and false says why. Destroying the writer
  // finishes it too.
  virtual bool finish(std::string& error) = 0;
};

// A sink that renders the speaker timeline into `file`, written beside it until it is finished.
// Returns nullptr, with the reason in `error`, when the file cannot be created.
std::unique_ptr<WavWriter> makeWavWriter(const std::string& file, int volume, std::string& error);
inline std::unique_ptr<WavWriter> makeWavWriter(const std::string& file, int volume) {
  std::string error;
  return makeWavWriter(file, volume, error);
}
