#pragma once
// The coarse walkability grid of one area: every cell is blocked or belongs to a group of
// neighbouring walkable cells, and touching groups are linked with a cost. The world path graph
// joins these groups inside and across areas.
#include "Graphics/Image/Image.h"
#include "Memory/Memc.h"

namespace TG {

struct File;
namespace Game { struct Area; }

struct AreaPathLink {                      // 3 bytes, stored raw
   Byte a, b;                              // groups, a < b
   Byte cost;                              // 5 across a cell side, 7 across a corner only
};
static_assert(sizeof(AreaPathLink) == 3);

struct AreaPath {
   static constexpr Int  MaxSide   = 64;   // cells along either side
   static constexpr Byte Blocked   = 255;  // a cell's byte when no group holds it
   static constexpr Int  MaxGroups = 255;  // numbers 0 to 254: 255 would read as blocked

   Byte               needsIndex = 0;      // the path graph runs indexCells before using the record
   Byte               groups     = 0;
   Image              cells;               // one byte per cell, row by row; Blocked or the cell's group
   Memc<AreaPathLink> links;

   Bool load      (File &f);               // body versions 1 and 0; a failure leaves it empty and gives false
   Bool save      (File &f)const;          // body version 1; false for cells that cannot be stored (none)
   void indexCells();                      // groups, cell numbers and links rebuilt from the walkable cells
   // The area's group links (inside it and across its borders) into its world's path graph; its
   // groups' nodes must stand from its data's firstPathCell on.
   static void linkCells(Game::Area &area);
   void del       ();                      // no image, no links, no groups, needsIndex 0
};

} // namespace TG
