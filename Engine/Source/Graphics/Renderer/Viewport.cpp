// The viewport's angles, projection and shader constants; the camera and view matrices.
#include "Graphics/Renderer/Viewport.h"

#include "Application/Seams.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Renderer/DisplayState.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Shader/ShaderParam.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace TG {

MatrixPosD    CamMatrixPrev{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};
ViewMatrix3x4 ViewMatrixCur{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}}, ViewMatrixPrev = ViewMatrixCur;
Matrix4       ProjMatrix{};
MatrixPosD    EyeMatrix[2]{};

namespace {

// At 0 the tangent of the half angle would be 0 and projMatrix would divide by it; at pi the half
// angle's cosine would reach 0 and setFov would divide by that.
Flt ClampAngle(Flt a) { return std::clamp(a, FovMin, FovMax); }

void SetParam(CChar8 *name, CPtr value)
{
   if(ShaderParam *const p = FindShaderParam(name)) p->set(value);
}

// Three rows of (the x, y or z component of the camera's three axes, that component of its position).
void SetCameraParam(CChar8 *name, const MatrixPosD &c)
{
   ShaderParam *const p = FindShaderParam(name);
   // setFirst writes 48 bytes here, twelve floats, so a parameter with less room is left
   // untouched.
   if(!p || p->gpuSize < 48) return;
   const Flt rows[12] = {c.x.x, c.y.x, c.z.x, Flt(c.pos.x), c.x.y, c.y.y, c.z.y, Flt(c.pos.y), c.x.z, c.y.z, c.z.z, Flt(c.pos.z)};
   p->setFirst(rows, sizeof(rows));        // the parameter may be declared larger
}

void CopyView(ShaderParam *p, const ViewMatrix3x4 &view)
{
   if(!p || !p->data) return;
   std::memcpy(p->data, view.row, sizeof(view.row));
   // The copy goes straight into the parameter's memory and not through set(), so the changed flag
   // has to be raised by hand.
   if(p->changed) *p->changed = true;
}

Flt Aspect(const Recti &r)
{
   const Int w = r.max.x - r.min.x, h = r.max.y - r.min.y;
   const Flt pixels = D.squarePixels ? 1 : D.pixelAspect;
   // An empty rectangle gives the pixel aspect alone, which avoids a division by zero. A 1280 x
   // 720 rectangle with square pixels gives 1.78.
   return h > 0 && w > 0 ? Flt(w) / h * pixels : pixels;
}

} // namespace

Viewport &Viewport::setRect(const Recti &r)
{
   const Vec2i size = Renderer.renderSize();
   rect.min.x = std::clamp(r.min.x, 0, std::max(size.x, 0));
   rect.max.x = std::clamp(r.max.x, 0, std::max(size.x, 0));
   rect.min.y = std::clamp(r.min.y, 0, std::max(size.y, 0));
   rect.max.y = std::clamp(r.max.y, 0, std::max(size.y, 0));
   // The edges were clamped one by one, so an inverted rectangle is still possible here and
   // collapses to an empty one at its min. On a target 800 wide, x from 900 to 1000 becomes 800 to
   // 800. The angles are not recomputed; call setFov() when the aspect has to follow.
   rect.max.x = std::max(rect.max.x, rect.min.x);
   rect.max.y = std::max(rect.max.y, rect.min.y);
   full = !rect.min.x && !rect.min.y && rect.max.x == size.x && rect.max.y == size.y;
   return *this;
}

Viewport &Viewport::setFov(Flt fov, FOV_MODE mode)
{
   fovMode = mode;
   if(mode == FOV_X || mode == FOV_ORTHO_X) fovX = fov;
   else fovY = fov;
   return setFov();
}

