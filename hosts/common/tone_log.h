// --tone-log: one line per toneOn/toneOff, "MICROS HZ" or "MICROS off", in virtual time.
#pragma once

#include <cstdio>
#include <string>

#include "machine/host.h"

class ToneLog : public SpeakerSink {
 public:
  ToneLog() = default;
  ~ToneLog() override;
  ToneLog(const ToneLog&) = delete;
  ToneLog& operator=(const ToneLog&) = delete;

  bool open(const std::string& file, std::string& error);
  void speaker(std::int64_t micros, int hz) override;
  bool close(std::string& error);

 private:
  std::FILE* file_ = nullptr;
  char* buffer_ = nullptr;  // the file's buffer, large so that a siren is one write
};
