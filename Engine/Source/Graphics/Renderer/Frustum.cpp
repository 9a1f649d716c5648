// The view frustum: six planes, the corner points and edges, for culling.
#include "Graphics/Renderer/Viewport.h"

#include "Application/Seams.h"
#include "Graphics/Display/Display.h"

#include <cmath>

namespace TG {

// Turns a camera and a viewport into six culling planes plus corner points and edges.
// UpdateFrustum goes through BuildFrustum to Frustum::build, which picks the perspective or the
// box shape, and then copies the result. Plane normals point outwards, so a point is inside while
// its dot product with the normal is at most dist. Positions stay in double and directions in
// float.
Frustum FrustumMain, FrustumCopy;

namespace {

// Each factor is widened before multiplying, so positions far from the origin keep their
// precision.
Dbl DotD(const Vec &n, const VecD &p) { return Dbl(n.x) * p.x + Dbl(n.y) * p.y + Dbl(n.z) * p.z; }

void SetPlane(FrustumPlane &p, const Vec &normal, Dbl dist)
{
   p.normal = normal;
   p.absNormal = Vec(std::fabs(normal.x), std::fabs(normal.y), std::fabs(normal.z));
   p.dist = dist;
}

// A camera-space point in world space, in double.
VecD World(const MatrixPosD &c, Dbl x, Dbl y, Dbl z)
{
   return VecD(c.pos.x + x * c.x.x + y * c.y.x + z * c.z.x, c.pos.y + x * c.x.y + y * c.y.y + z * c.z.y, c.pos.z + x * c.x.z + y * c.y.z + z * c.z.z);
}

void SetEdges(Frustum &f, const Byte (*edges)[2], Int count)
{
   for(Int i = 0; i < count; i++) { f.edges[i][0] = edges[i][0]; f.edges[i][1] = edges[i][1]; }
   f.edgeCount = count;
}

void BuildPerspective(Frustum &f, const Viewport &v, Flt e, Flt eyeOffset)
{
   const MatrixPosD &c = f.camera;
   const Vec &X = c.x, &Y = c.y, &Z = c.z;
   const VecD &P = c.pos;
   Flt halfX = v.fovX / 2;
   // In stereo the half angle is taken from the scaled tangent: an eyeOffset of 0.2 makes it 1.2
   // times tanX.
   if(e) halfX = std::atan((eyeOffset + 1) * v.tanX);
   const Flt cx = std::cos(halfX), sx = std::sin(halfX), cy = v.cosY, sy = v.sinY;
   SetPlane(f.planes[FRUSTUM_NEAR], -Z, -DotD(Z, P) - v.from);
   SetPlane(f.planes[FRUSTUM_FAR],   Z,  DotD(Z, P) + v.range);
   const Vec left = -(cx * X) - sx * Z, right = cx * X - sx * Z, bottom = -(cy * Y) - sy * Z, top = cy * Y - sy * Z;
   // Moving a side plane outwards by e along X changes its distance by cx * e, the part of that
   // shift along its unit normal.
   SetPlane(f.planes[FRUSTUM_LEFT],   left,   DotD(left, P) + cx * e);
   SetPlane(f.planes[FRUSTUM_RIGHT],  right,  DotD(right, P) + cx * e);
   SetPlane(f.planes[FRUSTUM_BOTTOM], bottom, DotD(bottom, P));
   SetPlane(f.planes[FRUSTUM_TOP],    top,    DotD(top, P));
   f.tanX = sx / cx;
   f.tanY = v.tanY;
   f.invCosX = 1 / cx;
   f.invCosY = 1 / cy;
   f.eyeDistance = e;
   // Distance from the camera to a corner of the near plane: tangents 1 and 0.5 with from 2 give
   // sqrt(4 + 1 + 4) = 3.
   f.nearCorner = std::sqrt(std::pow(f.tanX * v.from, 2.0f) + std::pow(f.tanY * v.from, 2.0f) + v.from * v.from);
   const Dbl r = v.range, tx = f.tanX, ty = f.tanY;
   // Point 0 is the camera itself, followed by the far corners clockwise from the top left. The
   // edge table depends on this order.
   f.points[0] = P;
   f.points[1] = World(c, -r * tx,  r * ty, r);
   f.points[2] = World(c,  r * tx,  r * ty, r);
   f.points[3] = World(c,  r * tx, -r * ty, r);
   f.points[4] = World(c, -r * tx, -r * ty, r);
   f.pointCount = 5;
   static constexpr Byte Edges[8][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}, {2, 3}, {3, 4}, {4, 1}};
   SetEdges(f, Edges, 8);
}

// For an orthographic view fovX and fovY are half sizes in world units, not angles. The box runs
// from the camera's own depth to range.
void BuildBox(Frustum &f, const Viewport &v)
{
   const MatrixPosD &c = f.camera;
   const Vec &X = c.x, &Y = c.y, &Z = c.z;
   const Dbl half = v.range / 2;
   const VecD C = World(c, 0, 0, half);
   SetPlane(f.planes[FRUSTUM_LEFT],   -X, -DotD(X, C) + v.fovX);
   SetPlane(f.planes[FRUSTUM_RIGHT],   X,  DotD(X, C) + v.fovX);
   SetPlane(f.planes[FRUSTUM_BOTTOM], -Y, -DotD(Y, C) + v.fovY);
   SetPlane(f.planes[FRUSTUM_TOP],     Y,  DotD(Y, C) + v.fovY);
   SetPlane(f.planes[FRUSTUM_NEAR],   -Z, -DotD(Z, C) + half);
   SetPlane(f.planes[FRUSTUM_FAR],     Z,  DotD(Z, C) + half);
   f.extent = Vec(v.fovX, v.fovY, v.range);
   f.tanX = v.fovX;
   f.tanY = v.fovY;
   static constexpr Flt Signs[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
   for(Int i = 0; i < 8; i++)
   {
      // Both ends share one sign table: points 0 to 3 lie at the camera, and i + 4 is the far
      // partner of i.
      const Flt *const s = Signs[i & 3];
      f.points[i] = World(c, s[0] * v.fovX, s[1] * v.fovY, i < 4 ? 0 : v.range);
   }
   f.pointCount = 8;
   static constexpr Byte Edges[12][2] = {{0, 4}, {1, 5}, {2, 6}, {3, 7}, {0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}};
   SetEdges(f, Edges, 12);
}

} // namespace

void Frustum::build(const Viewport &view, const MatrixPosD &cam, Flt eye, Flt eyeOffset)
{
   // The camera is stored first because both builders read it from the frustum. Fields that the
   // chosen builder does not write keep their earlier values, so check ortho before using them.
   camera = cam;
   ortho = view.orthographic();
   if(ortho) BuildBox(*this, view);
   else      BuildPerspective(*this, view, eye, eyeOffset);
}

Bool Frustum::outside(const VecD &q)const
{
   for(const FrustumPlane &p : planes)
      if(DotD(p.normal, q) > p.dist) return true;
   return false;
}

void BuildFrustum(Frustum &f, const Viewport &view, const MatrixPosD &camera)
{
   const Bool stereo = VirtualRealityActive() && D.stereoFrustum;
   // Outside stereo the eye distance is 0, which leaves the viewport's own angle and unshifted
   // side planes.
   f.build(view, camera, stereo ? D.eyeDistance : 0, stereo ? D.eyeProjOffset[0] : 0);
}

void UpdateFrustum()
{
   BuildFrustum(FrustumMain, D.viewportActive, CamMatrix);
   FrustumCopy = FrustumMain;
}

} // namespace TG