Viewport &Viewport::setFov()
{
   const Flt a = Aspect(rect);
   switch(fovMode)
   {
      // The aspect scales the tangent, not the angle: fovY = pi/2 at aspect 16:9 has a half
      // tangent of 1, so fovX = 2 * atan(1.778), about 2.12 radians.
      case FOV_Y:  fovY = ClampAngle(fovY); fovX = 2 * std::atan(std::tan(fovY / 2) * a); break;
      case FOV_X:  fovX = ClampAngle(fovX); fovY = 2 * std::atan(std::tan(fovX / 2) / a); break;
      case FOV_XY: fovX = ClampAngle(fovX); fovY = ClampAngle(fovY); break;
      case FOV_ORTHO_Y: fovX = a * fovY; break;
      case FOV_ORTHO_X: fovY = fovX / a; break;
      default: break;
   }
   // The extents stand in for the tangents, so shaderConstants needs no orthographic case. The
   // sines and cosines keep whatever they held before.
   if(orthographic()) { tanX = fovX; tanY = fovY; return *this; }
   sinX = std::sin(fovX / 2); cosX = std::cos(fovX / 2);
   sinY = std::sin(fovY / 2); cosY = std::cos(fovY / 2);
   tanX = sinX / cosX;
   tanY = sinY / cosY;
   return *this;
}

void Viewport::apply()const { DisplayStates[0].setViewport(rect); }

void Viewport::shaderConstants(Flt (&v)[ViewportConstants], const Flt *eyeOffset)const
{
   const Vec2i size = Renderer.renderSize();
   const Flt W = Flt(std::max(size.x, 1)), H = Flt(std::max(size.y, 1));
   const Flt x0 = Flt(rect.min.x), y0 = Flt(rect.min.y), x1 = Flt(rect.max.x), y1 = Flt(rect.max.y);
   // At least one pixel, so that an empty rectangle causes no division by zero.
   const Flt w = std::max(x1 - x0, 1.0f), h = std::max(y1 - y0, 1.0f);
   const Flt tx = tanX, ty = tanY, m = 2 * tx * W / w, n = -2 * ty * H / h;
   // c + m * u and d + n * v turn a texture coordinate of the whole target into a view-plane
   // position; a and b do the same for coordinates counted from the rectangle's corner. For the
   // right half of a target 1600 wide with tx = 1, m = 4 and c = -3, so u = 0.5 gives -1 and u = 1
   // gives 1.
   Flt a = -tx, b = ty, c = -2 * tx * (x0 / w + 0.5f), d = ty * (2 * y0 / h + 1);
   if(eyeOffset) { a -= m * *eyeOffset / 4; c -= m * *eyeOffset / 4; }
   if(Renderer.temporalJitter && Renderer.temporalMode != 9)
      if(const ShaderParam *const offset = FindShaderParam("TemporalOffset"); offset && offset->data)
      {
         Flt o[2];
         std::memcpy(o, offset->data, sizeof(o));
         // The jitter is in texture coordinates, so it is scaled by m and n; both offset pairs
         // move together to stay in agreement.
         a -= m * o[0]; c -= m * o[0];
         b -= n * o[1]; d -= n * o[1];
      }
   // The order is the layout the shaders read. The last four values scale and shift clip
   // coordinates to texture coordinates, with y flipped: clip y = 1 lands on y0 / H.
   const Flt values[ViewportConstants] = {from, range, (x0 + x1) / 2 / W, (y0 + y1) / 2 / H, w / W, h / H, tx, ty, 2 * tx, -2 * ty,
                                          a, b, m, n, c, d, w / W / 2, -h / H / 2, w / W / 2 + x0 / W, h / H / 2 + y0 / H};
   std::copy(values, values + ViewportConstants, v);
}

void Viewport::setShader(const Flt *eyeOffset)const
{
   Flt v[ViewportConstants];
   shaderConstants(v, eyeOffset);
   SetParam("Viewport", v);
}

