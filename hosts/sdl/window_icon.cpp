#include "sdl/window_icon.h"

#include <SDL_syswm.h>

#include <vector>

#include "data/icon_render.h"

#if defined(KV_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace {

// The sizes a desktop picks from, as the menu's icon has them.
constexpr int iconSizes[] = {16, 24, 32, 48, 64, 128, 256};
// The one SDL passes on where it takes only one.
constexpr int sdlIconSize = 64;

#if defined(KV_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
// _NET_WM_ICON: each size as its width, its height and its pixels (0xAARRGGBB), one after the
// other, each in a long as Xlib has 32-bit properties.
void setAllSizesOnX11(SDL_Window* window, const Picture& picture) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  std::vector<long> data;
  for (int size : iconSizes) {
    const RgbImage icon = renderIcon(picture, size);
    data.push_back(icon.width);
    data.push_back(icon.height);
    for (std::uint32_t p : icon.pixels) data.push_back(static_cast<long>(p));
  }
  Display* d = info.info.x11.display;
  const Atom netWmIcon = XInternAtom(d, "_NET_WM_ICON", False);
  XChangeProperty(d, info.info.x11.window, netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  XFlush(d);
}
#else
void setAllSizesOnX11(SDL_Window*, const Picture&) {}
#endif

}  // namespace

void setWindowIcon(SDL_Window* window, const Picture& picture) {
  RgbImage icon = renderIcon(picture, sdlIconSize);
  if (SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(icon.pixels.data(), icon.width, icon.height, 32,
                                                          icon.width * 4, SDL_PIXELFORMAT_ARGB8888)) {
    SDL_SetWindowIcon(window, s);
    SDL_FreeSurface(s);
  }
  setAllSizesOnX11(window, picture);
}
