/*
 * Keeps a sparse grid of cells as the leaves of a tree that cuts each rectangle three by three,
 * making nodes only along the paths asked for. A look-up the table cannot answer goes down from
 * the root: getInTree wraps the root in wider ones until the point fits, while findInTree gives
 * null. Every leaf comes from newNode, which enters it in the table and runs the create callback;
 * _Cell::del undoes both. resizeTable refills the table from the tree whenever its rectangle
 * changes.
 */
#include "Game/Cells.h"

#include "Application/Error.h"
#include "Memory/Mem.h"
#include "Misc/Str.h"

#include <climits>
#include <cstring>

namespace TG {
namespace {

constexpr Long RootHalf = 1743392200;      // (3^20 - 1) / 2: the widest root a point can start in

// The last coordinate of the first and second thirds of lo..hi (span 8: 3/3/3, 5: 2/2/2, 3: 1/1/2, 2: 1/1/1, 1: 1/1/0).
void Thirds(const Long lo, const Long hi, Int &end0, Int &end1)
{
   // Spans under 3 skip the subtraction, which would wrap around for a span of 1. For 0..8 the
   // span is 8 and t is 2, so the thirds end at 2, 5 and 8.
   const ULong span = ULong(hi - lo);
   const ULong t    = (span < 3 ? span : span - 2) / 3;
   end0 = Int(lo + Long(t));
   end1 = Int(lo + 2 * Long(t) + 1);
}

// Lower and upper coordinate of third i of a node's range.
Long ThirdLo(const Int b0, const Int b1, const Int b2, const Int i) { return i == 0 ? Long(b0) : i == 1 ? Long(b1) + 1 : Long(b2) + 1; }
Long ThirdHi(const Int b1, const Int b2, const Int b3, const Int i) { return i == 0 ? Long(b1) : i == 1 ? Long(b2) : Long(b3); }

// An empty last third is never chosen: for 4..5 the bounds b1 and b2 are 4 and 5, so 5 already
// falls into the middle third.
Int Third(const Int v, const Int b1, const Int b2) { return v <= b1 ? 0 : v <= b2 ? 1 : 2; }

Bool Inside(const _Cell &c, const Int x, const Int y) { return x >= c.x0 && x <= c.x3 && y >= c.y0 && y <= c.y3; }

_Cell *AllocNode()
{
   auto *const c = static_cast<_Cell *>(MemAlloc(Long(sizeof(_Cell))));
   std::memset(static_cast<Ptr>(c), 0, sizeof(_Cell));
   return c;
}

void FreeNode(_Cell *c) { MemFree(c); }

} // namespace

// ---------------------------------------------------------------------------------------------
// nodes

_Cell *Cells::newNode(const Long xlo, const Long xhi, const Long ylo, const Long yhi, _Cell *const parent)
{
   _Cell *const c = AllocNode();
   c->parent = parent;
   c->x3 = Int(xhi);
   if(xlo < xhi) { c->x0 = Int(xlo); Thirds(xlo, xhi, c->x1, c->x2); }
   else c->x0 = c->x1 = c->x2 = Int(xhi);
   c->y3 = Int(yhi);
   if(ylo < yhi) { c->y0 = Int(ylo); Thirds(ylo, yhi, c->y1, c->y2); }
   else c->y0 = c->y1 = c->y2 = Int(yhi);
   if(xlo >= xhi && ylo >= yhi)
   {
      const Int x = Int(xhi), y = Int(yhi);
      // The table entry is made before the callback, but the parent's slot or the root is set only
      // after newNode returns. While create runs, a leaf outside the table cannot be found yet.
      if(inTable(x, y)) tableSlot(x, y) = c;
      if(create) create(*c, Vec2i(x, y), user);
   }
   return c;
}

_Cell *_Cell::getOrCreate(const Int x, const Int y, Cells &cells)
{
   for(_Cell *c = this;;)
   {
      if(!Inside(*c, x, y)) return nullptr;
      if(c->leaf()) return c;
      // In a node 0..8, x = 4 picks the middle third 3..5, and in that node the middle third
      // again, 4..4. A leaf is reached once both axes are down to one coordinate.
      const Int col = Third(x, c->x1, c->x2), row = Third(y, c->y1, c->y2);
      _Cell *&child = c->children[col + 3 * row];
      if(!child)
         child = cells.newNode(ThirdLo(c->x0, c->x1, c->x2, col), ThirdHi(c->x1, c->x2, c->x3, col),
                               ThirdLo(c->y0, c->y1, c->y2, row), ThirdHi(c->y1, c->y2, c->y3, row), c);
      c = child;
   }
}

// Every child lies inside its parent, so only the first node's range is tested.
_Cell *_Cell::find(const Int x, const Int y)
{
   if(!Inside(*this, x, y)) return nullptr;
   _Cell *c = this;
   while(!c->leaf())
      if(!(c = c->children[Third(x, c->x1, c->x2) + 3 * Third(y, c->y1, c->y2)])) return nullptr;
   return c;
}

// The searches look at a column (or row) only while it could still move v, and stop after the
// first one that did: every leaf further out lies beyond it.
Bool _Cell::minX(Int &v)const
{
   if(leaf()) { if(x0 >= v) return false; v = x0; return true; }
   for(Int col = 0; col < 3; col++)
   {
      if(ThirdLo(x0, x1, x2, col) >= v) break;
      Bool changed = false;
      for(Int row = 0; row < 3; row++) if(const _Cell *c = children[col + 3 * row]) changed |= c->minX(v);
      if(changed) return true;
   }
   return false;
}

// The mirror of minX, from the last column down. v carries the best value across rows and calls:
// once it is 7, a column ending at 7 is not searched. It must start at or below every leaf, as
// bounds does with INT_MIN.
Bool _Cell::maxX(Int &v)const
{
   if(leaf()) { if(x0 <= v) return false; v = x0; return true; }
   for(Int col = 3; col-- > 0; )
   {
      if(v >= ThirdHi(x1, x2, x3, col)) break;
      Bool changed = false;
      for(Int row = 0; row < 3; row++) if(const _Cell *c = children[col + 3 * row]) changed |= c->maxX(v);
      if(changed) return true;
   }
   return false;
}

Bool _Cell::minY(Int &v)const
{
   if(leaf()) { if(y0 >= v) return false; v = y0; return true; }
   for(Int row = 0; row < 3; row++)
   {
      if(ThirdLo(y0, y1, y2, row) >= v) break;
      Bool changed = false;
      for(Int col = 0; col < 3; col++) if(const _Cell *c = children[col + 3 * row]) changed |= c->minY(v);
      if(changed) return true;
   }
   return false;
}

Bool _Cell::maxY(Int &v)const
{
   if(leaf()) { if(y0 <= v) return false; v = y0; return true; }
   for(Int row = 3; row-- > 0; )
   {
      if(v >= ThirdHi(y1, y2, y3, row)) break;
      Bool changed = false;
      for(Int col = 0; col < 3; col++) if(const _Cell *c = children[col + 3 * row]) changed |= c->maxY(v);
      if(changed) return true;
   }
   return false;
}

// Children go first, since each reaches back into this node's slots before it is freed. A node
// with a parent is freed here and must not be touched afterwards; a root stays allocated for
// Cells::del to free.
void _Cell::del(Cells &cells)
{
   for(Int i = 9; i-- > 0; ) if(children[i]) children[i]->del(cells); // each clears its own slot
   if(data)
   {
      if(!cells.deleteData) FatalExit(Str("'_Cell.del' Cell has data but no data destructor"));
      cells.deleteData(*this);
      data = nullptr;
   }
   if(leaf() && cells.inTable(x0, y0) && cells.tableSlot(x0, y0) == this) cells.tableSlot(x0, y0) = nullptr;
   if(!parent) return;
   for(Int i = 9; i-- > 0; )
      if(parent->children[i] == this)
      {
         parent->children[i] = nullptr;
         break;
      }
   _Cell *self = this;
   FreeNode(self);
}

// ---------------------------------------------------------------------------------------------
// the container

void Cells::growRoot()
{
   _Cell *const old = root;
   // Blocks of width d are centred on multiples of d, so the old root is exactly one third of the
   // wider one. A single cell at 5 gives d 3, e 1 and cx 6, hence 5..7; the next step gives 5..13,
   // whose first third is 5..7.
   const Long d = (Long(old->x3) - old->x0 + 1) * 3, e = d / 2;
   Long cx = old->x0 < 1 ? Long(old->x0) - e : Long(old->x0) + e;
   Long cy = old->y0 < 1 ? Long(old->y0) - e : Long(old->y0) + e;
   cx -= cx % d;                            // toward the multiple of d on the side of zero
   cy -= cy % d;
   _Cell *wider;
   // Growth gets here from the root -RootHalf..RootHalf, as the next width, 3^21, no longer fits
   // 32 bits. The bounds are set by hand because Thirds would cut elsewhere and the old root would
   // not match a child's range.
   if(cx - e < INT_MIN || cx + e > INT_MAX || cy - e < INT_MIN || cy + e > INT_MAX)
   {
      wider = AllocNode();                  // the whole plane, the old root as its middle
      wider->x0 = INT_MIN; wider->x1 = old->x0 - 1; wider->x2 = old->x3; wider->x3 = INT_MAX;
      wider->y0 = INT_MIN; wider->y1 = old->y0 - 1; wider->y2 = old->y3; wider->y3 = INT_MAX;
   }
   else wider = newNode(cx - e, cx + e, cy - e, cy + e, nullptr);
   wider->children[Third(old->x0, wider->x1, wider->x2) + 3 * Third(old->y0, wider->y1, wider->y2)] = old;
   old->parent = wider;
   root = wider;
}

_Cell *Cells::getInTree(const Int x, const Int y)
{
   if(!root)
   {
      // The first cell is itself the root, so a grid with few, close cells stays shallow. A point
      // further out starts from the widest root, which the loop below then grows to the whole
      // plane.
      if(x >= -RootHalf && x <= RootHalf && y >= -RootHalf && y <= RootHalf) return root = newNode(x, x, y, y, nullptr);
      root = newNode(-RootHalf, RootHalf, -RootHalf, RootHalf, nullptr);
   }
   for(;;)
   {
      if(_Cell *const c = root->getOrCreate(x, y, *this)) return c;
      growRoot();
   }
}

_Cell *Cells::findInTree(const Int x, const Int y)const
{
   return root ? root->find(x, y) : nullptr;
}

namespace {

struct RectWalk {
   Cells          &cells;
   const Recti    &rect;
   Cells::Visitor  visitor;
   Ptr             context;
   Bool            create;

