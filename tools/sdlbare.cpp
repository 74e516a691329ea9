// keldoravinth-sdlbare: a bare SDL program to hold the game's CPU use against. It opens a window
// of the game's size, draws a 320 x 200 four-colour frame into a streaming texture and presents
// it scaled, as the game's window does: a changed frame every N milliseconds, sleeping in
// between. Whatever it costs is the least any SDL program showing that frame rate can cost here.
//
//   keldoravinth-sdlbare [--interval MS] [--seconds S] [--square-pixels] [--audio] [--window-pixels]
//
// --interval MS   a new frame every MS milliseconds (default 17, the display rate; 0: never
//                 after the first, as the game while it waits)
// --seconds S     end after S seconds (default 10)
// --audio         also keep an SDL audio device playing silence, as the game does
// --window-pixels draw the whole frame into the window's own pixels (as the game does, but
//                 all of it every time) instead of through a renderer
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void SDLCALL silence(void*, Uint8* stream, int len) { std::memset(stream, 0, static_cast<std::size_t>(len)); }

int usage() {
  std::fprintf(stderr,
               "usage: keldoravinth-sdlbare [--interval MS] [--seconds S] [--square-pixels] [--audio] "
               "[--window-pixels]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int interval = 17;
  double seconds = 10;
  bool square = false, audio = false, windowPixels = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--interval" && i + 1 < argc)
      interval = std::max(0, std::atoi(argv[++i]));
    else if (a == "--seconds" && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else if (a == "--square-pixels")
      square = true;
    else if (a == "--audio")
      audio = true;
    else if (a == "--window-pixels")
      windowPixels = true;
    else
      return usage();
  }

  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "keldoravinth-sdlbare: %s\n", SDL_GetError());
    return 1;
  }
  const int w = 1280, h = square ? 800 : 960;
  SDL_Window* window = SDL_CreateWindow("sdlbare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                        SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  if (window && !windowPixels) {
    renderer = SDL_CreateRenderer(window, -1, 0);
    if (renderer)
      texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 320, 200);
  }
  if (!window || (!windowPixels && !texture) || (windowPixels && !SDL_GetWindowSurface(window))) {
    std::fprintf(stderr, "keldoravinth-sdlbare: %s\n", SDL_GetError());
    return 1;
  }
  if (audio && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = silence;
    if (SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0)) SDL_PauseAudioDevice(dev, 0);
  }

  // The frame: four bands of the four colours of palette 3, moved one pixel each frame.
  static std::uint8_t frame[200][320];
  const std::uint32_t colours[4] = {0xFF000000, 0xFF55FFFF, 0xFFFF55FF, 0xFFFFFFFF};
  std::uint64_t start = SDL_GetTicks64(), next = start;
  int shift = 0, frames = 0;
  bool running = true;
  while (running && SDL_GetTicks64() - start < static_cast<std::uint64_t>(seconds * 1000)) {
    std::uint64_t now = SDL_GetTicks64();
    if (now >= next && (interval > 0 || frames == 0)) {
      for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) frame[y][x] = static_cast<std::uint8_t>(((x + shift) / 20 + y / 50) & 3);
      ++shift;
      if (windowPixels) {
        // Every output pixel from its screen pixel, nearest neighbour, all of the window.
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        std::uint32_t mapped[4];
        for (int c = 0; c < 4; ++c)
          mapped[c] = SDL_MapRGB(surface->format, colours[c] >> 16 & 0xFF, colours[c] >> 8 & 0xFF, colours[c] & 0xFF);
        if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
        for (int y = 0; y < surface->h; ++y) {
          auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) + y * surface->pitch);
          const std::uint8_t* src = frame[y * 200 / surface->h];
          for (int x = 0; x < surface->w; ++x) row[x] = mapped[src[x * 320 / surface->w]];
        }
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        SDL_UpdateWindowSurface(window);
      } else {
        void* pixels;
        int pitch;
        if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) == 0) {
          for (int y = 0; y < 200; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + y * pitch);
            for (int x = 0; x < 320; ++x) row[x] = colours[frame[y][x]];
          }
          SDL_UnlockTexture(texture);
        }
        int ow, oh;
        SDL_GetRendererOutputSize(renderer, &ow, &oh);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_Rect dst{0, 0, ow, oh};
        SDL_RenderCopy(renderer, texture, nullptr, &dst);
        SDL_RenderPresent(renderer);
      }
      ++frames;
      next += static_cast<std::uint64_t>(std::max(interval, 1));
      if (next < now) next = now;
    }
    std::uint64_t wake = interval > 0 ? next : start + static_cast<std::uint64_t>(seconds * 1000);
    int ms = static_cast<int>(std::clamp<std::int64_t>(static_cast<std::int64_t>(wake) -
                                                           static_cast<std::int64_t>(SDL_GetTicks64()),
                                                       1, 100));
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, ms) && e.type == SDL_QUIT) running = false;
    while (SDL_PollEvent(&e))
      if (e.type == SDL_QUIT) running = false;
  }
  std::printf("%d frames in %.1f s\n", frames, static_cast<double>(SDL_GetTicks64() - start) / 1000.0);
  if (texture) SDL_DestroyTexture(texture);
  if (renderer) SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
