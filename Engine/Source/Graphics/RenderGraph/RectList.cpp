#include "Graphics/RenderGraph/RectList.h"

namespace TG {

namespace {

inline Int Lo(Int a, Int b) { return a < b ? a : b; }
inline Int Hi(Int a, Int b) { return a > b ? a : b; }

void Append(RectList &list, const PixelRect &r) { list.Memc<PixelRect>::add(r); }

// Rectangles of equal rows touching side by side, or of equal columns touching end to end:
// their union is exactly their bounding box.
Bool ShareEdge(const PixelRect &a, const PixelRect &b)
{
   if(a.y0 == b.y0 && a.y1 == b.y1 && (a.x1 == b.x0 || b.x1 == a.x0)) return true;
   if(a.x0 == b.x0 && a.x1 == b.x1 && (a.y1 == b.y0 || b.y1 == a.y0)) return true;
   return false;
}

} // namespace

void SubtractRects(const RectList &a, const RectList &b, RectList &out)
{
   RectList cur, next;                     // out is written last, so it may be a or b
   cur = a;
   for(Int k = 0; k < b.elms() && cur.elms(); k++)
   {
      const PixelRect &s = b[k];
      next.clear();
      for(Int i = 0; i < cur.elms(); i++)
      {
         const PixelRect &r = cur[i];
         const Int ix0 = Hi(r.x0, s.x0), iy0 = Hi(r.y0, s.y0), ix1 = Lo(r.x1, s.x1), iy1 = Lo(r.y1, s.y1);
         if(ix0 >= ix1 || iy0 >= iy1) { Append(next, r); continue; }
         // Bands take the whole width, side pieces only the rows of the overlap: the pieces never overlap.
         if(r.y0 < iy0) Append(next, {r.x0, r.y0, r.x1, iy0});
         if(iy1 < r.y1) Append(next, {r.x0, iy1, r.x1, r.y1});
         if(r.x0 < ix0) Append(next, {r.x0, iy0, ix0, iy1});
         if(ix1 < r.x1) Append(next, {ix1, iy0, r.x1, iy1});
      }
      cur.swap(next);
   }
   out.swap(cur);
}

void RectList::add(const PixelRect &r)
{
   if(r.empty()) return;
   RectList one, fresh;
   Append(one, r);
   SubtractRects(one, *this, fresh);
   for(Int i = 0; i < fresh.elms(); i++) Append(*this, fresh[i]);

   // Every merge restarts the scan from the first pair, so the result does not depend on where the scan was.
   for(Bool merged = true; merged;)
   {
      merged = false;
      for(Int i = 0; i < elms() && !merged; i++)
         for(Int j = i + 1; j < elms(); j++)
         {
            PixelRect &p = (*this)[i];
            const PixelRect &q = (*this)[j];
            if(!ShareEdge(p, q)) continue;
            p = {Lo(p.x0, q.x0), Lo(p.y0, q.y0), Hi(p.x1, q.x1), Hi(p.y1, q.y1)};
            remove(j, true);
            merged = true;
            break;
         }
   }
}

void RectList::addBounded(const PixelRect &r)
{
   add(r);
   while(elms() > MaxRects)
   {
      Int smallest = 0;
      for(Int i = 1; i < elms(); i++)
         if((*this)[i].area() < (*this)[smallest].area()) smallest = i;
      remove(smallest, true);              // dropping valid area keeps the list an under-estimate
   }
}

Long RectList::area()const
{
   Long sum = 0;
   for(Int i = 0; i < elms(); i++) sum += (*this)[i].area();
   return sum;
}

} // namespace TG