   // The lo <= hi test passes over empty thirds. Without it 4..5 would get a child for its last
   // third, 6..5, which newNode would turn into a second leaf for 5.
   Bool overlapsX(const Long lo, const Long hi)const { return lo <= hi && hi >= rect.min.x && lo <= rect.max.x; }
   Bool overlapsY(const Long lo, const Long hi)const { return lo <= hi && hi >= rect.min.y && lo <= rect.max.y; }

   // Column block by column block; inside a column its rows in order.
   void visit(_Cell &c)const;
};

} // namespace

void Cells::createRect(const Recti &rect, const Visitor visitor, const Ptr context)
{
   if(rect.min.x > rect.max.x || rect.min.y > rect.max.y) return; // no cell in it
   // The root is a rectangle, so once it holds both corners it holds all of rect. The corner cells
   // that get creates on the way belong to rect anyway.
   if(!root || rect.min.x < root->x0 || rect.min.y < root->y0) get(rect.min.x, rect.min.y);
   if(rect.max.x > root->x3 || rect.max.y > root->y3) get(rect.max.x, rect.max.y);
   RectWalk{*this, rect, visitor, context, true}.visit(*root);
}

void Cells::setTable(const Recti &rect)
{
   if(!root || rect.min.x > rect.max.x || rect.min.y > rect.max.y) return;
   RectWalk{*this, rect, nullptr, nullptr, false}.visit(*root);
}

void RectWalk::visit(_Cell &c)const
{
   if(c.leaf())
   {
      if(c.x0 < rect.min.x || c.x0 > rect.max.x || c.y0 < rect.min.y || c.y0 > rect.max.y) return; // a root leaf beside the rectangle
      if(create) { if(visitor) visitor(c, context); }
      else if(cells.inTable(c.x0, c.y0)) cells.tableSlot(c.x0, c.y0) = &c;
      return;
   }
   for(Int col = 0; col < 3; col++)
   {
      const Long xlo = ThirdLo(c.x0, c.x1, c.x2, col), xhi = ThirdHi(c.x1, c.x2, c.x3, col);
      if(!overlapsX(xlo, xhi)) continue;
      for(Int row = 0; row < 3; row++)
      {
         const Long ylo = ThirdLo(c.y0, c.y1, c.y2, row), yhi = ThirdHi(c.y1, c.y2, c.y3, row);
         if(!overlapsY(ylo, yhi)) continue;
         _Cell *&child = c.children[col + 3 * row];
         if(!child)
         {
            if(!create) continue;
            child = cells.newNode(xlo, xhi, ylo, yhi, &c);
         }
         visit(*child);
      }
   }
}

namespace {
void VisitLeaves(_Cell &c, const Cells::Visitor visitor, const Ptr context)
{
   if(c.leaf()) { visitor(c, context); return; }
   // The slots lie row by row, so the columns of one row of thirds come first, unlike the column
   // order of RectWalk.
   for(_Cell *child : c.children) if(child) VisitLeaves(*child, visitor, context);
}
} // namespace

void Cells::forEach(const Visitor visitor, const Ptr context)
{
   if(root && visitor) VisitLeaves(*root, visitor, context);
}

Bool Cells::resizeTable(Recti rect)
{
   // This empty rectangle has width 0, so the column test in tableCell fails for every x.
   if(rect.min.x > rect.max.x || rect.min.y > rect.max.y) rect = {{0, 0}, {-1, -1}};
   if(rect.min.x == minX && rect.min.y == minY && rect.max.x == maxX && rect.max.y == maxY) return false;
   const Long width = Long(rect.max.x) - rect.min.x + 1, height = Long(rect.max.y) - rect.min.y + 1;
   const Long slots = width > 0 && height > 0 ? width * height : 0;
   // Tested before the fields change. Slots are indexed with Int, and as the height is at least 1
   // here, the limit also keeps the width within Int.
   if(slots > INT_MAX) FatalExit(Str("'Mems.addNum' size too big"));
   minX = rect.min.x; minY = rect.min.y; maxX = rect.max.x; maxY = rect.max.y;
   tableWidth = Int(width);
   table.setNumDiscard(Int(slots));
   // setTable writes only the leaves that exist, so the other slots must already read as null. It
   // also uses the new rectangle and width, which are therefore set first.
   if(slots) std::memset(static_cast<Ptr>(table.data()), 0, size_t(slots) * sizeof(_Cell *));
   setTable(rect);
   return true;
}

Bool Cells::bounds(Recti &rect)const
{
   if(!root) return false;
   Int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
   root->minX(x0); root->minY(y0); root->maxX(x1); root->maxY(y1);
   // Without a leaf the start values remain and the maximum lies below the minimum. A lone leaf at
   // INT_MAX changes no minimum, yet the start value is then its true coordinate.
   if(x1 < x0 || y1 < y0) return false;
   rect = {{x0, y0}, {x1, y1}};
   return true;
}

void Cells::del()
{
   if(!root) return;
   // This releases everything below the root but leaves the root node itself, which has no parent,
   // to be freed next.
   root->del(*this);
   MemFree(root);
}

} // namespace TG
