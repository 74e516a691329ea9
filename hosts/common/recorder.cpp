/*
 * Writes delivered keys as script lines, with waits for the whole milliseconds between them.
 * Before a successful `open` and after `finish`, the other calls write nothing. `file_` is
 * borrowed from `out_`, which alone closes it, and without `finish` the recording is dropped along
 * with `out_`.
 */
#include "common/recorder.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <unistd.h>

#include "common/keyscript.h"
#include "flow/flow.h"

ScriptRecorder::~ScriptRecorder() = default;

bool ScriptRecorder::open(const std::string& file, std::uint64_t seed, std::string& error) {
  if (!out_.create(file, error)) return false;
  file_ = out_.file();
  writeHead(seed);
  return true;
}

void ScriptRecorder::writeHead(std::uint64_t seed) {
  lastMs_ = 0;
  std::fprintf(file_, "# keys recorded by keldoravinth; replay with --keys and --seed %" PRIu64, seed);
  if (practiceStage() > 0) std::fprintf(file_, " --practice %d", practiceStage());
  std::fputc('\n', file_);
}

void ScriptRecorder::restart(std::uint64_t seed) {
  if (!file_) return;
  std::fflush(file_);
  // Truncating does not move the file position: without the seek, the next write would land at the
  // old offset and leave zero bytes before it.
  if (ftruncate(fileno(file_), 0) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
    std::fprintf(stderr, "keldoravinth: the recording cannot start again after the state loaded\n");
    return;
  }
  writeHead(seed);
}

// Live keys arrive at whole virtual milliseconds and scripted ones were given in them, so the
// floor loses nothing.
void ScriptRecorder::waitUntil(std::int64_t micros) {
  std::int64_t ms = micros / 1000;
  // With `lastMs_` at 1000, 1234567 microseconds writes "wait 234" and moves it to 1234; an equal
  // or earlier moment writes no wait.
  if (ms > lastMs_) std::fprintf(file_, "wait %" PRId64 "\n", ms - lastMs_);
  lastMs_ = std::max(lastMs_, ms);
}

void ScriptRecorder::keyDelivered(std::int64_t micros, const InputEvent& event) {
  if (!file_) return;
  waitUntil(micros);
  if (event.kind == InputEvent::breakKey)
    std::fputs("break\n", file_);
  else
    std::fprintf(file_, "key %s\n", keyName(event.ascii, event.scan).c_str());
}

bool ScriptRecorder::finish(std::int64_t endMicros, std::string& error) {
  if (!file_) return true;
  waitUntil(endMicros);
  file_ = nullptr;
  return out_.commit(error);
}
