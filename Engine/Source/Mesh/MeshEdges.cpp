// Connectivity: the edge list with the faces on each side, and face-to-face adjacency that copes with
// more than two faces on one side by turning around it.
#include "Mesh/SortedEdges.h"

#include "Mesh/MeshGeometry.h"
#include "Memory/Sort.h"

#include <cmath>
#include <cstring>

namespace TG {

static_assert(sizeof(SortedEdge) == 32);

namespace {

constexpr Flt ConcaveLimit = 0.000030517578f;      // 2^-15
constexpr Flt FullTurn     = 6.2831855f;

Int CompareRecords(CPtr a, CPtr b)
{
   return CompareSortedEdges(*static_cast<const SortedEdge *>(a), *static_cast<const SortedEdge *>(b));
}

void FillUnlinked(Int *sides, Long n)
{
   for(Long i = 0; i < n; i++) sides[i] = -1;
}

// The side of a face that starts at vertex from, searched from its last corner down.
Int SideStartingAt(const Int *corners, Int n, Int from)
{
   for(Int k = n - 1; k >= 0; k--) if(corners[k] == from) return k;
   return -1;
}

struct Candidate {                                 // a face across the side being linked
   FaceRef face;
   Int     side;                                   // its side running the other way
   Int     next;                                   // its corner after that side's second corner
};

// Face-to-face linking over the vertex-face lists, corners taken through the representatives.
struct FaceLinker {
   MeshGeometry &g;
   const Int    *rep;
   const Vec    *pos;
   IndexGroups   faces;
   Memt<Candidate, 5461> candidates;

   explicit FaceLinker(MeshGeometry &geometry) : g(geometry), rep(geometry.representative()), pos(geometry.pos())
   {
      g.vertexFaces(faces);
   }

   Int  cornerCount(FaceRef f)const { return IsQuad(f) ? 4 : 3; }
   Int *corners    (FaceRef f)const { return IsQuad(f) ? g.quadVtx()[FaceIndex(f)].c : g.triVtx()[f].c; }
   Int *links      (FaceRef f)const { return IsQuad(f) ? g.quadFace()[FaceIndex(f)].c : g.triFace()[f].c; }
   Int  vertex     (Int v)const { return rep ? rep[v] : v; } // v in range

   // A face with a corner outside the vertices is listed nowhere and links to nothing.
   Bool inRange(FaceRef f)const
   {
      const Int *const c = corners(f);
      for(Int k = 0; k < cornerCount(f); k++) if(UInt(c[k]) >= UInt(g.vtxs())) return false;
      return true;
   }

   void collect(FaceRef self, Int selfSide, Int c, Int d)
   {
      candidates.clear();
      const IndexGroup &listed = faces.group[c];
      for(Int e = listed.count - 1; e >= 0; e--) {
         const FaceRef f = listed.list[e];
         if(!inRange(f)) continue;
         const Int n = cornerCount(f), *const fc = corners(f), *const fl = links(f);
         for(Int k = 0; k < n; k++) {
            if(f == self && k == selfSide) continue;
            if(vertex(fc[k]) != d || vertex(fc[(k + 1) % n]) != c || fl[k] != -1) continue;
            candidates.add({f, k, (k + 2) % n});
            break;
         }
      }
   }

   // The candidate met first when turning around the side c-d from the face's own next corner.
   const Candidate &choose(Int c, Int d, Int reference)const
   {
      if(candidates.elms() == 1 || !pos) return candidates[0];
      Vec z = pos[d] - pos[c];
      z.normalize();
      Vec y = std::fabs(z.x) >= std::fabs(z.z) ? Vec(-z.y, z.x, 0) : Vec(0, z.z, -z.y);
      y.normalize();
      const Vec x = Cross(y, z);
      const auto angle = [&](Int v) {
         const Vec p = pos[v] - pos[c];
         return PseudoAngle(Dot(p, x), Dot(p, y));
      };
      const Flt ref = angle(reference);
      Int best = 0;
      Flt bestAngle = 0;
      for(Int i = 0; i < candidates.elms(); i++) {
         const Candidate &cand = candidates[i];
         Flt a = angle(vertex(corners(cand.face)[cand.next]));
         if(a <= ref) a += FullTurn;
         if(i == 0 || a <= bestAngle) { best = i; bestAngle = a; }
      }
      return candidates[best];
   }

