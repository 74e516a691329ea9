/*
 * Reads back what a window has published about itself, over the X connection SDL already holds for
 * it. Both readers get their handles from onX and give an empty result when it fails. What Xlib
 * hands out is copied into standard containers and then released with XFree.
 */
#include "x_properties.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

bool onX(SDL_Window* window, Display*& d, Window& w) {
  SDL_SysWMinfo info;
  // SDL compares this version before it fills in the struct, so it must be set first.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  d = info.info.x11.display;
  w = info.info.x11.window;
  return true;
}

}  // namespace

std::string windowClassOnX(SDL_Window* window) {
  Display* d = nullptr;
  Window w = 0;
  XClassHint hint{};
  if (!onX(window, d, w) || XGetClassHint(d, w, &hint) == 0) return "";
  std::string c = hint.res_class ? hint.res_class : "";
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return c;
}

std::vector<XIcon> windowIconsOnX(SDL_Window* window) {
  std::vector<XIcon> icons;
  Display* d = nullptr;
  Window w = 0;
  if (!onX(window, d, w)) return icons;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length is in 32-bit units, so 1 << 22 asks for up to 16 MiB.
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_ICON", False), 0, 1 << 22, False, XA_CARDINAL, &type,
                         &format, &count, &after, &data) != Success ||
      !data)
    return icons;
  // Each a width, a height and its pixels, in a long each as Xlib gives 32-bit properties.
  const long* v = reinterpret_cast<const long*>(data);
  // A 16 x 16 icon takes 2 + 256 longs, so the next begins 258 further on. A size that is not
  // positive, or pixels running past count, ends the walk and keeps the icons already read.
  for (unsigned long i = 0; i + 2 <= count;) {
    XIcon icon;
    icon.width = static_cast<int>(v[i]);
    icon.height = static_cast<int>(v[i + 1]);
    const unsigned long n = static_cast<unsigned long>(icon.width) * static_cast<unsigned long>(icon.height);
    if (icon.width <= 0 || icon.height <= 0 || i + 2 + n > count) break;
    for (unsigned long p = 0; p < n; ++p) icon.pixels.push_back(static_cast<std::uint32_t>(v[i + 2 + p]));
    icons.push_back(std::move(icon));
    i += 2 + n;
  }
  XFree(data);
  return icons;
}
