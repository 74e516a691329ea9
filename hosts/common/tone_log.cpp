/*
 * Writes each speaker change as a text line through a large buffer into an output file, which
 * close commits; the destructor closes a log still open.
 */
#include "common/tone_log.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {
constexpr std::size_t bufferBytes = 1 << 20;
}

ToneLog::~ToneLog() {
  std::string ignored;
  close(ignored);
}

bool ToneLog::open(const std::string& file, std::string& error) {
  if (!out_.create(file, error)) return false;
  file_ = out_.file();
  buffer_ = static_cast<char*>(std::malloc(bufferBytes));
  if (buffer_) std::setvbuf(file_, buffer_, _IOFBF, bufferBytes);
  return true;
}

void ToneLog::speaker(std::int64_t micros, int hz) {
  if (!file_) return;
  // Room for 20 characters of time, a space, 10 digits and the newline.
  char line[48];
  char* end = std::to_chars(line, line + 24, micros).ptr;
  *end++ = ' ';
  if (hz > 0) {
    end = std::to_chars(end, line + 46, hz).ptr;
  } else {
    std::memcpy(end, "off", 3);
    end += 3;
  }
  *end++ = '\n';
  std::fwrite(line, 1, static_cast<std::size_t>(end - line), file_);
}

bool ToneLog::close(std::string& error) {
  if (!file_) return true;
  const bool ok = out_.commit(error);
  file_ = nullptr;
  // The stream may use this buffer until commit is done, so it is freed only afterwards.
  std::free(buffer_);
  buffer_ = nullptr;
  return ok;
}
