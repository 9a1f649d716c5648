/*
 * Sorts mesh elements into per-group lists and finds points or vertices that count as equal. The
 * lists come from a counting sort: create() zeroes the groups, the caller counts entries per
 * group, build() turns the counts into slots of one flat array, and a second pass fills them. The
 * adjacency methods of MeshGeometry follow that sequence with vertices as groups, and two of them
 * can also order each list by angle around its vertex. The equality searches hand an accessor with
 * rep() and equal() to shared search routines.
 */
#include "Mesh/IndexGroups.h"

#include "Mesh/MeshGeometry.h"
#include "Mesh/Representatives.h"
#include "Memory/Mem.h"
#include "Memory/Sort.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace TG {

namespace {

constexpr Flt UvTolerance = 0.000030517578f;       // 2^-15
constexpr Flt UvUpper     = 0.9999695f;            // 1 - 2^-15
constexpr Flt HalfPi      = 1.5707964f;

// The fraction is near 0 just above a whole number and near 1 just below it, so both ends match: d
// = -0.00001 has the fraction 0.99999. NaN fails both tests.
Bool WrapAxisMatches(Flt d)
{
   const Flt f = d - std::floor(d);
   return f <= UvTolerance || f >= UvUpper;
}

// A cell count from the grid's formulas: 1 unless a positive finite number, never above the point count.
Int CellCount(Dbl value, Int n)
{
   // Written as a negated test so that NaN, which a flat axis gives as infinity times zero, also
   // becomes 1.
   if(!(value >= 1) || !std::isfinite(value)) return 1;
   // Clamped before the conversion, since a Dbl beyond the Int range must not be converted.
   return value >= Dbl(n) ? n : Int(value);
}

struct AngleEntry {
   Flt key;
   Int value;
};

Int AngleOrder(CPtr a, CPtr b)
{
   const Flt x = static_cast<const AngleEntry *>(a)->key, y = static_cast<const AngleEntry *>(b)->key;
   return x < y ? -1 : x > y ? 1 : 0;
}

// Orders each list by the planar angle of (other vertex - own vertex); other(group, entry) gives the vertex.
template<typename Other> void SortListsByAngle(IndexGroups &groups, const Vec *pos, Other other)
{
   // Without positions the lists keep the order in which they were filled.
   if(!pos || groups.largest < 2) return;
   Memt<AngleEntry> scratch;
   // One scratch array of the largest group's size serves every group, so build() must have set
   // largest.
   scratch.setNum(groups.largest);
   for(Int v = 0; v < groups.groups; v++) {
      IndexGroup &g = groups.group[v];
      if(g.count < 2) continue;
      for(Int i = 0; i < g.count; i++) {
         const Vec d = pos[other(v, g.list[i])] - pos[v];
         scratch[i] = {PseudoAngle(d.x, d.y), g.list[i]};
      }
      Sort(scratch.data(), g.count, Int(sizeof(AngleEntry)), AngleOrder);
      for(Int i = 0; i < g.count; i++) g.list[i] = scratch[i].value;
   }
}

} // namespace

// Zeroed so that the del() at the start of the first create() sees null pointers and not garbage.
IndexGroups::IndexGroups() { std::memset(static_cast<Ptr>(this), 0, sizeof(*this)); }
IndexGroups::~IndexGroups() { del(); }

void IndexGroups::del()
{
   MemFree(elementGroup);
   MemFree(storage);
   MemFree(group);
   groups = total = largest = elements = 0;
}

// Counts start at zero for the caller to raise. The element arrays are not cleared here: with
// elements given, the caller sets every elementGroup entry and makes the counts sum to
// elementCount before build().
void IndexGroups::create(Int groupCount, Int elementCount)
{
   del();
   if(groupCount > 0) {
      group = static_cast<IndexGroup *>(MemAlloc(Long(groupCount) * Long(sizeof(IndexGroup))));
      std::memset(static_cast<Ptr>(group), 0, size_t(groupCount) * sizeof(IndexGroup));
      groups = groupCount;
   }
   if(elementCount > 0) {
      elementGroup = static_cast<Int *>(MemAlloc(Long(elementCount) * 4));
      storage      = static_cast<Int *>(MemAlloc(Long(elementCount) * 4));
      elements     = elementCount;
   }
}

