#pragma once
// Helpers the foundation offers the rendering code: the material techniques kept out of the deferred
// pass, and the triangle list of a mesh part's index buffer.
#include "Misc/Base.h"

namespace TG {

struct Image;

struct Material {                                  // the engine material; what the foundation and the default shaders read of it
   Byte         technique = 0;                     // how the material is drawn, 0 to 18
   const Image *texture[5] = {};                   // slots 0 to 4: colour, 1, 2, detail, emissive; null when absent
   Flt          emissiveColor[3] = {};
   Flt          emissiveIntensity = 0;
   Flt          slot1Strength = 0, slot2Strength = 0, slot3Strength = 0; // take effect only with the slot's texture
   Flt          slot2LowOffset = 0, slot2LowBase = 0, slot2HighOffset = 0, slot2HighBase = 0; // the slot-2 range
   Flt          scale = 1;                         // texture-coordinate scale; 1 is neutral
   Bool         keepDetail = false;                // detail textures also on lower mesh levels

   Bool nonDeferredTechnique()const;               // techniques 5 to 11 and 14
   Bool alphaTest           ()const;               // techniques 1, 3, 4, 9 to 13, 15 and 17
   void validate            ()const;               // the material's derived state brought up to date; nothing yet
};
extern Material MaterialDefault;                   // the renderer's: parts without a material of their own
extern Material MaterialDefaultNoCull;             // its copy for two-sided drawing
using MaterialChangedFunc = void (*)(const Material &material);
extern MaterialChangedFunc MaterialChanged;        // a "Material" cache element was changed in place; set and read under that cache's lock

// Writes the triangles, then two triangles (a, b, d), (d, b, c) per quad (a, b, c, d), as 16-bit indexes
// (low halves, unchecked) when bit16 is non-zero, else as 32-bit ones. dest holds 3·(triangles + 2·quads)
// indexes; a null triangle or quad array writes zeros in its slots.
void FillTriangleIndexes(Ptr dest, const Int *triangles, Int triangleCount, const Int *quads, Int quadCount, Byte bit16);

} // namespace TG
