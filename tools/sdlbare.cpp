// keldoravinth-sdlbare: a bare SDL program to hold the game's window against. It does the least
// any program must do to show what the game shows: it opens a window of the game's size, keeps
// a 320 x 200 screen of colour numbers, and at the game's present rate changes a band of it,
// turns that band into the window's own pixels (software, integer arithmetic, a column table
// made once) and sends those rows to the desktop; in between it sleeps until the next frame.
// With --audio it keeps a sound device open as the game opens it (44,100 Hz, 16-bit mono,
// 512-sample blocks), its callback making silence; with --audio-schedule it opens and closes
// that device when the game did (the game closes its own after a second of silence); with
// --audio-signals it opens it on SIGUSR1 and closes it on SIGUSR2, so that whoever watches the
// game running beside it can open and close it as the game's opens and closes.
//
//   keldoravinth-sdlbare [--fps F] [--pixels N] [--seconds S]
//                        [--audio | --audio-schedule FILE | --audio-signals] [--square-pixels] [--integer-scale]
//
// --fps F        frames presented a second (default 60; 0: one frame, then only waiting)
// --pixels N     window pixels sent a frame (default: the whole window); the band is as wide
//                as the window and N / width rows tall (fewer than a row: one row N pixels
//                wide), and moves down a row each frame
// --seconds S    end after S seconds (default 10)
// --audio-schedule FILE  lines "SECONDS OPEN", in time order: from SECONDS after the start the
//                device is open (OPEN 1) or closed (0); closed before the first line
// Prints the frames presented and the pixels sent.
#include <SDL.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/screen_layout.h"

namespace {

// The device's state asked for by the last signal: -1 none yet, else open (1) or closed (0).
volatile std::sig_atomic_t signalledOpen = -1;
void opened(int) { signalledOpen = 1; }
void closed(int) { signalledOpen = 0; }

void SDLCALL silence(void*, Uint8* stream, int len) { std::memset(stream, 0, static_cast<std::size_t>(len)); }

int usage() {
  std::fprintf(stderr,
               "usage: keldoravinth-sdlbare [--fps F] [--pixels N] [--seconds S] [--audio | --audio-schedule FILE | "
               "--audio-signals] "
               "[--square-pixels] [--integer-scale]\n");
  return 2;
}

std::int64_t nowMicros() {
  return static_cast<std::int64_t>(SDL_GetPerformanceCounter() * 1000000 / SDL_GetPerformanceFrequency());
}

// The sound device as the game has it: opened and closed as the game did.
class Sound {
 public:
  ~Sound() { close(); }
  void set(bool open) {
    if (open == (device_ != 0)) return;
    if (!open) {
      close();
      return;
    }
    if (!initialised_) initialised_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!initialised_) return;
    SDL_AudioSpec want{}, have{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = silence;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                  SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device_) SDL_PauseAudioDevice(device_, 0);
  }

 private:
  void close() {
    if (device_) SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
  SDL_AudioDeviceID device_ = 0;
  bool initialised_ = false;
};

struct SoundChange {
  std::int64_t at;  // microseconds since the start
  bool open;
};

}  // namespace

