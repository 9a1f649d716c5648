// Connectivity: the edge list with the faces on each side, and face-to-face adjacency that copes with
// more than two faces on one side by turning around it.
#include "Mesh/SortedEdges.h"

#include "Mesh/MeshGeometry.h"
#include "Memory/Sort.h"

#include <cmath>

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

   void link(FaceRef self)
   {
      if(!inRange(self)) return;
      const Int n = cornerCount(self), *const sc = corners(self);
      Int *const sl = links(self);
      for(Int i = n - 1; i >= 0; i--) {
         if(sl[i] != -1) continue;
         const Int c = vertex(sc[i]), d = vertex(sc[(i + 1) % n]);
         collect(self, i, c, d);
         if(!candidates.elms()) continue;
         const Candidate &chosen = choose(c, d, vertex(sc[(i + 2) % n]));
         sl[i] = chosen.face;
         links(chosen.face)[chosen.side] = self;
      }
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
   FaceLinker linker(*this);
   for(Int t = tris () - 1; triVtx () && t >= 0; t--) linker.link(t);
   for(Int q = quads() - 1; quadVtx() && q >= 0; q--) linker.link(QuadRef(q));
   return *this;
}

} // namespace TG
