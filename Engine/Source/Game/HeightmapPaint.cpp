// ProcGen::paintHeightmap: up to five materials and their weights for every vertex of a generated
// area's heightmap, from height, slope, two noises, the biome, rivers, roads and the application's
// callback. Weights are channel shares; missing materials fold their share into the ground.
#include "Game/ProcGenTerrain.h"
#include "Mesh/Heightmap/Heightmap.h"
#include "Misc/Noise.h"

#include <algorithm>
#include <cmath>

namespace TG {
namespace ProcGen {

namespace {

Flt Sat(Flt v) { return std::clamp(v, 0.0f, 1.0f); }

enum OverlayKind { OVERLAY_NONE, OVERLAY_RIVER, OVERLAY_ROAD, OVERLAY_CALLBACK };

} // namespace

// Each vertex is worked out on its own: shares first, then materials, then at most one overlay,
// and last one of six ways to fit the result into five material slots. The heights must be
// readable through lockData on entry. When the base or all three other area materials are missing,
// the heightmap is left untouched.
void paintHeightmap(Heightmap &hm, Int seed, Dbl originX, Dbl originZ, Flt size,
                    const MaterialPtr &base, const MaterialPtr &rockArea, const MaterialPtr &highArea, const MaterialPtr &dryArea)
{
   const Int res = hm.res();
   if(!base.is() || !(rockArea.is() || highArea.is() || dryArea.is()) || res <= 1 || !(size > 0)) return;
   const PerlinNoise noise{UInt(seed)};
   auto fbm = [&](Dbl x, Dbl z) { return noise.fractal2D(x, z, 2); };
   // The height image may be wider than the vertex grid by an equal border on each side: w 35 with
   // res 33 gives a margin of 1.
   const Int margin = (hm.heights.w - res) / 2;
   const Bool roadPossible = roads && roadWidthScale > 0 && roadMaterials[0].is() && roadMaterials[1].is();
   hm.makeFloatWeights();
   // The res vertices have res - 1 gaps, so the last one lies on the far edge: size 64 with 33
   // vertices gives a step of 2. A res of 1 would divide by zero, hence the early return.
   const Dbl step = Dbl(size) / (res - 1);

   for(Int j = 0; j < res; j++) for(Int i = 0; i < res; i++) {
      const Dbl x = originX + i * step, z = originZ + j * step;
      // Heights are stored as fractions of the area size; the pitch is in bytes, so the row is
      // found before the cast to Flt.
      const Flt h = reinterpret_cast<const Flt *>(hm.heights.lockData + Long(hm.heights.pitch) * (j + margin))[i + margin] * size;

      // Slope from the terrain function, then the rock share.
      const Flt dx = (terrainHeight(noise, x + 12, z) - terrainHeight(noise, x - 12, z)) / 24;
      const Flt dz = (terrainHeight(noise, x, z + 12) - terrainHeight(noise, x, z - 12)) / 24;
      const Flt s2 = dx * dx + dz * dz;
      Flt slope = s2 > 0 ? std::sqrt(s2) : 0;
      if(slopeCallback) slope = slopeCallback(x, z, slope);
      // Rock starts at slope 0.8 and is full at 1.5; 1.15 gives one half. The noise then shifts
      // the share a little, and the outer Sat keeps it within 0 to 1.
      Flt rock = Sat(SmoothStep(Sat((slope - 0.8f) / 0.7f)) + 0.07f * fbm(x / 600, z / 600));

      // The biome under a warped position.
      const Flt wx = fbm(x / 23, z / 23), wz = fbm(z / 23 + 77.7, x / 23 - 13.3);
      // The warp makes biome borders waver. Rivers and roads below reuse wx and wz with a smaller
      // factor.
      const Int biome = biomeAt(x + 9 * wx, z + 9 * wz);

      Flt ground, dry, high;
      if(biome >= 0) {
         Flt dryShare = 0, highFloor = 0;
         switch(biome) {
            case 0: dryShare = 0.45f; break;
            case 1: dryShare = 0.3f; break;
            case 2: dryShare = 0.3f; highFloor = 0.35f; break;
            case 10: highFloor = 0.6f; break;
            case 11: highFloor = 1; break;
            default: break;
         }
         high = std::max(SmoothStepBetween(1050, 1450, h), highFloor);
         // Uses high before it is scaled by 1 - rock below, so the four shares sum to 1. Biome 2
         // on low land with rock 0.2: high 0.35, rest 0.52, ground 0.364, dry 0.156, then high
         // 0.28.
         const Flt rest = (1 - high) * (1 - rock);
         ground = (1 - dryShare) * rest;
         dry = dryShare * rest;
         high *= 1 - rock;
      } else {
         Flt w[4];
         classWeights(noise, x, z, w);
         // Expected peak height for this mix of classes; the floor of 1 keeps the division below
         // from hitting zero.
         const Flt peak = std::max(90 * w[0] + 420 * w[1] + 150 * w[2] + 210 * w[3], 1.0f);
         // Class 1 turns from ground to high between 60% and 85% of the peak: with w[1] alone the
         // peak is 420, so from 252 to 357.
         const Flt e = Sat((h / peak - 0.6f) * 4);
         const Flt m = SmoothStep(e) * (1 - rock);
         ground = w[0] * (1 - rock) + w[1] * std::max(1 - rock - m, 0.0f);
         dry = w[2] * (1 - rock);
         high = w[1] * m + w[3] * (1 - rock / 2);
         // Comes last because the lines above need the unscaled rock. Class 3 shows half the rock
         // and gives the other half to high, so the sum stays that of the weights.
         rock = rock * (w[0] + w[1] + w[2]) + w[3] * rock / 2;
      }

      // Materials: the biome's own when asked for, else the area's.
      const MaterialPtr *groundList[3]; Int groundCount = 0;
      const MaterialPtr *rockM = &rockArea, *highM = &highArea, *dryM = &dryArea;
      if(useBiomeMaterials && biome >= 0 && biome < BIOMES) {
         const BiomeMaterials &bm = biomeMaterials[biome];
         // Runs from slot 2 down, so with slots 0 and 2 filled the list holds slot 2 first, then
         // slot 0.
         for(Int g = 2; g >= 0; g--) if(bm.ground[g].is()) groundList[groundCount++] = &bm.ground[g];
         if(bm.rock.is()) rockM = &bm.rock;
         if(bm.high.is()) highM = &bm.high;
         if(bm.dry .is()) dryM  = &bm.dry;
      }
      if(!groundCount) groundList[groundCount++] = &base;
      if(!rockM->is()) { ground += rock; rock = 0; }
      if(!highM->is()) { ground += high; high = 0; }
      if(!dryM ->is()) { ground += dry;  dry  = 0; }
      Flt total = ground + dry + rock + high;
      // The negated test also catches NaN; such a vertex becomes plain ground.
      if(!(total > 0)) { total = 1; ground = 1; }

      // Ground variation between two or three ground materials (or road materials).
      Flt v = 0, u = 0;
      if(groundCount >= 2 || roadPossible) {
         const Flt c = 0.3f * fbm(x / 130, z / 130) + 0.2f * fbm(x / 34 + 31.7, z / 34 - 12.3);
         // Stays within 0.2 to 0.8, so neither of two ground materials vanishes; c = 0 gives 0.5.
         v = 0.2f + 0.6f * Sat(2.6f * c + 0.5f);
      }
      if(groundCount >= 3 || (roadPossible && roadMaterials[2].is())) {
         const Flt c2 = 0.3f * fbm(x / 130 + 91.3, z / 130 + 47.1) + 0.2f * fbm(x / 34 - 53.9, z / 34 + 27.7);
         u = 0.2f + 0.6f * Sat(2.6f * c2 + 0.5f);
      }
      // With an overlay there is room for one ground material, so the strongest is taken: v 0.7
      // and u 0.4 give shares 0.3, 0.42 and 0.28, hence index 1.
      Int dominant = 0;
      if(groundCount == 2) dominant = v > 0.5f ? 1 : 0;
      else if(groundCount >= 3) {
         const Flt s0 = 1 - v, s1 = (1 - u) * v, s2 = u * v;
         dominant = (s0 >= s1 && s0 >= s2) ? 0 : s1 >= s2 ? 1 : 2;
      }

      // Overlays: river, then road, then the application's, each only when stronger.
      Flt G = 0, K = 0;
      OverlayKind kind = OVERLAY_NONE;
      MaterialPtr overlay, second;
      RiverSample r;
      riverAt(x + 3.6 * wx, z + 3.6 * wz, r);
      if(riverMaterial.is() && r.flow > 0) { overlay = riverMaterial; G = r.flow; kind = OVERLAY_RIVER; }
      if(roads && roadWidthScale > 0 && roadMaterials[0].is()) {
         Dbl px, pz; Flt surface = 0;
         const Flt w = roadAt(x + 3.6 * wx, z + 3.6 * wz, px, pz, surface);
         if(w > 0 && surface > 0) {
            // The river's profile thins the road out, even when no river material is set.
            const Flt s = surface * (1 - r.profile);
            if(s > G) { overlay = roadMaterials[0]; G = s; kind = OVERLAY_ROAD; }
         }
      }
      if(paintCallback) {
         MaterialPtr m, m2; Flt k = 0;        // counted references handed over, released at the end of this vertex
         const Flt b = paintCallback(Flt(x), Flt(z), m, m2, k);
         // The callback's strength competes unclamped and is clamped once it has won: 1.5 beats a
         // full river and is used as 1.
         if(b > G && m.is()) {
            overlay = m; G = Sat(b); kind = OVERLAY_CALLBACK;
            if(m2.is() && k > 0) { second = m2; K = Sat(k); }
         }
      }
      // Rock shows through the overlay: on full rock a river keeps 0.6 of its strength, the others
      // 0.25. With rock 0.5 and G 0.8 a road gets 0.5, a river 0.64.
      const Flt a = (1 - (kind == OVERLAY_RIVER ? 0.4f : 0.75f) * rock) * G;
      const Flt o = 1 - a;
      const MaterialPtr none;
      const MaterialPtr &dom = *groundList[dominant];

      if(a > 0 && kind == OVERLAY_ROAD && roadMaterials[1].is()) {
         // Road materials take up to three of the five slots, so high and dry are counted as
         // ground here. T brings the weights back to a sum of 1.
         Flt T = (ground + dry + high + rock) * o / total + a;
         if(!(T > 0)) T = 1;
         const Flt gw = (ground + dry + high) * o / total / T, rw = rock * o / total / T;
         if(roadMaterials[2].is())
            hm.setMaterials(i, j, dom, *rockM, roadMaterials[0], roadMaterials[1], roadMaterials[2],
                            gw, rw, a * (1 - v) / T, a * (1 - u) * v / T, a * u * v / T);
         else
            hm.setMaterials(i, j, dom, *rockM, roadMaterials[0], roadMaterials[1], none, gw, rw, a * (1 - v) / T, a * v / T, 0);
      } else if(a > 0 && second.is()) {
         Flt T = (ground + dry + high + rock) * o / total + a;
         if(!(T > 0)) T = 1;
         hm.setMaterials(i, j, dom, *rockM, overlay, second, none,
                         (ground + dry + high) * o / total / T, rock * o / total / T, (1 - K) * a / T, K * a / T, 0);
      } else if(a > 0) {
         MaterialCell &cell = hm.cells[i + j * res];
         cell.m4 = Byte(hm.materialIndex(overlay));
         cell.m3 = Byte(hm.materialIndex(*dryM));
         cell.m2 = Byte(hm.materialIndex(*highM));
         cell.m1 = Byte(hm.materialIndex(*rockM));
         cell.m0 = Byte(hm.materialIndex(dom));
         // Four weights are stored per vertex. They sum to less than 1 here, and what is missing
         // is the share of the overlay in m4.
         const Flt T2 = (ground + rock + high + dry) * o / total + a;
         const Flt f = T2 > 0 ? o / total / T2 : 0;
         Flt *p = reinterpret_cast<Flt *>(hm.weights.lockData + Long(hm.weights.pitch) * j) + i * 4;
         p[0] = ground * f; p[1] = rock * f; p[2] = high * f; p[3] = dry * f;
      } else if(groundCount == 2) {
         hm.setMaterials(i, j, *groundList[0], *groundList[1], *rockM, *highM, *dryM,
                         (1 - v) * ground / total, v * ground / total, rock / total, high / total, dry / total);
      } else if(groundCount >= 3) {
         // Three grounds and rock leave one slot for dry or high, and the smaller is added to the
         // ground. Ground 0.4, rock 0.2, high 0.3 and dry 0.1 become ground 0.5, rock 0.2 and high
         // 0.3.
         const Bool dryLarger = dry > high;   // dry is the smaller one when they are equal
         const Flt smaller = dryLarger ? high : dry, larger = dryLarger ? dry : high;
         Flt g = ground + smaller;
         Flt S = g + rock + larger;
         if(!(S > 0)) { S = 1; g = 1; }
         hm.setMaterials(i, j, *groundList[0], *groundList[1], *groundList[2], *rockM, dryLarger ? *dryM : *highM,
                         g * (1 - v) / S, g * (1 - u) * v / S, g * u * v / S, rock / S, larger / S);
      } else {
         MaterialCell &cell = hm.cells[i + j * res];
         cell.m4 = Byte(hm.materialIndex(none));
         cell.m3 = Byte(hm.materialIndex(*dryM));
         cell.m2 = Byte(hm.materialIndex(*highM));
         cell.m1 = Byte(hm.materialIndex(*rockM));
         cell.m0 = Byte(hm.materialIndex(dom));
         const Flt sum = ground + rock + high + dry;
         Flt *p = reinterpret_cast<Flt *>(hm.weights.lockData + Long(hm.weights.pitch) * j) + i * 4;
         // These weights sum to 1, so nothing is left for m4, which has no material here.
         if(sum > 0) { p[0] = ground / sum; p[1] = rock / sum; p[2] = high / sum; p[3] = dry / sum; }
         else { p[0] = 1; p[1] = p[2] = p[3] = 0; }
      }
   }
}

} // namespace ProcGen
} // namespace TG
