// The meshlet payload is data the engine did not build: before the meshlet renderer may draw it,
// every range, bound, level link, quantised position and the exact triangle coverage is checked
// against the classic buffers. Tolerances are relative (1e-5 of the largest magnitude, 1e-6 at
// least) and worked out in double precision; radii grown by a tolerance are rounded up to float.
#include "Mesh/MeshRender.h"

#include "Mesh/MeshComponents.h"
#include "Memory/Memt.h"
#include "Memory/Sort.h"
#include "Misc/Log.h"
#include "Misc/Str.h"
#include "Misc/LibraryCalls.h"

#include <meshoptimizer.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

namespace TG {

// A key is two unsigned words, level and bone, followed by five floats: 28 bytes with no padding,
// the element size handed to Sort.
static_assert(sizeof(MeshletLodKey) == 28, "the LOD key lists' element");

// Shared by all validations in the process; atomic, so each report draws a number of its own even
// when several threads report at once.
std::atomic<Int> MeshletMismatchReports{0};

namespace {

// Debian's libmeshoptimizer, the runtime of the -dev package whose header this file is built
// against, opened by the first validation instead of at the program's load.
constexpr const char *MeshoptimizerLibrary = "libmeshoptimizer.so.2d";

#define TG_MESHOPT_CALLS(X) X(meshopt_computeMeshletBounds)
TG_LIBRARY_CALLS(MeshoptCalls, TG_MESHOPT_CALLS);

// Without the library no bounds can be recomputed: all-zero bounds, which no payload's match, so
// every payload is refused after one log line.
meshopt_Bounds LoadedMeshletBounds(const unsigned *vertices, const unsigned char *triangles, size_t triangleCount,
                                   const float *positions, size_t vertexCount, size_t stride)
{
   // Opened once, on the first call, and the outcome is kept: a library that could not be opened
   // is not tried again.
   static const MeshoptCalls *const calls = OpenLibraryCalls<MeshoptCalls>(MeshoptimizerLibrary, "Meshlets", "meshlet payloads are refused");
   return calls ? calls->meshopt_computeMeshletBounds(vertices, triangles, triangleCount, positions, vertexCount, stride) : meshopt_Bounds{};
}

} // namespace

// Check::meshlet calls through this pointer, so the bounds computation can be exchanged without
// touching the checks.
MeshletBoundsFunc MeshletBounds = LoadedMeshletBounds;

namespace {

constexpr Int    MaxMeshlets     = 16777216;
constexpr Int    MaxTriangles    = 715827882;      // three 32-bit indices each still fit in 2^31 bytes
// Quantised data holds four words per run vertex, and 4 * (2^29 - 1) = 2^31 - 4 still fits a
// signed 32-bit index.
constexpr Long   MaxRunVertices  = (Long(1) << 29) - 1;
// A parent error from this value up means that nothing coarser replaces the meshlet; the last
// level must hold exactly this value.
constexpr Flt    NoCoarserLevel  = 3e38f;
// Sizes perLevel below, and keeps every real level number well clear of the 0xFF marker in the
// level bytes.
constexpr Int    MaxLevels       = 32;

Dbl Tol(std::initializer_list<Dbl> values)
{
   // Starting at 1 keeps the tolerance from shrinking with tiny values: {250, -3} gives 0.0025,
   // while {0.2} gives 1e-5.
   Dbl m = 1;
   for(const Dbl v : values) m = std::fmax(m, std::fabs(v));
   return std::fmax(1e-6, 1e-5 * m);
}

// The nearest float not below d; false for a negative, infinite or not-a-number value.
Bool RoundUp(Dbl d, Flt &out)
{
   if(!std::isfinite(d) || d < 0) return false;
   Flt f = Flt(d);
   // The conversion rounds to the nearest float, which may lie below d: 16777217 becomes 16777216
   // and is stepped up to 16777218. The step can reach infinity, hence the second finite test.
   if(Dbl(f) < d) f = std::nextafter(f, std::numeric_limits<Flt>::infinity());
   if(!std::isfinite(f)) return false;
   out = f;
   return true;
}

Bool Finite(const Vec &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
Bool FiniteNonNegative(Flt v) { return std::isfinite(v) && v >= 0; }
Bool SameBits(Flt a, Flt b) { return a == b; }
Bool Same(const Vec &a, const Vec &b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

Dbl Distance(const Vec &a, const Vec &b)
{
   // Widened before subtracting, so that even the square of a difference near the float limit
   // stays finite.
   const Dbl x = Dbl(a.x) - b.x, y = Dbl(a.y) - b.y, z = Dbl(a.z) - b.z;
   return std::sqrt(x * x + y * y + z * z);
}

MeshletLodKey Key(UInt level, UInt bone, const Vec &c, Flt error, Flt radius) { return {level, bone, c.x, c.y, c.z, error, radius}; }

// Orders by level, error, center and bone, comparing floats exactly. The radius is left out on
// purpose: keys that differ only there count as equal, and the callers compare the radii with a
// tolerance. The floats must not be NaN, or the order would contradict itself; meshlet() and the
// group checks see to that before a key is built.
Int CompareKeys(const MeshletLodKey &a, const MeshletLodKey &b)
{
   if(a.level != b.level) return a.level < b.level ? -1 : 1;
   const Flt fa[4] = {a.error, a.cx, a.cy, a.cz}, fb[4] = {b.error, b.cx, b.cy, b.cz};
   for(Int i = 0; i < 4; i++) if(fa[i] != fb[i]) return fa[i] < fb[i] ? -1 : 1;
   if(a.bone != b.bone) return a.bone < b.bone ? -1 : 1;
   return 0;
}

Int CompareKeyPtrs(CPtr a, CPtr b) { return CompareKeys(*static_cast<const MeshletLodKey *>(a), *static_cast<const MeshletLodKey *>(b)); }

struct Tri { UInt c[3]; };

Int CompareTris(CPtr pa, CPtr pb)
{
   const Tri &a = *static_cast<const Tri *>(pa), &b = *static_cast<const Tri *>(pb);
   for(Int i = 0; i < 3; i++) if(a.c[i] != b.c[i]) return a.c[i] < b.c[i] ? -1 : 1;
   return 0;
}

// The rotation that starts at the smallest corner; the winding is kept.
Tri Rotated(UInt a, UInt b, UInt c)
{
   // For example (7, 2, 5) becomes (2, 5, 7), as does (5, 7, 2), while the opposite winding (7, 5,
   // 2) becomes (2, 7, 5) and stays distinct.
   if(a <= b && a <= c) return {{a, b, c}};
   if(b <= a && b <= c) return {{b, c, a}};
   return {{c, a, b}};
}

// meshoptimizer works out each triangle's unit normal in float: a cross product whose square
// overflows gives a normal that is not a number, on which the library's cone computation asserts.
// Edges up to 2^30 keep every product, the cross product and its square inside the float range;
// a triangle that spans farther is refused before the library sees it.
Bool BoundsComputable(const Vec *pos, const UInt *run, const Byte *tris, Int triangles)
{
   // With edges up to 2^30 a cross product component is at most 2^61, its square 2^122 and the sum
   // of three squares below 2^124, under the float limit near 2^128.
   constexpr Flt MaxEdge = 1073741824.f;
   const auto small = [](const Vec &e) { return std::fabs(e.x) <= MaxEdge && std::fabs(e.y) <= MaxEdge && std::fabs(e.z) <= MaxEdge; };
   for(Int t = 0; t < triangles; t++) {
      // Two lookups, local corner to run entry to position, without range tests: the caller has
      // already checked both index lists.
      const Vec &a = pos[run[tris[t * 3]]], &b = pos[run[tris[t * 3 + 1]]], &c = pos[run[tris[t * 3 + 2]]];
      if(!small(b - a) || !small(c - a)) return false; // not a number compares false too
   }
   return true;
}

using Keys = Memt<MeshletLodKey, 2340>;

// Parent keys sorted with equal keys merged: their radii must agree within the tolerance, the larger kept.
Bool SortMerge(Keys &keys)
{
   // Sorting brings equal keys together, so comparing with the last kept key is enough; the kept
   // ones are packed at the front of the same list, out never passing i.
   Sort(keys.data(), keys.elms(), Int(sizeof(MeshletLodKey)), CompareKeyPtrs);
   Int out = 0;
   for(Int i = 0; i < keys.elms(); i++) {
      if(out && !CompareKeys(keys[out - 1], keys[i])) {
         const Flt a = keys[out - 1].radius, b = keys[i].radius;
         if(std::fabs(Dbl(a) - b) > Tol({a, b})) return false;
         // The next equal key is measured against this larger radius. Radii 5 and 5.00004 differ
         // by less than the tolerance of 0.00005, so 5.00004 is kept.
         keys[out - 1].radius = std::fmax(a, b);
         continue;
      }
      keys[out++] = keys[i];
   }
   keys.setNum(out);
   return true;
}

// One validation of one MeshRender. run() goes from cheap to costly, and each step leans on those
// before it: preconditions() fills the counts, meshlet() proves the ranges and indices that the
// quantised, skin and coverage steps then use unchecked, and the level step fills the list that
// coverage() reads. The first failure ends the run. The bone steps also raise the render's
// boneCount as they go.
struct Check {
   explicit Check(MeshRender &render) : r(render) {}
   MeshRender &r;
   Int         vtxs = 0, stride = 0, meshletCount = 0;
   Memt<Vec, 5461> pos;

   Bool run();
   Bool preconditions();
   Bool meshlet(Int index, const Meshlet &m);
   Bool bones();
   Bool quantised();
   Bool vertexSkin();
   Bool levelsWithGroups(Memt<Byte, 32768> &level);
   Bool levelsWithoutGroups(Memt<Byte, 32768> &level);
   Bool coverage(const Memt<Byte, 32768> &level);
   // boneCount is one past the highest bone met. Callers pass a byte or a value already limited to
   // 255, so the addition cannot wrap.
   void raiseBones(UInt bone) { if(bone + 1 > r.boneCount) r.boneCount = bone + 1; }
};

Bool Check::preconditions()
{
   meshletCount = r.meshlets.elms();
   vtxs = r.vb.vtxs();
   stride = r.vb.vtxSize();
   if(meshletCount < 1 || meshletCount > MaxMeshlets || vtxs < 1) return false;
   if(r.lodLevels < 1 || r.lodLevels > MaxLevels || !(r.components & VERTEX_POSITION)) return false;
   // The product is formed in 64 bits; a stride that disagrees with the declared components would
   // make every field offset meaningless.
   if(stride < 1 || stride != VtxSize(r.components, r.compression) || ULong(stride) * ULong(vtxs) > 0xFFFFFFFFull) return false;
   const MeshVtxLayout layout(r.components, r.compression);
   // Absent components are passed over; a present one must end inside the vertex, as vertexSkin()
   // reads at these offsets directly.
   for(const ULong c : {ULong(VERTEX_POSITION), ULong(VERTEX_AUX_POSITION), ULong(VERTEX_NORMAL), ULong(VERTEX_UV0), ULong(VERTEX_SCALAR),
                        ULong(VERTEX_BONES), ULong(VERTEX_WEIGHTS)})
      if(const MeshVtxField *f = layout.find(c)) if(f->offset < 0 || f->offset + VtxFormSize(f->form) > stride) return false;
   // vertexSkin() dereferences both lookups without a test and relies on this line.
   if(r.skinned && (!layout.find(VERTEX_BONES) || !layout.find(VERTEX_WEIGHTS))) return false;
   return r.triCount >= 1 && r.triCount <= MaxTriangles;
}

Bool Check::meshlet(Int index, const Meshlet &m)
{
   if(m.vertexCount < 1 || m.vertexCount > 64 || m.triangleCount < 1 || m.triangleCount > 124) return false;
   // Widened to 64 bits, since an offset near 2^32 plus the count would wrap in 32 bits and pass
   // as a small number.
   if(ULong(m.vertexOffset) + m.vertexCount > ULong(r.meshletVertices.elms())) return false;
   if(ULong(m.triangleOffset) + 3ull * m.triangleCount > ULong(r.meshletTriangles.elms())) return false;
   if(!Finite(m.center) || !Finite(m.lodCenter) || !Finite(m.parentCenter)) return false;
   if(!FiniteNonNegative(m.radius) || !FiniteNonNegative(m.lodRadius) || !FiniteNonNegative(m.lodError) || !FiniteNonNegative(m.parentRadius)) return false;
   // The error may not fall towards the coarser level. Equality is accepted.
   if(!std::isfinite(m.parentError) || m.parentError < m.lodError) return false;

   const UInt *const run = r.meshletVertices.data() + m.vertexOffset;
   const Byte *const tris = r.meshletTriangles.data() + m.triangleOffset;
   // Must come before the bounds are computed: the library follows these indices itself and is
   // given only valid ones.
   for(Int i = 0; i < m.vertexCount; i++) if(run[i] >= UInt(vtxs) || !Finite(pos[Int(run[i])])) return false;
   for(Int i = 0; i < 3 * m.triangleCount; i++) if(tris[i] >= m.vertexCount) return false;

   if(!BoundsComputable(pos.data(), run, tris, m.triangleCount)) return false;
   const meshopt_Bounds b = MeshletBounds(run, tris, m.triangleCount, &pos[0].x, size_t(vtxs), sizeof(Vec));
   if(!std::isfinite(b.center[0]) || !std::isfinite(b.center[1]) || !std::isfinite(b.center[2]) || !std::isfinite(b.radius)) return false;

   // The stored sphere sets the scale of the tolerance: with a largest center coordinate of 200
   // and a smaller radius, each axis may be off by 0.002.
   const Dbl tol = Tol({m.center.x, m.center.y, m.center.z, m.radius});
   const Flt stored[3] = {m.center.x, m.center.y, m.center.z};
   for(Int k = 0; k < 3; k++)
      if(std::fabs(Dbl(stored[k]) - b.center[k]) > tol) { MeshRender::reportMeshletMismatch(index, "bounding-sphere center"); return false; }
   Flt limit;
   // One-sided: a stored radius larger than the recomputed one passes, a smaller one only within
   // the tolerance. The same limit then has to enclose every vertex, measured from the stored
   // center.
   if(!RoundUp(Dbl(m.radius) + tol, limit) || b.radius > limit) { MeshRender::reportMeshletMismatch(index, "bounding-sphere radius"); return false; }
   for(Int i = 0; i < m.vertexCount; i++) if(Distance(pos[Int(run[i])], m.center) > limit) return false;
   // Axis and cutoff are signed 8-bit values, so a difference of one step is accepted as rounding.
   const Int computed[4] = {b.cone_axis_s8[0], b.cone_axis_s8[1], b.cone_axis_s8[2], b.cone_cutoff_s8};
   for(Int k = 0; k < 4; k++)
      if(std::abs(Int(m.cone[k]) - computed[k]) > 1) { MeshRender::reportMeshletMismatch(index, "backface cone"); return false; }

   if(r.skinned) {
      // The extra bone may be 256, one beyond the bone range, and does not count towards
      // boneCount.
      if(m.lodBone > 255 || m.parentBone > 255 || m.extraBone > 256) return false;
      raiseBones(m.lodBone > m.parentBone ? m.lodBone : m.parentBone);
   } else if(m.lodBone || m.parentBone || m.extraBone) return false;
   return true;
}

Bool Check::bones()
{
   // Without skinning both bone lists must be empty, so stray skin data is refused rather than
   // ignored.
   if(!r.skinned) return !r.meshletBones.elms() && !r.skinVerts.elms();
   // Sixteen entries per meshlet. Unused ones have no special value here: each entry must be a
   // valid bone and raises boneCount.
   if(Long(r.meshletBones.elms()) != 16ll * meshletCount) return false;
   for(Int i = 0; i < r.meshletBones.elms(); i++) {
      if(r.meshletBones[i] > 255) return false;
      raiseBones(r.meshletBones[i]);
   }
   return true;
}

// Used for skinned meshes without quantised vertices: the bones are then read from the classic
// vertex buffer. Vertices shared by several meshlets are visited again, which is harmless as
// boneCount is a maximum.
Bool Check::vertexSkin()
{
   const MeshVtxLayout layout(r.components, r.compression);
   const Int bonesAt = layout.find(VERTEX_BONES)->offset, weightsAt = layout.find(VERTEX_WEIGHTS)->offset;
   const Byte *const data = r.vb.lock(BUF_LOCK_READ);
   if(!data) return false;
   for(Int m = 0; m < meshletCount; m++) {
      const Meshlet &ml = r.meshlets[m];
      for(Int i = 0; i < ml.vertexCount; i++) {
         const Byte *const v = data + size_t(r.meshletVertices[Int(ml.vertexOffset) + i]) * size_t(stride);
         // A bone with zero weight has no influence, so its index may be anything and must not
         // raise boneCount.
         for(Int k = 0; k < 4; k++) if(v[weightsAt + k]) raiseBones(v[bonesAt + k]);
      }
   }
   r.vb.unlock();
   return true;
}

Bool Check::quantised()
{
   Long total = 0;
   for(Int m = 0; m < meshletCount; m++) total += r.meshlets[m].vertexCount;
   // Quantised vertices are optional, but skin words without them are refused.
   if(!r.qVerts.elms()) {
      if(r.skinVerts.elms()) return false;
      return !r.skinned || vertexSkin();
   }
   // One record per run entry, not per buffer vertex: a vertex used by two meshlets has two
   // records.
   if(Long(r.qVerts.elms()) != 4 * total) return false;
   if(Long(r.skinVerts.elms()) != (r.skinned ? 2 * total : 0)) return false;
   const Vec4 *const vecs[3] = {&r.quantMin, &r.quantStep, &r.uvQuant};
   for(const Vec4 *v : vecs) if(!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z) || !std::isfinite(v->w)) return false;
   // Three position axes, then two texture axes; uvQuant holds the minimum in x and y and the step
   // in z and w.
   const Dbl min[5] = {r.quantMin.x, r.quantMin.y, r.quantMin.z, r.uvQuant.x, r.uvQuant.y};
   const Dbl step[5] = {r.quantStep.x, r.quantStep.y, r.quantStep.z, r.uvQuant.z, r.uvQuant.w};
   for(Int k = 0; k < 5; k++) {
      if(step[k] < 0) return false;
      // 65535 is the largest 16-bit code, so this is the far end of the axis; if it fits a float,
      // every decoded value does.
      if(!std::isfinite(Flt(min[k] + step[k] * 65535))) return false;
   }
   Flt h;
   // Half the diagonal of a quantisation cell, the farthest that rounding to the grid can move a
   // point: steps 0.002, 0.001 and 0.002 give 0.0015.
   if(!RoundUp(0.5 * std::sqrt(step[0] * step[0] + step[1] * step[1] + step[2] * step[2]), h)) return false;

   // Runs on across meshlets, as the records lie in meshlet order, then run order.
   Long at = 0;
   for(Int m = 0; m < meshletCount; m++) {
      const Meshlet &ml = r.meshlets[m];
      Flt s;
      // A decoded vertex may leave the stored sphere by the rounding distance, so the sphere is
      // grown by it before the test below.
      if(!RoundUp(Dbl(ml.radius) + h + Tol({ml.center.x, ml.center.y, ml.center.z, ml.radius}), s)) return false;
      for(Int i = 0; i < ml.vertexCount; i++, at++) {
         const UInt w0 = r.qVerts[Int(at * 4)], w1 = r.qVerts[Int(at * 4 + 1)];
         // The first word holds x in its low half and y in its high half, the second z in its low
         // half: 0x00020005 means x code 5 and y code 2.
         const Dbl q[3] = {Dbl(w0 & 0xFFFF), Dbl(w0 >> 16), Dbl(w1 & 0xFFFF)};
         const Vec &p = pos[Int(r.meshletVertices[Int(ml.vertexOffset) + i])];
         const Dbl pv[3] = {p.x, p.y, p.z};
         Dbl d[3];
         for(Int k = 0; k < 3; k++) d[k] = min[k] + q[k] * step[k];
         const Dbl tol = Tol({pv[0], pv[1], pv[2], d[0], d[1], d[2]});
         // Rounding to the nearest code is off by half a step at most; the extra 0.001 step and
         // the tolerance absorb float error. A zero step leaves the tolerance alone.
         for(Int k = 0; k < 3; k++) if(std::fabs(d[k] - pv[k]) > 0.501 * step[k] + tol) return false;
         const Dbl dx = d[0] - ml.center.x, dy = d[1] - ml.center.y, dz = d[2] - ml.center.z;
         if(std::sqrt(dx * dx + dy * dy + dz * dz) > s) return false;
      }
   }
   if(r.skinned)
      for(Int i = 0; i + 1 < r.skinVerts.elms(); i += 2) {
         // Byte k of one word belongs to byte k of the other: weights 0x0000807F count the two
         // lowest bones and ignore the upper two.
         const UInt boneWord = r.skinVerts[i], weightWord = r.skinVerts[i + 1];
         for(Int k = 0; k < 4; k++) if((weightWord >> (8 * k)) & 0xFF) raiseBones((boneWord >> (8 * k)) & 0xFF);
      }
   return true;
}

// Takes each meshlet's level from its group, then demands that the parent keys of each level and
// the own keys of the next coarser one describe the same set. Member and meshlet counts agree and
// a repeated member is refused; the later loop catches any meshlet that no group named.
Bool Check::levelsWithGroups(Memt<Byte, 32768> &level)
{
   constexpr Byte None = 0xFF;
   if(r.groupMembers.elms() != meshletCount) return false;
   Memt<Byte, 65536> seen;
   seen.setNum(meshletCount);
   std::memset(seen.data(), 0, size_t(meshletCount));
   Keys parents, own;
   for(Int g = 0; g < r.lodGroups.elms(); g++) {
      const MeshletGroup &grp = r.lodGroups[g];
      if(grp.memberCount < 1 || ULong(grp.firstMember) + grp.memberCount > ULong(r.groupMembers.elms())) return false;
      if(grp.level >= r.lodLevels || !Finite(grp.center) || !FiniteNonNegative(grp.radius) || !FiniteNonNegative(grp.error)) return false;
      Flt radius = 0;
      for(Int i = 0; i < grp.memberCount; i++) {
         const UInt idx = r.groupMembers[Int(grp.firstMember) + i];
         if(idx >= UInt(meshletCount) || seen[Int(idx)]) return false;
         seen[Int(idx)] = 1;
         level[Int(idx)] = Byte(grp.level);
         const Meshlet &m = r.meshlets[Int(idx)];
         // Members carry copies of their group's values, compared exactly since they are copies
         // and not recomputed results.
         if(!Same(m.parentCenter, grp.center) || !SameBits(m.parentError, grp.error) || m.parentBone != grp.bone) return false;
         if((m.lodError == 0) != (grp.level == 0)) return false;
         // The group's own radius is not compared; members only have to agree among themselves,
         // and their common value goes into the key.
         if(i && !SameBits(m.parentRadius, radius)) return false;
         radius = m.parentRadius;
      }
      // One key per group, filed under the level its simplified result should appear at.
      if(grp.error < NoCoarserLevel && grp.level + 1 < r.lodLevels)
         parents.add(Key(grp.level + 1u, grp.bone, grp.center, grp.error, radius));
   }
   Int perLevel[MaxLevels] = {};
   for(Int i = 0; i < meshletCount; i++) {
      if(!seen[i] || level[i] == None) return false;
      perLevel[level[i]]++;
      const Meshlet &m = r.meshlets[i];
      // Nothing is coarser than the last level, so its meshlets must carry the end marker.
      if(level[i] == r.lodLevels - 1 && !SameBits(m.parentError, NoCoarserLevel)) return false;
      if(level[i] > 0) {
         if(!(m.lodError > 0)) return false;
         own.add(Key(level[i], m.lodBone, m.lodCenter, m.lodError, m.lodRadius));
      } else if(m.lodError != 0) return false;
   }
   for(Int l = 0; l < r.lodLevels; l++) if(!perLevel[l]) return false;

   Sort(parents.data(), parents.elms(), Int(sizeof(MeshletLodKey)), CompareKeyPtrs);
   Sort(own.data(), own.elms(), Int(sizeof(MeshletLodKey)), CompareKeyPtrs);
   Int p = 0, o = 0;
   // Both lists are walked together, one run of equal keys at a time, so counts may differ but
   // keys may not: parents A A B match own A B B, while own A C is refused at the second step.
   while(p < parents.elms() || o < own.elms()) {
      if(p >= parents.elms() || o >= own.elms() || CompareKeys(parents[p], own[o])) return false;
      const MeshletLodKey &key = parents[p];
      Flt pmax = key.radius, pmin = key.radius;
      Int pe = p + 1;
      for(; pe < parents.elms() && !CompareKeys(parents[pe], key); pe++) {
         pmax = std::fmax(pmax, parents[pe].radius);
         pmin = std::fmin(pmin, parents[pe].radius);
      }
      Int oe = o;
      for(; oe < own.elms() && !CompareKeys(own[oe], key); oe++) {
         const Dbl v = own[oe].radius, tol = Tol({key.cx, key.cy, key.cz, v, pmax});
         // The spread of the parents' radii and each own radius are both held against the largest
         // parent radius.
         if(Dbl(pmax) - pmin > tol || std::fabs(Dbl(pmax) - v) > tol) return false;
      }
      p = pe;
      o = oe;
   }
   return true;
}

// With no groups given, levels are found from the finest up: error 0 is level 0, and a waiting
// meshlet joins level l when its own key equals a parent key of level l - 1. Relies on run()
// having filled the list with 0xFF, the waiting mark.
Bool Check::levelsWithoutGroups(Memt<Byte, 32768> &level)
{
   constexpr Byte Waiting = 0xFF;
   if(r.groupMembers.elms()) return false;
   Int waiting = 0, level0 = 0;
   for(Int i = 0; i < meshletCount; i++) {
      if(r.meshlets[i].lodError == 0) { level[i] = 0; level0++; }
      else waiting++;
   }
   if(!level0) return false;
   Keys keys;
   for(Int l = 1; l < r.lodLevels; l++) {
      keys.clear();
      for(Int i = 0; i < meshletCount; i++) {
         const Meshlet &m = r.meshlets[i];
         // Waiting entries cannot slip in here, since l - 1 stays far below 0xFF.
         if(level[i] == l - 1 && m.parentError < NoCoarserLevel) keys.add(Key(UInt(l), m.parentBone, m.parentCenter, m.parentError, m.parentRadius));
      }
      if(!keys.elms() || !SortMerge(keys)) return false;
      Memt<Byte, 2340> matched;
      matched.setNum(keys.elms());
      std::memset(matched.data(), 0, size_t(keys.elms()));
      Int found = 0;
      for(Int i = 0; i < meshletCount; i++) {
         if(level[i] != Waiting) continue;
         const Meshlet &m = r.meshlets[i];
         const MeshletLodKey mine = Key(UInt(l), m.lodBone, m.lodCenter, m.lodError, m.lodRadius);
         Int lo = 0, hi = keys.elms();                 // binary search of the sorted, merged keys
         while(lo < hi) {
            const Int mid = (lo + hi) / 2;
            if(CompareKeys(keys[mid], mine) < 0) lo = mid + 1; else hi = mid;
         }
         // No match is no failure yet: the meshlet may belong to a coarser level and is tried
         // again in the next pass. Any left after the last pass fail the payload.
         if(lo >= keys.elms() || CompareKeys(keys[lo], mine)) continue;
         const Flt value = keys[lo].radius;
         if(std::fabs(Dbl(m.lodRadius) - value) > Tol({mine.cx, mine.cy, mine.cz, m.lodRadius, value})) return false;
         level[i] = Byte(l);
         matched[lo] = 1;
         waiting--;
         found++;
      }
      if(!found) return false;
      // Each parent key must lead to at least one meshlet, or a level switch would find no
      // geometry to replace the finer one.
      for(Int k = 0; k < keys.elms(); k++) if(!matched[k]) return false;
   }
   if(waiting) return false;
   for(Int i = 0; i < meshletCount; i++)
      if(level[i] == r.lodLevels - 1 && !SameBits(r.meshlets[i].parentError, NoCoarserLevel)) return false;
   return true;
}

// Level 0 must hold exactly the index buffer's triangles, each as often as there and with the same
// winding, in any order. Coarser levels are not compared, as they have no classic counterpart.
Bool Check::coverage(const Memt<Byte, 32768> &level)
{
   Long sum = 0;
   // The sum grows only for level 0. Reaching exactly triCount is what keeps the writes to
   // fromMeshlets below inside the list.
   for(Int i = 0; i < meshletCount; i++)
      if(!level[i] && (sum += r.meshlets[i].triangleCount) > r.triCount) return false;
   if(sum != r.triCount || Long(r.ib.inds()) != 3ll * r.triCount) return false;

   Memt<Tri, 5461> fromBuffer, fromMeshlets;
   fromBuffer.setNum(r.triCount);
   const Byte *const data = r.ib.lock(BUF_LOCK_READ);
   if(!data) return false;
   const Bool bit16 = r.ib.bit16();
   Bool inside = true;
   for(Int t = 0; t < r.triCount; t++) {
      UInt c[3];
      for(Int k = 0; k < 3; k++) {
         const size_t at = size_t(t) * 3 + size_t(k);
         // Copied bytewise, so the locked data needs no particular alignment.
         if(bit16) { UShort s; std::memcpy(&s, data + at * 2, 2); c[k] = s; }
         else std::memcpy(&c[k], data + at * 4, 4);
         inside &= c[k] < UInt(vtxs);
      }
      fromBuffer[t] = Rotated(c[0], c[1], c[2]);
   }
   r.ib.unlock();
   // Tested after the unlock and before the sort, which uses the first corner as an index into
   // starts.
   if(!inside) return false;

   fromMeshlets.setNum(r.triCount);
   Int at = 0;
   for(Int i = 0; i < meshletCount; i++) {
      if(level[i]) continue;
      const Meshlet &m = r.meshlets[i];
      const UInt *const run = r.meshletVertices.data() + m.vertexOffset;
      const Byte *const tris = r.meshletTriangles.data() + m.triangleOffset;
      for(Int t = 0; t < m.triangleCount; t++) fromMeshlets[at++] = Rotated(run[tris[t * 3]], run[tris[t * 3 + 1]], run[tris[t * 3 + 2]]);
   }
   // Both lists in lexicographic order: a counting pass by the first (smallest) corner, then each
   // vertex's triangles ordered by their other two corners. Close to linear, where a comparison
   // sort of millions of triangles is not.
   Memt<Int, 4096> starts;
   // One entry more than vertices, so that bucket v always spans starts[v] to starts[v + 1], the
   // last one included.
   starts.setNum(vtxs + 1);
   Memt<Tri, 1365> sorted;
   sorted.setNum(r.triCount);
   const auto order = [&](Memt<Tri, 5461> &list) {
      // With three vertices and first corners 2, 0, 2 the counts become starts 0 1 1 3. Placing
      // the triangles advances them to 1 1 3 3, and the shift brings back 0 1 1 3 for the loop
      // over the buckets.
      std::memset(starts.data(), 0, size_t(vtxs + 1) * sizeof(Int));
      for(Int t = 0; t < r.triCount; t++) starts[Int(list[t].c[0]) + 1]++;
      for(Int v = 0; v < vtxs; v++) starts[v + 1] += starts[v];
      for(Int t = 0; t < r.triCount; t++) sorted[starts[Int(list[t].c[0])]++] = list[t];
      for(Int v = vtxs; v > 0; v--) starts[v] = starts[v - 1]; // back to each bucket's first place
      starts[0] = 0;
      for(Int v = 0; v < vtxs; v++) {
         Tri *const first = sorted.data() + starts[v], *const end = sorted.data() + starts[v + 1];
         if(end - first > 16) { Sort(first, Int(end - first), Int(sizeof(Tri)), CompareTris); continue; } // a fan: no quadratic insertion
         // Insertion sort for the short buckets; an empty or single-triangle bucket does nothing.
         for(Tri *i = first + 1; i < end; i++) {
            const Tri key = *i;
            Tri *j = i;
            for(; j > first && CompareTris(&key, j - 1) < 0; j--) *j = *(j - 1);
            *j = key;
         }
      }
      std::memcpy(list.data(), sorted.data(), size_t(r.triCount) * sizeof(Tri));
   };
   order(fromBuffer);
   order(fromMeshlets);
   // A Tri is three words without padding, so equal bytes mean equal triangles; a duplicate must
   // occur equally often in both lists.
   return !std::memcmp(fromBuffer.data(), fromMeshlets.data(), size_t(r.triCount) * sizeof(Tri));
}

Bool Check::run()
{
   if(!preconditions()) return false;
   if(!r.getPositions(pos) || pos.elms() != vtxs) return false;
   Long runVertices = 0, runTriangles = 0;
   for(Int i = 0; i < meshletCount; i++) {
      const Meshlet &m = r.meshlets[i];
      // The totals are limited before quantised() turns them into 32-bit indices.
      if((runVertices += m.vertexCount) > MaxRunVertices || (runTriangles += m.triangleCount) > MaxTriangles) return false;
      if(!meshlet(i, m)) return false;
   }
   // Both calls depend on every meshlet having passed, as they read through the run offsets
   // without range tests.
   if(!bones() || !quantised()) return false;
   if(r.skinned && !r.boneCount) return false;
   Memt<Byte, 32768> level;
   level.setNum(meshletCount);
   std::memset(level.data(), 0xFF, size_t(meshletCount));
   if(!(r.lodGroups.elms() ? levelsWithGroups(level) : levelsWithoutGroups(level))) return false;
   return coverage(level);
}

} // namespace

Bool MeshRender::validateMeshlets()
{
   // The verdict is kept per generation, a refusal as well, so unchanged data is not checked
   // again.
   if(generation == validatedGeneration) return meshletsValid;
   validatedGeneration = generation;
   // Stays 0 unless every check passes. boneCount starts over and may be left partly raised by a
   // failed run, so it has meaning only together with a valid verdict.
   meshletsValid = 0;
   boneCount = 0;
   Check check(*this);
   if(!check.run()) return false;
   meshletsValid = 1;
   return true;
}

void MeshRender::reportMeshletMismatch(Int meshlet, const char *check)
{
   // Counts reports beyond the eighth too, without logging them; the eighth line announces the
   // silence.
   const Int n = ++MeshletMismatchReports;
   if(n > 8) return;
   Str line = "MeshRender: meshlet ";
   line += meshlet;
   line += ' ';
   line += check;
   line += " does not match the geometry it indexes; meshlet payload rejected, falling back to classic rendering";
   if(n == 8) line += " (further reports suppressed)";
   LogLine(line);
}

} // namespace TG