void IndexGroups::build()
{
   if(!storage) {
      // Summed as Long, so a total past the Int range is caught before the Int offsets below could
      // wrap.
      Long sum = 0;
      for(Int g = 0; g < groups; g++) sum += group[g].count;
      if(sum > INT_MAX_) ContainerExit("'IndexGroups.build' size too big");
      storage = static_cast<Int *>(MemAlloc(sum * 4));
   }
   Int running = 0;
   // Counts 2, 0, 3 give lists starting at slots 0, 2, 2 and a total of 5. Each count then returns
   // to zero and serves as the fill cursor, reaching its old value once the list is full.
   for(Int g = 0; g < groups; g++) {
      IndexGroup &ig = group[g];
      if(ig.count > largest) largest = ig.count;
      ig.list = storage + running;
      running += ig.count;
      ig.count = 0;
   }
   total = running;
   // Lists filled by hand end here with their slots reserved; the caller must add exactly as many
   // entries as it counted.
   if(!elementGroup) return;
   for(Int e = 0; e < total; e++) {
      IndexGroup &ig = group[elementGroup[e]];
      ig.list[ig.count++] = e;
   }
}

// Picks counts that make cells roughly cubic, from the shortest axis to the longest. A 1 x 2 x 4
// box with n = 64 gets 2 cells on x, then 4 on y, and the 64 / 8 = 8 left over on z.
void BoxGrid::create(const Box &b, Int n)
{
   box = b;
   count[0] = count[1] = count[2] = 1;
   if(n > 1) {
      const Dbl size[3] = {Dbl(b.max.x) - b.min.x, Dbl(b.max.y) - b.min.y, Dbl(b.max.z) - b.min.z};
      const Int smallest = size[0] <= size[1] && size[0] <= size[2] ? 0 : size[1] <= size[2] ? 1 : 2;
      const Int next = (smallest + 1) % 3, after = (smallest + 2) % 3;
      const Int middle = size[after] < size[next] ? after : next, largest = 3 - smallest - middle;

      count[smallest] = CellCount(std::trunc(std::cbrt(n / (size[0] * size[1] * size[2])) * size[smallest] + 0.5), n);
      count[middle] = CellCount(std::trunc(std::sqrt(n / (size[middle] * size[largest] * count[smallest])) * size[middle] + 0.5), n);
      // Integer rounding of n / m to the nearest, halves up: for m = 8, h is 4, so n = 11 gives 1
      // and n = 12 gives 2. The product is a Long because both factors can be as large as n.
      const Long m = Long(count[smallest]) * count[middle], h = m - m / 2;
      const Long cells = n < h ? 0 : (n - h) / m + 1;
      count[largest] = cells < 2 ? 1 : Int(cells);
   }
   cellSize = Vec((b.max.x - b.min.x) / count[0], (b.max.y - b.min.y) / count[1], (b.max.z - b.min.z) / count[2]);
}

// A sort key without trigonometry, not a true angle: (3, 1) has d = 0.75 and gives about 0.39,
// where the real angle is about 0.32. Only the order of two keys is meaningful.
Flt PseudoAngle(Flt dx, Flt dy)
{
   const Flt s = std::fabs(dx) + std::fabs(dy);
   if(s == 0) return 0;
   const Flt d = dx / s;
   return dy >= 0 ? (1 - d) * HalfPi : (d - 1) * HalfPi;
}

Bool TexCoordsEqual(const Vec2 &a, const Vec2 &b, Bool wrap)
{
   if(!wrap) return std::fabs(a.x - b.x) <= UvTolerance && std::fabs(a.y - b.y) <= UvTolerance;
   // Each axis may differ by its own whole number, so (0.25, 0.5) equals (3.25, -0.5).
   return WrapAxisMatches(a.x - b.x) && WrapAxisMatches(a.y - b.y);
}

