// Heightmap::buildMesh: the terrain mesh of a heightmap in unit coordinates (x and z 0..1, y the stored
// height), up to four levels of detail, each split into parts by the combination of materials its
// triangles blend. All per-vertex state lives in one builder block sized for resolution 129, taken once
// per call: nothing is allocated per vertex.
#include "Application/Error.h"
#include "Mesh/Heightmap/Heightmap.h"
#include "Mesh/Mesh.h"
#include "Misc/Numeric.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace TG {

namespace {

constexpr Int MaxRes       = 129;
constexpr Int MaxVerts     = MaxRes * MaxRes;
constexpr Int MaxQuads     = 128;
constexpr Int TableStride  = 129;          // vertices per row of the caller's vertex part table
constexpr Int SlotsPerVtx  = 16;
// Room for one record per combine call: 128 * 128 quads at level 0, or fewer quads plus at most 4
// * 128 fans and 4 * 128 inner edges at a further level. Ids stay below 17408, so they fit a
// UShort and leave 0xFFFF free to mean none.
constexpr Int MaxCombos    = MaxQuads * MaxQuads + 8 * MaxQuads;

// One use of a grid vertex by a part. A vertex's list ends at the first negative part, or after 16
// slots. A Short is wide enough, since a part has at most 129 * 129 = 16641 vertices.
struct VertexSlot { Short part, vertex; };
static_assert(sizeof(VertexSlot) * SlotsPerVtx == 64);

struct Combination {
   Byte   materials[5];                    // palette indices, descending, empty slots 0
   Byte   count;                           // leading non-zero materials
   UShort vertexCount;
   UShort triangleCount;
   UShort mergedInto;                      // its own id until merged
   UShort part;                            // final part of a surviving record
};

// Per-vertex arrays are packed as x + y * res, so a smaller map uses only their front. The quad
// array instead uses a fixed row of MaxQuads, and the vertex part table a fixed row of
// TableStride; mixing up the strides would read another vertex's data.
struct Builder {
   Byte   weights[MaxVerts][5];
   Vec    normal [MaxVerts];
   Vec    spare  [MaxVerts];               // unsmoothed normals while a level smooths them
   Byte   ao     [MaxVerts];
   Flt    full   [MaxVerts];               // full-resolution heights of the res x res grid
   Flt    level  [MaxVerts];               // heights of the level being built
   Color  color  [MaxVerts];
   Flt    t      [MaxRes];
   Int    totals [256];                    // zero between uses
   Combination combos[MaxCombos];
   Int    comboCount;
   Int    order  [MaxCombos];              // the list being sorted and merged: combination ids
   UShort quad   [MaxQuads * MaxQuads];    // combination of each quad of a level
   UShort fan    [4][MaxQuads];            // ring triangles: fans along each side, then inner edges
   UShort inner  [4][MaxQuads];
   Int    partTris[MaxCombos];             // triangles written so far per part
};

struct Tri { Int x[3], y[3]; };

// The triangles of the ring of level k: fans along the border and the inner edges, in that order per side.
Int RingFan(Int side, Int l, Int f, Int s, Int H, Int k, Tri &t)
{
   const Int c = std::clamp(((l + s / 2) >> k) << k, s, H - s);
   switch(side) {
      case 0: t = {{l + f, l, c}, {0, 0, s}}; break;
      case 1: t = {{l, l + f, c}, {H, H, H - s}}; break;
      case 2: t = {{0, 0, s}, {l, l + f, c}}; break;
      default: t = {{H, H, H - s}, {l + f, l, c}}; break;
   }
   return 1;
}

// Fills the gap where neighbouring fans change their apex: the ring edge a..b with its tip on the
// border at the midpoint. With s = 4 and i = 1 that is 4..8 with tip 6, exactly where RingFan
// switches from 4 to 8. Both must round alike or the ring would have holes or overlaps.
void RingInner(Int side, Int i, Int s, Int H, Tri &t)
{
   const Int a = i * s, b = a + s, m = (2 * i + 1) * s / 2;
   switch(side) {
      case 0: t = {{a, b, m}, {s, s, 0}}; break;
      case 1: t = {{b, a, m}, {H - s, H - s, H}}; break;
      case 2: t = {{s, s, 0}, {b, a, m}}; break;
      default: t = {{H - s, H - s, H}, {a, b, m}}; break;
   }
}

// The working state of one buildMesh call. For each level, combine gives quads and ring triangles
// a combination id, merge reduces the combinations to the final parts, enter numbers each part's
// vertices, and vertexOf looks those numbers up for the triangles. h takes heights-image
// coordinates, which include the margin, while cell takes grid coordinates.
struct Build {
   Heightmap   &hm;
   Builder     &b;
   VertexSlot  *table;
   Int          res, margin, hw, hh;
   const Byte  *hData; Long hPitch;
   UShort       last = 0xFFFF;            // the previous combination found

