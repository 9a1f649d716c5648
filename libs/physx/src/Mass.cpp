// Mass properties from shapes, computed here rather than by Bullet (whose hull inertia is that of
// the bounding box): analytic volumes for the primitives, hulls by the divergence theorem over
// tetrahedra from the origin; the summed tensor gives the mass centre and the principal axes.
#include "Objects.h"

#include "extensions/PxRigidBodyExt.h"
#include "geometry/PxConvexMesh.h"

#include <LinearMath/btMatrix3x3.h>

#include <cmath>

namespace physx::internal {
namespace {

constexpr double Pi = 3.14159265358979323846;

// Mass, mass centre and inertia about the mass centre, in the shape's frame.
struct MassOf {
   double      mass = 0;
   btVector3   centre{0, 0, 0};
   btMatrix3x3 inertia{0, 0, 0, 0, 0, 0, 0, 0, 0};
};

btMatrix3x3 Diagonal(double x, double y, double z) { return btMatrix3x3(btScalar(x), 0, 0, 0, btScalar(y), 0, 0, 0, btScalar(z)); }

bool Hull(const PxConvexMeshGeometry &g, double density, MassOf &out)
{
   const PxConvexMesh &m = *g.convexMesh;
   const PxVec3 *const vertices = m.getVertices();
   const PxU8   *const indices  = m.getIndexBuffer();
   const PxQuat &r = g.scale.rotation;
   const PxVec3 &s = g.scale.scale;
   auto scaled = [&](PxU32 i) {
      const PxVec3 v = r.rotate(vertices[i]);
      const PxVec3 w = r.rotateInv(PxVec3(v.x * s.x, v.y * s.y, v.z * s.z));
      return btVector3(w.x, w.y, w.z);
   };
   // Sums over tetrahedra (0, a, b, c): six times the volume, the first moment and the second
   // moments (covariance) of the solid, in double for hulls far from the origin.
   double volume6 = 0, moment[3] = {0, 0, 0}, cov[3][3] = {};
   for(PxU32 p = 0, n = m.getNbPolygons(); p < n; p++)
   {
      PxHullPolygon poly;
      if(!m.getPolygonData(p, poly) || poly.mNbVerts < 3) continue;
      const PxVec3 pn = r.rotateInv(PxVec3(r.rotate(PxVec3(poly.mPlane[0], poly.mPlane[1], poly.mPlane[2])).x / s.x,
                                           r.rotate(PxVec3(poly.mPlane[0], poly.mPlane[1], poly.mPlane[2])).y / s.y,
                                           r.rotate(PxVec3(poly.mPlane[0], poly.mPlane[1], poly.mPlane[2])).z / s.z));
      const btVector3 normal(pn.x, pn.y, pn.z);
      const btVector3 a = scaled(indices[poly.mIndexBase]);
      for(PxU32 k = 1; k + 1 < poly.mNbVerts; k++)
      {
         btVector3 b = scaled(indices[poly.mIndexBase + k]), c = scaled(indices[poly.mIndexBase + k + 1]);
         if((b - a).cross(c - a).dot(normal) < 0) std::swap(b, c);   // outward by the face's plane
         const double det = double(a.dot(b.cross(c)));
         volume6 += det;
         for(int i = 0; i < 3; i++) moment[i] += det * (double(a[i]) + b[i] + c[i]) / 24.0;
         for(int i = 0; i < 3; i++)
            for(int j = 0; j < 3; j++)
               cov[i][j] += det / 120.0 * (2.0 * (double(a[i]) * a[j] + double(b[i]) * b[j] + double(c[i]) * c[j])
                                           + double(a[i]) * b[j] + double(a[j]) * b[i] + double(a[i]) * c[j] + double(a[j]) * c[i]
                                           + double(b[i]) * c[j] + double(b[j]) * c[i]);
      }
   }
   const double volume = volume6 / 6.0;
   if(!(volume > 0)) return false;
   out.mass = density * volume;
   const double cx = moment[0] / volume, cy = moment[1] / volume, cz = moment[2] / volume;
   out.centre = btVector3(btScalar(cx), btScalar(cy), btScalar(cz));
   const double c[3] = {cx, cy, cz};
   double central[3][3];
   for(int i = 0; i < 3; i++)
      for(int j = 0; j < 3; j++) central[i][j] = density * (cov[i][j] - volume * c[i] * c[j]);
   const double trace = central[0][0] + central[1][1] + central[2][2];
   for(int i = 0; i < 3; i++)
      for(int j = 0; j < 3; j++) out.inertia[i][j] = btScalar((i == j ? trace : 0) - central[i][j]);
   return true;
}

bool ShapeMass(const Shape &shape, double density, MassOf &out)
{
   switch(shape.type)
   {
      case PxGeometryType::eBOX:
      {
         const double x = shape.box.halfExtents.x, y = shape.box.halfExtents.y, z = shape.box.halfExtents.z;
         out.mass    = density * 8 * x * y * z;
         out.inertia = Diagonal(out.mass / 3 * (y * y + z * z), out.mass / 3 * (x * x + z * z), out.mass / 3 * (x * x + y * y));
         return true;
      }
      case PxGeometryType::eSPHERE:
      {
         const double r = shape.sphere.radius;
         out.mass = density * 4.0 / 3.0 * Pi * r * r * r;
         const double i = 0.4 * out.mass * r * r;
         out.inertia = Diagonal(i, i, i);
         return true;
      }
      case PxGeometryType::eCAPSULE:                    // a cylinder along x and two half spheres
      {
         const double r = shape.capsule.radius, h = shape.capsule.halfHeight;
         const double cylinder = density * Pi * r * r * 2 * h, ends = density * 4.0 / 3.0 * Pi * r * r * r;
         out.mass = cylinder + ends;
         const double axial = cylinder * r * r / 2 + ends * 0.4 * r * r;
         const double cross = cylinder * (r * r / 4 + h * h / 3) + ends * (0.4 * r * r + h * h + 0.75 * h * r);
         out.inertia = Diagonal(axial, cross, cross);
         return true;
      }
      case PxGeometryType::eCONVEXMESH: return shape.convex.convexMesh && Hull(shape.convex, density, out);
      default: return false;                             // planes and triangle meshes have no mass
   }
}

bool Update(PxRigidBody &body, const PxReal *densities, PxU32 count, const PxVec3 *centre, bool includeNonSim)
{
   if(!densities || !count)
   {
      PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "updateMassAndInertia: no density");
      return false;
   }
   ActorCore *const core = CoreOf(body);
   if(!core || !core->dynamic) return false;
   double total = 0;
   btVector3 first(0, 0, 0);
   btMatrix3x3 about(0, 0, 0, 0, 0, 0, 0, 0, 0);       // inertia about the actor's origin
   for(int i = 0; i < core->shapes.size(); i++)
   {
      const Shape &shape = *core->shapes[i];
      if(!shape.flags.isSet(PxShapeFlag::eSIMULATION_SHAPE) && !includeNonSim) continue;
      const PxReal density = densities[count == 1 ? 0 : PxU32(i) < count ? PxU32(i) : count - 1];
      if(!(density > 0))
      {
         PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "updateMassAndInertia: a density is not positive");
         return false;
      }
      MassOf m;
      if(!ShapeMass(shape, density, m)) continue;
      const btTransform local = ToBt(shape.local);
      const btMatrix3x3 &R = local.getBasis();
      const btVector3 c = local * m.centre;
      const btScalar mc = btScalar(m.mass);
      about += R * m.inertia * R.transpose();
      about += (Diagonal(c.length2(), c.length2(), c.length2()) - btMatrix3x3(c.x() * c.x(), c.x() * c.y(), c.x() * c.z(),
                                                                               c.y() * c.x(), c.y() * c.y(), c.y() * c.z(),
                                                                               c.z() * c.x(), c.z() * c.y(), c.z() * c.z())) * mc;
      first += c * mc;
      total += m.mass;
   }
   if(!(total > 0))
   {
      PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "updateMassAndInertia: no shape with mass");
      return false;
   }
   const btVector3 C = centre ? ToBt(*centre) : first / btScalar(total);
   const btScalar M = btScalar(total);
   btMatrix3x3 central = about - (Diagonal(C.length2(), C.length2(), C.length2()) - btMatrix3x3(C.x() * C.x(), C.x() * C.y(), C.x() * C.z(),
                                                                                                C.y() * C.x(), C.y() * C.y(), C.y() * C.z(),
                                                                                                C.z() * C.x(), C.z() * C.y(), C.z() * C.z())) * M;
   btMatrix3x3 axes;
   axes.setIdentity();
   central.diagonalize(axes, btScalar(1e-9), 32);     // central = axes * diag * axes^T
   btQuaternion q;
   axes.getRotation(q);
   body.setMass(M);
   body.setMassSpaceInertiaTensor(PxVec3(central[0][0], central[1][1], central[2][2]));
   body.setCMassLocalPose(PxTransform(ToPx(C), PxQuat(q.x(), q.y(), q.z(), q.w()).getNormalized()));
   return true;
}

} // namespace
} // namespace physx::internal

bool physx::PxRigidBodyExt::updateMassAndInertia(PxRigidBody &body, const PxReal *densities, PxU32 count, const PxVec3 *centre, bool includeNonSim)
{
   return internal::Update(body, densities, count, centre, includeNonSim);
}

bool physx::PxRigidBodyExt::updateMassAndInertia(PxRigidBody &body, PxReal density, const PxVec3 *centre, bool includeNonSim)
{
   return internal::Update(body, &density, 1, centre, includeNonSim);
}

void physx::PxRigidBodyExt::addForceAtPos(PxRigidBody &body, const PxVec3 &force, const PxVec3 &pos, PxForceMode::Enum mode, bool wakeup)
{
   const PxVec3 centre = (body.getGlobalPose() * body.getCMassLocalPose()).p;
   body.addForce(force, mode, wakeup);
   body.addTorque((pos - centre).cross(force), mode, wakeup);
}
