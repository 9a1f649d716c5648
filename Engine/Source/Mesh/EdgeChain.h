#pragma once
// A walk along the flagged edges of a geometry: the corners in walking order, closed chains being
// cyclic. Corner angles are measured in the x-y plane of the positions, 0 to 2 pi, from the direction
// towards the previous corner to the direction towards the next one (counterclockwise positive), so a
// clockwise outline has its inner angles and a counterclockwise one (a hole) their complements.
#include "Memory/Meml.h"
#include "Misc/Vec.h"

namespace TG {

struct EdgeChainCorner {
   Int vertex;                                     // where the chain leaves
   Int edge;                                       // along this edge; -1 for corners a bridge copied
   Flt angle;
};

struct EdgeChain {
   Byte                  anglesValid = 0;          // 1 when every corner's angle is current
   Int                   tag         = 0;          // EDGE_TAG of the edge the walk started from, -1 without
   const Vec            *positions   = nullptr;    // the geometry's positions, not owned
   Meml<EdgeChainCorner> corners;
   Byte                  winding     = 0;          // 0 undecided, 1 plain outline, 2 hole

   void del        ();                             // back to a new chain's state
   void setAngles  ();
   Bool isHole     ();                             // decided once from the angles, then cached in winding
   void removeCorner(MemlNode *corner);            // a node of corners; the neighbours' angles follow when valid
   Flt  angleAt    (MemlNode *corner)const;        // from the current positions of it and its neighbours
};

inline EdgeChainCorner &CornerOf(MemlNode *node) { return *static_cast<EdgeChainCorner *>(node->elm()); }

} // namespace TG
