/*
 * Lays tabs out side by side or stacked, keeps at most one selected, and passes updates, drawing,
 * hit tests and navigation on to the tabs and their children. A tab carries its own child list,
 * and only the selected tab's children are drawn, hit or searched. update turns a tab's changed on
 * state into a new selection, with the callbacks, the keyboard focus and the parent's notice
 * following in a fixed order. arrange derives the tab rects from the row's rect, while load takes
 * them from the record and works out just the layout and the sub types again.
 */
#include "Gui/Tabs.h"

#include "File/Caches.h"
#include "File/File.h"
#include "Gui/Font.h"
#include "Gui/GUI.h"
#include "Gui/GuiNearest.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Input/InputEvent.h"
#include "Input/Mouse.h"
#include "Input/Touch.h"
#include "Application/Error.h"

#include <cfloat>
#include <cstring>

namespace TG {

namespace {

Bool SameRect(const Rect &a, const Rect &b)
{
   return a.min.x == b.min.x && a.min.y == b.min.y && a.max.x == b.max.x && a.max.y == b.max.y;
}

// How far a tab's width-to-height ratio lies from 2.8, as a ratio of at least 1.
Flt ShapeScore(Flt x) { return x > 2.8f ? x * 0.35714287f : 2.8f / x; }

// Each once a pass; a change of the list by a child's update starts the walk again over those
// not updated yet.
void UpdateChildren(GuiObjChildren &list, const GuiPC &gpc)
{
   for(Int i = 0; i < list.elms(); i++) list[i]->updated = false;
   list.changed = false;
   for(Int i = 0; i < list.elms(); i++) {
      GuiObj *const c = list[i];
      if(c->updated) continue;
      c->updated = true;
      c->update(gpc);
      // The loop's own increment takes i from -1 to 0, and the updated flags skip the children
      // already done. After the call only the list is looked at, not c, which the update may have
      // taken out of it.
      if(list.changed) { list.changed = false; i = -1; }
   }
}

// The smallest record a tab can have: an object head of version 0 and a button version.
constexpr Long MinTabRecord = 20;

} // namespace

// ---------------------------------------------------------------------------------------------
// tab

void Tab::del()
{
   childList.clear();
   Button::del();
}

Bool Tab::load(File &f, const Str &path)
{
   Tab::del();
   if(!Button::load(f, path)) return false;
   type = GO_TAB;
   return true;
}

// Passes itself on as the child, not the object that changed, because the row compares that
// reference with its selected tab.
void Tab::childRectChanged(const Rect *oldRect, const Rect *newRect, GuiObj &)
{
   if(GuiObj *const p = parent()) p->childRectChanged(oldRect, newRect, *this);
}

// ---------------------------------------------------------------------------------------------
// row

Tabs::~Tabs() { clearTabs(); }

void Tabs::clearTabs()
{
   // The keyboard and the pointers leave each tab while it still hangs under the row; then the
   // tabs go without telling the row, which lists them no more.
   for(Int i = tabs.elms(); --i >= 0; ) tabs[i].deactivate();
   for(Int i = 0; i < tabs.elms(); i++) tabs[i]._parent = nullptr;
   tabs.del();
}

void Tabs::restoreDefaults()
{
   keepSelected = false; autoWidth = false; funcImmediate = false;
   layout = TABS_AUTO; layoutUsed = 0; selected = -1; spacing = 0;
   funcUser = nullptr; preFuncUser = nullptr; func = nullptr; preFunc = nullptr;
}

// The tabs go first, while the row is still whole, since deactivating them relies on their place
// under it. restoreDefaults resets plain fields only, so the skin is cleared separately.
void Tabs::del()
{
   clearTabs();
   skin.clear();
   GuiObj::del();
   restoreDefaults();
}

void Tabs::setDesc(const Str &d)
{
   GuiObj::setDesc(d);
   for(Int i = 0; i < tabs.elms(); i++) tabs[i].setDesc(d);
}

void Tabs::setDescRich(const Mems<TextPart> &parts)
{
   GuiObj::setDescRich(parts);
   for(Int i = 0; i < tabs.elms(); i++) tabs[i].setDescRich(parts);
}

// arrange reads rect, so the base call must come first. An equal rect returns early and leaves the
// tabs where they are.
void Tabs::setRect(const Rect &r)
{
   if(SameRect(r, rect)) return;
   GuiObj::setRect(r);
   arrange();
}

// Shifts the tabs by the same amount instead of arranging them again, so rects that came from a
// record keep their relative places.
void Tabs::move(const Vec2 &d)
{
   if(d.x == 0 && d.y == 0) return;
   GuiObj::move(d);
   for(Int i = tabs.elms(); --i >= 0; ) tabs[i].move(d);
}

void Tabs::childRectChanged(const Rect *oldRect, const Rect *newRect, GuiObj &child)
{
   // A change inside an unselected tab stops here, as its children are not on show.
   if(!validSelected() || &child != &tabs[selected]) return;
   if(GuiObj *const p = parent()) p->childRectChanged(oldRect, newRect, *this);
}

// Picks the direction whose tabs come closer to the 2.8 ratio. A 6 x 1 rect with 3 tabs gives 2
// side by side (score 1.4) and 18 stacked (about 6.4), so horizontal wins; a tie goes to vertical.
// n must not be 0, which arrange and load check beforehand.
Byte Tabs::autoLayout(const Rect &r, Int n)
{
   const Flt w = r.max.x - r.min.x, h = r.max.y - r.min.y;
   const Flt row = w / (h * n), column = w * n / h;
   return ShapeScore(row) < ShapeScore(column) ? TABS_HORIZONTAL : TABS_VERTICAL;
}

void Tabs::refreshSubTypes()
{
   // base marks a middle tab, base - 1 the first visible one and base + 1 the last. Four
   // horizontal tabs with the first hidden get 9, 8, 9, 10; a lone visible tab counts as first.
   // Sub types 14 to 17 are left as they are.
   const Byte base = layoutUsed == TABS_HORIZONTAL ? 9 : 12;
   Int first = -1, last = -1;
   for(Int i = 0; i < tabs.elms(); i++) if(tabs[i].visible) { if(first < 0) first = i; last = i; }
   if(first < 0) return;
   for(Int i = 0; i < tabs.elms(); i++) {
      Tab &t = tabs[i];
      if(t.subType >= 14 && t.subType <= 17) continue;
      t.subType = i == first ? base - 1 : i == last ? base + 1 : base;
   }
}

void Tabs::arrange()
{
   const Int n = tabs.elms();
   if(!n) return;
   // n counts hidden tabs too, so they keep their slot. layoutUsed has to be settled before
   // refreshSubTypes, which reads it.
   layoutUsed = layout ? layout : autoLayout(rect, n);
   refreshSubTypes();
   const Flt w = rect.max.x - rect.min.x, h = rect.max.y - rect.min.y;
   if(layoutUsed == TABS_VERTICAL) {
      // For height 1, 3 tabs and spacing 0.05, l is 0.3. Tab 0 takes the top and tab 1 starts 0.35
      // below it, as y points up.
      const Flt l = (h - (n - 1) * spacing) / n;
      for(Int k = n; --k >= 0; ) {
         const Flt top = rect.max.y - (l + spacing) * k;
         tabs[k].setRect(Rect{{rect.min.x, top - l}, {rect.max.x, top}});
      }
   } else if(!autoWidth) {
      const Flt tw = (w - (n - 1) * spacing) / n;
      for(Int k = n; --k >= 0; ) {
         const Flt left = rect.min.x + (tw + spacing) * k;
         tabs[k].setRect(Rect{{left, rect.min.y}, {left + tw, rect.max.y}});
      }
   } else {
      Flt sum = 0;
      Memc<Flt> widths;
      widths.setNum(n);
      for(Int k = 0; k < n; k++) sum += widths[k] = tabs[k].textWidth(h, false);
      // The room left over is shared equally: text widths 2, 3 and 1 in a row of 10 with spacing
      // 0.5 leave 3, so the tabs become 3, 4 and 2 wide. When the texts need more than the row
      // has, extra is negative and the tabs shrink.
      const Flt extra = (w - (n - 1) * spacing - sum) / n;
      Flt x = rect.min.x;
      for(Int k = 0; k < n; k++) {
         const Flt tw = widths[k] + extra;
         tabs[k].setRect(Rect{{x, rect.min.y}, {x + tw, rect.max.y}});
         x += tw + spacing;
      }
   }
}

// The offset stays the caller's, because tab rects use the same coordinates as the row's own rect.
GuiPC Tabs::childContext(const GuiPC &gpc)const
{
   GuiPC c = gpc;
   c.visible = gpc.visible && visible;
   c.enabled = gpc.enabled && !disabled;
   return c;
}

Bool Tabs::pointerOver(const Tab &tab)const
{
   if(Ms.present && GUI.ms == &tab) return true;
   for(Int i = 0; i < TouchList.elms(); i++)
      if(TouchList[i].touched == &tab && !(TouchList[i].state & BS_ON)) return true; // a hovering pen
   return false;
}

void Tabs::update(const GuiPC &gpc)
{
   const GuiPC ctx = childContext(gpc);
   for(Int i = 0; i < tabs.elms(); i++) {
      Tab &tab = tabs[i];
      GuiPC tc = ctx;
      if(keepSelected && i == selected) tc.enabled = false;
      tab.update(tc);
      // A tab whose on state agrees with selected needs nothing. Otherwise either an unselected
      // tab came on and takes the selection, or the selected one went off, which leaves -1 unless
      // keepSelected holds.
      if(tab.on == (i == selected)) continue;
      Int now = i;
      if(i == selected) now = keepSelected ? i : -1;
      if(now < -1 || now >= tabs.elms()) now = -1;
      if(now == selected) continue;
      // Runs at once, whatever funcImmediate says, and still sees the old selection; func comes
      // after the change.
      if(preFunc) preFunc(preFuncUser);
      // Noted before the selection moves, since the focus may sit in a child of the old tab. It
      // then goes to the new tab, or to the row itself when none is selected.
      const Bool kbInRow = GuiInSubtree(GUI.kb, *this);
      if(keepSelected && validSelected()) tabs[selected].lit = ctx.enabled && pointerOver(tabs[selected]) ? 1.0f : 0.0f;
      selected = now;
      for(Int k = tabs.elms(); --k >= 0; ) tabs[k].set(k == selected, 0);
      if(keepSelected && validSelected()) tabs[selected].lit = 0;
      if(kbInRow) (validSelected() ? static_cast<GuiObj &>(tabs[selected]) : static_cast<GuiObj &>(*this)).kbSet();
      GUI.playClickSound();
      if(func) {
         if(funcImmediate) func(funcUser);
         else GUI.queueCall(func, funcUser);
      }
      if(GuiObj *const p = parent()) {
         // not rectangles: the parent is told that what the row shows changed as a whole
         const Rect before{{FLT_MAX, -FLT_MAX}, {FLT_MAX, -FLT_MAX}}, after{{-FLT_MAX, FLT_MAX}, {-FLT_MAX, FLT_MAX}};
         p->childRectChanged(&before, &after, *this);
      }
   }
   // A separate pass after the tabs, so children already see this update's selection. Those of
   // other tabs are updated too, but with visible clear.
   for(Int j = 0; j < tabs.elms(); j++) {
      GuiPC cc = ctx;
      cc.visible = ctx.visible && j == selected;
      UpdateChildren(tabs[j].childList, cc);
   }
}

void Tabs::draw(const GuiPC &gpc)
{
   if(!visible) return;
   const GuiPC ctx = childContext(gpc);
   // the row's left-top corner on the pixel grid, and every tab moved with it by one amount
   const Vec2 corner{gpc.offset.x + rect.min.x, gpc.offset.y + rect.max.y}, snapped = D.screenAlignToPixel(corner);
   GuiPC shifted = ctx;
   // If the corner at 0.503 snaps to 0.5, every tab moves by -0.003 and the gaps between them stay
   // equal. The selected tab's children are drawn with ctx, without this shift.
   shifted.offset = Vec2{gpc.offset.x + (snapped.x - corner.x), gpc.offset.y + (snapped.y - corner.y)};
   for(Int i = 0; i < tabs.elms(); i++) tabs[i].draw(shifted);
   if(validSelected()) {
      GuiObjChildren &list = tabs[selected].childList;
      for(Int i = 0; i < list.elms(); i++) list[i]->draw(ctx);
   }
}

GuiObj *Tabs::test(const GuiPC &gpc, const Vec2 &p, GuiObj *&window)
{
   if(!visible) return nullptr;
   if(p.x < gpc.clip.min.x || p.x > gpc.clip.max.x || p.y < gpc.clip.min.y || p.y > gpc.clip.max.y) return nullptr;
   // Children are asked before the row's rect is checked, because they may lie outside it, and
   // before the tabs, because they are drawn over them.
   if(validSelected())
      if(GuiObj *const hit = tabs[selected].childList.test(gpc, p, window)) return hit;
   if(p.x >= gpc.offset.x + rect.min.x && p.x <= gpc.offset.x + rect.max.x && p.y >= gpc.offset.y + rect.min.y && p.y <= gpc.offset.y + rect.max.y)
      for(Int i = tabs.elms(); --i >= 0; )
         if(GuiObj *const hit = tabs[i].test(gpc, p, window)) return hit;
   return nullptr;
}

void Tabs::nearest(const GuiPC &gpc, GuiObjNearest &s)
{
   if(!visible) return;
   const Rect v = GuiVisibleRect(rect, gpc.offset, gpc.clip);
   if(v.max.x > v.min.x && v.max.y > v.min.y) {
      // The corner farthest along dir gives the largest dot product the visible rect can reach. If
      // even that does not exceed minDot, no tab is tried: with dir (1, 0), start x 5, a right
      // edge at 4 and minDot 0, it is -1. The children below are searched regardless.
      const Vec2 far{s.dir.x >= 0 ? v.max.x : v.min.x, s.dir.y >= 0 ? v.max.y : v.min.y};
      if(s.dir.x * (far.x - s.start.x) + s.dir.y * (far.y - s.start.y) > s.minDot)
         for(Int i = tabs.elms(); --i >= 0; ) tabs[i].nearest(gpc, s);
   }
   if(validSelected()) {
      GuiObjChildren &list = tabs[selected].childList;
      for(Int i = 0; i < list.elms(); i++) list[i]->nearest(gpc, s);
   }
}

// ---------------------------------------------------------------------------------------------
// record

Bool Tabs::save(File &f, const Str &path)const
{
   if(!GuiObj::save(f)) return false;
   // load reads in this same order: version, the 11 bytes (two flags, selected at 2, spacing at 6,
   // layout at 10), skin name, tab count, tabs. Callbacks and layoutUsed are not written.
   f.putVarUInt(1);
   Byte b[11];
   b[0] = keepSelected;
   b[1] = autoWidth;
   std::memcpy(b + 2, &selected, 4);      // little-endian host
   std::memcpy(b + 6, &spacing, 4);
   b[10] = layout;
   f.put(b, 11);
   Str name;
   if(skin) {
      CChar *const relative = GuiSkinCache.nameRelative(skin.get(), path.is() ? path.data() : nullptr);
      if(relative) name = relative;
   }
   f.putResourceName(name.is() ? name.data() : u"");
   f.putVarUInt(UInt(tabs.elms()));
   for(Int i = 0; i < tabs.elms(); i++) if(!tabs[i].save(f)) return false;
   return f.ok();
}

Bool Tabs::load(File &f, const Str &path)
{
   del();
   Bool good = GuiObj::load(f);
   const UInt version = good ? f.getVarUInt() : 0;
   good = good && f.ok() && version <= 1;
   UInt count = 0;
   if(good && version == 1) {
      Byte b[11];
      f.getZeroFill(b, 11);
      keepSelected = b[0] != 0;
      autoWidth    = b[1] != 0;
      std::memcpy(&selected, b + 2, 4);
      std::memcpy(&spacing, b + 6, 4);
      layout = b[10];
      const Str name = f.getResourceName();
      Str use;
      Bool withFolder = false;
      // A name that is turned down leaves the skin null, and the load goes on.
      if(f.ok() && name.is() && GuiSafeFileName(name, path, use, withFolder))
         skin.require(use.data(), withFolder && path.is() ? path.data() : nullptr);
      count = f.getVarUInt();
   } else if(good) {
      f.getStrFixedCount();                // a name this version kept, dropped
      keepSelected = f.getByte() != 0;
      autoWidth    = f.getByte() != 0;
      const UInt s = f.getUInt();
      // Copies the bits, so a stored 0xFFFFFFFF becomes -1, no selection.
      std::memcpy(&selected, &s, 4);
      const UInt sp = f.getUInt();
      std::memcpy(&spacing, &sp, 4);
      layout = f.getByte();
      count  = f.getUInt();
   }
   // the count is the file's word: it must fit in what is left before any tab is made
   good = good && f.ok() && count <= UInt(INT_MAX_) && f.expectLeft(Long(count) * MinTabRecord);
   if(good) {
      tabs.setNum(Int(count));
      for(Int i = 0; i < tabs.elms() && good; i++) {
         Tab &t = tabs[i];
         t._parent = this;                 // before loading: the tab's own clearing leaves the row's list alone
         good = t.load(f, path);
         if(good && version == 0) t.setEnabled(true);
      }
   }
   // A failure part way also drops the tabs already loaded, so the caller gets an empty row, not
   // half of one.
   if(!good || !f.ok()) { del(); return false; }
   // Worked out here because it is not in the record and refreshSubTypes depends on it.
   layoutUsed = layout ? layout : tabs.elms() ? autoLayout(rect, tabs.elms()) : 0;
   type = GO_TABS;
   for(Int i = 0; i < tabs.elms(); i++) {
      tabs[i]._parent     = this;
      tabs[i].snapToPixel = false;         // the row snaps as one when drawn
   }
   refreshSubTypes();
   return true;
}

// ---------------------------------------------------------------------------------------------
// text menu

void TextMenuTabs::draw(const GuiPC &gpc)
{
   ShaderParam *const lum = FindShaderParam("FontLum");
   if(!lum) FatalExit("Shader Param \"FontLum\" not found.");
   ShaderParam *const previous = Sh.FontLumCurrent;
   Sh.FontLumCurrent = lum;
   Byte saved[12] = {};
   // At most 12 bytes are kept, the size of saved; a parameter without data gives 0, and then only
   // the pointer is switched and put back.
   const UInt bytes = lum->data ? (lum->gpuSize < 12 ? lum->gpuSize : 12) : 0;
   if(bytes) std::memcpy(saved, lum->data, bytes);
   Tabs::draw(gpc);
   if(bytes) {
      std::memcpy(lum->data, saved, bytes);
      // Drawing may have left another value behind, so the restored bytes are flagged as changed.
      if(lum->changed) *lum->changed = true;
   }
   Sh.FontLumCurrent = previous;
}

} // namespace TG