   Flt h(Int x, Int y)const { return reinterpret_cast<const Flt *>(hData + hPitch * y)[x]; } // heights image, margin included
   const MaterialCell &cell(Int x, Int y)const { return hm.cells[x + y * res]; }

   // Combination of the corners given: the kept materials by total, then sorted by palette index.
   UShort combine(const Int *xs, const Int *ys, Int n)
   {
      // A corner without any material makes the whole quad or triangle a hole, stored under the
      // all-zero key. This runs as a separate pass before anything is added, so that the early
      // return leaves totals at zero.
      for(Int i = 0; i < n; i++) {
         const MaterialCell &c = cell(xs[i], ys[i]);
         if(!(c.m0 | c.m1 | c.m2 | c.m3 | c.m4)) return find({0, 0, 0, 0, 0});
      }
      for(Int i = 0; i < n; i++) {
         const MaterialCell &c = cell(xs[i], ys[i]);
         const Byte *w = b.weights[xs[i] + ys[i] * res];
         const Byte *m = &c.m0;
         for(Int j = 0; j < 5; j++) if(m[j]) b.totals[m[j]] += w[j];
      }
      Byte idx[5]; Int tot[5]; Int kept = 0;
      // Collects the five largest totals by insertion. Clearing a total as it is read restores the
      // zeros the next call relies on, and also makes a material met again at another corner read
      // 0 and be skipped.
      for(Int i = n - 1; i >= 0; i--) {
         const Byte *m = &cell(xs[i], ys[i]).m0;
         for(Int j = 4; j >= 0; j--) {
            const Int p = m[j];
            if(!p) continue;
            const Int total = b.totals[p];
            b.totals[p] = 0;
            if(!total) continue;
            Int at = kept;                 // after every equal or larger total
            while(at > 0 && tot[at - 1] < total) at--;
            if(at >= 5) continue;
            if(kept < 5) kept++;
            for(Int q = kept - 1; q > at; q--) { idx[q] = idx[q - 1]; tot[q] = tot[q - 1]; }
            idx[at] = Byte(p); tot[at] = total;
         }
      }
      Int keep = kept ? 1 : 0, sum = kept ? tot[0] : 0;
      // The list is in descending order, so the first material too weak ends it: one is kept while
      // its total exceeds 1/256 of the sum before it. Totals 1016 and 4 keep both (1016 < 1024);
      // 1017 and 3 keep just the first (1017 >= 768).
      while(keep < kept && sum < 256 * tot[keep]) { sum += tot[keep]; keep++; }
      Byte mats[5] = {0, 0, 0, 0, 0};
      for(Int i = 0; i < keep; i++) mats[i] = idx[i];
      // Ordering by index makes the key independent of the weights: 3 over 7 and 7 over 3 both
      // become {7, 3, 0, 0, 0}. Zeros end up last, so materials[0] == 0 is enough to recognise a
      // hole.
      for(Int i = 1; i < keep; i++)        // descending palette index
         for(Int j = i; j > 0 && mats[j] > mats[j - 1]; j--) { const Byte s = mats[j]; mats[j] = mats[j - 1]; mats[j - 1] = s; }
      const Byte key[5] = {mats[0], mats[1], mats[2], mats[3], mats[4]};
      return find(key);
   }

   // Returns the id of the record with this key, adding one when there is none. The previous hit
   // is tried first because neighbouring quads often share their materials, which avoids the
   // linear search.
   UShort find(const Byte (&key)[5])
   {
      if(last != 0xFFFF && !std::memcmp(b.combos[last].materials, key, 5)) return last;
      for(Int i = b.comboCount - 1; i >= 0; i--)
         if(!std::memcmp(b.combos[i].materials, key, 5)) return last = UShort(i);
      Combination &c = b.combos[b.comboCount];
      std::memcpy(c.materials, key, 5);
      c.count = 0;
      while(c.count < 5 && key[c.count]) c.count++;
      c.vertexCount = c.triangleCount = 0;
      c.mergedInto = UShort(b.comboCount);
      c.part = 0;
      return last = UShort(b.comboCount++);
   }

