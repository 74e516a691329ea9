#include "sdl/audio_out.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "sdl/sdl_support.h"

namespace sdlhost {

// Opens the default sound device; without one the game runs silently and says so once.
std::unique_ptr<AudioOut> AudioOut::open(int volume) {
  auto out = std::unique_ptr<AudioOut>(new AudioOut());
  out->volume_ = volume;
  std::optional<QuietStderr> quiet(std::in_place);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    quiet.reset();
    std::fprintf(stderr, "keldoravinth: no sound device (%s): playing without sound\n", SDL_GetError());
    return nullptr;
  }
  const bool opened = out->openDevice();
  quiet.reset();
  if (!opened) {
    std::fprintf(stderr, "keldoravinth: no sound device (%s): playing without sound\n", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  return out;
}


bool AudioOut::openDevice() {
  SDL_AudioSpec want{}, have{};
  want.freq = 44100;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 512;
  want.callback = &AudioOut::callback;
  want.userdata = this;
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (device_ == 0) return false;
  // A new timeline: the first change anchors it again.
  renderer_.emplace(have.freq, volume_);
  anchored_ = haveEstimate_ = false;
  offset_ = estimate_ = 0;
  quietSince_.store(0, std::memory_order_relaxed);
  // A change reaches the callback up to one block after it was made, and the block it lands
  // in is already a block ahead of what is heard: two blocks and a margin keep every change
  // in the future of the samples still to be made.
  std::int64_t block = static_cast<std::int64_t>(have.samples) * micros / have.freq;
  latency_ = 2 * block + 10000;
  SDL_PauseAudioDevice(device_, 0);
  return true;
}


void AudioOut::rest(std::int64_t wall) {
  if (device_ == 0 || held_ || !queue_.empty()) return;
  std::int64_t since = quietSince_.load(std::memory_order_acquire);
  if (since == 0 || wall - since < restAfter) return;
  // Looked at again while the callback cannot run, as it marks the silence after it has taken
  // the changes: only this thread pushes, so nothing is still to sound.
  SDL_LockAudioDevice(device_);
  since = quietSince_.load(std::memory_order_acquire);
  const bool silent = queue_.empty() && since != 0 && wall - since >= restAfter;
  SDL_UnlockAudioDevice(device_);
  if (!silent) return;
  SDL_CloseAudioDevice(device_);
  device_ = 0;
}


AudioOut::~AudioOut() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}


void SDLCALL AudioOut::callback(void* self, Uint8* stream, int len) {
  static_cast<AudioOut*>(self)->fill(reinterpret_cast<std::int16_t*>(stream),
                                     static_cast<std::size_t>(len) / sizeof(std::int16_t));
}


// The sound card's thread. Virtual time maps to the renderer's timeline by an offset that
// puts a change a fixed latency after the samples being made when it comes: the offset is
// set by the first change and then kept, so every change keeps its exact distance from the
// ones before. The sound card's clock and the wall clock drift apart a little (a lot, for the
// dummy and disk drivers): while the speaker is silent the offset follows the wall clock, a
// millisecond at a time, unheard. A change that comes much too late (the game was stalled) or
// much too early starts the timeline again; one a little late just sounds a little late.
void AudioOut::fill(std::int16_t* out, std::size_t count) {
  SpeakerRenderer& r = *renderer_;
  const std::int64_t blockStart = r.samplesMade() * micros / r.sampleRate();
  const std::int64_t base = base_.load(std::memory_order_relaxed);
  if (base != noBase) {
    // Callbacks come at uneven moments: the wall clock's offset is taken as a running mean,
    // started afresh when the game's clock jumped (a new run, a dropped lag).
    const std::int64_t target = blockStart + latency_ - (wallMicros() - base);
    if (!haveEstimate_ || std::abs(target - estimate_) > maxLag)
      estimate_ = target;
    else
      estimate_ += (target - estimate_) / 32;
    haveEstimate_ = true;
  }
  if (const std::uint64_t cut = cut_.load(std::memory_order_acquire); cut >> 32 != cutsDone_) {
    cutsDone_ = cut >> 32;
    queue_.dropBefore(static_cast<std::uint32_t>(cut));
    r.dropPending();
    r.change(blockStart, 0);
  }
  ToneChange c;
  while (queue_.peek(c)) {
    std::int64_t at = c.micros + offset_;
    // A change the game made ahead of the wall clock, by up to AudioOut::aheadMost (its tune
    // while it waits for a key, queued ahead so that the game's thread need not wake for each),
    // waits in the queue for its turn.
    // The renderer is given what falls within the latency, as when the game keeps step with the
    // wall clock: the silences between, which let the timeline follow the wall clock, are the
    // same.
    const std::int64_t soonest = blockStart + latency_;
    const std::int64_t wallAt = c.micros + estimate_;
    if (anchored_ && haveEstimate_ && at > soonest && wallAt > soonest && wallAt <= soonest + aheadMost) break;
    queue_.pop(c);
    if (!anchored_ || at < blockStart - lateLimit || at > blockStart + latency_ + maxLag) {
      // In step with the wall clock; but a change the game made late (it lagged behind the
      // wall clock) sounds the latency from now, not in the past.
      offset_ = blockStart + latency_ - c.micros;
      if (haveEstimate_) offset_ = std::max(offset_, estimate_);
      anchored_ = true;
      at = c.micros + offset_;
    }
    r.change(std::max(at, blockStart), c.hz);
  }
  if (anchored_ && haveEstimate_ && r.quiet()) {
    std::int64_t drift = estimate_ - offset_;
    if (std::abs(drift) > 2000) offset_ += std::clamp<std::int64_t>(drift / 2, -2000, 2000);
  }
  r.render(out, count);
  // Silence with nothing queued: how long it has lasted tells the game's thread when to rest.
  if (r.quiet() && queue_.emptyForConsumer()) {
    if (quietSince_.load(std::memory_order_relaxed) == 0) quietSince_.store(wallMicros(), std::memory_order_release);
  } else {
    quietSince_.store(0, std::memory_order_release);
  }
}


}  // namespace sdlhost
