#pragma once
// Coherent noise, deterministic from a 32-bit seed. Read-only after construction, so any number of
// threads may sample one object at once. Tiling periods are in noise units and must be at least 1.
#include "Misc/Vec.h"

namespace TG {

struct PerlinNoise {                               // improved gradient noise in the plane z = 0
   Byte perm[512];                                 // a permutation of 0..255, twice: indexes up to 511 need no wrap

   explicit PerlinNoise(UInt seed);
   Flt fractal2D(Dbl x, Dbl y, Int octaves, Flt (*transform)(Flt) = nullptr)const; // octaves halve in weight; transform shapes each octave
};

struct SimplexNoise {                              // OpenSimplex noise, plain and tileable
   struct TiledAxis { Dbl at[2], weight[2]; Int samples; }; // a coordinate wrapped by its period, and its seam blend

   UShort perm[256];                               // a permutation of 0..255
   UShort permGradIndex3D[256];                    // (perm[i] mod 24)·3: a gradient's offset in the 3-D table
   UShort permTwice[512];                          // perm, twice, and
   UShort gradientTwice[512];                      // perm[i] mod 24, twice: the batch's sums of two bytes need no wrap

   explicit SimplexNoise(UInt seed);
   Flt noise2D       (Dbl x, Dbl y)const;
   Flt noise3D       (Dbl x, Dbl y, Dbl z)const;
   void noise3D      (const Dbl *x, const Dbl *y, const Dbl *z, Flt *out, Int count)const; // count samples at once, each the bits of the single form
   Flt tiledNoise3D  (Dbl x, Dbl y, Dbl z, const Vec3i &periods)const;                  // repeats with the periods
   Flt tiledNoise3D  (const TiledAxis &x, const TiledAxis &y, const TiledAxis &z)const; // the same, axes wrapped beforehand
   void tiledNoise3D (const TiledAxis *x, Int xStride, const TiledAxis &y, const TiledAxis &z, Flt *out, Int count)const; // count samples along x (x[i·xStride]) at once, each the bits of the single form
   static TiledAxis tiledAxis(Dbl c, Dbl period);                                       // shared by many samples on one line
   Flt tiledFractal2D(Dbl x, Dbl y, const Vec2i &periods, Int octaves, Flt gain)const;  // periods doubled per octave
   Flt tiledFractal3D(Dbl x, Dbl y, Dbl z, const Vec3i &periods, Int octaves, Flt gain)const;

private:
   Dbl tiled2D(Dbl x, Dbl y, Dbl px, Dbl py)const;
   Dbl tiled3D(Dbl x, Dbl y, Dbl z, Dbl px, Dbl py, Dbl pz)const;
   Dbl tiled3D(const TiledAxis &x, const TiledAxis &y, const TiledAxis &z)const;
   Dbl vertex2D(Int xsv, Int ysv, Dbl dx, Dbl dy)const;                 // one lattice vertex's contribution
   Dbl vertex3D(Int xsv, Int ysv, Int zsv, Dbl dx, Dbl dy, Dbl dz)const;
   Dbl nearOrigin3D(Int xsb, Int ysb, Int zsb, Dbl xins, Dbl yins, Dbl zins, Dbl dx0, Dbl dy0, Dbl dz0)const;
   Dbl nearFar3D   (Int xsb, Int ysb, Int zsb, Dbl xins, Dbl yins, Dbl zins, Dbl dx0, Dbl dy0, Dbl dz0)const;
   Dbl between3D   (Int xsb, Int ysb, Int zsb, Dbl xins, Dbl yins, Dbl zins, Dbl dx0, Dbl dy0, Dbl dz0)const;
};

} // namespace TG
