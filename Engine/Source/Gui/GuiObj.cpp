/*
 * Implements what all GUI objects share: the place in a parent's child list, the rectangle, hit
 * testing, and the saved record. A new rectangle is reported down to the children through
 * notifyChildren and then up through childRectChanged, while a plain move is only reported up.
 * Behaviour that differs by kind is picked by the type byte followed by a static_cast, so type
 * must match the real class of the object. A child's _parent and its entry in the list are kept in
 * step by GuiObjChildren.
 */
#include "Gui/GuiObj.h"

#include "File/File.h"
#include "Gui/GUI.h"
#include "Gui/Tabs.h"
#include "Gui/Window.h"

#include <cmath>
#include <cstring>

namespace TG {

namespace {

// NaN on either side counts as equal: a rectangle holding NaN is never "changed" by itself.
Bool SameFlt(Flt a, Flt b) { return a == b || std::isnan(a) || std::isnan(b); }

Bool SameRect(const Rect &a, const Rect &b)
{
   return SameFlt(a.min.x, b.min.x) && SameFlt(a.min.y, b.min.y) && SameFlt(a.max.x, b.max.x) && SameFlt(a.max.y, b.max.y);
}

Int Ancestors(const GuiObj &o)
{
   Int n = 0;
   for(GuiObj *p = o.parent(); p; p = p->parent()) n++;
   return n;
}

// The oldest record's text: a 4-byte count of UTF-16 units, no terminator. The count is checked
// against the bytes left before anything is sized.
void GetUnits(File &f, Str &s)
{
   s.clear();
   UInt n = f.getUInt();
   // A count above INT_MAX_ / 2 asks for one byte more than is left, which can't be met, so the
   // conversion to Int below stays in range. Each unit takes two bytes: a count of 5 needs 10
   // bytes left.
   if(!f.ok() || !f.expectLeft(n > UInt(INT_MAX_ / 2) ? f.left() + 1 : Long(n) * 2)) return; // 'ok' cleared when it cannot fit
   s.reserve(Int(n));
   for(UInt i = 0; i < n; i++) s += Char(f.getUShort());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// children

void GuiObjChildren::add(GuiObj &child, GuiObj &owner)
{
   // Leaving the old parent first keeps an object from being listed twice. Adding a child again to
   // its present owner therefore moves it to the top.
   if(child._parent) child._parent->removeChild(child);
   children.add(&child);
   child._parent = &owner;
   changed       = true;
}

Bool GuiObjChildren::remove(GuiObj &child)
{
   for(Int i = children.elms(); --i >= 0; )
      if(children[i] == &child) {
         // The list forgets the child before deactivate runs, while _parent still leads to the
         // owner during that call and is cut only afterwards.
         if(kb == &child) kb = nullptr;
         children.remove(i, true);
         child.deactivate();
         child._parent = nullptr;
         changed       = true;
         return true;
      }
   return false;
}

void GuiObjChildren::clear()
{
   // The children are only unlinked, neither deactivated nor destroyed. Without this a child that
   // outlives its container would call removeChild on a parent that is gone.
   for(Int i = 0; i < children.elms(); i++) children[i]->_parent = nullptr;
   children.del();
   kb      = nullptr;
   changed = true;
}

void GuiObjChildren::raise(GuiObj &child)
{
   Int i = -1;
   for(Int j = children.elms(); --j >= 0; ) if(children[j] == &child) { i = j; break; }
   if(i < 0) return;
   // Equal neighbours are passed too, so the child ends on top of its own group. Raising the first
   // of three siblings with layers 0, 0 and 1 swaps it with the second and stops below the third.
   for(; i + 1 < children.elms() && GuiObj::compareStacking(*children[i], *children[i + 1]) >= 0; i++) {
      GuiObj *t = children[i]; children[i] = children[i + 1]; children[i + 1] = t;
      changed = true;
   }
}

GuiObj *GuiObjChildren::test(const GuiPC &gpc, const Vec2 &pos, GuiObj *&window)
{
   // The last child is drawn on top, so it gets the first chance to be hit.
   for(Int i = children.elms(); --i >= 0; )
      if(GuiObj *hit = children[i]->test(gpc, pos, window)) return hit;
   return nullptr;
}

// ---------------------------------------------------------------------------------------------
// object

GuiObj::~GuiObj() { clearBase(true); }

void GuiObj::clearBase(Bool freeDesc)
{
   // Called from the destructor, virtual calls made here reach GuiObj's own versions, because the
   // derived part is already destroyed by then.
   deactivate();
   if(!GuiClosed && GuiInSubtree(GUI.delWatch, *this)) GUI.delWatch = nullptr;
   // This has to precede the wiping of visible and rect below, since removeChild reports the old
   // rectangle of a visible child to the parent.
   if(_parent) _parent->removeChild(*this);
   if(freeDesc) desc.del(); else desc.clear();
   descRich.del();
   user     = 0;
   type     = GO_NONE;
   visible  = false;
   disabled = false;
   layer    = 0;
   _parent  = nullptr;
   rect     = {};
}

void GuiObj::del() { clearBase(false); }

void GuiObj::hide()
{
   if(!visible) return;
   visible = false;
   deactivate();
   // A null new rectangle tells the parent that the area was given up; show passes a null old one
   // for an area that appears.
   if(_parent) _parent->childRectChanged(&rect, nullptr, *this);
}

void GuiObj::show()
{
   // An object that was not created, or was deleted since, has type GO_NONE and stays hidden.
   if(visible || type == GO_NONE) return;
   visible = true;
   if(_parent) _parent->childRectChanged(nullptr, &rect, *this);
}

void GuiObj::setEnabled (Bool enabled) { setDisabled(!enabled); }
void GuiObj::setDisabled(Bool d)
{
   if(disabled == d) return;
   // The focus is taken off while the object still counts as enabled; the flag changes afterwards.
   if(d) kbClear();
   disabled = d;
}

void GuiObj::setDesc(const Str &d) { desc = d; }

void GuiObj::setDescRich(const Mems<TextPart> &src)
{
   // Copying a list onto itself would change nothing, so it ends here.
   if(&src == &descRich) return;
   descRich.setNum(src.elms());
   for(Int i = 0; i < src.elms(); i++) {
      const TextPart &s = src[i];
      TextPart       &d = descRich[i];
      // A piece that already has the right kind keeps its payload object, which the switch then
      // assigns over.
      if(d.kind != s.kind) d.setKind(s.kind);
      d.asGlyph = s.asGlyph;
      switch(s.kind) {
         case TEXT_PART_TEXT  : d.text  () = s.text  (); break;
         case TEXT_PART_IMAGE : d.image () = s.image (); break;
         case TEXT_PART_COLOR : d.color () = s.color (); break;
         case TEXT_PART_SHADOW: d.shadow() = s.shadow(); break;
         case TEXT_PART_FONT  : d.font  () = s.font  (); break;
         case TEXT_PART_PANEL : d.panel () = s.panel (); break;
         default              : break;     // the default kinds carry nothing
      }
   }
}

void GuiObj::rectChangedTellParent(const Rect &oldRect)
{
   if(!_parent) return;
   // A hidden object sends two null rectangles instead: the parent hears that something changed,
   // but no visible area came or went.
   if(visible) _parent->childRectChanged(&oldRect, &rect, *this);
   else        _parent->childRectChanged(nullptr, nullptr, *this);
}

void GuiObj::setRect(const Rect &r)
{
   if(SameRect(r, rect)) return;
   // The client rectangle must be taken both before and after the assignment, as the children get
   // the pair to adapt to. The parent hears last, once the children have been told.
   Rect oldRect = rect, oldClient = localClientRect();
   rect = r;
   Rect newClient = localClientRect();
   notifyChildren(&oldClient, &newClient);
   rectChangedTellParent(oldRect);
}

void GuiObj::setSize(const Vec2 &size)
{
   // The left-top corner stays in place and the bottom edge moves: a top at 10 with height 4 puts
   // the bottom at 6. Negative and NaN sizes both fail the comparison and become 0.
   Flt w = size.x > 0 ? size.x : 0, h = size.y > 0 ? size.y : 0;
   setRect(Rect{{rect.min.x, rect.max.y - h}, {rect.min.x + w, rect.max.y}});
}

// The children's rectangles are relative to this object's client origin, so they stay valid after
// a move and only the parent is told.
void GuiObj::move(const Vec2 &d)
{
   if(d.x == 0 && d.y == 0) return;        // -0 compares equal to 0
   Rect oldRect = rect;
   rect.min.x += d.x; rect.max.x += d.x;
   rect.min.y += d.y; rect.max.y += d.y;
   rectChangedTellParent(oldRect);
}

void GuiObj::setPos  (const Vec2 &p) { move({p.x - rect.min.x, p.y - rect.max.y}); }
void GuiObj::setPosRU(const Vec2 &p) { move({p.x - rect.max.x, p.y - rect.max.y}); }
void GuiObj::setPosLD(const Vec2 &p) { move({p.x - rect.min.x, p.y - rect.min.y}); }
void GuiObj::setPosL (const Vec2 &p) { move({p.x - rect.min.x, p.y - (rect.min.y + rect.max.y) * 0.5f}); }
void GuiObj::setPosR (const Vec2 &p) { move({p.x - rect.max.x, p.y - (rect.min.y + rect.max.y) * 0.5f}); }
void GuiObj::setPosD (const Vec2 &p) { move({p.x - (rect.min.x + rect.max.x) * 0.5f, p.y - rect.min.y}); }
void GuiObj::setPosU (const Vec2 &p) { move({p.x - (rect.min.x + rect.max.x) * 0.5f, p.y - rect.max.y}); }
// Each of these setters moves the object by the target minus the current anchor point, so its size
// is kept. An object spanning x 2 to 6 has its centre at 4; centring it on 10 moves it by 6, to 8
// to 12.
void GuiObj::setPosC (const Vec2 &p) { move({p.x - (rect.min.x + rect.max.x) * 0.5f, p.y - (rect.min.y + rect.max.y) * 0.5f}); }

GuiObj *GuiObj::test(const GuiPC &gpc, const Vec2 &p, GuiObj *&)
{
   if(!visible) return nullptr;
   // The rectangle is moved to the screen and cut by the clip. When the two miss each other the
   // lower bound exceeds the upper one and no point passes; points on the edges count as hits.
   Flt x0 = std::fmax(gpc.offset.x + rect.min.x, gpc.clip.min.x), x1 = std::fmin(gpc.offset.x + rect.max.x, gpc.clip.max.x);
   Flt y0 = std::fmax(gpc.offset.y + rect.min.y, gpc.clip.min.y), y1 = std::fmin(gpc.offset.y + rect.max.y, gpc.clip.max.y);
   return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1 ? this : nullptr;
}

void    GuiObj::update (const GuiPC &) {}
void    GuiObj::draw   (const GuiPC &) {}
void    GuiObj::parentClientRectChanged(const Rect *, const Rect *) {}
void    GuiObj::childRectChanged(const Rect *, const Rect *, GuiObj &) {}
GuiObj *GuiObj::parent()const { return _parent; }

Bool GuiObj::save(File &f)const
{
   // The record starts with 19 bytes: the version, the two flags and four floats of the rectangle.
   // The description follows.
   Byte head[19];
   head[0] = 4;
   head[1] = visible;
   head[2] = disabled;
   Flt r[4] = {rect.min.x, rect.min.y, rect.max.x, rect.max.y};
   std::memcpy(head + 3, r, 16);           // little-endian host
   f.put(head, 19);
   f.putStr(desc);
   return f.ok();
}

Bool GuiObj::load(File &f)
{
   UInt version = f.getVarUInt();
   if(!f.ok() || version > 4) return false;
   Byte head[18];
   // The version is already consumed, so 18 of the 19 leading bytes remain. A short read leaves
   // zeros here and is reported by the final ok, after the fields have been overwritten.
   f.getZeroFill(head, 18);
   Flt r[4];
   std::memcpy(r, head + 2, 16);
   // Before version 3 this byte meant hidden: a 1 makes a version 2 object invisible and a version
   // 3 object visible.
   visible  = version >= 3 ? head[0] != 0 : head[0] == 0;
   disabled = head[1] != 0;
   rect     = Rect{{r[0], r[1]}, {r[2], r[3]}};
   switch(version) {
      case 4 : f.getStr(desc);           break;
      case 3 : f.getStrLegacy(desc);     break;
      case 2 : f.getStrFixedCount(desc); break;
      case 1 : GetUnits(f, desc);        break;
      default: desc.clear();             break;
   }
   return f.ok();
}

// ---------------------------------------------------------------------------------------------
// kinds

void GuiObj::removeChild(GuiObj &child)
{
   if(type == GO_TABS) {                   // a row keeps no list of its own: the tab holding the child is told
      Memx<Tab> &tabs = static_cast<Tabs *>(this)->tabs;
      for(Int i = 0; i < tabs.elms(); i++) {
         Tab &t = tabs[i];
         // The search ends at the tab that really held the child, and that tab gets the report,
         // not the row.
         if(t.childList.remove(child)) { t.childRectChanged(child.visible ? &child.rect : nullptr, nullptr, child); return; }
      }
      return;
   }
   GuiObjChildren *list = children();
   if(!list || !list->remove(child)) return;
   childRectChanged(child.visible ? &child.rect : nullptr, nullptr, child);
}

GuiObjChildren *GuiObj::children()
{
   switch(type) {
      case GO_DESKTOP: case GO_WINDOW: return &static_cast<GuiObjContainer *>(this)->childList;
      case GO_TAB: return &static_cast<Tab *>(this)->childList;
      default: return nullptr;             // lists and regions own no child list in this program
   }
}

void GuiObj::notifyChildren(const Rect *oldRect, const Rect *newRect)
{
   if(type == GO_TABS) {
      Memx<Tab> &tabs = static_cast<Tabs *>(this)->tabs;
      for(Int i = tabs.elms(); --i >= 0; ) tabs[i].parentClientRectChanged(oldRect, newRect);
      return;
   }
   if(GuiObjChildren *list = children())
      for(Int i = list->elms(); --i >= 0; ) (*list)[i]->parentClientRectChanged(oldRect, newRect);
}

Bool GuiObj::canTakeKeyboardFocus()const
{
   Bool usable = visible && !disabled;
   switch(type) {
      case 1: case 2: case 3: case 5: case 8: case 12: case 13: return usable && ownFocusFlag();
      case 4: case 9: case 11: case 14: case 16: case 17: case 18: case 19: return usable;
      // A tab also qualifies through a child on the focus path, whatever its own flags say.
      case GO_TAB: return (usable && ownFocusFlag()) || static_cast<const Tab *>(this)->childList.kb;
      default: return false;
   }
}

Vec2 GuiObj::screenPos()const
{
   // Desktops and tabs put their client origin at their parent's: no offset. A window's is its
   // client rectangle's left-top corner; menus, lists and regions add theirs when those kinds
   // have a class.
   Vec2 p{rect.min.x, rect.max.y};
   // Starting from the object's left-top corner, each enclosing window adds its client corner. An
   // object at (5, -3) in a window whose client area has its left-top at (100, 200) lies at (105,
   // 197).
   for(const GuiObj *a = parent(); a; a = a->parent())
      if(a->type == GO_WINDOW) {
         const Rect &c = static_cast<const Window *>(a)->clientRect;
         p.x += c.min.x; p.y += c.max.y;
      }
   return p;
}

Vec2 GuiObj::clientSize()const
{
   const Rect &r = type == GO_WINDOW ? static_cast<const Window *>(this)->clientRect : rect;
   return {r.max.x - r.min.x, r.max.y - r.min.y};
}

Rect GuiObj::localClientRect()const
{
   // Tabs and rows of tabs have no client area of their own here, so the nearest other ancestor
   // decides. A client area of 4 by 3 becomes x 0 to 4 and y -3 to 0, since the origin is its
   // left-top corner. A desktop returns its rectangle unchanged, and a chain that ends without
   // either gives an empty one.
   for(const GuiObj *o = this; o; o = o->parent()) {
      if(o->type == GO_TAB || o->type == GO_TABS) continue;
      if(o->type == GO_DESKTOP) return o->rect;
      Vec2 s = o->clientSize();
      return Rect{{0, -s.y}, {s.x, 0}};
   }
   return {};
}

Int GuiObj::compareStacking(const GuiObj &a, const GuiObj &b)
{
   // The layer outranks everything else. Window levels and menu depth only matter between two
   // objects of that same kind; other pairs in one layer compare equal, which lets raise move them
   // past each other.
   if(a.layer != b.layer) return a.layer < b.layer ? -1 : 1;
   if(a.type == GO_WINDOW && b.type == GO_WINDOW) {
      const Int la = static_cast<const Window &>(a).level, lb = static_cast<const Window &>(b).level;
      return la < lb ? -1 : la > lb ? 1 : 0;
   }
   if(a.type == GO_MENU && b.type == GO_MENU) {
      Int na = Ancestors(a), nb = Ancestors(b);
      return na < nb ? 1 : na > nb ? -1 : 0; // the one with fewer ancestors compares greater
   }
   return 0;
}

} // namespace TG
