// The desktop's icons of the game, drawn from its own pictures.
#pragma once

#include "data/content_render.h"
#include "data/pictures.h"

// An icon of `size` x `size` pixels (16..512) from one picture: its 20 x 20 cell in play's
// colours, colour 0 included, centred. A size that a whole factor fills well gets sharp square
// pixels with a transparent rim; a smaller one (16, 32) is sampled to fill it. Pixels are
// 0xAARRGGBB, alpha 0 outside the cell.
RgbImage renderIcon(const Picture& picture, int size);
// The same made band by band.
BandedImage iconImage(const Picture& picture, int size);
