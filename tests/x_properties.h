// What a window tells the X server of itself, read back as a window manager or a dock reads it.
// Apart from the game's headers: Xlib's names would clash with them.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

// The class in the window's WM_CLASS; empty when it is not on an X server.
std::string windowClassOnX(SDL_Window* window);

struct XIcon {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, row after row
};
// The icons in the window's _NET_WM_ICON, as they come.
std::vector<XIcon> windowIconsOnX(SDL_Window* window);
