// Directional navigation: the score of an offset, which objects become candidates and their gap,
// and what a window drawn over them (and over the start object) leaves.
#include "Gui/GuiNearest.h"

#include "Graphics/Display/Display.h"
#include "Gui/Window.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>

namespace TG {
namespace {

struct Plain : GuiObj {
   explicit Plain(const Rect &r) { type = GO_BUTTON; visible = true; rect = r; }
};

// A search to the right from the unit square at the origin, started on it.
std::unique_ptr<GuiObjNearest> RightFromUnitSquare(GuiObj *startObj = nullptr)
{
   auto s = std::make_unique<GuiObjNearest>();
   s->start     = {0.5f, 0.5f};
   s->dir       = {1, 0};
   s->startRect = {{0, 0}, {1, 1}};
   s->startObj  = startObj;
   return s;
}

GuiPC Screen() { GuiPC gpc; gpc.clip = {{-10, -10}, {10, 10}}; return gpc; }

TEST(GuiNearestScore, isTheLengthAheadAndGrowsToTheLargestFloatAtARightAngle)
{
   struct Case { Vec2 v, dir; Flt expected; };
   const Case cases[] = {
      {{2, 0}, {1, 0}, 2},                  // straight ahead
      {{0, -3}, {0, -1}, 3},
      {{0, 3}, {1, 0}, FLT_MAX},            // exactly a right angle
      {{-1, 0}, {1, 0}, FLT_MAX},           // behind
      {{-1, 0.5f}, {1, 0}, FLT_MAX},
      {{0, 0}, {1, 0}, 0},                  // the zero vector
      {{1, 1}, {1, 0}, 2.8284271f},         // 45 degrees: a = 0.5, sqrt(2) / 0.5
   };
   for(const Case &c : cases)
      EXPECT_FLOAT_EQ(GuiNearestScore(c.v, c.dir), c.expected) << c.v.x << "," << c.v.y;
}

TEST(GuiNearest, theStartObjectIsMetAndAnObjectMustBeAThirdVisibleAndAhead)
{
   Plain start({{0, 0}, {1, 1}}), right({{2, 0}, {3, 1}}), left({{-3, 0}, {-2, 1}}), hidden({{2, 2}, {3, 3}});
   hidden.visible = false;
   auto s = RightFromUnitSquare(&start);
   const GuiPC gpc = Screen();
   start.nearest(gpc, *s);
   EXPECT_EQ(s->state, 1);
   EXPECT_EQ(s->candidates.elms(), 0) << "the start object is no candidate";
   for(GuiObj *o : {static_cast<GuiObj *>(&left), static_cast<GuiObj *>(&hidden)}) o->nearest(gpc, *s);
   EXPECT_EQ(s->candidates.elms(), 0) << "behind the start, or hidden";
   s->minDot = 2.5f;                        // the centre (3, 0.5) projects 2 from the start
   right.nearest(gpc, *s);
   EXPECT_EQ(s->candidates.elms(), 0);
   s->minDot = 0;

   // the clip leaves 0.3 of the width: less than a third; 0.34 is enough
   GuiPC clipped = gpc;
   clipped.clip.max.x = 2.3f;
   right.nearest(clipped, *s);
   EXPECT_EQ(s->candidates.elms(), 0);
   clipped.clip.max.x = 2.34f;
   right.nearest(clipped, *s);
   ASSERT_EQ(s->candidates.elms(), 1);
   const GuiObjNearest::Candidate &c = s->candidates[0];
   EXPECT_EQ(c.obj, &right);
   EXPECT_FALSE(c.covered);
   EXPECT_FLOAT_EQ(c.minArea, 0.333f);
   EXPECT_FLOAT_EQ(c.rect.min.x, 2);
   EXPECT_FLOAT_EQ(c.rect.max.x, 2.34f);
   EXPECT_FLOAT_EQ(c.gapScore, 1) << "from the start's right edge to its left edge";

   // the parent's offset moves the object onto the screen
   GuiPC moved = gpc;
   moved.offset = {-5, 0};
   right.nearest(moved, *s);
   EXPECT_EQ(s->candidates.elms(), 1) << "moved behind the start";
}

TEST(GuiNearest, theGapIsHorizontalWhenRowsOverlapVerticalWhenColumnsDoElseTheCentreOffset)
{
   struct Case { Rect obj; Vec2 dir; Flt gapScore, centreScore; };
   const Case cases[] = {
      {{{2, 0.5f}, {3, 1.5f}}, {1, 0}, 1, -1},        // rows overlap: the gap (1, 0)
      {{{0.5f, 3}, {1.5f, 4}}, {0, 1}, 2, -1},        // columns overlap: the gap (0, 2)
      {{{0.5f, -4}, {1.5f, -3}}, {0, -1}, 3, -1},     // from the bottom edge down to its top
      {{{3, 3}, {4, 4}}, {1, 0}, 8.4852814f, 8.4852814f}, // neither: the centre offset (3, 3), 3 sqrt(2) / 0.5
      {{{0.5f, 0.5f}, {3, 0.9f}}, {1, 0}, 0, -1},     // overlapping the start: a zero gap is kept
   };
   for(const Case &c : cases) {
      Plain o(c.obj);
      auto s = RightFromUnitSquare();
      s->dir = c.dir;
      o.nearest(Screen(), *s);
      ASSERT_EQ(s->candidates.elms(), 1) << c.obj.min.x << "," << c.obj.min.y;
      EXPECT_FLOAT_EQ(s->candidates[0].gapScore, c.gapScore) << c.obj.min.x << "," << c.obj.min.y;
      if(c.centreScore >= 0) { EXPECT_FLOAT_EQ(s->candidates[0].centreScore, c.centreScore); }
   }
   // ahead of the start point by its centre, but left of the start rectangle: the gap points back
   Plain back({{0.8f, 0.5f}, {1.8f, 1.5f}});
   auto s = RightFromUnitSquare();
   s->startRect = {{2, 0}, {3, 1}};
   back.nearest(Screen(), *s);
   EXPECT_EQ(s->candidates.elms(), 0);
}

// A candidate over (0, 0)-(3, 1): a third of its area is 0.999.
GuiObjNearest::Candidate Wide(GuiObj *obj)
{
   GuiObjNearest::Candidate c;
   c.minArea = 3 * 0.333f;
   c.rect    = {{0, 0}, {3, 1}};
   c.obj     = obj;
   return c;
}

TEST(GuiNearest, aWindowRemovesWhatItCoversAndKeepsTheLargerSidePieceOfAThirdOrMore)
{
   Plain a({{0, 0}, {3, 1}}), b({{0, 0}, {3, 1}});
   struct Case { Rect window; Bool kept; Rect piece; };
   const Case cases[] = {
      {{{-1, -1}, {4, 2}}, false, {}},                          // covered whole
      {{{0.8f, -1}, {1.8f, 2}}, true, {{1.8f, 0}, {3, 1}}},     // the middle: right piece 1.2 beats left 0.8
      {{{0.5f, -1}, {2.6f, 2}}, false, {}},                     // the larger side 0.5 is below a third
      {{{-1, 0.4f}, {4, 2}}, true, {{0, 0}, {3, 0.4f}}},        // the top: the piece below, 1.2
      {{{5, 5}, {6, 6}}, true, {{0, 0}, {3, 1}}},               // elsewhere: untouched
   };
   for(const Case &c : cases) {
      auto s = RightFromUnitSquare();
      s->candidates.add(Wide(&a));
      s->candidates.add(Wide(&b));
      s->candidates[1].rect = {{7, 7}, {8, 8}};                 // b lies elsewhere and stays
      s->cover(c.window);
      ASSERT_EQ(s->candidates.elms(), c.kept ? 2 : 1) << c.window.min.x;
      if(c.kept) {
         const GuiObjNearest::Candidate &k = s->candidates[0];
         EXPECT_EQ(k.obj, &a);
         EXPECT_EQ(k.covered, c.window.min.x != 5) << c.window.min.x;
         EXPECT_FLOAT_EQ(k.rect.min.x, c.piece.min.x); EXPECT_FLOAT_EQ(k.rect.min.y, c.piece.min.y);
         EXPECT_FLOAT_EQ(k.rect.max.x, c.piece.max.x); EXPECT_FLOAT_EQ(k.rect.max.y, c.piece.max.y);
      } else EXPECT_EQ(s->candidates[0].obj, &b) << "the last took the removed one's place";
   }
}

TEST(GuiNearest, aWindowOverTheStartObjectCutsItsRectangleOnceTheStartWasMet)
{
   auto s = RightFromUnitSquare();
   s->cover({{-1, -1}, {2, 2}});
   EXPECT_EQ(s->state, 0) << "not met yet: a window below it";
   EXPECT_FLOAT_EQ(s->startRect.max.x, 1);
   s->state = 1;
   s->cover({{0.6f, -1}, {2, 2}});
   EXPECT_EQ(s->state, 2);
   EXPECT_FLOAT_EQ(s->startRect.min.x, 0);
   EXPECT_FLOAT_EQ(s->startRect.max.x, 0.6f) << "the piece left of the window";
   s->cover({{-1, -1}, {2, 2}});
   EXPECT_EQ(s->state, 2);
   for(Flt v : {s->startRect.min.x, s->startRect.max.x}) EXPECT_FLOAT_EQ(v, 0.5f);
   for(Flt v : {s->startRect.min.y, s->startRect.max.y}) EXPECT_FLOAT_EQ(v, 0.5f) << "collapsed to the start point";
}

// A window over (1, -1)-(4, 2): no skin, so its client area is its rectangle, its left-top corner
// on the pixel grid of one unit.
struct Win : Window {
   Win() { setup(); setRect({{1, -1}, {4, 2}}); show(); }
};

TEST(GuiNearest, aWindowCoversWhatLiesBelowItThenOffersItsChildrenAndBarButtons)
{
   Plain start({{0, 0}, {1, 1}}), below({{2, 0}, {3, 1}}), inside({{1, -1.5f}, {1.5f, -1}}); // inside: relative to the client's left top
   const Vec2 unitBefore = D.unitPerPixel;
   Flt screenBefore[4];
   for(Int i = 0; i < 4; i++) { screenBefore[i] = D.screenRect[i]; D.screenRect[i] = i < 2 ? -1.0f : 1.0f; }
   D.unitPerPixel = {1, 1};
   Win w;
   w.childList.add(inside, w);
   w.buttons[1].show();
   w.setButtons();
   auto s = RightFromUnitSquare(&start);
   const GuiPC gpc = Screen();
   start.nearest(gpc, *s);
   below.nearest(gpc, *s);
   ASSERT_EQ(s->candidates.elms(), 1);
   w.nearest(gpc, *s);
   ASSERT_EQ(s->candidates.elms(), 2) << "the one below removed; the window's child and its shown bar button";
   EXPECT_EQ(s->candidates[0].obj, &inside);
   EXPECT_FLOAT_EQ(s->candidates[0].rect.min.x, 2) << "at the client origin (1, 2)";
   EXPECT_FLOAT_EQ(s->candidates[0].rect.max.y, 1);
   EXPECT_EQ(s->candidates[1].obj, &w.buttons[1]);
   EXPECT_EQ(s->state, 1) << "the window leaves the start object uncovered";

   // fading out, or wholly behind the minimum: the window neither covers nor offers anything
   for(const Int variant : {0, 1}) {
      auto t = RightFromUnitSquare(&start);
      start.nearest(gpc, *t);
      below.nearest(gpc, *t);
      if(variant == 0) w.fadeState = 2; else t->minDot = 4.5f; // its right edge lies 3.5 ahead
      w.nearest(gpc, *t);
      w.fadeState = 0;
      ASSERT_EQ(t->candidates.elms(), 1) << variant;
      EXPECT_EQ(t->candidates[0].obj, &below) << variant;
   }

   // over the start object: the start rectangle is cut to what the window leaves of it
   w.setRect({{0.25f, -1}, {4, 2}});
   auto u = RightFromUnitSquare(&start);
   start.nearest(gpc, *u);
   w.nearest(gpc, *u);
   EXPECT_EQ(u->state, 2);
   EXPECT_FLOAT_EQ(u->startRect.max.x, 0.25f);
   w.childList.clear();
   D.unitPerPixel = unitBefore;
   for(Int i = 0; i < 4; i++) D.screenRect[i] = screenBefore[i];
}

} // namespace
} // namespace TG
