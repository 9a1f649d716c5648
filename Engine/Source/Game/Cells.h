#pragma once
// Cells: a sparse grid over the whole signed 32-bit plane, one payload pointer per cell. The cells
// are the leaves of a tree whose every node cuts its rectangle into thirds on each axis; beside
// the tree a direct table over one rectangle turns the common look-up into one array access.
// No lock of its own: its owner calls it from one thread at a time.
#include "Memory/Mems.h"
#include "Misc/Shape.h"
#include "Misc/Vec.h"

namespace TG {

struct Cells;

struct _Cell {                             // zero-filled, one engine allocation per node
   Ptr    data;                            // the payload; leaves only, set by the create callback
   Int    x0, x1, x2, x3;                  // columns x0..x3: thirds x0..x1, x1+1..x2, x2+1..x3
   Int    y0, y1, y2, y3;                  // rows likewise
   _Cell *parent;                          // null for the root
   _Cell *children[9];                     // column third + 3 x row third

   Bool   leaf       ()const { return x0 == x3 && y0 == y3; }
   Vec2i  xy         ()const { return {x0, y0}; } // a leaf's coordinates
   _Cell *getOrCreate(Int x, Int y, Cells &cells); // null when (x, y) lies outside this node
   _Cell *find       (Int x, Int y);       // creates nothing; null when absent
   Bool   minX       (Int &v)const;        // bounds of the leaves below: true when v changed
   Bool   maxX       (Int &v)const;
   Bool   minY       (Int &v)const;
   Bool   maxY       (Int &v)const;
   void   del        (Cells &cells);       // this node and everything below it; a parent's slot is cleared
};

struct Cells {
   using CreateFunc = void (*)(_Cell &cell, const Vec2i &xy, Ptr user); // stores the new leaf's payload in cell.data
   using DeleteFunc = void (*)(_Cell &cell);                            // releases a leaf's payload
   using Visitor    = void (*)(_Cell &cell, Ptr context);

   Ptr          user       = nullptr;      // handed to create
   _Cell       *root       = nullptr;      // null while empty
   Int          tableWidth = 0;            // maxX - minX + 1
   Int          minX = 0, minY = 0, maxX = -1, maxY = -1; // the table rectangle, inclusive; empty at first
   Mems<_Cell *>table;                     // row by row: (y - minY) x tableWidth + (x - minX)
   CreateFunc   create     = nullptr;      // called once for every new leaf
   DeleteFunc   deleteData = nullptr;      // called for every deleted leaf that still has data

   Cells() = default;
  ~Cells() { del(); }
   Cells(const Cells &) = delete;
   Cells &operator=(const Cells &) = delete;

   _Cell *get       (Int x, Int y) { if(_Cell *const c = tableCell(x, y)) return c; return getInTree(x, y); } // get or create; never null
   _Cell *find      (Int x, Int y) { if(_Cell *const c = tableCell(x, y)) return c; return findInTree(x, y); } // creates nothing
   void   createRect(const Recti &rect, Visitor visitor, Ptr context); // every leaf of rect, missing ones created, visited once in column blocks
   void   forEach   (Visitor visitor, Ptr context); // every existing leaf, depth first
   void   setTable  (const Recti &rect);   // writes the existing leaves of rect into the sized, zeroed table
   Bool   resizeTable(Recti rect);         // the table over rect, refilled; an inverted rect gives the empty table; false when it already was rect
   Bool   bounds    (Recti &rect)const;    // of the existing leaves; false (and rect untouched) for an empty grid
   void   del       ();                    // every node and the table's entries of them; the table's rectangle stays

   Bool   inTable   (Int x, Int y)const { return x >= minX && x <= maxX && y >= minY && y <= maxY; }
   _Cell *tableCell (Int x, Int y)const    // the table's entry, null outside its rectangle; one unsigned test per axis
   {
      const UInt dx = UInt(x) - UInt(minX), dy = UInt(y) - UInt(minY);
      return dx < UInt(tableWidth) && dy <= UInt(maxY) - UInt(minY) ? table[Int(dy) * tableWidth + Int(dx)] : nullptr;
   }
   _Cell *&tableSlot(Int x, Int y) { return table[(y - minY) * tableWidth + (x - minX)]; } // inside the rectangle only

   _Cell *newNode(Long xlo, Long xhi, Long ylo, Long yhi, _Cell *parent); // set up; a leaf registered and created

private:
   _Cell *getInTree (Int x, Int y);
   _Cell *findInTree(Int x, Int y)const;
   void   growRoot();                      // one level wider, the old root inside
};

} // namespace TG
