// A file that a run writes for its user (a dump, a screenshot, a WAV, a tone log, a recording):
// written beside its name (NAME.part-XXXXXX, locked until it has its name; the next output of
// NAME removes what a killed run left) and renamed into place only when it is whole, so that a
// failed output leaves nothing behind. A name that leads through links is written at the file they lead to;
// a device or a pipe (/dev/stdout, /dev/null) is written as it is.
#pragma once

#include <cstdio>
#include <string>

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // an output never committed is dropped
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Durable: the file is on the disk before it takes its name (for files a power cut must
  // not leave empty, such as the settings).
  enum Sync { quick, durable };

  // Refuses a directory or a loop of links in the name's place.
  bool create(const std::string& name, std::string& error);
  std::FILE* file() const { return file_; }
  // Flushes, closes and renames into place; on a failure (a write before it included) the
  // partial file is removed and `error` says why.
  bool commit(std::string& error, Sync sync = quick);
  void drop();

 private:
  void unlock();
  std::FILE* file_ = nullptr;
  std::string target_, temp_;  // temp_ is empty when the file is written in place
  int lock_ = -1;               // holds the temporary file's lock until it has its name
};

// The whole of `bytes` as the file `name`, in the same way.
bool writeOutputFile(const std::string& name, const std::string& bytes, std::string& error,
                     OutputFile::Sync sync = OutputFile::quick);
