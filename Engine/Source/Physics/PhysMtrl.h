#pragma once
// A physics material: the surface and body properties actors take from it, and the library's
// material object carrying the surface part to the simulation. Loaded from "PHMT" files through
// the "Physics Material" cache (File/Caches.h); without the physics SDK only the values are kept.
#include "Misc/Base.h"

namespace physx { class PxMaterial; }

namespace TG {

struct Str;

enum PHYS_MTRL_MODE : Byte {               // how two touching materials combine a property
   MODE_AVG,                               // average
   MODE_MUL,                               // product
   MODE_MIN,                               // the smaller
   MODE_MAX,                               // the larger
   PHYS_MTRL_MODE_NUM,
};

struct PhysMtrl {
   Flt bounciness      = -1;               // restitution, 0 .. 1
   Flt frictionStatic  = -1;               // >= 0
   Flt frictionDynamic = -1;               // >= 0
   Flt density         = -1;               // factor on the density of bodies that use the material
   Flt dampingLinear   = -1;               // given to rigid actors that use it
   Flt dampingAngular  = -1;
   physx::PxMaterial *pxMaterial = nullptr; // its user data points back here; null without the SDK

   PhysMtrl() = default;
  ~PhysMtrl() { del(); }
   PhysMtrl(const PhysMtrl &) = delete;
   PhysMtrl &operator=(const PhysMtrl &) = delete;

   PhysMtrl &reset         ();             // neutral values; creates the library material when the SDK exists
   Bool      load          (const Str &name); // a "PHMT" file; false keeps the reset values
   void      del           ();             // releases the library material (under the physics write lock)
   PhysMtrl &bouncinessMode(Byte mode);    // PHYS_MTRL_MODE; others and a missing material change nothing
   PhysMtrl &frictionMode  (Byte mode);
};

} // namespace TG