   // A record can merge into one that is later merged itself, so ids form chains that end at a
   // record naming itself. Pointing the visited records straight at that end keeps later lookups
   // short.
   Int root(Int id)                        // follows merges, compressing the path
   {
      Int r = id;
      while(b.combos[r].mergedInto != r) r = b.combos[r].mergedInto;
      while(b.combos[id].mergedInto != r) { const Int next = b.combos[id].mergedInto; b.combos[id].mergedInto = UShort(r); id = next; }
      return r;
   }

   static Bool has(const Combination &c, Byte m) { for(Int i = 0; i < c.count; i++) if(c.materials[i] == m) return true; return false; }
   static Bool before(const Combination &a, const Combination &c) // sort order: more triangles, then more materials
   {
      return a.triangleCount != c.triangleCount ? a.triangleCount > c.triangleCount : a.count > c.count;
   }

   // Lowers the number of parts by folding small combinations into larger ones, at the price of
   // triangles that blend materials they don't need. Records are sorted largest first and tried
   // from the small end, each against those ahead of it. Ids already stored for quads and ring
   // triangles stay valid through mergedInto and root.
   Int merge()                             // the surviving records in b.order; their count
   {
      Int n = b.comboCount;
      for(Int i = 0; i < n; i++) b.order[i] = i;
      for(Int i = 1; i < n; i++)           // stable insertion sort: few records
         for(Int j = i; j > 0 && before(b.combos[b.order[j]], b.combos[b.order[j - 1]]); j--) { const Int s = b.order[j]; b.order[j] = b.order[j - 1]; b.order[j - 1] = s; }
      // The budget is the sum of triangles times materials before merging, and the total extra
      // that all merges may add. It is only ever spent, so the result costs at most twice the
      // start.
      Long budget = 0;
      for(Int i = 0; i < n; i++) budget += Long(b.combos[i].triangleCount) * b.combos[i].count;
      for(Int i = n - 1; i >= 1; i--) {
         Combination &c = b.combos[b.order[i]];
         // Holes take no part in merging, as target or as source; otherwise they would be drawn
         // with another combination's materials.
         if(!c.count) continue;
         Int best = -1; Long bestCost = 0;
         for(Int j = i - 1; j >= 0; j--) {
            const Combination &a = b.combos[b.order[j]];
            if(!a.count) continue;
            Int missingInC = 0, missingInA = 0;
            for(Int q = 0; q < a.count; q++) if(!has(c, a.materials[q])) missingInC++;
            for(Int q = 0; q < c.count; q++) if(!has(a, c.materials[q])) missingInA++;
            if(a.count + missingInA > 5) continue;
            // Counts the material layers gained: c's triangles take on what only a has, and a's
            // triangles what only c has. With a = {7, 3} of 100 triangles and c = {7} of 10, the
            // cost is 1 * 10 + 0 * 100 = 10. Equal costs keep the candidate nearest to c in the
            // list.
            const Long cost = Long(missingInC) * c.triangleCount + Long(missingInA) * a.triangleCount;
            if(best < 0 || cost < bestCost) { best = j; bestCost = cost; }
         }
         if(best < 0 || bestCost > budget) continue;
         Combination &a = b.combos[b.order[best]];
         a.triangleCount = UShort(a.triangleCount + c.triangleCount);
         for(Int q = 0; q < c.count; q++) {
            const Byte m = c.materials[q];
            if(has(a, m)) continue;
            Int at = a.count;
            // Inserts in descending position, since the union must keep the order that the keys,
            // the extra materials and the blend weights share.
            while(at > 0 && a.materials[at - 1] < m) { a.materials[at] = a.materials[at - 1]; at--; }
            a.materials[at] = m; a.count++;
         }
         budget -= bestCost;
         c.mergedInto = UShort(b.order[best]);
         for(Int q = i; q < n - 1; q++) b.order[q] = b.order[q + 1];
         n--;
         // The target has gained triangles, so it moves forward until the list is sorted again.
         // Position i - 1, which the loop visits next, still holds a record not yet tried.
         for(Int q = best; q > 0 && before(b.combos[b.order[q]], b.combos[b.order[q - 1]]); q--) { const Int s = b.order[q]; b.order[q] = b.order[q - 1]; b.order[q - 1] = s; }
      }
      return n;
   }

