#pragma once
// Helpers the foundation offers the rendering code: the material techniques kept out of the deferred
// pass, and the triangle list of a mesh part's index buffer.
#include "Misc/Base.h"

namespace TG {

struct Material {                                  // the engine material; only what the foundation reads of it so far
   Byte technique;                                 // how the material is drawn

   Bool nonDeferredTechnique()const;               // techniques 5 to 11 and 14
   void validate()const;                           // the material's derived state brought up to date; nothing yet
};
extern Material MaterialDefault;                   // what parts without a material draw with
extern Material MaterialDefaultNoCull;             // its copy for two-sided drawing

// Writes the triangles, then two triangles (a, b, d), (d, b, c) per quad (a, b, c, d), as 16-bit indexes
// (low halves, unchecked) when bit16 is non-zero, else as 32-bit ones. dest holds 3·(triangles + 2·quads)
// indexes; a null triangle or quad array writes zeros in its slots.
void FillTriangleIndexes(Ptr dest, const Int *triangles, Int triangleCount, const Int *quads, Int quadCount, Byte bit16);

} // namespace TG
