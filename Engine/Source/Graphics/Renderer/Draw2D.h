#pragma once
// Small 2D drawing functions over VI: textured quads and 4 x 4 grids of nine cells, drawn at once.
// Rectangles are in screen units with y growing upwards; v = 0 is an image's top row. "Color[0]"
// multiplies what is drawn and "Color[1]" is added (the colour technique, VI_SP_COL). Images with a
// partial extent have their texture coordinates scaled to the used area. Main thread, under GpuLock.
#include "Misc/Base.h"
#include "Misc/Color.h"
#include "Misc/Shape.h"

namespace TG {

struct Image;

void Set2DColors           (const Color &color, const Color &colorAdd); // "Color[0]" and "Color[1]" through ColorToVec4
void Set2DImage            (const Image &image); // "Img" and VI's image
void UseMipMappedSampler2D (); // the mip-mapped sampler for the batch being written; VI.end restores the default
void DrawImage             (const Image &image, const Rect &rect);
void DrawImageColor        (const Image &image, const Color &color, const Color &colorAdd, const Rect &rect);
void DrawImageRotatedColor (const Image &image, const Color &color, const Rect &rect); // the image turned a quarter turn
void DrawImagePartUntinted (const Image &image, const Rect &rect, const Rect &texRect); // texRect in image fractions, min y the top
void DrawImagePart         (const Image &image, const Color &color, const Color &colorAdd, const Rect &rect, const Rect &texRect);
void DrawImageFadeSides    (const Image &image, const Color &color, const Rect &rect, Flt x0, Flt x1, Flt x2, Flt x3); // transparent at x0 and x3, full from x1 to x2
void DrawShadow            (Byte opacity, const Rect &rect, Flt size); // the GUI's shadow image around rect; nothing while it is absent
void DrawShadowBorder      (Byte opacity, const Rect &rect, Flt size); // the same without the centre cell
Flt  ShadowAlpha           (Byte opacity); // 0 at 0, 1 at 255, along the inverted sRGB curve between

struct RectGrid {                          // cells as square as a count of them allows
   Int  columns = 1, rows = 1;
   Flt  cellWidth = 0, cellHeight = 0;
   Rect rect{{0, 0}, {0, 0}};

   RectGrid &set(const Rect &r, Int count); // count 1 or less: one cell over r
};

enum FIT_MODE : UInt {                     // FitRect's mode: the low three bits choose, the edge bits say which edges stay
   FIT_COPY = 0, FIT_INSIDE = 1, FIT_COVER = 2, FIT_HEIGHT = 3, FIT_WIDTH = 4,
   FIT_KEEP_LEFT = 0x08, FIT_KEEP_RIGHT = 0x10, FIT_KEEP_BOTTOM = 0x20, FIT_KEEP_TOP = 0x40,
};
void FitRect    (Rect &out, Flt aspect, const Rect &in, UInt mode); // in's orientation kept: min > max comes back so
Int  CompareRectI(const Recti &a, const Recti &b);                 // min x, min y, max x, max y in turn: -1, 0 or 1

} // namespace TG
