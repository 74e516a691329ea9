// The speaker rendered to a WAV file (headless runs): 16-bit mono at 44,100 Hz.
#pragma once

#include <memory>
#include <string>

#include "machine/host.h"

// A sink that renders the speaker timeline into `file`; the file is finished when the sink is
// destroyed. Returns nullptr when the file cannot be created.
std::unique_ptr<SpeakerSink> makeWavWriter(const std::string& file, int volume);
