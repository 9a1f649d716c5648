// Whole-geometry transforms and the builders of simple volumes. Every builder starts from an empty
// geometry and winds its faces so that their normals point out of the volume.
#include "Mesh/MeshGeometry.h"

#include "Memory/Memt.h"

#include <cmath>
#include <initializer_list>

namespace TG {

namespace {

// Builds planes, boxes, balls, domes and cones, and applies matrices or scales to whole
// geometries. A builder sizes the geometry with create, writes positions and face indices in a
// simple local space, and brings them into place with transform. Points shared by neighbouring
// faces are first written once per face or strip and then merged by weldVertices: balls weld in
// local space, boxes and cones after placement, where the tolerance is in final units. The box is
// made of six createPlane grids, and the dome is cut from createIcoBall.
constexpr Flt Pi         = 3.1415927f;
constexpr Flt HalfPi     = 1.5707964f;
constexpr Flt QuarterPi  = 0.78539819f;
constexpr Flt WeldTolerance = 0.000030517578f;    // 2^-15: also what counts as a thin radius or a vertex above the rim

constexpr Flt IcoA = 0.5257311f, IcoB = 0.8506508f; // unit circumradius
const Vec IcoVertices[12] = {
   {IcoA, 0, -IcoB}, {-IcoA, 0, -IcoB}, {IcoA, 0, IcoB}, {-IcoA, 0, IcoB}, {0, -IcoB, -IcoA}, {0, -IcoB, IcoA},
   {0, IcoB, -IcoA}, {0, IcoB, IcoA}, {-IcoB, -IcoA, 0}, {IcoB, -IcoA, 0}, {-IcoB, IcoA, 0}, {IcoB, IcoA, 0},
};
const VecI3 IcoTriangles[20] = {
   {{0, 4, 1}}, {{0, 9, 4}}, {{9, 5, 4}}, {{4, 5, 8}}, {{4, 8, 1}}, {{8, 10, 1}}, {{8, 3, 10}}, {{5, 3, 8}}, {{5, 2, 3}}, {{2, 7, 3}},
   {{7, 10, 3}}, {{7, 6, 10}}, {{7, 11, 6}}, {{11, 0, 6}}, {{0, 1, 6}}, {{6, 1, 10}}, {{9, 0, 11}}, {{9, 11, 2}}, {{9, 2, 5}}, {{7, 2, 11}},
};

struct BoxFace {
   // A corner of the unit cube's face and the two edges leaving it. Cross(s, t) points into the
   // cube, because createPlane winds its quads towards -z; swapping s and t would turn the face
   // inside out.
   Vec origin, s, t;
};
const BoxFace BoxFaces[6] = {
   {{0, 0, 1}, {0, 0, -1}, {0, 1, 0}},             // x = 0
   {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},              // x = 1
   {{0, 0, 1}, {1, 0, 0}, {0, 0, -1}},             // y = 0
   {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},              // y = 1
   {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},              // z = 0
   {{1, 0, 1}, {-1, 0, 0}, {0, 1, 0}},             // z = 1
};

Matrix ScaleMoveMatrix(Flt r, const Vec &pos)
{
   Matrix m;
   m.x = Vec(r, 0, 0);
   m.y = Vec(0, r, 0);
   m.z = Vec(0, 0, r);
   m.pos = pos;
   return m;
}

Vec RingPoint(Flt r, Int k, Int sides, Flt y)
{
   // The angle runs from +x towards +z: with 4 sides, k = 1 lands on (0, y, r). k = sides returns
   // to the first point up to rounding, which the cone's side strips rely on.
   const Flt angle = 2 * Pi * Flt(k) / Flt(sides);
   return Vec(r * std::cos(angle), y, r * std::sin(angle));
}

} // namespace

MeshGeometry &MeshGeometry::transform(const Matrix &m)
{
   for(Vec *p : {pos(), auxPos()}) for(Int i = 0; p && i < vtxs(); i++) p[i] = p[i] * m;
   Matrix3 normalMatrix = m;
   // Dividing each axis by its squared length gives the inverse transpose when the axes are
   // perpendicular. Under a scale of (2, 1, 1) the x axis becomes (0.5, 0, 0), so normal (1, 1, 0)
   // turns into (0.5, 1, 0), still perpendicular to the surface direction (1, -1, 0), now (2, -1,
   // 0).
   normalMatrix.divideAxesByLength2();
   TransformNormals(normal(), normalMatrix, vtxs());
   TransformNormals(edgeNormal(), normalMatrix, edges());
   TransformNormals(triNormal(), normalMatrix, tris());
   TransformNormals(quadNormal(), normalMatrix, quads());
   // Tangents and binormals lie along the surface, so they follow the plain matrix.
   TransformNormals(tangent(), m, vtxs());
   TransformNormals(binormal(), m, vtxs());
   return *this;
}

MeshGeometry &MeshGeometry::scaleMove(const Vec &scale, const Vec &move)
{
   // Stored normals and tangents are left as they are, which fits only an equal, positive scale on
   // all axes.
   for(Vec *p : {pos(), auxPos()}) for(Int i = 0; p && i < vtxs(); i++) p[i] = p[i] * scale + move;
   return *this;
}

MeshGeometry &MeshGeometry::createPlane(Int resX, Int resY)
{
   // Resolutions count vertices, not quads; fewer than two would divide by zero below. A resX of 3
   // gives x = 0, 0.5 and 1.
   if(resX < 2) resX = 2;
   if(resY < 2) resY = 2;
   create(resX * resY, 0, 0, (resX - 1) * (resY - 1), 0);
   for(Int i = 0; i < resY; i++)
      for(Int j = 0; j < resX; j++) pos()[i * resX + j] = Vec(Flt(j) / Flt(resX - 1), Flt(i) / Flt(resY - 1), 0);
   VecI4 *q = quadVtx();
   for(Int i = 0; i < resY - 1; i++)
      for(Int j = 0; j < resX - 1; j++) *q++ = {{resX * (i + 1) + j, resX * (i + 1) + j + 1, resX * i + j + 1, resX * i + j}};
   return *this;
}

MeshGeometry &MeshGeometry::createBoxMatrix(const Matrix &m, Int resolution)
{
   MeshGeometry faces[6];
   for(Int f = 5; f >= 0; f--) {
      const BoxFace &face = BoxFaces[f];
      Matrix frame;
      frame.x = face.s;
      frame.y = face.t;
      // The plane has z = 0 everywhere, so this axis does not move a vertex; it completes the
      // frame for the normal matrix.
      frame.z = Cross(face.s, face.t);
      frame.pos = face.origin;
      frame *= m;
      faces[f].createPlane(resolution, resolution).transform(frame);
   }
   // Merges the planes along the cube's edges: at resolution 2 they bring 24 vertices for 8
   // distinct corners.
   return join(faces, 6).weldVertices(VERTEX_ALL, WeldTolerance, -1);
}

MeshGeometry &MeshGeometry::createBox(const Box &box, Int resolution)
{
   Matrix m;
   const Vec size = box.max - box.min;
   m.x = Vec(size.x, 0, 0);
   m.y = Vec(0, size.y, 0);
   m.z = Vec(0, 0, size.z);
   m.pos = box.min;
   return createBoxMatrix(m, resolution < 2 ? 2 : resolution);
}

MeshGeometry &MeshGeometry::createBall(const Ball &ball, ULong wanted, Int resolution)
{
   // Quads along one edge of a cube face: a negative resolution picks 8, and 0 is raised to 1.
   const Int a = resolution < 0 ? 8 : resolution < 1 ? 1 : resolution, n = a + 1, perFace = n * n;
   const Bool uvs = wanted & VERTEX_UV0;
   create(6 * perFace, 0, 0, 6 * a * a, uvs ? VERTEX_UV0 : ULong(0));
   Memt<Flt, 256> tanAt;                           // the projection of row or column j
   tanAt.setNum(n);
   // Equal steps of angle rather than of distance, so the quads do not shrink as much towards the
   // cube's corners once projected. With a = 2 the values are -1, 0 and 1.
   for(Int j = 0; j < n; j++) tanAt[j] = std::tan(Flt(j) / Flt(a) * HalfPi - QuarterPi);
   for(Int f = 0; f < 6; f++)
      for(Int i = 0; i < n; i++)
         for(Int j = 0; j < n; j++) {
            const Flt u = tanAt[j], w = tanAt[i];
            const Vec faceAt[6] = {{1, w, u}, {-1, w, -u}, {u, 1, w}, {u, -1, -w}, {-u, w, 1}, {u, w, -1}};
            const Int v = f * perFace + i * n + j;
            pos()[v] = faceAt[f];
            if(uvs) uv(0)[v] = Vec2(Flt(j) / Flt(a), 1 - Flt(i) / Flt(a));
         }
   VecI4 *q = quadVtx();
   for(Int f = 0; f < 6; f++)
      for(Int r = 0; r < a; r++)
         for(Int k = 0; k < a; k++) {
            const Int o = f * perFace;
            *q++ = {{o + r * n + k + 1, o + r * n + k, o + (r + 1) * n + k, o + (r + 1) * n + k + 1}};
         }
   // With UVs the cube faces must stay apart, since each has its own 0 to 1 square. Without them a
   // = 2 goes from 54 vertices to 26. Welding before the radius is applied keeps a tiny ball from
   // collapsing.
   if(!uvs) weldVertices(VERTEX_ALL, WeldTolerance, -1);
   NormalizeVecs(pos(), vtxs());
   if(wanted & VERTEX_NORMAL) {
      include(VERTEX_NORMAL);
      // On the unit sphere at the origin the position is the normal, so this has to come before
      // the transform.
      for(Int v = 0; v < vtxs(); v++) normal()[v] = pos()[v];
   }
   transform(ScaleMoveMatrix(ball.r, ball.pos));
   // Does nothing unless VERTEX_UV0 was wanted too; otherwise it makes both directions even when
   // one was asked for.
   if(wanted & (VERTEX_TANGENT | VERTEX_BINORMAL)) setTanBin();
   return *this;
}

MeshGeometry &MeshGeometry::createIcoBall(const Ball &ball, Int subdivisions)
{
   if(subdivisions <= 0) {
      create(12, 0, 20, 0, 0);
      for(Int v = 0; v < 12; v++) pos()[v] = IcoVertices[v];
      for(Int t = 0; t < 20; t++) triVtx()[t] = IcoTriangles[t];
   } else {
      // n is the number of segments per icosahedron edge. One subdivision gives n = 2, so 6 points
      // and 4 triangles per face.
      const Int n = subdivisions + 1, perFace = (n + 1) * (n + 2) / 2;
      create(20 * perFace, 0, 20 * n * n, 0, 0);
      Vec *p = pos();
      VecI3 *t = triVtx();
      for(Int f = 19, first = 0; f >= 0; f--, first += perFace) {
         const Vec &A = IcoVertices[IcoTriangles[f].c[0]], &B = IcoVertices[IcoTriangles[f].c[1]], &C = IcoVertices[IcoTriangles[f].c[2]];
         const Vec along = (B - A) / Flt(n), up = (C - A) / Flt(n);
         for(Int j = 0; j <= n; j++) {
            Vec at = A + up * Flt(j);
            for(Int k = 0; k <= n - j; k++, at += along) *p++ = at;
         }
         // The inner loop walks v along row j and the outer step skips the row's last point. The
         // next row starts m + 1 further on, and a row of m cells yields 2 * m - 1 triangles.
         for(Int j = 0, v = first; j < n; j++, v++) {
            const Int m = n - j;
            for(Int k = 0; k < m; k++, v++) {
               *t++ = {{v, v + 1, v + m + 1}};
               if(k + 1 < m) *t++ = {{v + m + 1, v + 1, v + m + 2}};
            }
         }
      }
      // Neighbouring faces reach their shared edge points from different corners, so these may
      // differ by rounding and need the tolerance.
      weldVertices(VERTEX_ALL, WeldTolerance, -1);
      NormalizeVecs(pos(), vtxs());
   }
   return transform(ScaleMoveMatrix(ball.r, ball.pos));
}

MeshGeometry &MeshGeometry::createIcoDome(const Ball &ball)
{
   createIcoBall(Ball{Vec(0, 0, 0), 1}, 3);
   Memt<Byte, 65536> keep;
   keep.setNumZero(vtxs());
   for(Int t = 0; t < tris(); t++) {
      const Int *const c = triVtx()[t].c;
      // One corner above the rim keeps the whole triangle, so the faces crossing y = 0 survive and
      // can be bent onto the rim below.
      if(pos()[c[0]].y > WeldTolerance || pos()[c[1]].y > WeldTolerance || pos()[c[2]].y > WeldTolerance)
         keep[c[0]] = keep[c[1]] = keep[c[2]] = 1;
   }
   keepVertices(keep);
   for(Int v = 0; v < vtxs(); v++) {
      Vec &p = pos()[v];
      if(!(p.y < 0)) continue;
      p.y = 0;
      Vec2 rim(p.x, p.z);
      const Flt l = std::sqrt(rim.x * rim.x + rim.y * rim.y);
      // Dropping y alone would leave the point inside the circle, so it is pushed out to radius 1:
      // (0.6, 0, 0.6) becomes about (0.707, 0, 0.707). The bottom stays open.
      if(l > 0) { p.x = rim.x / l; p.z = rim.y / l; }
   }
   return transform(ScaleMoveMatrix(ball.r, ball.pos));
}

MeshGeometry &MeshGeometry::createCone(const Cone &cone, Int resolution)
{
   const Int f = resolution < 0 ? 12 : resolution < 3 ? 3 : resolution;
   const Bool thinLow = !(cone.rLow > WeldTolerance), thinHigh = !(cone.rHigh > WeldTolerance);
   if(thinLow && thinHigh) return del();
   const Flt h = cone.h;
   if(thinLow || thinHigh) {
      // A cap of f points and two side rings of f + 1, whose last point repeats the first so that
      // k + 1 needs no wrap. The f - 2 cap triangles and f side triangles make 2 * f - 2.
      create(3 * f + 2, 0, 2 * f - 2, 0, 0);
      Vec *const p = pos();
      VecI3 *t = triVtx();
      const Flt capR = thinLow ? cone.rHigh : cone.rLow, capY = thinLow ? h : 0;
      for(Int k = 0; k < f; k++) p[k] = RingPoint(capR, k, f, capY);
      for(Int k = 0; k <= f; k++) p[f + k] = RingPoint(cone.rHigh, k, f, h);
      for(Int k = 0; k <= f; k++) p[2 * f + 1 + k] = RingPoint(cone.rLow, k, f, 0);
      // The cap is a fan around vertex 0. Rising angles wind it towards -y, so the top cap swaps
      // its last two corners.
      for(Int k = f - 3; k >= 0; k--) *t++ = thinLow ? VecI3{{0, k + 2, k + 1}} : VecI3{{0, k + 1, k + 2}};
      for(Int k = f - 1; k >= 0; k--)
         *t++ = thinLow ? VecI3{{f + k, f + k + 1, 2 * f + k + 1}} : VecI3{{f + k, 2 * f + k + 2, 2 * f + k + 1}};
   } else {
      // Two caps and two side rings: f = 12 gives 50 vertices, 20 cap triangles and 12 side quads.
      create(4 * f + 2, 0, 2 * f - 4, f, 0);
      Vec *const p = pos();
      for(Int k = 0; k < f; k++) { p[k] = RingPoint(cone.rHigh, k, f, h); p[f + k] = RingPoint(cone.rLow, k, f, 0); }
      for(Int k = 0; k <= f; k++) { p[2 * f + k] = RingPoint(cone.rHigh, k, f, h); p[3 * f + 1 + k] = RingPoint(cone.rLow, k, f, 0); }
      for(Int k = 0; k < f - 2; k++) {
         triVtx()[k] = {{0, k + 2, k + 1}};
         triVtx()[f - 2 + k] = {{f, f + k + 1, f + k + 2}};
      }
      VecI4 *q = quadVtx();
      for(Int k = f - 1; k >= 0; k--) *q++ = {{2 * f + k, 2 * f + 1 + k, 3 * f + 2 + k, 3 * f + 1 + k}};
   }
   Matrix m;
   Vec up = cone.up;
   up.normalize();
   // The axes are built from the unit direction so that the length of up stays out of the radii.
   // With up = (0, 2, 0) and h = 1 the cone is 2 high.
   m.setFromY(up);
   m.y = cone.up;                                  // its length scales the height
   m.pos = cone.pos;
   // Merges caps with sides, closes the seam of each ring and draws a thin ring together into the
   // tip.
   return transform(m).weldVertices(VERTEX_ALL, WeldTolerance, -1);
}

} // namespace TG
