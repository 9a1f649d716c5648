/*
 * Holds a geometry as counts per kind (vertices, edges, triangles, quads) and one separately
 * allocated array per component, and copies, joins, filters and fills those arrays. The Components
 * table drives nearly all of it: loops run over its rows and take bit, kind and element size from
 * there. create frees the old arrays, sets the counts and lets include allocate, so counts come
 * before arrays. Filtering packs kept elements into a destination that already has room, then
 * renumbers vertex indices through a table. Bone and blend weights are quantized to bytes that
 * total 255.
 */
#include "Mesh/MeshGeometry.h"

#include "Mesh/MeshComponents.h"
#include "Memory/Mem.h"
#include "Memory/Memt.h"
#include "Memory/Sort.h"

#include <cstring>

namespace TG {

namespace {

Byte ColorByte(Flt c)
{
   // Adding a half rounds to nearest, so 0.5 gives 128. The range tests come before the
   // conversion, since converting an out-of-range float to an integer is undefined.
   const Flt v = c * 255 + 0.5f;
   if(!(v > 0)) return 0;                          // also NaN
   return v >= 255 ? 255 : Byte(Int(v));
}

// Neutral bytes of a vertex component a source lacks when geometries are joined or vertices copied.
const Byte *NeutralFill(Int component)
{
   static const Byte white[4] = {255, 255, 255, 255}, firstSlot[4] = {255, 0, 0, 0};
   // Null means fill with zeros. The patterns are four bytes long, so they suit only components
   // with 4-byte elements.
   if(component == COMPONENT_COLOR) return white;
   if(component == COMPONENT_WEIGHTS || component == COMPONENT_BLEND) return firstSlot;
   return nullptr;
}

void FillElements(Byte *dest, Int count, Int size, const Byte *pattern)
{
   if(!pattern) { std::memset(dest, 0, size_t(count) * size_t(size)); return; }
   for(Int i = 0; i < count; i++) std::memcpy(dest + size_t(i) * size_t(size), pattern, size_t(size));
}

// Replaces each index by its table entry. An entry of -1 passes through as it is, which is how a
// table marks a removed vertex.
template<Int N> void RemapList(Int (*indices)[N], Int count, CMemPtr<Int> table)
{
   if(!indices) return;
   const UInt n = UInt(table.elms());
   // A contiguous table is read through a plain pointer; otherwise each lookup goes through the
   // container.
   const Int *const direct = table.contiguous() && n ? table.data() : nullptr;
   for(Int e = 0; e < count; e++)
      for(Int &i : indices[e]) {
         // As unsigned, a negative index is huge, so this one test turns both -1 and indices past
         // the table into -1.
         if(UInt(i) >= n) i = -1;
         else i = direct ? direct[i] : *table[i];
      }
}

struct WeightSlot {
   UShort bone;
   Flt    weight;
};

// Equal weights are ordered by higher bone first, so the result does not depend on the order of
// the input.
Int HeavierFirst(const WeightSlot &a, const WeightSlot &b)
{
   if(a.weight != b.weight) return a.weight > b.weight ? -1 : 1;
   return a.bone > b.bone ? -1 : a.bone < b.bone ? 1 : 0;
}

// The last entry moves into the removed one's place.
void RemoveUnordered(MemtBase<WeightSlot> &list, Int i)
{
   list[i] = list[list.elms() - 1];
   list.removeLast();
}

// Turns five blend weights of any scale into bytes. All but the last positive weight get a rounded
// share and the last takes the remainder, so the five total 255: 3, 1, 0, 0, 0 gives 191 and 64.
template<typename T> VecB4 QuantizeBlend(const T (&weights)[5])
{
   Int listed[5], n = 0;
   Dbl total = 0;
   // Zero, negative and NaN weights are left out of both the list and the total.
   for(Int c = 0; c < 5; c++) if(weights[c] > 0) { listed[n++] = c; total += Dbl(weights[c]); }
   VecB4 out = {{0, 0, 0, 0}};
   if(!n) { out.c[0] = 255; return out; }
   Byte result[5] = {};
   Int left = 255;
   for(Int k = n - 2; k >= 0; k--) {
      const Int share = Int(Dbl(weights[listed[k]]) * 255 / total + 0.5);
      // Shares that round up could together pass 255; the cap keeps the remainder from going
      // negative.
      const Int got = share < left ? share : left;
      result[listed[k]] = Byte(got);
      left -= got;
   }
   result[listed[n - 1]] = Byte(left);
   // With weights 0.5 in channels 0 and 4, only 128 is stored; a reader gets the other 127 as 255
   // minus the stored sum.
   std::memcpy(out.c, result, 4);                  // channel 4 is the implicit fifth material
   return out;
}

} // namespace

// The row number is also the index into _array and is compared with the COMPONENT_ constants, so
// all three must keep the same order. Sizes are those in memory, where an index takes four bytes,
// not the packed widths of the file.
const ComponentInfo Components[COMPONENT_COUNT] = {
   {VERTEX_POSITION, GEOM_VERTEX, 12}, {VERTEX_AUX_POSITION, GEOM_VERTEX, 12}, {VERTEX_NORMAL, GEOM_VERTEX, 12},
   {VERTEX_TANGENT, GEOM_VERTEX, 12}, {VERTEX_BINORMAL, GEOM_VERTEX, 12},
   {VERTEX_UV0, GEOM_VERTEX, 8}, {VERTEX_UV1, GEOM_VERTEX, 8}, {VERTEX_UV2, GEOM_VERTEX, 8}, {VERTEX_UV3, GEOM_VERTEX, 8},
   {VERTEX_COLOR, GEOM_VERTEX, 4}, {VERTEX_MATERIAL_BLEND, GEOM_VERTEX, 4}, {VERTEX_BONES, GEOM_VERTEX, 8},
   {VERTEX_WEIGHTS, GEOM_VERTEX, 4}, {VERTEX_SCALAR, GEOM_VERTEX, 4}, {VERTEX_FLAGS, GEOM_VERTEX, 1},
   {VERTEX_REPRESENTATIVE, GEOM_VERTEX, 4},
   {EDGE_VERTICES, GEOM_EDGE, 8}, {EDGE_FACES, GEOM_EDGE, 8}, {EDGE_NORMAL, GEOM_EDGE, 12}, {EDGE_FLAGS, GEOM_EDGE, 1},
   {EDGE_TAG, GEOM_EDGE, 4},
   {TRI_VERTICES, GEOM_TRI, 12}, {TRI_FACES, GEOM_TRI, 12}, {TRI_EDGES, GEOM_TRI, 12}, {TRI_NORMAL, GEOM_TRI, 12},
   {TRI_FLAGS, GEOM_TRI, 1}, {TRI_TAG, GEOM_TRI, 4},
   {QUAD_VERTICES, GEOM_QUAD, 16}, {QUAD_FACES, GEOM_QUAD, 16}, {QUAD_EDGES, GEOM_QUAD, 16}, {QUAD_NORMAL, GEOM_QUAD, 12},
   {QUAD_FLAGS, GEOM_QUAD, 1}, {QUAD_TAG, GEOM_QUAD, 4},
};

const ULong KindMask[GEOM_KINDS] = {VERTEX_ALL, EDGE_ALL, TRI_ALL, QUAD_ALL};

Int KeepFlags::count()const { return _count; }

// Gives the flags as one flat block. A contiguous list is borrowed, not copied, so it must outlive
// this object; any other list is copied. An empty list ends with count 0, which matters because
// null flags otherwise mean keep everything.
KeepFlags::KeepFlags(CMemPtr<Byte> keep)
{
   _count = keep.elms();
   if(keep.contiguous()) { _flags = _count ? keep.data() : nullptr; return; }
   _copy.setNum(_count);
   for(Int i = 0; i < _count; i++) _copy[i] = *keep[i];
   _flags = _copy.data();
}

MeshGeometry::MeshGeometry()
{
   std::memset(_count, 0, sizeof(_count));
   std::memset(_array, 0, sizeof(_array));
}

// Delegating first clears the pointers, which create needs because it starts by freeing what is
// there.
MeshGeometry::MeshGeometry(Int vertices, Int triangles, Int quads, ULong mask) : MeshGeometry()
{
   create(vertices, 0, triangles, quads, mask);
}

MeshGeometry::~MeshGeometry() { del(); }

// The mask is derived from the arrays that exist, so a component of a kind with no elements is not
// reported even if it was asked for.
ULong MeshGeometry::components()const
{
   ULong mask = 0;
   for(Int c = 0; c < COMPONENT_COUNT; c++) if(_array[c]) mask |= Components[c].bit;
   return mask;
}

// Allocates only what is missing and leaves existing arrays alone. New arrays are not filled here;
// the caller must write or zero them.
MeshGeometry &MeshGeometry::include(ULong mask)
{
   for(Int c = 0; c < COMPONENT_COUNT; c++) {
      const ComponentInfo &info = Components[c];
      if(!(mask & info.bit) || _array[c]) continue;
      const Int n = _count[info.kind];
      if(n > 0) _array[c] = MemAlloc(Long(n) * info.size);
   }
   return *this;
}

MeshGeometry &MeshGeometry::exclude(ULong mask)
{
   for(Int c = 0; c < COMPONENT_COUNT; c++) if(mask & Components[c].bit) MemFree(_array[c]);
   const ULong left = components();
   // A kind that has lost its last array has no elements any more, so its count must not stay
   // behind.
   for(Int k = 0; k < GEOM_KINDS; k++) if(!(left & KindMask[k])) _count[k] = 0;
   return *this;
}

MeshGeometry &MeshGeometry::create(Int vertices, Int edges, Int triangles, Int quads, ULong mask)
{
   del();
   const Int counts[GEOM_KINDS] = {vertices, edges, triangles, quads};
   // Negative counts become zero.
   for(Int k = 0; k < GEOM_KINDS; k++) _count[k] = counts[k] > 0 ? counts[k] : 0;
   return include(mask | BASE_COMPONENTS);
}

MeshGeometry &MeshGeometry::copy(const MeshGeometry &source, ULong mask)
{
   // Copying onto itself only drops the unwanted components; going on would free the source before
   // it is read.
   if(&source == this) return exclude(~mask);
   const ULong sourceHas = source.components();
   del();
   std::memcpy(_count, source._count, sizeof(_count));
   include((mask & sourceHas) | BASE_COMPONENTS);
   for(Int c = 0; c < COMPONENT_COUNT; c++) {
      if(!_array[c]) continue;
      const size_t bytes = size_t(_count[Components[c].kind]) * size_t(Components[c].size);
      if(source._array[c]) std::memcpy(_array[c], source._array[c], bytes);
      else std::memset(_array[c], 0, bytes);
   }
   return *this;
}

// Appends the sources in list order, skipping null entries. A component that any source has is
// kept for all, with neutral values where one lacks it.
MeshGeometry &MeshGeometry::join(const MeshGeometry *const *list, Int count, ULong mask)
{
   ULong present = 0;
   Long total[GEOM_KINDS] = {};
   for(Int s = 0; list && s < count; s++) if(const MeshGeometry *g = list[s]) {
      present |= g->components();
      for(Int k = 0; k < GEOM_KINDS; k++) total[k] += g->_count[k];
   }
   // The totals are summed in 64 bits, so they can be checked before they are narrowed to Int.
   for(Long t : total) if(t > INT_MAX_) ContainerExit("'MeshGeometry.join' size too big");

   // Building in a local lets this geometry be one of the sources. The final swap hands its old
   // arrays to the local, which frees them.
   MeshGeometry out;
   out.create(Int(total[GEOM_VERTEX]), Int(total[GEOM_EDGE]), Int(total[GEOM_TRI]), Int(total[GEOM_QUAD]),
              (mask & present & ~ADJACENCY_ALL) | BASE_COMPONENTS);
   Int at[GEOM_KINDS] = {};
   for(Int s = 0; list && s < count; s++) if(const MeshGeometry *g = list[s]) {
      for(Int c = 0; c < COMPONENT_COUNT; c++) {
         if(!out._array[c]) continue;
         const ComponentInfo &info = Components[c];
         const Int n = g->_count[info.kind];
         Byte *const dest = static_cast<Byte *>(out._array[c]) + size_t(at[info.kind]) * size_t(info.size);
         if(g->_array[c]) std::memcpy(dest, g->_array[c], size_t(n) * size_t(info.size));
         else FillElements(dest, n, info.size, NeutralFill(c));
      }
      // Vertex indices move by the number of vertices already placed: after a source of 10
      // vertices, index 2 becomes 12. This must run before the positions in at advance.
      const Int offset = at[GEOM_VERTEX];
      if(offset) {
         const auto shift = [offset](Int *idx, Long n) { for(Long i = 0; i < n; i++) idx[i] += offset; };
         if(out.edgeVtx()) shift(out.edgeVtx()[at[GEOM_EDGE]].c, Long(g->edges()) * 2);
         if(out.triVtx ()) shift(out.triVtx ()[at[GEOM_TRI ]].c, Long(g->tris ()) * 3);
         if(out.quadVtx()) shift(out.quadVtx()[at[GEOM_QUAD]].c, Long(g->quads()) * 4);
      }
      for(Int k = 0; k < GEOM_KINDS; k++) at[k] += g->_count[k];
   }
   return swap(out);
}

MeshGeometry &MeshGeometry::join(const MeshGeometry *array, Int count)
{
   Memt<const MeshGeometry *, 64> list;
   for(Int i = 0; array && i < count; i++) list.add(array + i);
   return join(list.data(), list.elms(), COMPONENTS_ALL);
}

MeshGeometry &MeshGeometry::swap(MeshGeometry &other)
{
   for(Int k = 0; k < GEOM_KINDS; k++) { const Int n = _count[k]; _count[k] = other._count[k]; other._count[k] = n; }
   for(Int c = 0; c < COMPONENT_COUNT; c++) { Ptr const p = _array[c]; _array[c] = other._array[c]; other._array[c] = p; }
   return *this;
}

MeshGeometry &MeshGeometry::setVertex(const GeomVertex &v, Int index)
{
   if(UInt(index) >= UInt(vtxs())) return *this;
   if(auxPos()) auxPos()[index] = v.auxPos;
   // A normal shorter than 0.5 is taken as unusable and replaced by the up vector.
   if(normal()) normal()[index] = v.normal.length2() < 0.25f ? Vec(0, 1, 0) : v.normal;
   for(Int s = 0; s < 4; s++) if(uv(s)) uv(s)[index] = v.uv[s];
   if(color()) color()[index] = {ColorByte(v.color.x), ColorByte(v.color.y), ColorByte(v.color.z), ColorByte(v.color.w)};
   if(blend()) blend()[index] = QuantizeBlendWeights(v.blend);
   if(bones()) bones()[index] = v.bones;
   if(weights()) weights()[index] = v.weights;
   if(scalar()) scalar()[index] = v.scalar;
   // A newly set vertex represents itself.
   if(representative()) representative()[index] = index;
   return *this;
}

// Packs the kept elements of each component both geometries hold. The same flags drive every
// array, so element i still matches across them. Counts are not changed, and components missing
// from the source stay unwritten.
Int MeshGeometry::copyKept(GEOM_KIND kind, const MeshGeometry &source, const Byte *keep, Int keepCount)
{
   const Int n = source._count[kind] < keepCount ? source._count[kind] : keepCount;
   Int written = 0;
   for(Int c = 0; c < COMPONENT_COUNT; c++) {
      const ComponentInfo &info = Components[c];
      if(info.kind != kind || !_array[c] || !source._array[c]) continue;
      written = CopyKeptElements(_array[c], _count[kind], source._array[c], keep, n, info.size);
   }
   return written;
}

MeshGeometry &MeshGeometry::copyKeptVertices(const MeshGeometry &source, CMemPtr<Byte> keep)
{
   const KeepFlags flags(keep);
   copyKept(GEOM_VERTEX, source, flags.data(), flags.count());
   return *this;
}

MeshGeometry &MeshGeometry::copyKeptEdges(const MeshGeometry &source, CMemPtr<Byte> keep)
{
   const KeepFlags flags(keep);
   copyKept(GEOM_EDGE, source, flags.data(), flags.count());
   return *this;
}

// Each non-null keep array must have a flag for every source element of its kind; null keeps them
// all. Indices are copied first and then renumbered in place: keeping vertices 0 and 2 of three
// needs the table 0, -1, 1, which turns index 2 into 1.
void MeshGeometry::keepFrom(const MeshGeometry &source, const Byte *const (&keep)[GEOM_KINDS], CMemPtr<Int> table)
{
   for(Int k = 0; k < GEOM_KINDS; k++) copyKept(GEOM_KIND(k), source, keep[k], source._count[k]);
   RemapIndices(edgeVtx(), edges(), table);
   RemapIndices(triVtx (), tris (), table);
   RemapIndices(quadVtx(), quads(), table);
}

void MeshGeometry::zeroArrays(ULong mask)
{
   for(Int c = 0; c < COMPONENT_COUNT; c++)
      if((mask & Components[c].bit) && _array[c])
         std::memset(_array[c], 0, size_t(_count[Components[c].kind]) * size_t(Components[c].size));
}

// Moves the arrays without copying. Clearing the pointers in from leaves each array with one
// owner. The two geometries must differ, since this one's arrays are freed first.
void MeshGeometry::takeKind(GEOM_KIND kind, MeshGeometry &from)
{
   exclude(KindMask[kind]);
   for(Int c = 0; c < COMPONENT_COUNT; c++) if(Components[c].kind == kind) { _array[c] = from._array[c]; from._array[c] = nullptr; }
   _count[kind] = from._count[kind];
   from._count[kind] = 0;
}

// Returns how many elements were written, never more than destRoom. The blocks must not overlap.
Int CopyKeptElements(Ptr dest, Int destRoom, CPtr source, const Byte *keep, Int count, Int elmSize)
{
   Byte *d = static_cast<Byte *>(dest);
   const Byte *const s = static_cast<const Byte *>(source);
   if(!keep) {
      const Int n = count < destRoom ? count : destRoom;
      if(n > 0) std::memcpy(d, s, size_t(n) * size_t(elmSize));
      return n > 0 ? n : 0;
   }
   Int written = 0;
   for(Int i = 0; i < count && written < destRoom; i++) {
      if(!keep[i]) continue;
      std::memcpy(d, s + size_t(i) * size_t(elmSize), size_t(elmSize));
      d += elmSize;
      written++;
   }
   return written;
}

void CopyNeutralVertex(const MeshGeometry &source, Int from, MeshGeometry &dest, Int to)
{
   for(Int c = 0; c < COMPONENT_COUNT; c++) {
      if(Components[c].kind != GEOM_VERTEX || !dest.array(c)) continue;
      const Int size = Components[c].size;
      // An array the source has but dest lacks is skipped, and a missing representative becomes
      // the vertex's own new index.
      Byte *const d = static_cast<Byte *>(dest.array(c)) + size_t(to) * size_t(size);
      if(source.array(c)) std::memcpy(d, static_cast<const Byte *>(source.array(c)) + size_t(from) * size_t(size), size_t(size));
      else if(c == COMPONENT_REPRESENTATIVE) std::memcpy(d, &to, 4);
      else FillElements(d, 1, size, NeutralFill(c));
   }
}

void RemapIndices(VecI2 *indices, Int count, CMemPtr<Int> table) { RemapList(reinterpret_cast<Int (*)[2]>(indices), count, table); }
void RemapIndices(VecI3 *indices, Int count, CMemPtr<Int> table) { RemapList(reinterpret_cast<Int (*)[3]>(indices), count, table); }
void RemapIndices(VecI4 *indices, Int count, CMemPtr<Int> table) { RemapList(reinterpret_cast<Int (*)[4]>(indices), count, table); }

// Reduces any number of bone influences to the four heaviest, as bytes that total 255.
void SetBoneWeights(CMemPtr<BoneWeight> list, VecUS4 &bones, VecB4 &weights)
{
   Memt<WeightSlot, 256> pairs;
   for(Int i = 0; i < list.elms(); i++) pairs.add({(*list[i]).bone, (*list[i]).weight});
   // Merges repeated bones into their earlier entry, so a bone split over several entries competes
   // for a slot with its full weight.
   for(Int i = pairs.elms() - 1; i > 0; i--)
      for(Int j = 0; j < i; j++)
         if(pairs[j].bone == pairs[i].bone) { pairs[j].weight += pairs[i].weight; RemoveUnordered(pairs, i); break; }
   for(Int i = pairs.elms() - 1; i >= 0; i--) if(!(pairs[i].weight > 0)) RemoveUnordered(pairs, i);
   TypedCompare<WeightSlot> order = {HeavierFirst};
   SortUser(pairs.data(), pairs.elms(), Int(sizeof(WeightSlot)), TypedCompare<WeightSlot>::Call, &order);

   // This is also the result when no positive weight remains: bone 0 at full weight.
   bones = {{0, 0, 0, 0}};
   weights = {{255, 0, 0, 0}};
   const Int kept = pairs.elms() < 4 ? pairs.elms() : 4;
   Dbl sum = 0;
   for(Int i = 0; i < kept; i++) sum += pairs[i].weight;
   if(!kept || !(sum > 0)) return;

   Dbl x[4] = {};
   for(Int i = 0; i < kept; i++) x[i] = pairs[i].weight * (255 / sum);
   const auto round = [](Dbl v) { return Int(v + 0.5); };
   const auto clamp = [](Int v, Int lo, Int hi) { return v < lo ? lo : v > hi ? hi : v; };
   Int w[4] = {255, 0, 0, 0};
   // Weights 3 and 1 scale to 191.25 and 63.75 and give 191 and 64.
   if(kept == 2) { w[0] = round(x[0]); w[1] = 255 - w[0]; }
   // The last slot takes the remainder and the clamps keep it from going negative: 127.6, 126.7,
   // 0.6 and 0.1 round to 128, 127 and 1, so the third is cut to 0.
   if(kept >= 3) {
      w[0] = round(x[0]);
      w[1] = clamp(round(x[1]), 0, 255 - w[0]);
      if(kept == 3) w[2] = 255 - w[0] - w[1];
      else { w[2] = clamp(round(x[2]), 0, 255 - w[0] - w[1]); w[3] = 255 - w[0] - w[1] - w[2]; }
   }
   for(Int i = 0; i < 4; i++) {
      weights.c[i] = Byte(w[i]);
      // A slot whose weight rounded to zero names bone 0, like an unused one.
      bones.c[i] = i < kept && w[i] ? pairs[i].bone : 0;
   }
   // The remainder can upset the order: 64.4, 64.4, 63.4 and 62.8 become 64, 64, 63 and 64. With
   // two slots the first is at least 128, so no sort is needed.
   if(kept > 2) SortBoneWeights(bones, weights);
}

void SortBoneWeights(VecUS4 &bones, VecB4 &weights) { MergeAndSortSlots(bones.c, weights.c); }

VecB4 QuantizeBlendWeights(const Flt (&weights)[5]) { return QuantizeBlend(weights); }
VecB4 QuantizeBlendWeights(const Int (&weights)[5]) { return QuantizeBlend(weights); }

} // namespace TG
