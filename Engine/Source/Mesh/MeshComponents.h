#pragma once
// What the geometry operations share about the component arrays: their table in storage order and the
// element-wise copies that the rewrites build their results with. Internal to the mesh code.
#include "Mesh/MeshGeometry.h"
#include "Memory/Memt.h"

namespace TG {

enum : Int {                                       // storage positions of the components used by name
   COMPONENT_POSITION       = 0,
   COMPONENT_COLOR          = 9,
   COMPONENT_BLEND          = 10,
   COMPONENT_WEIGHTS        = 12,
   COMPONENT_REPRESENTATIVE = 15,
   COMPONENT_COUNT          = 33,
};

struct ComponentInfo {
   ULong     bit;
   GEOM_KIND kind;
   Int       size;                                 // bytes per element
};

extern const ComponentInfo Components[COMPONENT_COUNT];
extern const ULong         KindMask[GEOM_KINDS];

struct KeepFlags {                                 // a keep list as plain bytes, copied only when the view is not contiguous
   explicit KeepFlags(CMemPtr<Byte> keep);
   const Byte *data ()const { return _flags; }
   Int         count()const;

private:
   const Byte    *_flags;
   Int            _count;
   Memt<Byte, 64> _copy;
};

// The kept elements of source in order into dest (all of them for a null keep), at most destRoom of
// them; the number written.
Int  CopyKeptElements (Ptr dest, Int destRoom, CPtr source, const Byte *keep, Int count, Int elmSize);
// Every vertex component dest has: source's value, or the neutral one where source lacks the component.
void CopyNeutralVertex(const MeshGeometry &source, Int from, MeshGeometry &dest, Int to);

// A non-zero slot whose bone an earlier slot holds joins the earliest such slot; then heaviest first,
// equal weights the larger bone first.
template<typename B> void MergeAndSortSlots(B (&bones)[4], Byte (&weights)[4])
{
   for(Int s = 3; s >= 1; s--) {
      if(!weights[s]) continue;
      for(Int e = 0; e < s; e++) if(bones[e] == bones[s]) {
         weights[e] = Byte(weights[e] + weights[s]);
         bones[s] = 0;
         weights[s] = 0;
         break;
      }
   }
   for(Int pass = 0; pass < 3; pass++)
      for(Int s = 0; s < 3 - pass; s++) {
         const Bool swap = weights[s] < weights[s + 1] || (weights[s] == weights[s + 1] && bones[s] < bones[s + 1]);
         if(!swap) continue;
         const B b = bones[s]; bones[s] = bones[s + 1]; bones[s + 1] = b;
         const Byte w = weights[s]; weights[s] = weights[s + 1]; weights[s + 1] = w;
      }
}

} // namespace TG