   // The vertex number of (x, y) in part p, entering it in the vertex part table on first use.
   Int enter(Int x, Int y, Int p)
   {
      VertexSlot *slots = table + (y * TableStride + x) * SlotsPerVtx;
      Int i = 0;
      for(; i < SlotsPerVtx && slots[i].part >= 0; i++) if(slots[i].part == p) return slots[i].vertex;
      if(i == SlotsPerVtx) FatalExit("VMC");
      Combination &c = b.combos[b.order[p]];
      slots[i].part = Short(p);
      slots[i].vertex = Short(c.vertexCount++);
      if(i + 1 < SlotsPerVtx) slots[i + 1].part = -1;
      return slots[i].vertex;
   }
   // Gives -1 when the vertex was not entered for p. The triangle stage visits the same corners
   // with the same parts as the entering stage, so it finds a number for each corner.
   Int vertexOf(Int x, Int y, Int p)const
   {
      const VertexSlot *slots = table + (y * TableStride + x) * SlotsPerVtx;
      for(Int i = 0; i < SlotsPerVtx && slots[i].part >= 0; i++) if(slots[i].part == p) return slots[i].vertex;
      return -1;
   }
};

// A normal from the two slopes over a grid step of 2 / (res - 1).
Vec SlopeNormal(Flt sx, Flt up, Flt sz)
{
   Vec n(sx, up, sz);
   const Flt l2 = sx * sx + up * up + sz * sz;
   if(l2 > 0) { const Flt inv = 1 / std::sqrt(l2); n.x *= inv; n.y *= inv; n.z *= inv; }
   return n;
}

// Raises changed only for a real difference, so the caller can update the draw material once after
// all five slots. A part whose variation already has a slot can't take another material, and
// trying to ends the program.
void SetMaterial(MeshPart &part, MaterialPtr &slot, const MaterialPtr &m, Bool &changed)
{
   if(slot == m) return;
   if(part.variation.slot != -1)
      FatalExit("Changing Mesh Material after it was already requested to be drawn with a different Material is not supported");
   slot = m;
   changed = true;
}

} // namespace