   // Links the face's open sides, last first; with `only`, just the sides it marks (indexed from `first`).
   void link(FaceRef self, const Byte *only = nullptr, Long first = 0)
   {
      if(!inRange(self)) return;
      const Int n = cornerCount(self), *const sc = corners(self);
      Int *const sl = links(self);
      for(Int i = n - 1; i >= 0; i--) {
         if(sl[i] != -1 || (only && !only[first + i])) continue;
         const Int c = vertex(sc[i]), d = vertex(sc[(i + 1) % n]);
         collect(self, i, c, d);
         if(!candidates.elms()) continue;
         const Candidate &chosen = choose(c, d, vertex(sc[(i + 2) % n]));
         sl[i] = chosen.face;
         links(chosen.face)[chosen.side] = self;
      }
   }
};

// Linking only ever pairs a side c-d with a side d-c (through the representatives), so every pair of
// vertices is settled apart from the others. Where one face runs c-d and one other side runs d-c, that
// side is the only candidate whatever the order, and where nothing runs d-c there is none; both are
// decided here from a list of the sides leaving each vertex, built by counting. What is left (a pair with
// more than one side either way, a side whose two ends are one vertex) is marked for FaceLinker, which
// then meets exactly the candidates it would have met linking everything itself.
// Returns false when the sides are too many to number; nothing is linked then.
struct SideSorter {
   struct Leaving { Int to, side; };               // side numbers: triangle sides 3t + k, then quad sides 4q + k

   MeshGeometry &g;
   Long          triSides;
   Memt<Int, 256>     start;                       // per vertex, its first entry in `leaving`
   Memt<Leaving, 256> leaving;
   Memt<Byte, 256>    left;                        // per side, 1 when FaceLinker decides it
   Bool          anyLeft = false;

   explicit SideSorter(MeshGeometry &geometry) : g(geometry), triSides(Long(geometry.triVtx() ? geometry.tris() : 0) * 3) {}

   template<typename F> void forEachSide(F &&f)const
   {
      const Int *const rep = g.representative();
      const UInt n = UInt(g.vtxs());
      const auto sides = [&](const Int *c, Int count, Long first) {
         for(Int k = 0; k < count; k++) if(UInt(c[k]) >= n) return;
         for(Int k = 0; k < count; k++) {
            const Int a = c[k], b = c[k + 1 < count ? k + 1 : 0];
            f(rep ? rep[a] : a, rep ? rep[b] : b, first + k);
         }
      };
      for(Int t = 0; g.triVtx () && t < g.tris (); t++) sides(g.triVtx ()[t].c, 3, Long(t) * 3);
      for(Int q = 0; g.quadVtx() && q < g.quads(); q++) sides(g.quadVtx()[q].c, 4, triSides + Long(q) * 4);
   }

   Int *linkOf(Int side)const { return side < triSides ? g.triFace()[0].c + side : g.quadFace()[0].c + (side - triSides); }
   FaceRef faceOf(Int side)const { return side < triSides ? side / 3 : QuadRef(Int((side - triSides) / 4)); }

