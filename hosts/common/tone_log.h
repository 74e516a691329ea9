// --tone-log: one line per toneOn/toneOff, "MICROS HZ" or "MICROS off", in virtual time.
#pragma once

#include <cstdio>
#include <string>

#include "common/output_file.h"
#include "machine/host.h"

class ToneLog : public SpeakerSink {
 public:
  ToneLog() = default;
  ~ToneLog() override;
  ToneLog(const ToneLog&) = delete;
  ToneLog& operator=(const ToneLog&) = delete;

  bool open(const std::string& file, std::string& error);
  void speaker(std::int64_t micros, int hz) override;
  // Puts the whole log in place; a log that could not be written in full is removed.
  bool close(std::string& error);

 private:
  OutputFile out_;
  std::FILE* file_ = nullptr;
  char* buffer_ = nullptr;  // the file's buffer, large so that a siren is one write
};
