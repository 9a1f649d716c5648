#pragma once
// A viewport: the pixel rectangle that drawing goes to, the field of view seen through it and the
// depth range. From it come the projection (reversed depth: near 1, far 0), the GPU viewport and
// the "Viewport" shader constants. The camera and view matrices and the view frustum live here too.
#include "Misc/Base.h"
#include "Misc/Matrix.h"
#include "Misc/Shape.h"

namespace TG {

enum FOV_MODE : Byte {                     // which angle the field of view gives
   FOV_Y,                                  // vertical, the horizontal one follows the aspect
   FOV_X,                                  // horizontal, the vertical one follows the aspect
   FOV_XY,                                 // both given
   FOV_ORTHO_Y,                            // orthographic from here up: half extents of the view volume, not angles
   FOV_ORTHO_X,
   FOV_ORTHO,
};

constexpr Flt FovMin = 1.0f / 32768, FovMax = 3.1415622f; // angles are kept inside, just short of 0 and pi
constexpr Int ViewportConstants = 20;      // floats of "Viewport"

struct Viewport {
   Recti    rect{{0, 0}, {0, 0}};          // pixels inside the current targets: min the left top corner, max exclusive
   Bool     full    = true;                // rect is exactly the whole target
   FOV_MODE fovMode = FOV_Y;
   Flt      from    = 0.05f;               // near distance
   Flt      range   = 100;                 // far distance
   Flt      fovX = 1.5707964f, fovY = 1.5707964f; // full angles in radians, or half extents (orthographic)
   Flt      sinX = 0, sinY = 0, cosX = 1, cosY = 1; // of the half angles (perspective only)
   Flt      tanX = 1, tanY = 1;            // of the half angles, or the extents themselves (orthographic)

   Viewport &setRect (const Recti &r);     // clamped to the render size, max at least min; sets full
   Viewport &setFov  ();                   // the other angle and the derived values for fovMode
   Viewport &setFov  (Flt fov, FOV_MODE mode); // fovY (modes 0, 3) or fovX (modes 1, 4) given, then setFov()
   void      apply   ()const;              // the rectangle as the GPU viewport, only when it changed
   void      setShader(const Flt *eyeOffset = nullptr)const; // the "Viewport" constants
   void      shaderConstants(Flt (&out)[ViewportConstants], const Flt *eyeOffset = nullptr)const; // what setShader writes
   void      setProjMatrix()const;         // ProjMatrix built and uploaded
   Matrix4   projMatrix   ()const;
   Bool      orthographic ()const { return fovMode >= FOV_ORTHO_Y; }
   Flt       fov          ()const { return fovMode == FOV_X || fovMode == FOV_ORTHO_X ? fovX : fovY; } // the given one
};

// The camera and the view: the view matrix is the camera's inverse, its translation computed in double.
struct ViewMatrix3x4 { Flt row[3][4]; };   // axis x, y, z of the camera, each followed by minus its dot with the position
ViewMatrix3x4 ViewOf(const MatrixPosD &camera);

extern MatrixPosD    CamMatrixPrev;        // the previous frame's camera; CamMatrix (Misc/Matrix.h) is the current one
extern ViewMatrix3x4 ViewMatrixCur, ViewMatrixPrev;
extern Matrix4       ProjMatrix;
extern MatrixPosD    EyeMatrix[2];         // the left and right eye cameras

void SetViewMatrixParam    ();             // first entry of "ViewMatrix" from the current view
void SetViewMatrixPrevParam();
void SetCamMatrix          (const MatrixPosD &camera);
void SetCamMatrixPrev      (const MatrixPosD &camera, const MatrixPosD &previous);
void SetCameraMatrices     ();             // the eye cameras, both camera matrices, the frustum and "EnvMatrix" from CamMatrix

struct FrustumPlane {                      // q lies outside when normal . q > dist
   Vec normal, absNormal;                  // absNormal for box tests
   Dbl dist;
};

enum FRUSTUM_PLANE : Int { FRUSTUM_NEAR, FRUSTUM_FAR, FRUSTUM_LEFT, FRUSTUM_RIGHT, FRUSTUM_BOTTOM, FRUSTUM_TOP };

struct Frustum {
   MatrixPosD   camera{};
   Bool         ortho = false;
   Vec          extent{0, 0, 0};           // orthographic half width, half height and the range
   FrustumPlane planes[6]{};
   Flt          tanX = 0, tanY = 0;        // the tangent pair used (widened for a stereo pair)
   Flt          invCosX = 1, invCosY = 1;
   Flt          eyeDistance = 0;
   Flt          nearCorner = 0;            // camera to a corner of the near plane
   VecD         points[8]{};
   Int          pointCount = 0;
   Byte         edges[12][2]{};
   Int          edgeCount = 0;

   // A perspective frustum for both eyes when eyeDistance is not 0: its sides widen by the first eye's projection offset.
   void build  (const Viewport &view, const MatrixPosD &camera, Flt eyeDistance = 0, Flt eyeOffset = 0);
   Bool outside(const VecD &point)const;   // beyond any of the six planes
};
extern Frustum FrustumMain, FrustumCopy;   // the current one and the copy made after each update

void BuildFrustum (Frustum &f, const Viewport &view, const MatrixPosD &camera); // stereo while a headset asks for it
void UpdateFrustum();                      // from the active viewport and CamMatrix, then copied

} // namespace TG
