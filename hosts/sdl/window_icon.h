// The window's icon, which a dock or a task switcher shows: drawn from the picture the menu's
// icon is drawn from (desktop/desktop.cmake: the first story's castle), at several sizes.
#pragma once

#include <SDL.h>

#include "data/pictures.h"

// The picture of the icon: picture set 1, code '4'.
inline constexpr int iconPictureSet = 1, iconPictureCode = '4';

// Gives `window` the icon drawn from `picture`. On X11 every size goes to the desktop, which
// picks the one it needs; elsewhere SDL passes on one.
void setWindowIcon(SDL_Window* window, const Picture& picture);