namespace {

// Points reached through a view, or directly when they lie in one block: the walk reads a point
// many times, and a view's access is a switch on its container kind each time.
template<typename Points> struct PointAccess {
   // For a view this is a reference, so the MemPtr must outlive the accessor.
   Points points;
   Flt tolerance;
   PointRep &at(Int i)const { if constexpr(std::is_pointer_v<Points>) return points[i]; else return *points[i]; }
   const Vec &pos(Int i)const { return at(i).pos; }
   Int &rep(Int i)const { return at(i).representative; }
   Bool equal(Int i, Int j)const {
      const Vec &a = pos(i), &b = pos(j);
      // Compared per axis, so the tolerance spans a cube and not a sphere; a NaN coordinate equals
      // nothing, itself included.
      return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
   }
};

} // namespace

Int GroupEqualPoints(MemPtr<PointRep> points, const Box &box, Flt tolerance)
{
   const Int n = points.elms();
   if(points.contiguous() && n > 0) return SearchRepresentatives(n, box, tolerance, PointAccess<PointRep *>{points.data(), tolerance});
   return SearchRepresentatives(n, box, tolerance, PointAccess<const MemPtr<PointRep> &>{points, tolerance});
}

MeshGeometry &MeshGeometry::setRepresentatives(ULong mask, Flt positionTolerance, Flt tangentCos, Bool uvWrap)
{
   // Must come before representative() is read below, because the search writes its results into
   // that array.
   include(VERTEX_REPRESENTATIVE);
   const Int n = vtxs();
   if(!n) return *this;
   // Only components both requested and present are tested, so equal() does not touch the array of
   // an absent one.
   const ULong tests = mask & components() & 0x7FFE;
   const Vec zero(0, 0, 0);
   // The arrays are taken once: the walk calls these for every candidate pair.
   struct Access {
      const Vec *p, *aux, *nrm, *tan, *bin;
      const Vec2 *uv[4];
      const Color *color;
      const VecB4 *blend, *weights;
      const VecUS4 *bones;
      const Flt *scalar;
      const Byte *flags;
      Int *r;
      ULong tests;
      Flt tol, tanCos;
      Bool wrap;
      const Vec &origin;
      // With no positions every vertex sits at the origin, and the other components alone decide
      // equality.
      const Vec &pos(Int i)const { return p ? p[i] : origin; }
      Int &rep(Int i)const { return r[i]; }
      Bool near(const Vec &a, const Vec &b)const { return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol; }
      Bool equal(Int i, Int j)const {
         if(!near(pos(i), pos(j))) return false;
         if(!tests) return true;
         if((tests & VERTEX_AUX_POSITION) && !near(aux[i], aux[j])) return false;
         // The negated comparison makes a NaN dot product count as different; the tangent and
         // binormal tests do the same.
         if((tests & VERTEX_NORMAL) && !(Dot(nrm[i], nrm[j]) >= 0.9999995f)) return false;
         if((tests & VERTEX_TANGENT) && !(Dot(tan[i], tan[j]) >= tanCos)) return false;
         // Binormals need only point into the same half space, which separates mirrored frames but
         // not slightly turned ones.
         if((tests & VERTEX_BINORMAL) && !(Dot(bin[i], bin[j]) >= 0)) return false;
         for(Int s = 0; s < 4; s++)
            if((tests & (VERTEX_UV0 << s)) && !TexCoordsEqual(uv[s][i], uv[s][j], wrap)) return false;
         if((tests & VERTEX_SCALAR) && !(std::fabs(scalar[i] - scalar[j]) <= UvTolerance)) return false;
         if((tests & VERTEX_WEIGHTS) && std::memcmp(&weights[i], &weights[j], 4)) return false;
         if((tests & VERTEX_BONES) && std::memcmp(&bones[i], &bones[j], 8)) return false;
         if((tests & VERTEX_MATERIAL_BLEND) && std::memcmp(&blend[i], &blend[j], 4)) return false;
         if((tests & VERTEX_COLOR) && std::memcmp(&color[i], &color[j], 4)) return false;
         if((tests & VERTEX_FLAGS) && flags[i] != flags[j]) return false;
         return true;
      }
   };
   // Aggregate initialisation: the values must stay in the order of the members of Access.
   const Access access{pos(), auxPos(), normal(), tangent(), binormal(), {uv(0), uv(1), uv(2), uv(3)}, color(), blend(), weights(), bones(), scalar(),
                       vtxFlags(), representative(), tests, positionTolerance, tangentCos, uvWrap, zero};
   if(positionTolerance == 0) { SearchExactRepresentatives(n, access); return *this; }
   Box box;
   box.from(pos(), pos() ? n : 0);
   SearchRepresentatives(n, box, positionTolerance, access);
   return *this;
}

