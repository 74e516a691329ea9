#include "sdl/bare_x.h"

#include <SDL_syswm.h>

#if defined(KV_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

bool xFailed = false;
int noteXError(Display*, XErrorEvent*) {
  xFailed = true;
  return 0;
}

// The window a window manager names in `_NET_SUPPORTING_WM_CHECK` on `w`, or None.
Window supportingWindow(Display* d, Window w, Atom check) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Window named = None;
  if (XGetWindowProperty(d, w, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      type == XA_WINDOW && format == 32 && count == 1)
    named = *reinterpret_cast<Window*>(data);
  if (data) XFree(data);
  return named;
}

}  // namespace

// A running manager names a window of its own on the root window, and that window names itself;
// one that has gone leaves the root's property naming a window that is no more.
bool withoutWindowManager(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  Display* d = info.info.x11.display;
  Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return true;
  XSync(d, False);
  xFailed = false;
  auto previous = XSetErrorHandler(noteXError);
  Window manager = supportingWindow(d, DefaultRootWindow(d), check);
  bool alive = manager != None && supportingWindow(d, manager, check) == manager;
  XSync(d, False);
  XSetErrorHandler(previous);
  return !alive || xFailed;
}

#else

bool withoutWindowManager(SDL_Window*) { return false; }

#endif