Matrix4 Viewport::projMatrix()const
{
   Matrix4 p{};
   if(orthographic())
   {
      p.x.x = 1 / fovX;
      p.y.y = 1 / fovY;
      // Orthographic depth is 1 - z / range: it is 1 at the camera plane, not at the near
      // distance, and 0 at range.
      p.z.z = -1 / range;
      p.pos.z = 1;
      p.pos.w = 1;
      return p;
   }
   // After the division by w = z, depth is (1 - d) + d * from / z, which is 1 at z = from and 0 at
   // z = range. The two distances must differ.
   const Flt d = range / (range - from);
   p.x.x = 1 / tanX;
   p.y.y = 1 / tanY;
   p.z.z = 1 - d;
   p.pos.z = d * from;
   p.z.w = 1;
   return p;
}

void Viewport::setProjMatrix()const
{
   ProjMatrix = projMatrix();
   if(ShaderParam *const p = FindShaderParam("ProjMatrix")) p->set(ProjMatrix);
}

// The axes are used as rows, which inverts the rotation only while they are perpendicular and of
// unit length. With unit axes and the camera at (0, 0, 5), the last row is 0, 0, 1, -5, so a point
// at z = 8 lands at 3.
ViewMatrix3x4 ViewOf(const MatrixPosD &c)
{
   ViewMatrix3x4 v;
   const Vec *const axes[3] = {&c.x, &c.y, &c.z};
   for(Int i = 0; i < 3; i++)
   {
      const Vec &a = *axes[i];
      v.row[i][0] = a.x; v.row[i][1] = a.y; v.row[i][2] = a.z;
      v.row[i][3] = Flt(-(Dbl(a.x) * c.pos.x + Dbl(a.y) * c.pos.y + Dbl(a.z) * c.pos.z));
   }
   return v;
}

void SetViewMatrixParam    () { CopyView(ViewMatrixParams.current,  ViewMatrixCur); }
void SetViewMatrixPrevParam() { CopyView(ViewMatrixParams.previous, ViewMatrixPrev); }

// Only "CamMatrix" is uploaded here; the new view matrix reaches its parameter through
// SetViewMatrixParam.
void SetCamMatrix(const MatrixPosD &camera)
{
   CamMatrix = camera;
   ViewMatrixCur = ViewOf(camera);
   SetCameraParam("CamMatrix", camera);
}

void SetCamMatrixPrev(const MatrixPosD &camera, const MatrixPosD &previous)
{
   SetCamMatrix(camera);
   CamMatrixPrev = previous;
   ViewMatrixPrev = ViewOf(previous);
   SetCameraParam("CamMatrixPrev", previous);
}

void SetCameraMatrices()
{
   const MatrixPosD camera = CamMatrix;
   for(Int eye = 0; eye < 2; eye++)
   {
      EyeMatrix[eye] = camera;
      const Dbl along = eye ? D.eyeDistance : -D.eyeDistance;
      EyeMatrix[eye].pos = VecD(camera.pos.x + camera.x.x * along, camera.pos.y + camera.x.y * along, camera.pos.z + camera.x.z * along);
   }
   // The previous camera is set equal to the current one, so no camera motion remains between
   // them. This also has to precede UpdateFrustum, which reads CamMatrix.
   SetCamMatrixPrev(camera, camera);
   UpdateFrustum();
   Matrix3 env;
   camera.mulTo(D.envOrientation, env);
   if(ShaderParam *const p = FindShaderParam("EnvMatrix")) p->set(env);
}

Rect RendererClass::stereoEyeRect()const
{
   if(!stereoEyes) return D.viewRect;
   const Rect &eyeRect = D.eyeRect[eye & 1];
   // A copy, so the active viewport keeps its rectangle. setFov() is not run on it, so the eye's
   // constants use the active viewport's tangents.
   Viewport view = D.viewportActive;
   view.setRect(D.screenToPixelI(eyeRect, renderSize()));
   view.setShader(&D.eyeProjOffset[eye & 1]);
   return eyeRect;
}

} // namespace TG