// Each edge puts either end into the other's list, so the counting and filling loops must visit
// the same edges. A repeated edge lists its neighbour twice.
void MeshGeometry::vertexNeighbours(IndexGroups &out)const
{
   out.create(vtxs(), 0);
   const VecI2 *const e = edgeVtx();
   for(Int i = 0; e && i < edges(); i++) { out.group[e[i].c[0]].count++; out.group[e[i].c[1]].count++; }
   out.build();
   for(Int i = 0; e && i < edges(); i++) {
      const Int a = e[i].c[0], b = e[i].c[1];
      IndexGroup &ga = out.group[a], &gb = out.group[b];
      ga.list[ga.count++] = b;
      gb.list[gb.count++] = a;
   }
   SortListsByAngle(out, pos(), [](Int, Int neighbour) { return neighbour; });
}

void MeshGeometry::vertexEdges(IndexGroups &out, Bool sortByAngle)const
{
   out.create(vtxs(), 0);
   const VecI2 *const e = edgeVtx();
   for(Int i = 0; e && i < edges(); i++) { out.group[e[i].c[0]].count++; out.group[e[i].c[1]].count++; }
   out.build();
   for(Int i = 0; e && i < edges(); i++)
      for(Int end = 0; end < 2; end++) { IndexGroup &g = out.group[e[i].c[end]]; g.list[g.count++] = i; }
   // The key needs the far end of the edge, which is whichever end is not v.
   if(sortByAngle)
      SortListsByAngle(out, pos(), [e](Int v, Int edge) { return e[edge].c[0] != v ? e[edge].c[0] : e[edge].c[1]; });
}

// With representatives, faces gather under the representative vertex and the vertices it stands
// for get empty lists. A face with two corners on one representative is listed there twice.
// Triangles precede quads in each list.
void MeshGeometry::vertexFaces(IndexGroups &out)const
{
   out.create(vtxs(), 0);
   const Int *const rep = representative();
   const UInt n = UInt(vtxs());
   // A corner outside the vertices is listed nowhere.
   const auto at = [rep, n](Int v) { return UInt(v) >= n ? -1 : rep ? rep[v] : v; };
   const VecI3 *const t = triVtx();
   const VecI4 *const q = quadVtx();
   for(Int i = 0; t && i < tris (); i++) for(Int c : t[i].c) if(at(c) >= 0) out.group[at(c)].count++;
   for(Int i = 0; q && i < quads(); i++) for(Int c : q[i].c) if(at(c) >= 0) out.group[at(c)].count++;
   out.build();
   for(Int i = 0; t && i < tris (); i++) for(Int c : t[i].c) if(at(c) >= 0) { IndexGroup &g = out.group[at(c)]; g.list[g.count++] = i; }
   for(Int i = 0; q && i < quads(); i++) for(Int c : q[i].c) if(at(c) >= 0) { IndexGroup &g = out.group[at(c)]; g.list[g.count++] = QuadRef(i); }
}

} // namespace TG
