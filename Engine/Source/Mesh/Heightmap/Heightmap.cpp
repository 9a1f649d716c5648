/*
 * Keeps a heightmap's grids at one resolution and translates between material pointers, palette
 * indices and blend weights. CreateImages sizes heights, weights and cells together and empties
 * the palette, so create and setSize both start from it and materials are registered afterwards.
 * setMaterials registers materials through materialIndex, stores their indices in a cell, and
 * switches the weights to float on first use. materialWeights reads either weight format back as
 * five bytes.
 */
#include "Mesh/Heightmap/Heightmap.h"

#include "Game/Enum.h"
#include "Misc/Numeric.h"

#include <cmath>
#include <cstring>

namespace TG {

namespace {

constexpr Int PaletteLimit = 255;          // cell indices are bytes

Byte *Row(const Image &image, Int y)       // single-level memory images keep their lock fields on level 0
{
   return image.lockData + ULong(image.pitch) * UInt(y);
}

void CreateImages(Heightmap &hm, Int res)
{
   hm.heights.mustCreateMemory(res, res, IMAGE_F32);
   hm.weights.mustCreateMemory(res, res, IMAGE_R8G8B8A8);
   if(hm.cells.elms() != res * res) hm.cells.setNumDiscard(res * res);
   hm.colors.del();
   hm.palette.del();
}

} // namespace

Int Heightmap::RoundResolution(Int r)
{
   // Bounds the input so that the result stays within 3..129: 1 and 2 both give 2 | 1 = 3, and 129
   // gives 128 | 1 = 129.
   if(r < 2) r = 2;
   if(r > 129) r = 129;
   return Int(NearestPow2(UInt(r)) | 1u);
}

void Heightmap::create(Int r, const MaterialPtr &material)
{
   if(r < 1) { del(); return; }
   r = RoundResolution(r);
   CreateImages(*this, r);
   // Looked up after CreateImages, which empties the palette; an index taken earlier would name an
   // entry that is gone.
   const Byte index = Byte(materialIndex(material));
   for(Int i = 0; i < cells.elms(); i++) cells[i] = MaterialCell{index, 0, 0, 0, 0};
   for(Int y = 0; y < r; y++) {
      Byte *const w = Row(weights, y);
      Flt  *const h = reinterpret_cast<Flt *>(Row(heights, y));
      for(Int x = 0; x < r; x++) {
         w[x * 4] = 255; w[x * 4 + 1] = 0; w[x * 4 + 2] = 0; w[x * 4 + 3] = 0;
         h[x] = 0;
      }
   }
}

void Heightmap::setSize(Int r)
{
   if(r < 1) { del(); return; }
   CreateImages(*this, RoundResolution(r));
}

void Heightmap::del()
{
   heights.del();
   colors .del();
   weights.del();
   cells  .del();
   palette.del();
}

Int Heightmap::materialIndex(const MaterialPtr &material)
{
   for(Int i = palette.elms() - 1; i >= 0; i--)
      if(palette[i].material == material) return i;
   if(palette.elms() >= PaletteLimit) return 0;
   if(!palette.elms()) palette.New();      // entry 0: zero identity, slot 0, no material
   if(!material) return 0;

   const Int n = palette.elms();
   const UID identity = Materials.id(material.get());
   Int lo = 0, hi = n;                     // first pair whose identity is above the new one: equal ids keep their order
   while(lo < hi) {
      const Int mid = (lo + hi) / 2;
      if(CompareUID(palette[mid].identity, identity) <= 0) lo = mid + 1; else hi = mid;
   }
   palette.New().material = material;
   // Shifts the sorted pairs alone; the material column stays put because cells hold its indices.
   // With n = 3 and lo = 1, pairs 1 and 2 move to 2 and 3, pair 1 gets slot 3, and the material
   // remains at entry 3.
   for(Int i = n; i > lo; i--) {
      palette[i].identity = palette[i - 1].identity;
      palette[i].slot     = palette[i - 1].slot;
   }
   palette[lo].identity = identity;
   palette[lo].slot     = Byte(n);
   return n;
}

void Heightmap::setMaterials(Int x, Int y, const MaterialPtr &m0, const MaterialPtr &m1, const MaterialPtr &m2, const MaterialPtr &m3,
                             const MaterialPtr &m4, Flt w0, Flt w1, Flt w2, Flt w3, Flt w4)
{
   const Int r = res();
   // The unsigned compare rejects negative coordinates too, and an empty map (res 0) rejects every
   // position.
   if(UInt(x) >= UInt(r) || UInt(y) >= UInt(r)) return;
   makeFloatWeights();
   MaterialCell cell;                      // palette order follows m4 first
   cell.m4 = Byte(materialIndex(m4));
   cell.m3 = Byte(materialIndex(m3));
   cell.m2 = Byte(materialIndex(m2));
   cell.m1 = Byte(materialIndex(m1));
   cell.m0 = Byte(materialIndex(m0));
   cells[x + y * r] = cell;

   Flt *const w = reinterpret_cast<Flt *>(Row(weights, y)) + x * 4;
   const Flt s = w0 + w1 + w2 + w3 + w4;
   // A zero or NaN sum can't normalise anything, so m0 takes full weight. Otherwise 2, 1, 1, 0, 0
   // is stored as 0.5, 0.25, 0.25, 0.
   if(!(s != 0) || std::isnan(s)) { w[0] = 1; w[1] = 0; w[2] = 0; w[3] = 0; return; }
   w[0] = w0 / s; w[1] = w1 / s; w[2] = w2 / s; w[3] = w3 / s;
}

void Heightmap::makeFloatWeights()
{
   if(weights.type == IMAGE_R8G8B8A8) weights.mustCopy(weights, -1, -1, -1, IMAGE_F32_4);
}

void Heightmap::materialWeights(Int x, Int y, Byte out[5])const
{
   if(weights.type == IMAGE_R8G8B8A8) {
      const Byte *const p = Row(weights, y) + x * 4;
      // The fifth weight is what the four channels leave of 255: 100, 50, 50, 0 leaves 55, and a
      // sum above 255 leaves 0.
      const Int rest = 255 - (p[0] + p[1] + p[2] + p[3]);
      for(Int i = 0; i < 4; i++) out[i] = p[i];
      out[4] = Byte(rest < 0 ? 0 : rest);
      return;
   }
   if(weights.type == IMAGE_F32_4) {
      const Flt *const p = reinterpret_cast<const Flt *>(Row(weights, y)) + x * 4;
      const Flt w[5] = {p[0], p[1], p[2], p[3], 1 - (p[0] + p[1] + p[2] + p[3])};
      for(Int i = 0; i < 5; i++) {
         const Flt v = w[i] * 255 + 0.5f;   // compared as a float first: no integer overflow on large weights
         out[i] = v >= 255 ? 255 : !(v > 0) ? 0 : Byte(Int(v)); // NaN gives 0
      }
      return;
   }
   std::memset(out, 0, 5);
}

} // namespace TG
