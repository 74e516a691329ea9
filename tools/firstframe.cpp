// keldoravinth-firstframe: how long a program takes from its start to the first picture in its
// window, seen from outside as a person would see it: it starts COMMAND, watches the X display
// for a window of that process, and reads a few rows of the window's pixels every millisecond
// until one of them is not black. The time runs from just before the program is started.
//
//   keldoravinth-firstframe [--runs N] [--timeout MS] -- COMMAND [ARGS...]
//
// Prints each run's time in milliseconds and the median, then ends each program it started.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

long long nowMicros() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// The process id a window names as its owner (_NET_WM_PID), or 0.
long windowPid(Display* d, Window w, Atom pidAtom) {
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  long pid = 0;
  if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
          Success &&
      data) {
    if (items == 1 && format == 32) pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
  }
  return pid;
}

// A mapped window of process `pid`, searched two levels deep (a window manager may frame it).
Window findWindow(Display* d, Window root, long pid, Atom pidAtom, int depth = 0) {
  Window r, parent, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, root, &r, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < n && !found; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    if (windowPid(d, children[i], pidAtom) == pid)
      found = children[i];
    else if (depth < 2)
      found = findWindow(d, children[i], pid, pidAtom, depth + 1);
  }
  if (children) XFree(children);
  return found;
}

// True when one of nine rows across the window holds a pixel that is not black.
bool showsSomething(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.width <= 0 || a.height <= 0) return false;
  for (int k = 1; k <= 9; ++k) {
    XImage* row = XGetImage(d, w, 0, a.height * k / 10, static_cast<unsigned>(a.width), 1, AllPlanes, ZPixmap);
    if (!row) continue;
    bool lit = false;
    for (int x = 0; x < a.width && !lit; ++x) lit = (XGetPixel(row, x, 0) & 0xFFFFFF) != 0;
    XDestroyImage(row);
    if (lit) return true;
  }
  return false;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }  // a window may go while it is read

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  long long timeoutMs = 10000;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--timeout" && i + 1 < argc)
      timeoutMs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--") {
      ++i;
      break;
    } else {
      break;
    }
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: keldoravinth-firstframe [--runs N] [--timeout MS] -- COMMAND [ARGS...]\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "keldoravinth-firstframe: no X display\n");
    return 1;
  }
  XSetErrorHandler(ignoreErrors);
  const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    const long long start = nowMicros();
    const pid_t child = fork();
    if (child == 0) {
      execvp(argv[i], argv + i);
      _exit(127);
    }
    if (child < 0) return 1;
    Window w = 0;
    double ms = -1;
    while (nowMicros() - start < timeoutMs * 1000) {
      if (!w) w = findWindow(d, DefaultRootWindow(d), child, pidAtom);
      if (w && showsSomething(d, w)) {
        ms = static_cast<double>(nowMicros() - start) / 1000.0;
        break;
      }
      if (waitpid(child, nullptr, WNOHANG) == child) break;
      usleep(1000);
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    if (ms < 0) {
      std::printf("run %d: no picture within %lld ms\n", run + 1, timeoutMs);
      continue;
    }
    std::printf("run %d: %.1f ms\n", run + 1, ms);
    std::fflush(stdout);
    times.push_back(ms);
    usleep(200000);
  }
  XCloseDisplay(d);
  if (times.empty()) return 1;
  std::sort(times.begin(), times.end());
  std::printf("median of %zu: %.1f ms\n", times.size(), times[times.size() / 2]);
  return 0;
}
