#pragma once
// A viewport: the pixel rectangle that drawing goes to and the field of view seen through it.
#include "Misc/Base.h"
#include "Misc/Shape.h"

namespace TG {

enum FOV_MODE : Byte {                     // which angle the field of view gives
   FOV_Y,                                  // vertical, the horizontal one follows the aspect
   FOV_X,                                  // horizontal, the vertical one follows the aspect
   FOV_XY,                                 // both given
   FOV_ORTHO_Y,                            // orthographic from here up: the value is a size, not an angle
   FOV_ORTHO_X,
   FOV_ORTHO,
};

struct Viewport {
   Recti    rect{{0, 0}, {0, 0}};          // pixels: min is the left top corner, max the right bottom, exclusive
   Flt      fov     = 1.5707964f;          // radians, or the view's size for the orthographic modes
   FOV_MODE fovMode = FOV_Y;
   Bool     full    = true;                // covers the whole target; follows its size

   Viewport &setRect(const Recti &r) { rect = r; return *this; }
   Viewport &setFov (Flt value, FOV_MODE mode) { fov = value; fovMode = mode; return *this; }
   Bool      orthographic()const { return fovMode >= FOV_ORTHO_Y; }
};

} // namespace TG
