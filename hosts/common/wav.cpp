// The speaker written to a WAV file as it sounds: each change renders the samples before it, so
// the file grows with the run and memory stays small; the header's sizes are filled in at the end.
#include "common/wav.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "common/output_file.h"
#include "common/speaker_render.h"
#include "machine/machine.h"

namespace {

constexpr int wavRate = 44100;
constexpr std::uint32_t headerBytes = 44;
// The sizes in the header are 32-bit: a run longer than about 13 hours is cut there.
constexpr std::int64_t maxSamples = (0xFFFFFFFFLL - headerBytes) / 2;

void putLe(std::uint8_t* p, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::array<std::uint8_t, headerBytes> wavHeader(std::uint32_t dataBytes) {
  std::array<std::uint8_t, headerBytes> h{};
  auto tag = [&](int at, const char* s) { std::copy(s, s + 4, h.begin() + at); };
  tag(0, "RIFF");
  putLe(&h[4], 36 + dataBytes, 4);
  tag(8, "WAVE");
  tag(12, "fmt ");
  putLe(&h[16], 16, 4);           // format block size
  putLe(&h[20], 1, 2);            // PCM
  putLe(&h[22], 1, 2);            // mono
  putLe(&h[24], wavRate, 4);
  putLe(&h[28], wavRate * 2, 4);  // bytes a second
  putLe(&h[32], 2, 2);            // bytes a frame
  putLe(&h[34], 16, 2);           // bits a sample
  tag(36, "data");
  putLe(&h[40], dataBytes, 4);
  return h;
}

class WavFile : public WavWriter {
 public:
  explicit WavFile(int volume) : renderer_(wavRate, volume) {}

  bool open(const std::string& file, std::string& error) {
    if (!out_.create(file, error)) return false;
    file_ = out_.file();
    auto h = wavHeader(0);
    ok_ = std::fwrite(h.data(), 1, h.size(), file_) == h.size();
    return true;
  }

  ~WavFile() override {
    if (!file_) return;
    std::string error;
    if (!finish(error)) std::fprintf(stderr, "keldoravinth: the WAV file could not be written: %s\n", error.c_str());
  }

  bool finish(std::string& error) override {
    if (!file_) return true;
    // The file runs to the end of the run, or to the last change if that came later.
    renderTo(renderer_.samplesThrough(std::max(last_, virtualMicros() + offset_)));
    auto h = wavHeader(static_cast<std::uint32_t>(renderer_.samplesMade() * 2));
    if (ok_) ok_ = std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(h.data(), 1, h.size(), file_) == h.size();
    file_ = nullptr;
    if (!ok_) {
      out_.drop();
      error = "a write failed";
      return false;
    }
    return out_.commit(error);
  }

  void speaker(std::int64_t micros, int hz) override {
    if (!file_) return;
    micros += offset_;
    renderTo(renderer_.samplesThrough(micros));
    renderer_.change(micros, hz);
    last_ = std::max(last_, micros);
  }

  // The sound goes on from where the run before the loaded state ended.
  void timelineJumped(std::int64_t endedAt, std::int64_t micros, int hz) override {
    if (!file_) return;
    const std::int64_t end = std::max(last_, endedAt + offset_);
    renderTo(renderer_.samplesThrough(end));
    last_ = end;
    offset_ = end - micros;
    speaker(micros, hz);
  }

 private:
  void renderTo(std::int64_t samples) {
    samples = std::min(samples, maxSamples);
    std::int16_t block[1024];
    std::uint8_t bytes[2 * 1024];
    while (renderer_.samplesMade() < samples) {
      auto n = static_cast<std::size_t>(std::min<std::int64_t>(samples - renderer_.samplesMade(), 1024));
      renderer_.render(block, n);
      for (std::size_t i = 0; i < n; ++i) putLe(&bytes[2 * i], static_cast<std::uint16_t>(block[i]), 2);
      if (ok_ && std::fwrite(bytes, 2, n, file_) != n) ok_ = false;
    }
  }

  OutputFile out_;
  std::FILE* file_ = nullptr;  // null once finished
  SpeakerRenderer renderer_;
  std::int64_t last_ = 0;    // on the file's time line
  std::int64_t offset_ = 0;  // the file's time line less virtual time
  bool ok_ = true;
};

}  // namespace

std::unique_ptr<WavWriter> makeWavWriter(const std::string& file, int volume, std::string& error) {
  auto wav = std::make_unique<WavFile>(volume);
  if (!wav->open(file, error)) return nullptr;
  return wav;
}