Bool Heightmap::buildMesh(Mesh &mesh, Ptr scratch)
{
   const Int res = this->res();
   Builder &b = *new(MemAlloc(sizeof(Builder))) Builder;
   // A heights image larger than the grid carries an equal margin on every side, which lets border
   // vertices take their slopes and occlusion from heights beyond the grid.
   Build B{*this, b, static_cast<VertexSlot *>(scratch), res, (heights.w - res) / 2, heights.w, heights.h,
           heights.lockData, Long(heights.pitch)};
   std::memset(b.totals, 0, sizeof(b.totals));
   const Int margin = B.margin;
   const Flt up = 2.0f / Flt(res - 1);

   // Preparation: weights, slopes, normals, roughness, occlusion and the height range.
   double rough = 0; Long samples = 0;
   Flt minH = 0, maxH = 0;
   for(Int y = 0; y < res; y++) for(Int x = 0; x < res; x++) {
      const Int i = x + y * res, hx = x + margin, hy = y + margin;
      materialWeights(x, y, b.weights[i]);
      const Flt hc = B.h(hx, hy);
      b.full[i] = hc;
      if(!i) minH = maxH = hc; else { if(hc < minH) minH = hc; if(hc > maxH) maxH = hc; }
      Flt sx, sz;
      // At the image edge there is just a one-step difference, so it is doubled to match the
      // two-step span that up stands for. These one-sided cases add nothing to the roughness.
      if(hx == 0) sx = 2 * (B.h(0, hy) - B.h(1, hy));
      else if(hx == B.hw - 1) sx = 2 * (B.h(B.hw - 2, hy) - B.h(B.hw - 1, hy));
      else { sx = B.h(hx - 1, hy) - B.h(hx + 1, hy); rough += std::fabs(hc - (B.h(hx - 1, hy) + B.h(hx + 1, hy)) / 2); samples++; }
      if(hy == 0) sz = 2 * (B.h(hx, 0) - B.h(hx, 1));
      else if(hy == B.hh - 1) sz = 2 * (B.h(hx, B.hh - 2) - B.h(hx, B.hh - 1));
      else { sz = B.h(hx, hy - 1) - B.h(hx, hy + 1); rough += std::fabs(hc - (B.h(hx, hy - 1) + B.h(hx, hy + 1)) / 2); samples++; }
      b.normal[i] = SlopeNormal(sx, up, sz);
      Flt sum = 0, weight = 0;
      // Samples every second height within a radius of 7 steps, with nearer ones weighing more (49
      // - d2). The square's corner at (6, 4) falls out with d2 = 52, while (6, 2) stays with 40.
      for(Int dy = -6; dy <= 6; dy += 2) for(Int dx = -6; dx <= 6; dx += 2) {
         const Int d2 = dx * dx + dy * dy;
         if(d2 >= 49) continue;
         const Int nx = hx + dx, ny = hy + dy;
         if(nx < 0 || ny < 0 || nx >= B.hw || ny >= B.hh) continue;
         const Flt w = Flt(49 - d2);
         weight += w;
         // Measures the rise above the vertex's tangent plane rather than above its height, so an
         // even slope does not darken itself. sx spans two steps in the falling direction, hence
         // the factor -0.5 per step.
         const Flt e = B.h(nx, ny) - hc - (sx * -0.5f * dx) - (sz * -0.5f * dy);
         if(e > 0) sum += w * std::fmin(e * 0.3332f * Flt(res - 1) / 2, 1.0f);
      }
      const Flt occ = weight > 0 ? sum / weight : 0;
      b.ao[i] = Byte(std::clamp(Int((1 - occ) * 255 + 0.5f), 0, 255));
   }
   // Scales the mean deviation to the grid spacing and caps it at 1. At res 129, a mean of 0.0001
   // gives 0.0001 * 16384 * 0.25 = 0.41. The switching distance of each level later grows by this
   // share.
   Flt r = samples ? Flt(rough * double(res - 1) * double(res - 1) / double(samples) * 0.25) : 0;
   if(r > 1) r = 1;
   for(Int i = 0; i < res; i++) b.t[i] = Flt(i) / Flt(res - 1);

   // Height images per level: the centre crop, then each level a copy of the previous one.
   Image base, copies[2], colorCopies[2];
   const Image *heightsOf = &heights;
   if(margin > 0) {
      if(!heights.crop(base, margin, margin, res, res)) FatalExit("Can't copy Image");
      heightsOf = &base;
   }
   const Image *colorsOf = colors.type != IMAGE_NONE ? &colors : nullptr;

   // The count is limited so that the coarsest level still has at least two quads per side, which
   // the ring needs for an inner vertex. With res 129, lg = 7 gives three further levels; res 5
   // gives one and res 3 none.
   Int further = 0;
   { Int lg = 0; while((1 << (lg + 1)) <= res - 1) lg++; further = std::max(std::min(lg, 4), 1) - 1; }
   const Int levels = further + 1;
   if(mesh.lods.elms() != further) mesh.lods.setNum(further);

   const Int H = res - 1;
   for(Int k = 0; k < levels; k++) {
      const Int s = 1 << k, side = (res >> k) | 1;
      if(k > 0) {
         if(heightsOf->w != side) { heightsOf->mustCopy(copies[k & 1], side, side, 1, -1, IMAGE_MEMORY, 1, 1, 4); heightsOf = &copies[k & 1]; }
         if(colorsOf && colorsOf->w != side) { colorsOf->mustCopy(colorCopies[k & 1], side, side, 1, -1, IMAGE_MEMORY, 1, 1, 4); colorsOf = &colorCopies[k & 1]; }
      }
      for(Int y = 0; y < res; y++) for(Int x = 0; x < res; x++) {
         const Int i = x + y * res;
         const Bool border = x == 0 || y == 0 || x == H || y == H;
         // Border vertices keep their full-resolution height at every level, so the outline
         // doesn't shift as levels change. Inside, only positions that are multiples of s are
         // used, and x >> k is exact for those.
         b.level[i] = (border || k == 0) ? b.full[i] : heightsOf->pixelF(x >> k, y >> k);
         if(colorsOf) b.color[i] = colorsOf->color(x >> k, y >> k);
      }

      // Normals smoothed cumulatively from level 1 on.
      if(k > 0) {
         // Reads come from a copy so that a vertex already smoothed in this pass can't leak into
         // its neighbours. The weights sum to 1, and the samples lie half a step away, on the grid
         // of the level before.
         std::memcpy(b.spare, b.normal, sizeof(Vec) * res * res);
         const Int hs = s / 2;
         for(Int v = s; v < res - s; v += s) for(Int u = s; u < res - s; u += s) {
            auto N = [&](Int x, Int y) -> const Vec & { return b.spare[x + y * res]; };
            const Vec &c = N(u, v), &l = N(u - hs, v), &rr = N(u + hs, v), &t = N(u, v - hs), &bo = N(u, v + hs);
            const Vec &a = N(u - hs, v - hs), &bb = N(u + hs, v - hs), &cc = N(u - hs, v + hs), &d = N(u + hs, v + hs);
            Vec &o = b.normal[u + v * res];
            o.x = 0.56252146f * c.x + 0.093747854f * (l.x + rr.x + t.x + bo.x) + 0.015621781f * (a.x + bb.x + cc.x + d.x);
            o.y = 0.56252146f * c.y + 0.093747854f * (l.y + rr.y + t.y + bo.y) + 0.015621781f * (a.y + bb.y + cc.y + d.y);
            o.z = 0.56252146f * c.z + 0.093747854f * (l.z + rr.z + t.z + bo.z) + 0.015621781f * (a.z + bb.z + cc.z + d.z);
         }
         // Copied again for the border pass, which averages up to 7 vertices along the side, or 4
         // at a corner. Corners lie on two sides; the sides at x = 0 and x = H come last and
         // decide their normals.
         std::memcpy(b.spare, b.normal, sizeof(Vec) * res * res);
         const Int step = 1 << std::max(k - 2, 0), d = (step + 1) / 2;
         for(Int sideIdx = 0; sideIdx < 4; sideIdx++)
            for(Int l = 0; l < res; l += step) {
               auto at = [&](Int p) { return sideIdx == 0 ? p : sideIdx == 1 ? p + H * res : sideIdx == 2 ? p * res : H + p * res; };
               Vec sum(0, 0, 0); Int cnt = 0;
               for(Int p = std::max(l - 3 * d, 0); p <= std::min(l + 3 * d, H); p += d) { sum += b.spare[at(p)]; cnt++; }
               sum /= Flt(cnt);
               b.normal[at(l)] = sum;
            }
      }

      // Combinations of the quads and ring triangles.
      b.comboCount = 0; B.last = 0xFFFF;
      // Level 0 covers the grid with quads. Further levels leave out the outermost row of quads on
      // each side, which the ring triangles fill.
      const Int qLo = k ? 1 : 0, qHi = k ? (H >> k) - 1 : H;
      for(Int qy = qLo; qy < qHi; qy++) for(Int qx = qLo; qx < qHi; qx++) {
         const Int x0 = qx * s, x1 = x0 + s, y0 = qy * s, y1 = y0 + s;
         const Int xs[4] = {x0, x1, x1, x0}, ys[4] = {y1, y1, y0, y0};
         const UShort c = B.combine(xs, ys, 4);
         b.quad[qx + qy * MaxQuads] = c;
         b.combos[c].triangleCount = UShort(b.combos[c].triangleCount + 2);
      }
      // Spacing of the border vertices: 1 at levels 1 and 2, so their edge matches that of level
      // 0, and 2 at level 3.
      const Int f = 1 << std::max(k - 2, 0);
      if(k > 0) for(Int sd = 0; sd < 4; sd++) {
         for(Int l = 0, e = 0; l < H; l += f, e++) {
            Tri t; RingFan(sd, l, f, s, H, k, t);
            const UShort c = B.combine(t.x, t.y, 3);
            b.fan[sd][e] = c; b.combos[c].triangleCount++;
         }
         for(Int i = 1; i < (H >> k) - 1; i++) {
            Tri t; RingInner(sd, i, s, H, t);
            const UShort c = B.combine(t.x, t.y, 3);
            b.inner[sd][i] = c; b.combos[c].triangleCount++;
         }
      }
      const Int parts = B.merge();
      // Part numbers follow the sorted list, so p indexes both b.order and lod.parts from here on.
      // Vertex counts restart at 0 because enter uses them as the next number.
      for(Int p = 0; p < parts; p++) {
         Combination &c = b.combos[b.order[p]];
         c.part = UShort(p); c.vertexCount = 0;
         b.partTris[p] = 0;
      }
      auto partOf = [&](UShort id) { return Int(b.combos[B.root(id)].part); };

      // Vertices: the table cleared, then every corner entered under its part.
      for(Int y = 0; y < res; y++) for(Int x = 0; x < res; x++) B.table[(y * TableStride + x) * SlotsPerVtx].part = -1;
      auto live = [&](Int p) { return b.combos[b.order[p]].materials[0] != 0; };
      for(Int qy = qLo; qy < qHi; qy++) for(Int qx = qLo; qx < qHi; qx++) {
         const Int p = partOf(b.quad[qx + qy * MaxQuads]);
         if(!live(p)) continue;
         const Int x0 = qx * s, x1 = x0 + s, y0 = qy * s, y1 = y0 + s;
         B.enter(x0, y1, p); B.enter(x1, y1, p); B.enter(x1, y0, p); B.enter(x0, y0, p);
      }
      if(k > 0) for(Int sd = 0; sd < 4; sd++) {
         for(Int l = 0, e = 0; l < H; l += f, e++) {
            const Int p = partOf(b.fan[sd][e]);
            if(!live(p)) continue;
            Tri t; RingFan(sd, l, f, s, H, k, t);
            for(Int c = 0; c < 3; c++) B.enter(t.x[c], t.y[c], p);
         }
         for(Int i = 1; i < (H >> k) - 1; i++) {
            const Int p = partOf(b.inner[sd][i]);
            if(!live(p)) continue;
            Tri t; RingInner(sd, i, s, H, t);
            for(Int c = 0; c < 3; c++) B.enter(t.x[c], t.y[c], p);
         }
      }

      // Parts: geometry sized, then every vertex written into each part it belongs to.
      MeshLod &lod = mesh.lod(k);
      if(lod.parts.elms() != parts) { lod.parts.del(); lod.parts.setNum(parts); }
      for(Int p = 0; p < parts; p++) {
         const Combination &c = b.combos[b.order[p]];
         MeshGeometry &g = lod.parts[p].geometry;
         // A hole keeps its place with empty geometry, so that part numbers stay in step with
         // b.order until the cleanup at the end of the level.
         if(!c.materials[0]) { g.del(); continue; }
         g.create(c.vertexCount, 0, c.triangleCount, 0, c.materials[1] ? 0x8210603ull : 0x8210203ull);
      }
      for(Int y = 0; y < res; y++) for(Int x = 0; x < res; x++) {
         const Int i = x + y * res;
         const VertexSlot *slots = B.table + (y * TableStride + x) * SlotsPerVtx;
         for(Int q = 0; q < SlotsPerVtx && slots[q].part >= 0; q++) {
            const Combination &c = b.combos[b.order[slots[q].part]];
            MeshGeometry &g = lod.parts[slots[q].part].geometry;
            const Int v = slots[q].vertex;
            g.pos()[v] = Vec(b.t[x], b.level[i], b.t[y]);
            g.normal()[v] = b.normal[i];
            const Int ao = b.ao[i];
            if(colorsOf) {
               const Color cc = b.color[i];
               g.color()[v] = Color{Byte((cc.r * ao + 128) / 255), Byte((cc.g * ao + 128) / 255), Byte((cc.b * ao + 128) / 255), cc.a};
            } else g.color()[v] = Color{Byte(ao), Byte(ao), Byte(ao), 255};
            if(g.blend()) {
               // Puts the vertex's weights in the material order of the part. For a part {7, 3}
               // and a cell with 3 at 200 and 7 at 55, w becomes {55, 200, 0, 0, 0}. Materials
               // that a merge brought in and this cell lacks stay at 0.
               const Byte *m = &cells[x + y * res].m0;
               Int w[5] = {0, 0, 0, 0, 0};
               for(Int j = 0; j < c.count; j++)
                  for(Int z = 0; z < 5; z++) if(m[z] == c.materials[j]) { w[j] = b.weights[i][z]; break; }
               g.blend()[v] = QuantizeBlendWeights(w);
            }
         }
      }

      // Triangles: quads split along the flatter diagonal, then the ring in its listed order.
      auto hf = [&](Int x, Int y, Flt &out) { if(x < 0 || y < 0 || x > H || y > H) return false; out = b.full[x + y * res]; return true; };
      auto diff = [&](Flt a, Int x, Int y) { Flt o; return hf(x, y, o) ? std::fabs(a - o) : 0.0f; };
      for(Int qy = qLo; qy < qHi; qy++) for(Int qx = qLo; qx < qHi; qx++) {
         const Int p = partOf(b.quad[qx + qy * MaxQuads]);
         if(!live(p)) continue;
         const Int x0 = qx * s, x1 = x0 + s, y0 = qy * s, y1 = y0 + s;
         const Flt A = b.full[x0 + y0 * res], Bh = b.full[x1 + y0 * res], C = b.full[x0 + y1 * res], D = b.full[x1 + y1 * res];
         // Sums the height changes along the A-D direction: the quad's own diagonal twice and four
         // parallel ones beside it once. dB does the same for B-C. The split follows the smaller
         // sum, and a tie, such as flat ground, goes to B-C. Full-resolution heights are compared
         // at every level.
         const Flt dA = 2 * std::fabs(A - D) + diff(C, x0 - s, y0) + diff(Bh, x1 + s, y1) + diff(Bh, x0, y0 - s) + diff(C, x1, y1 + s);
         const Flt dB = 2 * std::fabs(Bh - C) + diff(A, x0 - s, y1) + diff(D, x1 + s, y0) + diff(A, x1, y0 - s) + diff(D, x0, y1 + s);
         const Int va = B.vertexOf(x0, y0, p), vb = B.vertexOf(x1, y0, p), vc = B.vertexOf(x0, y1, p), vd = B.vertexOf(x1, y1, p);
         VecI3 *tri = lod.parts[p].geometry.triVtx() + b.partTris[p];
         if(dA >= dB) { tri[0] = {{va, vc, vb}}; tri[1] = {{vb, vc, vd}}; }
         else         { tri[0] = {{va, vc, vd}}; tri[1] = {{vd, vb, va}}; }
         b.partTris[p] += 2;
      }
      if(k > 0) for(Int sd = 0; sd < 4; sd++) {
         auto emit = [&](UShort id, const Tri &t) {
            const Int p = partOf(id);
            if(!live(p)) return;
            VecI3 &tri = lod.parts[p].geometry.triVtx()[b.partTris[p]++];
            for(Int c = 0; c < 3; c++) tri.c[c] = B.vertexOf(t.x[c], t.y[c], p);
         };
         // Repeats the loops that filled fan and inner with the same arguments, so each stored id
         // meets the triangle it was computed for.
         for(Int l = 0, e = 0; l < H; l += f, e++) { Tri t; RingFan(sd, l, f, s, H, k, t); emit(b.fan[sd][e], t); }
         for(Int i = 1; i < (H >> k) - 1; i++) { Tri t; RingInner(sd, i, s, H, t); emit(b.inner[sd][i], t); }
      }

      // With res 129 and no roughness this gives 0.5 at level 0 and 4 at level 3; full roughness
      // doubles both. The value is stored squared.
      const Flt dist = Flt(1 << k) * 64 / Flt(res - 1) * (1 + r);
      lod.dist2 = dist * dist;

      // Empty parts go; the kept ones are drawn in mode 1 with their palette materials.
      for(Int p = parts - 1; p >= 0; p--) {
         MeshPart &part = lod.parts[p];
         const MeshGeometry &g = part.geometry;
         if(!g.vtxs() && !g.edges() && !g.tris() && !g.quads()) { lod.parts.remove(p); continue; }
         part.flags = MESH_PART_MODE1;
         const Combination &c = b.combos[b.order[p]];
         // Index 0 gives the palette's empty entry, so unused slots receive no material; an index
         // beyond the palette does the same.
         auto material = [&](Int index) -> MaterialPtr { return index < palette.elms() ? palette[index].material : MaterialPtr(); };
         Bool changed = false;
         SetMaterial(part, part.variation.material, material(c.materials[0]), changed);
         for(Int e = 0; e < 4; e++) SetMaterial(part, part.extraMaterials[e], material(c.materials[e + 1]), changed);
         if(changed) { part.setMultiMaterial(); part.variation.updateDrawMaterial(); }
      }
   }

   // Box around the unit square and the height range; further levels without parts dropped.
   mesh.ext       = Vec(0.5f, (maxH - minH) / 2, 0.5f);
   mesh.center    = Vec(0.5f, (maxH + minH) / 2, 0.5f);
   mesh.refCenter = mesh.center;
   for(Int l = mesh.lods.elms() - 1; l >= 0; l--) if(!mesh.lods[l].parts.elms()) mesh.lods.remove(l);

   // The block came from MemAlloc with placement new, so it is destroyed explicitly and then
   // handed to MemFree.
   b.~Builder();
   Ptr raw = &b; MemFree(raw);
   return true;
}

} // namespace TG
