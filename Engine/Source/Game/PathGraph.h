#pragma once
// The world's coarse graph of walkable ground: its node and link lists and the grid record kept
// beside them.
#include "Memory/Memc.h"
#include "Memory/Mems.h"

namespace TG::Game {

struct PathNode {
   Int  id;                                // area-group nodes: their own index
   Byte isGroup;                           // 1 for an area's group, 0 for a cluster
   Byte linkCount;
   Int  firstLink;                         // into the link list
   Int  parent;                            // the containing cluster, -1 when none
   Int  next;                              // the next member of the same cluster's ring; itself when none
   Int  areaOrFirst[2];                    // group: the area's coordinates; cluster: [0] its first member
   Int  group;                             // group number inside the area
};

struct PathLink {
   Int  target;
   Byte cost;
};

struct PathGridCell {
   Byte state;
   Int  value;
   Int  x, y;                              // its own position
};

struct PathGrid {                          // 128 x 128 cells, sized once with the world manager
   static constexpr Int Side = 128;

   Mems<PathGridCell> cells;
   Int width = 0, height = 0;
   Int counter = 0;

   void create();                          // nothing when already 128 x 128
};

} // namespace TG::Game
