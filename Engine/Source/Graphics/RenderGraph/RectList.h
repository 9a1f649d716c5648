#pragma once
// Which part of an image holds valid contents: a short list of disjoint pixel rectangles. Every
// operation processes and appends in list order, so the same inputs always give the same list.
#include "Memory/Memc.h"
#include "Misc/Base.h"

namespace TG {

struct PixelRect {                         // covers x0 <= x < x1, y0 <= y < y1; empty when x0 >= x1 or y0 >= y1
   Int x0, y0, x1, y1;

   Bool empty ()const { return x0 >= x1 || y0 >= y1; }
   Long area  ()const { return Long(y1 - y0) * Long(x1 - x0); } // differences in 32 bits, product in 64
   Bool equals(const PixelRect &r)const { return x0 == r.x0 && y0 == r.y0 && x1 == r.x1 && y1 == r.y1; }
};
static_assert(sizeof(PixelRect) == 16);

// The container's own add (Memc<PixelRect>::add) is the plain append; add here is the covering add.
struct RectList : Memc<PixelRect> {
   static constexpr Int MaxRects = 64;     // addBounded keeps at most this many

   RectList() = default;
   RectList(const RectList &src) : Memc<PixelRect>() { Memc<PixelRect>::operator=(src); }
   RectList &operator=(const RectList &src) { Memc<PixelRect>::operator=(src); return *this; }

   void add       (const PixelRect &r);    // the part of r not covered yet, then rectangles sharing a whole edge merged
   void addBounded(const PixelRect &r);    // add, then the smallest dropped (the earliest on ties) until MaxRects remain
   Long area      ()const;                 // the sum of the rectangles' areas: the covered pixels of a disjoint list
};

void SubtractRects(const RectList &a, const RectList &b, RectList &out); // out = a minus b; out may be a or b

} // namespace TG