int main(int argc, char** argv) {
  double fps = 60, seconds = 10;
  long long pixelsAFrame = -1;
  bool square = false, integer = false, audio = false, signals = false;
  std::vector<SoundChange> schedule;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--fps" && i + 1 < argc)
      fps = std::max(0.0, std::atof(argv[++i]));
    else if (a == "--pixels" && i + 1 < argc)
      pixelsAFrame = std::max(0LL, std::atoll(argv[++i]));
    else if (a == "--seconds" && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else if (a == "--audio")
      audio = true;
    else if (a == "--audio-signals")
      signals = true;
    else if (a == "--audio-schedule" && i + 1 < argc) {
      std::FILE* f = std::fopen(argv[++i], "r");
      if (!f) return usage();
      double at;
      int open;
      while (std::fscanf(f, "%lf %d", &at, &open) == 2)
        schedule.push_back(SoundChange{static_cast<std::int64_t>(at * 1e6), open != 0});
      std::fclose(f);
    }
    else if (a == "--square-pixels")
      square = true;
    else if (a == "--integer-scale")
      integer = true;
    else
      return usage();
  }

  // As the game asks for the window's pixels.
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "keldoravinth-sdlbare: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Rect usable{0, 0, 1280, 1024};
  SDL_GetDisplayUsableBounds(0, &usable);
  const ScreenRect size = windowSize(usable.w - 64, usable.h - 64, square, integer);
  SDL_Window* window = SDL_CreateWindow("sdlbare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h,
                                        SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
  if (!surface || surface->format->BytesPerPixel != 4) {
    std::fprintf(stderr, "keldoravinth-sdlbare: no 32-bit window pixels (%s)\n", SDL_GetError());
    return 1;
  }
  Sound sound;
  if (audio) schedule = {SoundChange{0, true}};
  if (signals) {
    std::signal(SIGUSR1, opened);
    std::signal(SIGUSR2, closed);
  }
  const int outW = surface->w, outH = surface->h;
  const ScreenRect place = screenRect(outW, outH, square, integer);
  // Which screen column and row each window column and row shows, made once.
  std::vector<int> columnOf(static_cast<std::size_t>(place.w)), rowOf(static_cast<std::size_t>(place.h));
  for (int x = 0; x < place.w; ++x) columnOf[static_cast<std::size_t>(x)] = x * 320 / place.w;
  for (int y = 0; y < place.h; ++y) rowOf[static_cast<std::size_t>(y)] = y * 200 / place.h;
  std::uint32_t mapped[4];
  const std::uint32_t colours[4] = {0x000000, 0x55FFFF, 0xFF55FF, 0xFFFFFF};
  for (int c = 0; c < 4; ++c)
    mapped[c] = SDL_MapRGB(surface->format, colours[c] >> 16 & 0xFF, colours[c] >> 8 & 0xFF, colours[c] & 0xFF);
  static std::uint8_t screen[200][320];

  const long long whole = static_cast<long long>(place.w) * place.h;
  // Fewer pixels than a row are a row that narrow: a frame that sends a few pixels still sends.
  const long long asked = pixelsAFrame < 0 ? whole : std::min<long long>(pixelsAFrame, whole);
  const int bandRows = asked > 0 && asked < place.w ? 1 : static_cast<int>(asked / std::max(place.w, 1));
  const int bandWidth = asked > 0 && asked < place.w ? static_cast<int>(asked) : place.w;
  const std::int64_t interval = fps > 0 ? static_cast<std::int64_t>(1000000 / fps) : 0;
  const std::int64_t start = nowMicros(), end = start + static_cast<std::int64_t>(seconds * 1000000);
  std::int64_t next = start;
  long frames = 0;
  long long sent = 0;
  int bandTop = 0;
  bool running = true;
  std::size_t nextChange = 0;
  while (running && nowMicros() < end) {
    const std::int64_t now = nowMicros();
    while (nextChange < schedule.size() && schedule[nextChange].at <= now - start)
      sound.set(schedule[nextChange++].open);
    if (signalledOpen >= 0) sound.set(signalledOpen == 1);
    if (now >= next && (interval > 0 || frames == 0)) {
      // The screen changes under the band (as a game draws), then the band goes to the window.
      const int rows = frames == 0 ? place.h : bandRows;
      const int width = frames == 0 ? place.w : bandWidth;
      if (rows > 0) {
        const int top = frames == 0 ? 0 : bandTop;
        const int s0 = rowOf[static_cast<std::size_t>(top)], s1 = rowOf[static_cast<std::size_t>(top + rows - 1)];
        for (int y = s0; y <= s1; ++y)
          for (int x = 0; x < 320; ++x) screen[y][x] = static_cast<std::uint8_t>((x / 20 + y / 20 + frames) & 3);
        if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
        for (int y = top; y < top + rows; ++y) {
          auto* out = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                                       (place.y + y) * surface->pitch) +
                      place.x;
          const std::uint8_t* in = screen[rowOf[static_cast<std::size_t>(y)]];
          for (int x = 0; x < width; ++x) out[x] = mapped[in[columnOf[static_cast<std::size_t>(x)]]];
        }
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        SDL_Rect r{place.x, place.y + top, width, rows};
        SDL_UpdateWindowSurfaceRects(window, &r, 1);
        sent += static_cast<long long>(width) * rows;
        if (frames > 0) bandTop = (bandTop + 1) % std::max(place.h - rows + 1, 1);
      }
      ++frames;
      next += std::max<std::int64_t>(interval, 1);
      if (next < now) next = now;
    }
    std::int64_t wake = interval > 0 ? next : end;
    if (nextChange < schedule.size()) wake = std::min(wake, start + schedule[nextChange].at);
    const int ms = static_cast<int>(std::clamp<std::int64_t>((wake - nowMicros() + 999) / 1000, 1, 1000));
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, ms) && e.type == SDL_QUIT) running = false;
    while (SDL_PollEvent(&e))
      if (e.type == SDL_QUIT) running = false;
  }
  std::printf("%ld frames, %lld pixels sent, in %.1f s\n", frames, sent,
              static_cast<double>(nowMicros() - start) / 1e6);
  sound.set(false);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
