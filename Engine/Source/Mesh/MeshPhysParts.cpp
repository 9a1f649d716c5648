// Geometry of a physical part: its primitive shape, or its physics mesh (the kept source geometry, else
// the library's convex hull or triangle mesh). Positions and faces only, unless a kept geometry brings more.
#include "Mesh/MeshGeometry.h"

#include "Physics/PhysBody.h"

#include <cmath>

namespace TG {

namespace {

// Turns one physical part into editable geometry. createFromPhysPart picks the route: primitive
// shapes go to shape builders, while mesh parts copy a kept geometry or unpack the physics
// library's arrays. The capsule, tube and torus builders size the geometry, fill positions, index
// faces into them and weld last, because their grids repeat the first column at the end so that
// face indices need no wrap-around. Capsule and tube are placed after the weld; the torus is built
// in place.
constexpr Flt WeldTolerance = 1.0f / 32768;        // 2^-15: seam columns and rings built twice meet here
constexpr Int ShapeResolution = 32;

// Points built in a frame whose y is the shape's axis, welded, then placed on the axis at pos.
void WeldAndPlace(MeshGeometry &g, const Vec &up, const Vec &pos)
{
   // Welding comes before the transform, while the points are still near the origin. Around a
   // coordinate of 1000 neighbouring floats lie 2^-14 apart, twice the tolerance, so rounding
   // after the move could keep matching points from meeting.
   g.weldVertices(VERTEX_ALL, WeldTolerance, -1);
   g.exclude(VERTEX_REPRESENTATIVE);
   Matrix m;
   m.setFromY(up);
   m.pos = pos;
   g.transform(m);
}

void CreateCapsule(MeshGeometry &g, const Capsule &capsule)
{
   const Int n = ShapeResolution, ring = n + 1;
   const Flt r = capsule.r, h = capsule.h;
   // With r = 1 and h = 4 the caps are centred at y = 1 and -1, with poles at 2 and -2. With h =
   // 1.5 there is no room for a straight side: c is 0 and the result is a sphere of radius 1.
   const Bool cylinder = h > 2 * r;
   const Flt c = cylinder ? h / 2 - r : 0, top = cylinder ? h / 2 : r;
   g.create(8 * n + 10, 0, 2 * n, cylinder ? 7 * n : 6 * n, 0);
   Vec *const p = g.pos();
   for(Int k = 0; k < 4; k++) {
      const Flt phi = k * 0.3926991f;
      for(Int j = 0; j <= n; j++) {
         const Flt a = 6.2831855f * j / n;
         const Flt x = r * std::cos(phi) * std::cos(a), y = r * std::sin(phi), z = r * std::cos(phi) * std::sin(a);
         p[k * ring + j] = Vec(x, y + c, z);
         p[(k + 4) * ring + j] = Vec(x, -(y + c), z);
      }
   }
   const Int topPole = 8 * ring, bottomPole = topPole + 1;
   p[topPole] = Vec(0, top, 0);
   p[bottomPole] = Vec(0, -top, 0);
   const auto U = [ring](Int k, Int j) { return k * ring + j; };
   const auto L = [ring](Int k, Int j) { return (k + 4) * ring + j; };
   VecI3 *const t = g.triVtx();
   VecI4 *const q = g.quadVtx();
   for(Int i = 0; i < n; i++) {
      t[i]     = VecI3{{U(3, i + 1), U(3, i), topPole}};
      t[n + i] = VecI3{{L(3, i), L(3, i + 1), bottomPole}};
      // Each band lists its lower edge from i + 1 to i, then its upper edge from i to i + 1, so
      // all of them wind the same way. Ring 1 lies below ring 0 in the lower half, hence L(1)
      // before L(0) there.
      q[i]         = VecI4{{U(0, i + 1), U(0, i), U(1, i), U(1, i + 1)}};
      q[n + i]     = VecI4{{U(1, i + 1), U(1, i), U(2, i), U(2, i + 1)}};
      q[2 * n + i] = VecI4{{U(2, i + 1), U(2, i), U(3, i), U(3, i + 1)}};
      q[3 * n + i] = VecI4{{L(1, i + 1), L(1, i), L(0, i), L(0, i + 1)}};
      q[4 * n + i] = VecI4{{L(2, i + 1), L(2, i), L(1, i), L(1, i + 1)}};
      q[5 * n + i] = VecI4{{L(3, i + 1), L(3, i), L(2, i), L(2, i + 1)}};
      // Without a straight side both rings 0 lie at y = 0 and weld into one equator; this band
      // would have no height, and create reserved no quads for it.
      if(cylinder) q[6 * n + i] = VecI4{{L(0, i + 1), L(0, i), U(0, i), U(0, i + 1)}};
   }
   WeldAndPlace(g, capsule.up, capsule.pos);
}

void CreateTube(MeshGeometry &g, const Cylinder &tube)
{
   const Int n = ShapeResolution;
   const Flt r = tube.r, half = tube.h / 2;
   // Points 0 to 31 and 32 to 63 are the cap rings, 64 to 96 and 97 to 129 the side rings with
   // their closing column: 130 in all.
   g.create(4 * n + 2, 0, 2 * n - 4, n, 0);
   Vec *const p = g.pos();
   const auto T = [n](Int k) { return 2 * n + k; };
   const auto B = [n](Int k) { return 3 * n + 1 + k; };
   for(Int k = 0; k <= n; k++) {
      const Flt a = 6.2831855f * k / n, x = r * std::cos(a), z = r * std::sin(a);
      if(k < n) { p[k] = Vec(x, half, z); p[n + k] = Vec(x, -half, z); }
      p[T(k)] = Vec(x, half, z);
      p[B(k)] = Vec(x, -half, z);
   }
   VecI3 *const t = g.triVtx();
   // Each cap is a fan from its first ring point, 30 triangles for 32 points. The bottom fan swaps
   // the last two corners so that the caps face opposite ways.
   for(Int j = 0; j <= n - 3; j++) {
      t[j]         = VecI3{{0, j + 2, j + 1}};
      t[n - 2 + j] = VecI3{{n, n + j + 1, n + j + 2}};
   }
   VecI4 *const q = g.quadVtx();
   for(Int k = 0; k < n; k++) q[k] = VecI4{{T(k), T(k + 1), B(k + 1), B(k)}};
   WeldAndPlace(g, tube.up, tube.pos);
}

void CreateTorus(MeshGeometry &g, const Torus &torus)
{
   const Int n = ShapeResolution, steps = 13;      // step 12 closes the tube's circle onto step 0
   g.create(steps * (n + 1), 0, 0, 12 * n, 0);
   Matrix3 axes;
   axes.setFromY(torus.up);
   Vec *const p = g.pos();
   for(Int m = 0; m <= n; m++) {
      const Flt theta = 6.2831855f * m / n;
      const Vec d = std::cos(theta) * axes.x + std::sin(theta) * axes.z;
      for(Int k = 0; k < steps; k++) {
         const Flt phi = k * 0.5235988f;
         p[steps * m + k] = torus.pos + torus.R * d + torus.r * (std::cos(phi) * d + std::sin(phi) * axes.y);
      }
   }
   VecI4 *const q = g.quadVtx();
   for(Int m = 0; m < n; m++)
      for(Int k = 0; k < 12; k++) {
         const Int a = steps * m + k;
         // The last quad, m = 31 and k = 11, has a = 414 and reaches index 428, the last of the 13
         // * 33 points.
         q[m * 12 + k] = VecI4{{a, a + 1, a + steps + 1, a + steps}};
      }
   g.weldVertices(VERTEX_ALL, WeldTolerance, -1);
   g.exclude(VERTEX_REPRESENTATIVE);
}

void CreateOBox(MeshGeometry &g, const OBox &obox)
{
   const Box &b = obox.box;
   Matrix m;
   Matrix3 extents;
   // The matrix gets the box's full edges as axes and its minimum corner as origin, both carried
   // through the box's own matrix. A box from (-1, 0, 0) to (1, 2, 3) has edges of 2, 2 and 3.
   extents.x = Vec(b.max.x - b.min.x, 0, 0);
   extents.y = Vec(0, b.max.y - b.min.y, 0);
   extents.z = Vec(0, 0, b.max.z - b.min.z);
   extents.mulTo(obox.matrix, m);
   m.pos = b.min;
   m.pos *= obox.matrix;
   g.createBoxMatrix(m, -1);
}

} // namespace

// A part that yields no shape, through an unhandled type or a missing mesh, leaves this geometry
// emptied rather than holding its former content.
MeshGeometry &MeshGeometry::createFromPhysPart(const PhysPart &part)
{
   switch(part.type)
   {
      case PHYS_SHAPE:
      {
         const Shape &s = part.shape;
         switch(s.type)
         {
            case SHAPE_BOX     : return createBox(s.aabox, -1);
            case SHAPE_OBOX    : CreateOBox(*this, s.obox); return *this;
            case SHAPE_BALL    : return createBall(s.ball, 0, 16);
            case SHAPE_CAPSULE : CreateCapsule(*this, s.capsule); return *this;
            case SHAPE_CYLINDER: CreateTube(*this, s.cylinder); return *this;
            case SHAPE_TORUS   : CreateTorus(*this, s.torus); return *this;
            case SHAPE_CONE    : return createCone(s.cone, ShapeResolution);
            default            : return del();
         }
      }
      case PHYS_CONVEX:
      case PHYS_MESH:
      {
         const PhysMesh *const mesh = part.mesh;
         if(!mesh) return del();
         if(mesh->geometry) return copy(*mesh->geometry, COMPONENTS_ALL);
         if(mesh->convex  ) return createFromConvex(*mesh->convex);
         if(mesh->triMesh ) return createFromTriangleMesh(*mesh->triMesh);
         return del();
      }
   }
   return del();
}

MeshGeometry &MeshGeometry::createFromConvex(const physx::PxConvexMesh &convex)
{
   const Int vertices = Int(convex.getNbVertices()), polygons = Int(convex.getNbPolygons());
   Long triangles = 0;
   for(Int i = 0; i < polygons; i++) {
      // This pass only counts, so that create can size the array. It has to agree with the filling
      // pass below, or t would run past the end or leave triangles unwritten: a polygon of 2
      // vertices adds 0 here and is skipped there.
      physx::PxHullPolygon poly;
      if(convex.getPolygonData(physx::PxU32(i), poly) && poly.mNbVerts >= 2) triangles += poly.mNbVerts - 2;
   }
   create(vertices, 0, Int(triangles), 0, 0);
   const physx::PxVec3 *const v = convex.getVertices();
   for(Int i = 0; i < vertices; i++) pos()[i] = v ? Vec(v[i].x, v[i].y, v[i].z) : Vec(0, 0, 0);
   const physx::PxU8 *const index = convex.getIndexBuffer();
   VecI3 *t = triVtx();
   for(Int i = 0; i < polygons; i++) {
      physx::PxHullPolygon poly;
      if(!convex.getPolygonData(physx::PxU32(i), poly) || poly.mNbVerts < 3) continue;
      const Int base = poly.mIndexBase;
      // A pentagon becomes the fan (0, 1, 2), (0, 2, 3), (0, 3, 4), counted from base. Without an
      // index buffer the counted triangles are still written, as zeros.
      for(Int k = 0; k + 3 <= poly.mNbVerts; k++)
         *t++ = index ? VecI3{{index[base], index[base + k + 1], index[base + k + 2]}} : VecI3{{0, 0, 0}};
   }
   return *this;
}

MeshGeometry &MeshGeometry::createFromTriangleMesh(const physx::PxTriangleMesh &mesh)
{
   const Int vertices = Int(mesh.getNbVertices()), triangles = Int(mesh.getNbTriangles());
   create(vertices, 0, triangles, 0, 0);
   const physx::PxVec3 *const v = mesh.getVertices();
   for(Int i = 0; i < vertices; i++) pos()[i] = v ? Vec(v[i].x, v[i].y, v[i].z) : Vec(0, 0, 0);
   // The flag decides which of the two typed views of the same pointer is read below.
   const Bool narrow = mesh.getTriangleMeshFlags().isSet(physx::PxTriangleMeshFlag::e16_BIT_INDICES);
   const void *const indices = mesh.getTriangles();
   const auto *const i16 = static_cast<const physx::PxU16 *>(indices);
   const auto *const i32 = static_cast<const physx::PxU32 *>(indices);
   for(Int i = 0; i < triangles; i++)
      for(Int k = 0; k < 3; k++)
         triVtx()[i].c[k] = !indices ? 0 : narrow ? Int(i16[3 * i + k]) : Int(i32[3 * i + k]);
   return *this;
}

} // namespace TG
