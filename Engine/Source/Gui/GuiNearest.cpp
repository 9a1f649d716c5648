/*
 * Gathers the objects that a directional move could land on. GuiObj::nearest turns an object into
 * a candidate, working in clipped screen rectangles, and Window::nearest cuts the candidates found
 * so far before it adds its own children and buttons. The walk must therefore follow drawing
 * order, or the wrong objects get cut. All steps share one GuiObjNearest, whose start, dir, minDot
 * and startRect have to be filled in before the walk begins.
 */
#include "Gui/GuiNearest.h"

#include "Gui/Window.h"

#include <cfloat>
#include <cmath>
#include <numbers>

namespace TG {

namespace {

Flt Dot(const Vec2 &a, const Vec2 &b) { return a.x * b.x + a.y * b.y; }
Flt Area(const Rect &r) { return (r.max.x > r.min.x ? r.max.x - r.min.x : 0) * (r.max.y > r.min.y ? r.max.y - r.min.y : 0); }

// Both spans share more than an edge.
Bool OverlapX(const Rect &a, const Rect &b) { return a.min.x < b.max.x && a.max.x > b.min.x; }
Bool OverlapY(const Rect &a, const Rect &b) { return a.min.y < b.max.y && a.max.y > b.min.y; }
Bool Overlap (const Rect &a, const Rect &b) { return OverlapX(a, b) && OverlapY(a, b); }

} // namespace

// The length is divided by one minus the angle's share of a right angle. With dir (1, 0), the
// vector (1, 1) has length 1.41 and lies at half a right angle, so it scores 1.41 / 0.5, about
// 2.83.
Flt GuiNearestScore(const Vec2 &v, const Vec2 &dir)
{
   const Flt l2 = Dot(v, v);
   if(l2 == 0) return 0;
   const Flt d = std::sqrt(l2), c = Dot(v, dir) / d;
   // Rounding can push c slightly above 1, where acos would give NaN.
   if(c >= 1) return d;
   // acos(c) reaches a right angle exactly where c does: deciding on c keeps a vector at a right
   // angle infinitely far whatever acos rounds to
   if(c <= 0) return FLT_MAX;
   const Flt a = std::acos(c) * Flt(2 / std::numbers::pi);
   return a >= 1 ? FLT_MAX : d / (1 - a);
}

Rect GuiVisibleRect(const Rect &r, const Vec2 &o, const Rect &clip)
{
   return Rect{{std::fmax(r.min.x + o.x, clip.min.x), std::fmax(r.min.y + o.y, clip.min.y)},
               {std::fmin(r.max.x + o.x, clip.max.x), std::fmin(r.max.y + o.y, clip.max.y)}};
}

Bool GuiLargestPieceOutside(const Rect &r, const Rect &v, Rect &piece)
{
   Flt best = 0;
   Bool found = false;
   const auto consider = [&](const Rect &p) {
      const Flt a = Area(p);
      // The strict comparison rejects pieces of zero area and keeps the first of equal ones; piece
      // stays unwritten when nothing qualifies.
      if(a > best) { best = a; piece = p; found = true; }
   };
   if(v.min.x > r.min.x) consider(Rect{{r.min.x, r.min.y}, {std::fmin(r.max.x, v.min.x), r.max.y}});
   if(v.max.x < r.max.x) consider(Rect{{std::fmax(r.min.x, v.max.x), r.min.y}, {r.max.x, r.max.y}});
   if(v.min.y > r.min.y) consider(Rect{{r.min.x, r.min.y}, {r.max.x, std::fmin(r.max.y, v.min.y)}});
   if(v.max.y < r.max.y) consider(Rect{{r.min.x, std::fmax(r.min.y, v.max.y)}, {r.max.x, r.max.y}});
   return found;
}

void GuiObjNearest::cover(const Rect &v)
{
   // Going backwards lets a removal fill the hole with the last element, which has already been
   // checked. The order of the candidates is not kept.
   for(Int i = candidates.elms(); --i >= 0; ) {
      Candidate &c = candidates[i];
      if(!Overlap(c.rect, v)) continue;
      Rect piece;
      if(GuiLargestPieceOutside(c.rect, v, piece) && Area(piece) >= c.minArea) {
         c.rect    = piece;
         c.covered = true;
      } else {
         const Int last = candidates.elms() - 1;
         if(i != last) candidates[i] = candidates[last];
         candidates.removeLast();
      }
   }
   if(state != 0 && Overlap(startRect, v)) {
      state = 2;
      Rect piece;
      startRect = GuiLargestPieceOutside(startRect, v, piece) ? piece : Rect{start, start};
   }
}

void GuiObj::nearest(const GuiPC &gpc, GuiObjNearest &s)
{
   if(!visible || !gpc.visible) return;
   if(this == s.startObj) { s.state = 1; return; }
   const Rect v = GuiVisibleRect(rect, gpc.offset, gpc.clip);
   if(v.max.x < v.min.x || v.max.y < v.min.y) return;
   const Flt full = Area(rect);
   if(Area(v) < full * 0.333f) return;
   const Vec2 centre{(v.min.x + v.max.x) * 0.5f - s.start.x, (v.min.y + v.max.y) * 0.5f - s.start.y};
   if(!(Dot(centre, s.dir) > s.minDot)) return;
   const Rect &sr = s.startRect;
   Vec2 gap = centre;
   // When the spans overlap across the direction, only the distance between facing edges counts. A
   // start spanning x 0 to 10 and a candidate spanning 14 to 20 give a gap of 4; overlapping
   // rectangles give 0, which passes the next test and scores 0.
   if(s.dir.x != 0 && OverlapY(v, sr))
      gap = Vec2{v.min.x >= sr.max.x ? v.min.x - sr.max.x : v.max.x <= sr.min.x ? v.max.x - sr.min.x : 0, 0};
   else if(s.dir.y != 0 && OverlapX(v, sr))
      gap = Vec2{0, v.min.y >= sr.max.y ? v.min.y - sr.max.y : v.max.y <= sr.min.y ? v.max.y - sr.min.y : 0};
   if((gap.x != 0 || gap.y != 0) && !(Dot(gap, s.dir) > 0)) return;
   GuiObjNearest::Candidate &c = s.candidates.New();
   c.covered     = false;
   c.minArea     = full * 0.333f;
   c.centreScore = GuiNearestScore(centre, s.dir);
   c.gapScore    = GuiNearestScore(gap, s.dir);
   c.rect        = v;
   c.obj         = this;
}

void Window::nearest(const GuiPC &gpc, GuiObjNearest &s)
{
   if(!visible || fadeState == 2) return;  // fading out: going, nothing in it can be reached
   const Rect v = GuiVisibleRect(rect, gpc.offset, gpc.clip);
   if(!(v.max.x > v.min.x && v.max.y > v.min.y)) return;
   // wholly behind the search's minimum: it neither covers nor holds anything ahead
   const Vec2 far{s.dir.x >= 0 ? v.max.x : v.min.x, s.dir.y >= 0 ? v.max.y : v.min.y};
   if(!(Dot(Vec2{far.x - s.start.x, far.y - s.start.y}, s.dir) > s.minDot)) return;
   // Cutting comes before the children are visited, so a window covers what was drawn earlier but
   // not its own contents.
   s.cover(v);
   GuiPC c = childContext(gpc);
   for(Int i = 0; i < childList.elms(); i++) childList[i]->nearest(c, s);
   // The buttons are clipped by what clips the window itself, not by the narrower area given to
   // the children; the offset stays that of the child context.
   c.clip = gpc.clip;
   for(Int i = 3; --i >= 0; ) buttons[i].nearest(c, s);
}

} // namespace TG