   Bool run()
   {
      const Long total = triSides + Long(g.quadVtx() ? g.quads() : 0) * 4;
      if(total >= INT_MAX_ / 2) return false;
      const Int n = g.vtxs();
      start.setNumZero(n + 1);
      left.setNumZero(Int(total));
      Int listed = 0;
      forEachSide([&](Int c, Int d, Long side) {
         if(c == d) { left[Int(side)] = 1; anyLeft = true; return; }
         start[c + 1]++;
         listed++;
      });
      for(Int v = 0; v < n; v++) start[v + 1] += start[v];
      leaving.setNum(listed);
      {
         Memt<Int, 256> fill;
         fill.setNum(n);
         std::memcpy(fill.data(), start.data(), size_t(n) * sizeof(Int));
         forEachSide([&](Int c, Int d, Long side) { if(c != d) leaving[fill[c]++] = {d, Int(side)}; });
      }
      // Each pair is taken once, from its lower vertex's entries: a lone side there is settled at its only
      // visit, and several are all marked at the first. The far vertex's entries are a miss each, so they
      // are fetched some entries ahead, in two steps (its start, then its entries).
      const Leaving *const list = leaving.data();
      const Int *const first = start.data();
      constexpr Int Ahead = 16;
      for(Int e = 0; e < Ahead && e < listed; e++) __builtin_prefetch(first + list[e].to);
      for(Int c = 0, e = 0; c < n; c++) {
         const Int from = first[c], to = first[c + 1];
         for(; e < to; e++) {
            if(e + Ahead < listed) __builtin_prefetch(first + list[e + Ahead].to);
            if(e + Ahead / 2 < listed) __builtin_prefetch(list + first[list[e + Ahead / 2].to]);
            const Int d = list[e].to;
            if(d < c) continue;
            Int back = -1, backs = 0, forth = 0;
            for(Int o = start[d]; o < start[d + 1]; o++) if(list[o].to == c) { back = list[o].side; backs++; }
            if(!backs) continue;
            for(Int o = from; o < to; o++) forth += list[o].to == d;
            if(backs == 1 && forth == 1) {
               *linkOf(list[e].side) = faceOf(back);
               *linkOf(back) = faceOf(list[e].side);
               continue;
            }
            for(Int o = start[d]; o < start[d + 1]; o++) if(list[o].to == c) left[list[o].side] = 1;
            for(Int o = from; o < to; o++) if(list[o].to == d) left[list[o].side] = 1;
            anyLeft = true;
         }
      }
      return true;
   }
};

} // namespace

Int CompareSortedEdges(const SortedEdge &a, const SortedEdge &b)
{
   if(a.concave != b.concave) return a.concave ? -1 : 1;
   if(a.hi != b.hi) return a.hi < b.hi ? -1 : 1;
   return a.lo < b.lo ? -1 : a.lo > b.lo ? 1 : 0;
}

void SortedEdges::add(Int a, Int b, FaceRef face, const Vec *normal, const Vec &sideEnd, const Vec &third)
{
   const Int lo = a < b ? a : b, hi = a < b ? b : a;
   const Bool falling = b < a;
   Int low = 0, high = elms();
   while(low < high) {
      const Int mid = (low + high) / 2;
      const SortedEdge &e = (*this)[mid];
      if(e.hi < hi || (e.hi == hi && e.lo < lo)) low = mid + 1;
      else high = mid;
   }
   if(low < elms() && (*this)[low].hi == hi && (*this)[low].lo == lo) {
      SortedEdge &e = (*this)[low];
      (falling ? e.faceFalling : e.faceRising) = face;
      if(normal) {
         if(Dot(e.normalSum, third - sideEnd) > ConcaveLimit) e.concave = 1;
         e.normalSum += *normal;
      }
      return;
   }
   SortedEdge &e = NewAt(low);
   e = {lo, hi, falling ? -1 : face, falling ? face : -1, normal ? *normal : Vec(0, 0, 0), 0};
}

MeshGeometry &MeshGeometry::buildEdges()
{
   SortedEdges list;
   const Vec *const p = pos();
   const Vec zero(0, 0, 0);
   const auto at = [p, &zero](Int v) -> const Vec & { return p ? p[v] : zero; };
   for(Int t = tris() - 1; triVtx() && t >= 0; t--) {
      const Int *const c = triVtx()[t].c;
      Vec n = triNormal() ? triNormal()[t] : CrossN(at(c[1]) - at(c[0]), at(c[2]) - at(c[0]));
      const Vec *const normal = triNormal() || p ? &n : nullptr;
      for(Int k = 0; k < 3; k++) list.add(c[k], c[(k + 1) % 3], t, normal, at(c[(k + 1) % 3]), at(c[(k + 2) % 3]));
   }
   for(Int q = quads() - 1; quadVtx() && q >= 0; q--) {
      const Int *const c = quadVtx()[q].c;
      Vec n(0, 0, 0);
      if(quadNormal()) n = quadNormal()[q];
      else if(p) {
         n = Cross(at(c[1]) - at(c[0]), at(c[3]) - at(c[0])) + Cross(at(c[2]) - at(c[1]), at(c[3]) - at(c[1]));
         n.normalize();
      }
      const Vec *const normal = quadNormal() || p ? &n : nullptr;
      for(Int k = 0; k < 4; k++) list.add(c[k], c[(k + 1) % 4], QuadRef(q), normal, at(c[(k + 1) % 4]), at(c[(k + 2) % 4]));
   }
   Sort(list.data(), list.elms(), Int(sizeof(SortedEdge)), CompareRecords);

   exclude(EDGE_ALL | TRI_EDGES | QUAD_EDGES);
   _count[GEOM_EDGE] = list.elms();
   include(EDGE_VERTICES | EDGE_FACES | EDGE_NORMAL | TRI_FACES | QUAD_FACES);
   if(triFace ()) FillUnlinked(triFace ()[0].c, Long(tris ()) * 3);
   if(quadFace()) FillUnlinked(quadFace()[0].c, Long(quads()) * 4);
   const auto corners = [this](FaceRef f) { return IsQuad(f) ? quadVtx()[FaceIndex(f)].c : triVtx()[f].c; };
   const auto links   = [this](FaceRef f) { return IsQuad(f) ? quadFace()[FaceIndex(f)].c : triFace()[f].c; };
   for(Int i = list.elms() - 1; i >= 0; i--) {
      const SortedEdge &e = list[i];
      edgeVtx()[i] = {{e.lo, e.hi}};
      Vec n = e.normalSum;
      n.normalize();
      edgeNormal()[i] = n;
      edgeFace()[i] = {{e.faceRising, e.faceFalling}};
      if(e.faceRising == -1 || e.faceFalling == -1) continue;
      const Int risingSide  = SideStartingAt(corners(e.faceRising),  IsQuad(e.faceRising)  ? 4 : 3, e.lo);
      const Int fallingSide = SideStartingAt(corners(e.faceFalling), IsQuad(e.faceFalling) ? 4 : 3, e.hi);
      links(e.faceRising )[risingSide ] = e.faceFalling;
      links(e.faceFalling)[fallingSide] = e.faceRising;
   }
   return *this;
}

MeshGeometry &MeshGeometry::setFaceAdjacency()
{
   include(TRI_FACES | QUAD_FACES);
   if(triFace ()) FillUnlinked(triFace ()[0].c, Long(tris ()) * 3);
   if(quadFace()) FillUnlinked(quadFace()[0].c, Long(quads()) * 4);
   SideSorter sorted(*this);
   if(!sorted.run()) {
      FaceLinker linker(*this);
      for(Int t = tris () - 1; triVtx () && t >= 0; t--) linker.link(t);
      for(Int q = quads() - 1; quadVtx() && q >= 0; q--) linker.link(QuadRef(q));
      return *this;
   }
   if(!sorted.anyLeft) return *this;
   sorted.leaving.del();
   sorted.start.del();
   FaceLinker linker(*this);
   const Byte *const left = sorted.left.data();
   for(Int t = tris () - 1; triVtx () && t >= 0; t--) linker.link(t, left, Long(t) * 3);
   for(Int q = quads() - 1; quadVtx() && q >= 0; q--) linker.link(QuadRef(q), left, sorted.triSides + Long(q) * 4);
   return *this;
}

} // namespace TG
