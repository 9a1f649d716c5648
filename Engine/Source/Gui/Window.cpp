/*
 * Runs a GUI window: layout, dragging, resizing, fading, hit testing, update and its stored
 * record. The window's rectangle lies in its parent's client space, and the client rectangle is
 * that rectangle less the panel's padding; children and bar buttons are placed from the client's
 * top-left corner with y pointing up. setRect redoes the client area and the buttons and notifies
 * the children, while move just shifts both rectangles; both end by telling the parent. An update
 * picks the hovered edges first, then applies mouse resizing, pointer movement and fading, and
 * rebuilds the child context before the children run. Hit testing and updating share that same
 * context. After loading, setup has to run, since parent links and button callbacks are not in the
 * record.
 */
#include "Gui/Window.h"

#include "Application/Application.h"
#include "File/Caches.h"
#include "File/File.h"
#include "Graphics/Display/Display.h"
#include "Gui/Font.h"
#include "Gui/GUI.h"
#include "Gui/GuiSkin.h"
#include "Gui/Panel.h"
#include "Input/InputEvent.h"
#include "Input/Mouse.h"
#include "Input/Touch.h"
#include "Misc/Time.h"
#include "Misc/UID.h"

#include <cmath>
#include <cstring>

namespace TG {

namespace {

constexpr Flt EdgeMargin = 0.03f;          // what stays of a window inside its parent's area while dragged or resized
constexpr Flt CoverEps   = 1.0f / 32768;   // an edge this close to the area's counts as on it

// NaN on either side counts as equal, so a rectangle that differs from the current one in NaN
// coordinates alone is treated as unchanged by setRect.
Bool SameFlt(Flt a, Flt b) { return a == b || std::isnan(a) || std::isnan(b); }
Bool SameRect(const Rect &a, const Rect &b)
{
   return SameFlt(a.min.x, b.min.x) && SameFlt(a.min.y, b.min.y) && SameFlt(a.max.x, b.max.x) && SameFlt(a.max.y, b.max.y);
}

Flt  Width (const Rect &r) { return r.max.x - r.min.x; }
Flt  Height(const Rect &r) { return r.max.y - r.min.y; }
Rect Moved (const Rect &r, const Vec2 &d) { return Rect{{r.min.x + d.x, r.min.y + d.y}, {r.max.x + d.x, r.max.y + d.y}}; }
Rect Intersect(const Rect &a, const Rect &b)
{
   return Rect{{std::fmax(a.min.x, b.min.x), std::fmax(a.min.y, b.min.y)}, {std::fmin(a.max.x, b.max.x), std::fmin(a.max.y, b.max.y)}};
}
Flt  Clamp(Flt v, Flt lo, Flt hi) { return v < lo ? lo : v > hi ? hi : v; }
Rect ScreenRect() { return Rect{{D.screenRect[0], D.screenRect[1]}, {D.screenRect[2], D.screenRect[3]}}; }

// A panel image's fit into r: below 1 when r is narrower or lower than its smallest size.
Flt PanelImageFit(const Panel &p, const Rect &r)
{
   const PanelImage *const pi = p.panelImage.get();
   if(!pi) return 1;
   // The tighter axis decides: a smallest size of 0.2 x 0.1 in a rectangle of 0.1 x 0.1 gives
   // min(0.5, 1) = 0.5. A zero smallest size leaves its axis out, which also avoids the division.
   Flt k = 1;
   if(pi->minSize.x > 0) k = std::fmin(k, Width(r) / pi->minSize.x);
   if(pi->minSize.y > 0) k = std::fmin(k, Height(r) / pi->minSize.y);
   return k;
}

// Plain functions for the bar buttons' callbacks; the user pointer has to be the Window that setup
// stored there.
void WindowToggleMaximize(Ptr user) { static_cast<Window *>(user)->toggleMaximize(); }
void WindowFadeOut       (Ptr user) { static_cast<Window *>(user)->fadeOut(); }
void WindowHide          (Ptr user) { static_cast<Window *>(user)->hide(); }

} // namespace

Window::Window() { layer = 1; }

Window::~Window() { clearWindow(); }

// Resets what Window adds to GuiObj and leaves the base fields alone, so the destructor can use it
// by itself. Alpha ends at 0, so a cleared window that is shown stays at drawAlpha 0 until alpha
// is set.
void Window::clearWindow()
{
   childList.clear();
   title.del();
   titleRich.del();
   skin.clear();
   for(Int i = 3; --i >= 0; ) buttons[i].del();
   flags = WIN_MOVABLE; resizeMask = 0x0F; effect = nullptr; barVisible = true; fadeState = 0; resizeEdges = 0;
   level = 0; alpha = 0; fadeLevel = 0; drawAlpha = 0; msHighlight = 0; kbHighlight = 0; clientRect = {};
}

// The children, texts, skin and buttons go while the GuiObj part is still intact; the base
// follows, and clearWindow then restores the default fields. Layer returns to the constructor's
// value at the end, after the base has been reset.
void Window::del()
{
   childList.clear();
   title.del();
   titleRich.del();
   skin.clear();
   for(Int i = 3; --i >= 0; ) buttons[i].del();
   GuiObj::del();
   clearWindow();
   layer = 1;
}

// The buttons keep this window's address as parent and as callback argument, so the window must
// stay where it is in memory afterwards. A button that already has a type, for instance from load,
// keeps it. Button 0 gets no callback here.
Window &Window::setup()
{
   type = GO_WINDOW;
   for(Int i = 0; i < 3; i++) {
      Button &b = buttons[i];
      b._parent = this;
      if(b.type == GO_NONE) b.type = GO_BUTTON;
      b.subType = Byte(19 + i);
   }
   buttons[1].func = WindowToggleMaximize; buttons[1].funcUser = this; buttons[1].funcImmediate = false;
   // The choice is made when setup runs: changing GUI.closeButtonFades later has no effect on this
   // window until setup runs again.
   buttons[2].func = GUI.closeButtonFades ? WindowFadeOut : WindowHide;
   buttons[2].funcUser = this; buttons[2].funcImmediate = false;
   return *this;
}

// The window's own skin comes before the GUI's. The result can be null, so callers test it.
const GuiSkin *Window::activeSkin()const { return skin ? skin.get() : GUI.skin.get(); }

const Panel *Window::panel(Bool active)const
{
   const GuiSkin *const s = activeSkin();
   if(!s) return nullptr;
   const WindowSkin &w = s->window;
   return (barVisible ? (active ? w.activePanel : w.normalPanel) : (active ? w.activeNoBarPanel : w.normalNoBarPanel)).get();
}

// ---------------------------------------------------------------------------------------------
// slots 30 to 35

void Window::sizeLimits(Vec2 &minSize, Vec2 &maxSize)const
{
   minSize = Vec2{0.045f, 0.045f};
   // The largest size is at least 4 units on each axis: a screen 3.2 wide still allows 4, and one
   // 5 wide allows 5.
   maxSize = Vec2{std::fmax(D.screenRect[2] - D.screenRect[0], 4.0f), std::fmax(D.screenRect[3] - D.screenRect[1], 4.0f)};
}

Rect Window::outerRect()const
{
   const Panel *const p = panel();
   return p ? p->extendedRect(rect) : rect;
}

void Window::fadeIn()
{
   // Already shown or fading in: nothing to restart. A window on its way out passes this test and
   // is turned round.
   if(visible && fadeState != 2) return;
   // show() sets the level to 1, so the level is kept across the call. A window caught fading out
   // at 0.4 comes back from 0.4, and one that was hidden starts from the 0 that hide() left.
   const Flt kept = fadeLevel;
   show();
   if(visible && GUI.windowFade) {
      fadeLevel = kept;
      fadeState = 1;
      drawAlpha = fadeLevel * alpha;
   }
}

void Window::fadeOut()
{
   if(!visible) return;
   if(GUI.windowFade) {
      // The window stays visible while it fades; updateHighlightsAndFade calls hide() once the
      // level has dropped below 0.
      fadeState = 2;
      // A menu opened from inside this window is closed at once instead of outliving it during the
      // fade.
      if(GUI.menu && GUI.menu != this && GuiInSubtree(GUI.menu, *this)) GUI.menu->hide();
   } else hide();
}

void Window::fadeToggle()
{
   // A window that is fading out counts as closed, so toggling it again brings it back.
   if(visible && fadeState != 2) fadeOut(); else fadeIn();
}

void Window::fade(Bool in) { if(in) fadeIn(); else fadeOut(); }

// ---------------------------------------------------------------------------------------------
// visibility and geometry

void Window::show()
{
   GuiObj::show();
   // Showing takes full effect at once and cancels a fade in either direction; fadeIn relies on
   // this and then puts its own level back.
   drawAlpha = alpha;
   fadeState = 0;
   fadeLevel = 1;
}

void Window::hide()
{
   if(visible) {
      // Read before deactivate(), so the test tells whether this window had the keyboard at the
      // moment it was hidden.
      const Bool hadKb = GUI.kbWindow == this;
      visible = false;
      deactivate();
      if(_parent) _parent->childRectChanged(&rect, nullptr, *this);
      if(hadKb && _parent)
         if(GuiObjChildren *list = _parent->children())
            for(Int i = list->elms(); --i >= 0; ) {
               // The list is searched from its end, and the first visible sibling window that is
               // not fading out takes over the activation. One that is fading out would soon pass
               // it on again.
               GuiObj &o = *(*list)[i];
               if(&o == this || o.type != GO_WINDOW || !o.visible) continue;
               if(static_cast<Window &>(o).fadeState == 2) continue;
               o.activate();
               break;
            }
   }
   // Done for a window that was already hidden too, so no half-finished fade remains and the next
   // fadeIn starts from 0.
   fadeState = 0;
   fadeLevel = 0;
   drawAlpha = 0;
}

// Limits the size, then rebuilds everything that depends on it. A request of x 0..0.01 becomes
// 0..0.045 with the default limits; a height that is too small grows downwards because the top is
// the fixed edge.
void Window::setRect(const Rect &in)
{
   Vec2 lo, hi;
   sizeLimits(lo, hi);
   Rect r = in;
   const auto limit = [](Flt size, Flt lo, Flt hi) { return size >= hi ? hi : size < lo ? lo : size; };
   const Flt w = limit(Width(in), lo.x, hi.x), h = limit(Height(in), lo.y, hi.y);
   r.max.x = r.min.x + w;                  // the left edge and the top stay
   r.min.y = r.max.y - h;
   if(SameRect(r, rect)) return;
   // The old client rectangle has to be taken before rect and clientRect are overwritten, since
   // the children are given both the old and the new one.
   const Rect oldRect = rect, oldClient = localClientRect();
   rect = r;
   clientRect = rect;
   if(const Panel *const p = panel()) {
      const Rect pad = p->innerPadding(rect).padding;
      clientRect = Rect{{rect.min.x + pad.min.x, rect.min.y + pad.min.y}, {rect.max.x - pad.max.x, rect.max.y - pad.max.y}};
   }
   // Must follow the new clientRect: the bar height and the right end of the button row are read
   // from it.
   setButtons();
   const Rect newClient = localClientRect();
   notifyChildren(&oldClient, &newClient);
   rectChangedTellParent(oldRect);
}

// Children and buttons are placed relative to the client corner, so a shift needs no new layout
// and no notice to them. No limits are applied here; a caller that wants the window kept inside an
// area bounds the distance first.
void Window::move(const Vec2 &d)
{
   if(d.x == 0 && d.y == 0) return;
   const Rect oldRect = rect;
   rect = Moved(rect, d);
   clientRect = Moved(clientRect, d);
   rectChangedTellParent(oldRect);
}

// Places the visible buttons in client coordinates, where y 0 is the client's top and the bar lies
// above it. The row starts at the outer end with button 2. With height 0.06, client width 1, no
// offset and square buttons on the right, button 2 takes x 0.94..1, button 1 0.88..0.94 and button
// 0 0.82..0.88.
void Window::setButtons()
{
   const GuiSkin *const s = activeSkin();
   Flt h = rect.max.y - clientRect.max.y;
   Vec2 offset{0, 0};
   if(s) {
      offset = s->window.buttonOffset;
      if(const Panel *const p = panel()) {
         // A panel image squeezed below its smallest size is matched by scaling the button offset
         // by the same factor.
         const Flt k = PanelImageFit(*p, rect);
         if(k < 1) offset = Vec2{offset.x * k, offset.y * k};
      }
      // Without a bar the top padding may be thin, so the buttons take the height they would have
      // with the normal panel when that is larger.
      if(!barVisible)
         if(const Panel *const bar = s->window.normalPanel.get()) {
            const Flt top = bar->innerPadding(rect).padding.max.y;
            if(top > h) h = top;
         }
   }
   // Written as a negation so that NaN also falls back to the line height, as zero and negative
   // heights do.
   if(!(h > 0)) h = s ? s->line.height : LineSkin{}.height;
   const Bool right = GUI.barButtonsRight;
   Flt x = right ? Width(clientRect) + offset.x : -offset.x;
   const Flt top = h + offset.y;
   for(Int i = 3; --i >= 0; ) {
      Button &b = buttons[i];
      if(!b.visible) continue;
      // Square unless the skin has an image for the button, whose proportions then set the width:
      // 32 x 16 pixels at height 0.06 gives 0.12.
      Flt w = h;
      if(s) if(const Image *const img = s->window.buttons[i].image.image()) if(img->h > 0) w = h * Flt(img->w) / img->h;
      // straight into the rectangle: the button's own setRect would tell this window of itself
      b.rect = right ? Rect{{x - w, top - h}, {x, top}} : Rect{{x, top - h}, {x + w, top}};
      x = right ? x - w : x + w;
   }
}

Rect Window::parentArea(Bool *hasParent)const
{
   GuiObj *p = parent();
   // Tells of the direct parent, so it is true under a desktop as well, even though the area is
   // then the screen's.
   if(hasParent) *hasParent = p != nullptr;
   if(!p) return ScreenRect();
   while(p && (p->type == GO_TAB || p->type == GO_TABS)) p = p->parent();
   if(!p) return {};
   if(p->type == GO_DESKTOP) return ScreenRect();
   const Vec2 size = p->clientSize();
   // Client space starts at the top-left corner with y upwards: a client size of 0.8 x 0.5 gives x
   // 0..0.8 and y -0.5..0.
   return Rect{{0, -size.y}, {size.x, 0}};
}

void Window::toggleMaximize()
{
   const Rect a = parentArea();
   const auto target = [&](const Rect &area) {
      Rect t = rect;
      if(resizeMask & WIN_EDGE_LEFT  ) t.min.x = area.min.x;
      if(resizeMask & WIN_EDGE_RIGHT ) t.max.x = area.max.x;
      if(resizeMask & WIN_EDGE_BOTTOM) t.min.y = area.min.y;
      if(resizeMask & WIN_EDGE_TOP   ) t.max.y = area.max.y;
      return t;
   };
   Bool covers = true;
   if(resizeMask & WIN_EDGE_LEFT  ) covers &= rect.min.x <= a.min.x + CoverEps;
   if(resizeMask & WIN_EDGE_RIGHT ) covers &= rect.max.x >= a.max.x - CoverEps;
   if(resizeMask & WIN_EDGE_BOTTOM) covers &= rect.min.y <= a.min.y + CoverEps;
   if(resizeMask & WIN_EDGE_TOP   ) covers &= rect.max.y >= a.max.y - CoverEps;
   setRect(covers ? target(Rect{{a.min.x * 0.5f, a.min.y * 0.5f}, {a.max.x * 0.5f, a.max.y * 0.5f}}) : target(a));
}

GuiPC Window::childContext(const GuiPC &gpc)const
{
   GuiPC c;
   c.visible = visible && gpc.visible;
   c.enabled = !disabled && gpc.enabled;
   // The children's origin is the client's top-left corner, snapped to whole pixels; the clip
   // rectangle below is built from the unsnapped client area.
   c.offset  = D.screenAlignToPixel(Vec2{gpc.offset.x + clientRect.min.x, gpc.offset.y + clientRect.max.y});
   Rect client = Moved(clientRect, gpc.offset);
   if(const GuiSkin *const s = activeSkin())
      if(const Panel *const p = s->region.panel.get())
         if(p->borderColor.a && !p->borderImage && p->borderSize == 0) { // the one-pixel outline drawn over the client edge
            client.min.x += D.unitPerPixel.x; client.max.x -= D.unitPerPixel.x;
            client.min.y += D.unitPerPixel.y; client.max.y -= D.unitPerPixel.y;
         }
   c.clip = Intersect(gpc.clip, client);
   return c;
}

// Keeps the window in place relative to the edge it is near when the parent's client area changes.
// Without both rectangles there is nothing to compare, so nothing happens.
void Window::parentClientRectChanged(const Rect *oldRect, const Rect *newRect)
{
   if(!oldRect || !newRect) return;
   const Rect O = *oldRect, N = *newRect;
   Flt oTop = O.max.y, nTop = N.max.y;     // the tops less an open menu bar's height
   if(GuiObj *p = parent())
      if(GuiObjChildren *list = p->children())
         for(Int i = list->elms(); --i >= 0; ) {
            const GuiObj &o = *(*list)[i];
            if(o.visible && o.type == GO_MENU_BAR) { const Flt bar = Height(o.rect); oTop -= bar; nTop -= bar; break; }
         }
   // horizontal
   if(Width(N) > Width(O)) {
      // On growth the window follows an edge when it is near that one alone. With the area going
      // from 0..2 to 0..3, a right edge at 1.98 is past 1.97 and the window moves by 1; near both
      // edges or neither, it stays.
      const Bool nearLeft = rect.min.x <= O.min.x + EdgeMargin, nearRight = rect.max.x >= O.max.x - EdgeMargin;
      if(nearRight && !nearLeft) move(Vec2{N.max.x - O.max.x, 0});
      else if(nearLeft && !nearRight) move(Vec2{N.min.x - O.min.x, 0});
   } else if(Width(N) < Width(O)) {
      // On shrinking it moves no further than needed: with the area going from 0..3 to 0..2, a
      // window at 2.2..2.7 moves by max(-1, -0.7) = -0.7 and ends at 1.5..2.
      if(rect.max.x <= N.max.x && rect.min.x < N.min.x) move(Vec2{std::fmin(N.min.x - O.min.x, N.min.x - rect.min.x), 0});
      else if(rect.max.x > N.max.x && rect.min.x >= N.min.x) move(Vec2{std::fmax(N.max.x - O.max.x, N.max.x - rect.max.x), 0});
   }
   // vertical
   if(nTop - N.min.y > oTop - O.min.y) {
      const Bool nearBottom = rect.min.y <= O.min.y + EdgeMargin, nearTop = rect.max.y >= oTop - EdgeMargin;
      if(nearBottom && !nearTop) move(Vec2{0, N.min.y - O.min.y});
      else if(nearTop && !nearBottom) move(Vec2{0, N.max.y - O.max.y});
   } else if(nTop - N.min.y < oTop - O.min.y) {
      if(rect.max.y <= nTop && rect.min.y < N.min.y) move(Vec2{0, std::fmin(N.min.y - rect.min.y, N.min.y - O.min.y)});
      else if(rect.max.y > nTop && rect.min.y >= N.min.y) move(Vec2{0, std::fmax(nTop - rect.max.y, N.max.y - O.max.y)});
   }
   // a resizable window larger than the new area shrinks and comes back in
   if(flags & WIN_RESIZABLE) {
      const Flt w = Width(rect), h = Height(rect);
      if(w > Width(N) || h > Height(N)) {
         setSize(Vec2{std::fmin(w, Width(N)), std::fmin(h, Height(N))});
         // The way back in is capped by the size just lost: a window that lost 0.3 of its width
         // and sticks out by 0.5 on the left moves right by 0.3.
         const Flt lostW = w - Width(rect), dh = Height(rect) - h;
         if(rect.min.x < N.min.x || rect.max.y > N.max.y) {
            const Flt dx = Clamp(N.min.x - rect.min.x, 0, lostW);
            const Flt dy = rect.max.y > N.max.y ? std::fmax(N.max.y - rect.max.y, dh) : 0;
            move(Vec2{dx, dy});
         }
      }
   }
}

// ---------------------------------------------------------------------------------------------
// hit test

GuiObj *Window::test(const GuiPC &gpc, const Vec2 &p, GuiObj *&window)
{
   if(!visible || fadeState == GUI.testSkipFade) return nullptr;
   Rect r = Moved(rect, gpc.offset);
   // The permitted edges reach outwards by the margin, so an edge can be grabbed from slightly
   // outside the window.
   if(flags & WIN_RESIZABLE) {
      const Flt m = GUI.resizeMargin;
      if(resizeMask & WIN_EDGE_LEFT  ) r.min.x -= m;
      if(resizeMask & WIN_EDGE_RIGHT ) r.max.x += m;
      if(resizeMask & WIN_EDGE_BOTTOM) r.min.y -= m;
      if(resizeMask & WIN_EDGE_TOP   ) r.max.y += m;
   }
   if(p.x < r.min.x || p.x > r.max.x || p.y < r.min.y || p.y > r.max.y) return nullptr;
   if(p.x < gpc.clip.min.x || p.x > gpc.clip.max.x || p.y < gpc.clip.min.y || p.y > gpc.clip.max.y) return nullptr;
   // Set before the children are asked, so that a nested window can put itself there instead.
   window = this;
   GuiPC c = childContext(gpc);
   if(GuiObj *hit = childList.test(c, p, window)) return hit;
   // The bar lies outside the client area, so the buttons are tested against the parent's clip;
   // the client's would cut them off.
   c.clip = gpc.clip;
   for(Int i = 3; --i >= 0; ) if(GuiObj *hit = buttons[i].test(c, p, window)) return hit;
   return this;
}

// ---------------------------------------------------------------------------------------------
// update

namespace {

// prev is the position before the current movement; pinching groups the pointers by it, so the
// movement itself cannot switch a pointer's side.
struct Pointer { Vec2 delta, prev; };

// The size range of one axis: an edge moved by d keeps the size within lo..hi of the other edge.
void MoveHigh(Flt &high, Flt low, Flt d, Flt lo, Flt hi) { high = Clamp(high + d, low + lo, low + hi); }
// With low 0, high 1, a movement of -0.5 and a largest size of 1.2, low stops at 1 - 1.2 = -0.2.
void MoveLow (Flt &low, Flt high, Flt d, Flt lo, Flt hi) { low  = Clamp(low + d, high - hi, high - lo); }

// Two pointer groups on one axis, low (left or below) and high (right or above): the shared part
// moves the window, opposite movements resize it symmetrically, the rest moves each own edge.
void PinchAxis(Flt &low, Flt &high, Flt dLow, Flt dHigh, Bool movable, Bool lowMasked, Bool highMasked, Flt lo, Flt hi)
{
   if(movable && ((dLow > 0 && dHigh > 0) || (dLow < 0 && dHigh < 0))) {
      // The smaller movement is the shared one: 0.3 and 0.1 shift both edges by 0.1 and leave 0.2
      // for the low edge alone.
      const Flt shared = std::fabs(dLow) < std::fabs(dHigh) ? dLow : dHigh;
      low += shared; high += shared;
      dLow -= shared; dHigh -= shared;
   }
   if(lowMasked && highMasked && ((dLow < 0 && dHigh > 0) || (dLow > 0 && dHigh < 0))) {
      // The symmetric part is the smaller movement; what the size range cuts off it is dropped,
      // not handed on to the edges (that would carry the window off after its largest size).
      const Bool apart = dHigh > 0;
      const Flt size = high - low, both = std::fmin(std::fabs(dLow), std::fabs(dHigh));
      // Each side may take half of the room left: at size 1 with a largest size of 1.2, movements
      // of -0.3 and 0.2 have 0.2 in common but move each edge by just 0.1. The low edge's
      // remaining -0.1 is then undone by the clamp at the end.
      const Flt s = std::fmin(both, std::fmax(0.0f, apart ? (hi - size) * 0.5f : (size - lo) * 0.5f));
      if(apart) { low -= s; high += s; dLow += both; dHigh -= both; }
      else      { low += s; high -= s; dLow -= both; dHigh += both; }
   }
   if(lowMasked ) low  += dLow;
   if(highMasked) high += dHigh;
   low  = Clamp(low, high - hi, high - lo);
   high = Clamp(high, low + lo, low + hi);
}

} // namespace

// The size range of resizing: the limits, the largest lowered to the current size or the screen's,
// whichever is larger.
void Window::resizeRange(Vec2 &lo, Vec2 &hi)const
{
   sizeLimits(lo, hi);
   const Flt sw = D.screenRect[2] - D.screenRect[0], sh = D.screenRect[3] - D.screenRect[1];
   // The current size is included so that a window wider than the screen does not jump smaller
   // when resizing begins: with a limit of 4 and a screen of 3.2, a window of 3.5 keeps 3.5 as its
   // largest width. lo keeps the range from turning inside out.
   hi.x = std::fmin(hi.x, std::fmax(std::fmax(Width(rect), sw), lo.x));
   hi.y = std::fmin(hi.y, std::fmax(std::fmax(Height(rect), sh), lo.y));
}

// Which edges the mouse is over (ms in the parent's client space); kept while the left button
// is held, none unless the window may be resized by it now.
void Window::hoverEdges(const GuiPC &c, const Vec2 &ms)
{
   // A held right button clears the edges, so its relative resizing and a grabbed edge do not act
   // together.
   const Bool may = c.visible && GUI.ms == this && (flags & WIN_RESIZABLE) && fadeState != 2 && !(Ms.button[1] & BS_ON);
   if(!may) { resizeEdges = 0; return; }
   // The edges found before the press stay grabbed even when a fast mouse leaves them behind.
   if(Ms.button[0] & BS_ON) return;
   const Vec2 px = D.unitPerPixel;
   Byte e = 0;
   if(ms.x <= rect.min.x + px.x) e |= WIN_EDGE_LEFT;
   else if(ms.x >= rect.max.x - px.x) e |= WIN_EDGE_RIGHT;
   if(ms.y <= rect.min.y + px.y) e |= WIN_EDGE_BOTTOM;
   else if(ms.y >= rect.max.y - px.y) e |= WIN_EDGE_TOP;
   // A corner gives one bit per axis, and the mask then removes the edges that may not move.
   resizeEdges = e & resizeMask;
}

// The mouse's own resizing while it is over the window: a grabbed edge follows it, a double click
// on the bar maximizes, the right button resizes by the relative movement with the cursor held.
void Window::resizeByMouse(const Vec2 &ms, const Rect &P, Bool hasParent, const Vec2 &lo, const Vec2 &hi)
{
   // The grabbed edge goes to the mouse position itself rather than adding up movements, so it
   // meets the mouse again after being held at a limit.
   if((Ms.button[0] & BS_ON) && resizeEdges) {
      Rect r = rect;
      if(resizeEdges & WIN_EDGE_RIGHT) {
         r.max.x = Clamp(ms.x, r.min.x + lo.x, r.min.x + hi.x);
         // Keeps a strip within reach: with the area's left at 0, the right edge is not placed
         // left of 0.03.
         if(hasParent) r.max.x = std::fmax(r.max.x, P.min.x + EdgeMargin);
      }
      if(resizeEdges & WIN_EDGE_LEFT) {
         r.min.x = Clamp(ms.x, r.max.x - hi.x, r.max.x - lo.x);
         if(hasParent) r.min.x = std::fmin(r.min.x, P.max.x - EdgeMargin);
      }
      if(resizeEdges & WIN_EDGE_TOP) {
         r.max.y = Clamp(ms.y, r.min.y + lo.y, r.min.y + hi.y);
         if(hasParent) r.max.y = std::fmax(r.max.y, P.min.y + EdgeMargin);
      }
      if(resizeEdges & WIN_EDGE_BOTTOM) {
         r.min.y = Clamp(ms.y, r.max.y - hi.y, r.max.y - lo.y);
         if(hasParent) r.min.y = std::fmin(r.min.y, P.max.y - EdgeMargin);
      }
      setRect(r);
   }
   if(!(flags & WIN_RESIZABLE)) return;
   if((Ms.button[0] & BS_DOUBLE) && ms.y > clientRect.max.y) {
      toggleMaximize();
      // Releases the grip, so the button that is still down does not pull an edge of the newly
      // placed window.
      resizeEdges = 0;
   }
   if(!(Ms.button[1] & BS_ON)) return;
   Ms.freezeWanted = true;
   // The cursor is being held in place, so the raw movement is used instead of the change of
   // position.
   const Vec2 d = Ms.rawDelta;
   if((d.x == 0 && d.y == 0) || !resizeMask) return;
   Rect r = rect;
   // One edge per axis: right before left, and bottom before top. A downward movement of -0.1
   // lowers the bottom edge and adds 0.1 to the height.
   if(resizeMask & WIN_EDGE_RIGHT) MoveHigh(r.max.x, r.min.x, d.x, lo.x, hi.x);
   else if(resizeMask & WIN_EDGE_LEFT) MoveLow(r.min.x, r.max.x, d.x, lo.x, hi.x);
   if(resizeMask & WIN_EDGE_BOTTOM) MoveLow(r.min.y, r.max.y, d.y, lo.y, hi.y);
   else if(resizeMask & WIN_EDGE_TOP) MoveHigh(r.max.y, r.min.y, d.y, lo.y, hi.y);
   setRect(r);
}

// The mouse dragging the window and the touches held on it: one pointer moves it (kept partly
// inside the parent's area), two or more on a resizable window also pinch it.
void Window::moveByPointers(const Rect &P, Bool hasParent, const Vec2 &lo, const Vec2 &hi)
{
   Memt<Pointer, 8> pointers;
   // A mouse that has an edge grabbed is left out, so one drag does not both resize and move the
   // window.
   if(GUI.ms == this && (Ms.button[0] & BS_ON) && !resizeEdges)
      pointers.add(Pointer{Ms.posDelta, Vec2{Ms.pos.x - Ms.posDelta.x, Ms.pos.y - Ms.posDelta.y}});
   for(Int i = 0; i < TouchList.elms(); i++) {
      const Touch &t = TouchList[i];
      if(t.touched == this && (t.state & BS_ON)) pointers.add(Pointer{t.delta, Vec2{t.pos.x - t.delta.x, t.pos.y - t.delta.y}});
   }
   const Int n = pointers.elms();
   if(!n) return;
   if(n == 1 || !(flags & WIN_RESIZABLE)) {
      Vec2 sum{0, 0};
      for(Int i = 0; i < n; i++) { sum.x += pointers[i].delta.x; sum.y += pointers[i].delta.y; }
      if(!(flags & WIN_MOVABLE) || (sum.x == 0 && sum.y == 0)) return;
      // Several pointers on a window that cannot be resized move it by their average, not their
      // sum.
      Vec2 d{sum.x / n, sum.y / n};
      if(hasParent) {
         // A window smaller than the margin has to stay inside entirely. Otherwise 0.03 remains:
         // in an area 0..2, a window starting at 1.8 can move right by at most 2 - 0.03 - 1.8 =
         // 0.17.
         const Flt kx = std::fmin(Width(rect), EdgeMargin), ky = std::fmin(Height(rect), EdgeMargin);
         d.x = std::fmax(std::fmin(d.x, P.max.x - kx - rect.min.x), P.min.x + kx - rect.max.x);
         d.y = std::fmax(std::fmin(d.y, P.max.y - ky - rect.min.y), P.min.y + ky - rect.max.y);
      }
      move(d);
      return;
   }
   Vec2 centre{0, 0};
   for(Int i = 0; i < n; i++) { centre.x += pointers[i].prev.x; centre.y += pointers[i].prev.y; }
   centre = Vec2{centre.x / n, centre.y / n};
   Flt sum[4] = {0, 0, 0, 0};              // left, right, below, above the centre
   Int cnt[4] = {0, 0, 0, 0};
   for(Int i = 0; i < n; i++) {
      const Pointer &p = pointers[i];
      // Each axis is grouped separately, and a pointer exactly on the centre line joins neither
      // group. Pointers from x 0.2 and 0.8 have their centre at 0.5; moving by -0.1 and 0.1 they
      // push the left and right edges apart by 0.1 each.
      if(p.prev.x < centre.x) { sum[0] += p.delta.x; cnt[0]++; } else if(p.prev.x > centre.x) { sum[1] += p.delta.x; cnt[1]++; }
      if(p.prev.y < centre.y) { sum[2] += p.delta.y; cnt[2]++; } else if(p.prev.y > centre.y) { sum[3] += p.delta.y; cnt[3]++; }
   }
   Flt avg[4];
   for(Int i = 0; i < 4; i++) avg[i] = cnt[i] ? sum[i] / cnt[i] : 0;
   Rect r = rect;
   const Bool movable = flags & WIN_MOVABLE;
   PinchAxis(r.min.x, r.max.x, avg[0], avg[1], movable, resizeMask & WIN_EDGE_LEFT, resizeMask & WIN_EDGE_RIGHT, lo.x, hi.x);
   PinchAxis(r.min.y, r.max.y, avg[2], avg[3], movable, resizeMask & WIN_EDGE_BOTTOM, resizeMask & WIN_EDGE_TOP, lo.y, hi.y);
   // Both axes are worked out on a copy first, so children and parent are told of a single change.
   setRect(r);
}

void Window::updateHighlightsAndFade()
{
   // The negated test brings NaN to 0 as well as negative values.
   const auto fall = [](Flt &v) { v -= GUI.highlightStep; if(!(v >= 0)) v = 0; };
   if(GUI.msWindow == this) msHighlight = 1; else fall(msHighlight);
   if(GUI.kbWindow == this && App.active) kbHighlight = 1; else fall(kbHighlight);
   if(fadeState == 1) {
      fadeLevel += Flt(Time.delta) * GUI.fadeInSpeed;
      if(fadeLevel > 1) { fadeLevel = 1; fadeState = 0; }
      drawAlpha = fadeLevel * alpha;
   } else if(fadeState == 2) {
      fadeLevel -= Flt(Time.delta) * GUI.fadeOutSpeed;
      drawAlpha = fadeLevel * alpha;
      if(fadeLevel < 0) {
         // drawAlpha was just computed from a level below 0, so the values are brought to 0 before
         // the window is hidden.
         fadeLevel = 0; fadeState = 0; drawAlpha = 0;
         hide();
      }
   }
}

// Each child once a pass; a change of the list (a child added, removed or raised by another's
// update) starts the walk again over those not updated yet. Then the bar buttons.
void Window::updateChildren(const GuiPC &c, const GuiPC &gpc)
{
   // The flags, not the index, record who has had a turn, because an update may reorder the list
   // or change its length.
   for(Int i = 0; i < childList.elms(); i++) childList[i]->updated = false;
   for(Bool again = true; again; ) {
      again = false;
      childList.changed = false;
      for(Int i = 0; i < childList.elms(); i++) {
         GuiObj &o = *childList[i];
         if(o.updated) continue;
         // Marked before the call, so a child that changes the list during its own update is not
         // updated again when the walk restarts.
         o.updated = true;
         o.update(c);
         if(childList.changed) { again = true; break; }
      }
   }
   GuiPC b = c;
   // Same origin as the children but with the parent's clip, since the bar is outside the client
   // area.
   b.clip = gpc.clip;
   for(Button &button : buttons) button.update(b);
}

void Window::update(const GuiPC &gpc)
{
   GuiPC c = childContext(gpc);
   const Vec2 ms{Ms.pos.x - gpc.offset.x, Ms.pos.y - gpc.offset.y}; // in the parent's client space
   hoverEdges(c, ms);
   if(c.visible) {
      // This asks whether the parent's context is enabled, not the window itself: a window with
      // its own disabled flag can still be moved and resized, though its children are not updated.
      if(gpc.enabled) {
         Bool hasParent = false;
         const Rect P = parentArea(&hasParent);
         Vec2 lo, hi;
         resizeRange(lo, hi);
         if(GUI.ms == this) resizeByMouse(ms, P, hasParent, lo, hi);
         if(flags & (WIN_MOVABLE | WIN_RESIZABLE)) moveByPointers(P, hasParent, lo, hi);
      }
      // Outside the enabled test, so highlights and fades go on in a disabled context.
      updateHighlightsAndFade();
      c = childContext(gpc);               // the moves above shifted the client origin
   }
   if(c.enabled) updateChildren(c, gpc);   // a hidden window in an enabled context still updates its children
}

// ---------------------------------------------------------------------------------------------
// record

namespace {

// Copied byte by byte because the fields in the record are not aligned.
Flt FltAt(const Byte *b) { Flt v; std::memcpy(&v, b, 4); return v; }
Int IntAt(const Byte *b) { Int v; std::memcpy(&v, b, 4); return v; }

} // namespace

// Writes the base record, then version 6 and 32 bytes of fixed fields, the title, the skin id and
// the three buttons. load reads the version separately, so each fixed field sits one byte lower in
// its buffer: level is at 3 here and at 2 there.
Bool Window::save(File &f)const
{
   if(!GuiObj::save(f)) return false;
   Byte head[33];
   head[0] = 6;
   head[1] = flags;
   head[2] = resizeMask;
   std::memcpy(head + 3, &level, 4);       // little-endian host
   const Flt r[4] = {clientRect.min.x, clientRect.min.y, clientRect.max.x, clientRect.max.y};
   std::memcpy(head + 7, r, 16);
   head[23] = barVisible;
   head[24] = fadeState;
   std::memcpy(head + 25, &fadeLevel, 4);
   std::memcpy(head + 29, &alpha, 4);
   f.put(head, 33);
   f.putStr(title);
   // A window using the GUI's skin stores the zero id, so that skin is not tied to it on loading.
   f.putID16(skin ? GuiSkinCache.id(skin.get()) : UID{});
   for(const Button &b : buttons) if(!b.save(f)) return false;
   return f.ok();
}

// Replaces the whole window from a record of version 0 to 6. On failure the window is left as
// del() makes it, not partly filled.
Bool Window::load(File &f, const Str &path)
{
   del();
   Bool good = GuiObj::load(f);
   const UInt version = good ? f.getVarUInt() : 0;
   good = good && f.ok() && version <= 6;
   if(good) {
      Byte b[32];
      if(version >= 4) {
         f.getZeroFill(b, 32);
         flags = b[0]; resizeMask = b[1]; level = IntAt(b + 2);
         clientRect = Rect{{FltAt(b + 6), FltAt(b + 10)}, {FltAt(b + 14), FltAt(b + 18)}};
         barVisible = b[22] != 0; fadeState = b[23]; fadeLevel = FltAt(b + 24); alpha = FltAt(b + 28);
         if(version == 6) f.getStr(title); else f.getStrLegacy(title);
         const UID id = f.getID16();
         if(f.ok()) skin.requireId(id, path.is() ? path.data() : nullptr);
      } else {
         // flags, (resizeMask from 3), level, clientRect, barVisible, fadeState, fadeLevel
         const Int o = version == 3 ? 2 : 1;
         f.getZeroFill(b, o + 26);
         flags = b[0];
         if(version == 3) resizeMask = b[1];
         level = IntAt(b + o);
         clientRect = Rect{{FltAt(b + o + 4), FltAt(b + o + 8)}, {FltAt(b + o + 12), FltAt(b + o + 16)}};
         barVisible = b[o + 20] != 0; fadeState = b[o + 21]; fadeLevel = FltAt(b + o + 22);
         // These records hold no alpha, and del() left it at 0, which would make the window
         // invisible.
         alpha = 1;
         switch(version) {
            case 3: {
               f.getStrLegacy(title);
               const Str name = f.getResourceName();
               Str use;
               Bool withFolder = false;
               // The name from the record is used only if GuiSafeFileName accepts it; otherwise
               // the window goes without its own skin.
               if(f.ok() && name.is() && GuiSafeFileName(name, path, use, withFolder))
                  skin.require(use.data(), withFolder && path.is() ? path.data() : nullptr);
            } break;
            // The second string is read and dropped, here and in the older versions, so that the
            // buttons are read from the right position.
            case 2 : f.getStrFixedCount(title); f.getStrFixedCount(); break;
            case 1 : title = f.getStrRaw(); f.getStrRaw(); break;
            // Passing through Byte keeps characters above 127 from turning negative when widened.
            default: { const Str8 t = f.getStr8Raw(); title.clear(); for(Int i = 0; i < t.length(); i++) title += Char(Byte(t[i])); f.getStr8Raw(); } break;
         }
      }
      for(Int i = 0; good && i < 3; i++) good = f.ok() && buttons[i].load(f, path);
   }
   if(!good || !f.ok()) { del(); return false; }
   // After the buttons are loaded, so their stored types are kept while parent, subtype and
   // callbacks are set.
   setup();
   // Version 6 keeps the stored button rectangles; for older records they are computed from the
   // skin and the loaded rectangles.
   if(version <= 5) setButtons();
   // Not stored but derived, so a window saved in mid-fade is drawn at the same strength again.
   drawAlpha = fadeLevel * alpha;
   return true;
}

} // namespace TG
