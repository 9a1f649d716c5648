// Face normals, vertex normals, tangents and binormals from positions and the first texture coordinates.
#include "Mesh/MeshGeometry.h"

#include <cmath>
#include <cstring>

namespace TG {

namespace {

// Fills in a geometry's shading directions in place: face normals, smooth vertex normals, then
// tangents with binormals. setNormals takes stored face normals where they exist and works them
// out otherwise; setTanBin squares tangents against vertex normals only when these are present, so
// normals should be made first. Vertex sums are gathered in the output arrays themselves, merged
// through the representative indices, normalized, and copied back to the duplicates.
constexpr Flt Pi            = 3.1415927f;
constexpr Flt TangentOffCos = 0.70710677f;         // a tangent closer than 45 degrees to the normal is replaced
constexpr Flt TanBinWeldTolerance = 3.7252903e-9f; // 2^-28: only vertices at the very same place share directions

Vec QuadNormal(const Vec &p0, const Vec &p1, const Vec &p2, const Vec &p3)
{
   // The quad is split along p1-p3. The cross products stay unnormalized until they are summed, so
   // in a bent quad the larger triangle counts for more.
   Vec n = Cross(p1 - p0, p3 - p0) + Cross(p2 - p1, p3 - p1);
   n.normalize();
   return n;
}

// T and B of a corner triangle scaled to length w; nothing (false) when its UVs are collinear.
Bool TriangleTanBin(const Vec &dP1, const Vec &dP2, const Vec2 &d1, const Vec2 &d2, Flt w, Vec &t, Vec &b)
{
   // Twice the signed UV area, from solving dP = T * du + B * dv. With d1 = (2, 0) and d2 = (0, 1)
   // it is 2, giving t = dP1 / 2 and b = dP2 before both are set to length w.
   const Flt det = d1.x * d2.y - d2.x * d1.y;
   if(det == 0) return false;
   t = (dP1 * d2.y - dP2 * d1.y) / det;
   b = (dP2 * d1.x - dP1 * d2.x) / det;
   t.setLength(w);
   b.setLength(w);
   return true;
}

} // namespace

MeshGeometry &MeshGeometry::setFaceNormals()
{
   const Vec *const p = pos();
   if(!p) return *this;
   include(TRI_NORMAL | QUAD_NORMAL);
   const VecI3 *const t = triVtx();
   const VecI4 *const q = quadVtx();
   const Vec none(0, 0, 0);                        // faces without corner indices have no direction
   for(Int i = 0; i < tris(); i++) triNormal()[i] = t ? CrossN(p[t[i].c[1]] - p[t[i].c[0]], p[t[i].c[2]] - p[t[i].c[0]]) : none;
   for(Int i = 0; i < quads(); i++) quadNormal()[i] = q ? CrossN(p[q[i].c[1]] - p[q[i].c[0]], p[q[i].c[3]] - p[q[i].c[0]]) : none;
   return *this;
}

MeshGeometry &MeshGeometry::setNormals()
{
   include(VERTEX_NORMAL);
   Vec *const n = normal();
   if(!n) return *this;
   std::memset(static_cast<Ptr>(n), 0, size_t(vtxs()) * sizeof(Vec));
   const Vec *const p = pos();
   const Int *const rep = representative();
   // Duplicates add into their representative's entry, so faces on both sides of a split vertex
   // are smoothed together.
   const auto at = [rep](Int v) { return rep ? rep[v] : v; };
   if(p) {
      if(const VecI3 *t = triVtx())
         for(Int i = 0; i < tris(); i++) {
            const Int a = t[i].c[0], b = t[i].c[1], c = t[i].c[2];
            const Vec face = triNormal() ? triNormal()[i] : CrossN(p[b] - p[a], p[c] - p[a]);
            // Weighting by corner angle keeps the result independent of how a flat area is cut
            // into triangles. The third angle is the rest of Pi: 90 and 45 degrees leave 45.
            const Flt a0 = AngleBetween(p[c] - p[a], p[b] - p[a]), a1 = AngleBetween(p[c] - p[b], p[a] - p[b]);
            n[at(a)] += face * a0;
            n[at(b)] += face * a1;
            n[at(c)] += face * (Pi - a0 - a1);
         }
      if(const VecI4 *q = quadVtx())
         for(Int i = 0; i < quads(); i++) {
            const Int *const v = q[i].c;
            const Vec face = quadNormal() ? quadNormal()[i] : QuadNormal(p[v[0]], p[v[1]], p[v[2]], p[v[3]]);
            for(Int k = 0; k < 4; k++) {
               const Vec &corner = p[v[k]];
               n[at(v[k])] += face * AngleBetween(p[v[(k + 3) & 3]] - corner, p[v[(k + 1) & 3]] - corner);
            }
         }
   }
   NormalizeVecs(n, vtxs());
   // Duplicates received no sums of their own, so their entries hold nothing useful until this
   // copy.
   if(rep) for(Int v = 0; v < vtxs(); v++) n[v] = n[rep[v]];
   return *this;
}

MeshGeometry &MeshGeometry::setTanBin()
{
   const Vec *const p = pos();
   const Vec2 *const uv0 = uv(0);
   if(!p || !uv0) return *this;
   include(VERTEX_TANGENT | VERTEX_BINORMAL);
   Vec *const tan = tangent(), *const bin = binormal();
   std::memset(static_cast<Ptr>(tan), 0, size_t(vtxs()) * sizeof(Vec));
   std::memset(static_cast<Ptr>(bin), 0, size_t(vtxs()) * sizeof(Vec));

   Vec t, b;
   if(const VecI3 *tv = triVtx())
      for(Int i = 0; i < tris(); i++) {
         const Int *const v = tv[i].c;
         const Vec dP1 = p[v[1]] - p[v[0]], dP2 = p[v[2]] - p[v[0]];
         // The weight is twice the triangle's area. A vertex whose faces are all skipped here
         // keeps zero sums and gets the fallback directions below.
         if(!TriangleTanBin(dP1, dP2, uv0[v[1]] - uv0[v[0]], uv0[v[2]] - uv0[v[0]], Cross(dP1, dP2).length(), t, b)) continue;
         for(Int k = 0; k < 3; k++) { tan[v[k]] += t; bin[v[k]] += b; }
      }
   if(const VecI4 *qv = quadVtx())
      for(Int i = 0; i < quads(); i++) {
         const Int *const v = qv[i].c;
         const Vec dP1 = p[v[1]] - p[v[0]], dP2 = p[v[3]] - p[v[0]];
         const Flt w = Cross(p[v[2]] - p[v[1]], p[v[3]] - p[v[1]]).length() + Cross(dP1, dP2).length();
         if(!TriangleTanBin(dP1, dP2, uv0[v[1]] - uv0[v[0]], uv0[v[3]] - uv0[v[0]], w, t, b)) continue;
         for(Int k = 0; k < 4; k++) { tan[v[k]] += t; bin[v[k]] += b; }
      }

   setRepresentatives(VERTEX_POSITION | VERTEX_NORMAL | VERTEX_TANGENT | VERTEX_BINORMAL | VERTEX_UV0, TanBinWeldTolerance, 0, true);
   const Int *const rep = representative();
   // Only non-representatives are read and only representatives written, so the order of the
   // vertices does not matter.
   for(Int v = 0; v < vtxs(); v++) if(rep[v] != v) { tan[rep[v]] += tan[v]; bin[rep[v]] += bin[v]; }

   const Vec *const n = normal();
   for(Int v = 0; v < vtxs(); v++) {
      if(rep[v] != v) continue;
      Vec &T = tan[v], &B = bin[v];
      if(n) {
         T -= n[v] * Dot(n[v], T);
         // A tangent nearly parallel to the normal leaves little but rounding noise after the
         // projection, and normalizing would blow that up; the dot product catches it.
         if(!T.normalize() || std::fabs(Dot(T, n[v])) >= TangentOffCos) T = PerpN(n[v]);
      } else if(!T.normalize()) T = Vec(1, 0, 0);
      // The binormal is not rebuilt from the normal and tangent unless it is zero, so mirrored UVs
      // keep their handedness.
      if(B.normalize()) continue;
      B = n ? CrossN(n[v], T) : PerpN(T);
   }
   for(Int v = 0; v < vtxs(); v++) if(rep[v] != v) { tan[v] = tan[rep[v]]; bin[v] = bin[rep[v]]; }
   exclude(VERTEX_REPRESENTATIVE);
   return *this;
}

} // namespace TG
