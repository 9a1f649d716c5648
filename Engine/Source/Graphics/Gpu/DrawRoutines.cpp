/*
 * Sets matrices and colours on shader parameters found by name, draws rectangles as clip-space
 * strips through VI, and writes mesh indices to a file in as few bytes as the vertex count allows.
 * The routines are independent of one another. The projection upload depends on the renderer's
 * jitter state, the rectangle on the active viewport.
 */
#include "Graphics/Gpu/DrawRoutines.h"

#include "Application/Error.h"
#include "File/File.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Renderer/VertexIndex.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Misc/Matrix.h"
#include "Misc/Shape.h"
#include "Misc/Str.h"

#include <cstring>

namespace TG {

MtrlTexIdxParams MtrlTexIdx;

namespace {

void Jitter(Matrix4 &m)
{
   const Flt jx = Renderer.jitterOffset[0], jy = Renderer.jitterOffset[1];
   for(Vec4 *v : {&m.x, &m.y, &m.z, &m.pos})
   {
      // Scaled by w so that the shift survives the perspective divide: (x + jx * w) / w = x / w +
      // jx, the same at every depth.
      v->x += jx * v->w;
      v->y += jy * v->w;
   }
}

void Upload(CChar8 *name, const Matrix4 &m)
{
   if(ShaderParam *const p = FindShaderParam(name)) p->set(m);
}

} // namespace

void SetProjMatrixJittered(const Matrix4 &proj, const Matrix4 &projPrev)
{
   Matrix4 current = proj, previous = projPrev;
   if(Renderer.temporalJitter && Renderer.temporalMode != 9)
   {
      Jitter(current);
      Jitter(previous);
   }
   Upload("ProjMatrix", current);
   Upload("ProjMatrixPrev", previous);
}

void DrawColorRect(const Vec4 &color, const Rect *screenRect)
{
   if(ShaderParam *const c = FindShaderParam("Color[0]")) c->set(&color);
   const Shader *const technique = VIDefaultTechniques[VI_2D_FLAT];
   if(!technique) return;
   if(!screenRect) { technique->draw(); return; }
   const Recti r = D.screenToPixelI(*screenRect), &view = D.viewportActive.rect;
   if(r.min.x > view.max.x || r.max.x < view.min.x || r.min.y > view.max.y || r.max.y < view.min.y) return; // touching the edge still draws
   const Flt w = Flt(view.max.x - view.min.x), h = Flt(view.max.y - view.min.y);
   if(w <= 0 || h <= 0) return;
   // Pixels become clip space with y pointing up: in a view 200 wide starting at 0, pixel 50 gives
   // 50 * 2 / 200 - 1 = -0.5.
   const Flt x0 = (r.min.x - view.min.x) * 2 / w - 1, x1 = (r.max.x - view.min.x) * 2 / w - 1;
   const Flt y0 = (view.max.y - r.min.y) * 2 / h - 1, y1 = (view.max.y - r.max.y) * 2 / h - 1;
   VI.shader(technique);
   VI.setType(VI_2D_FLAT, VI_STRIP);
   if(Byte *const v = VI.addVtx(4))
   {
      // Strip order: top left, top right, bottom left, bottom right, two floats per vertex.
      const Flt corners[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
      std::memcpy(v, corners, sizeof(corners));
   }
   VI.end();
}

Bool PackIndexData(File &f, const Int *indices, Int count, Int vtxs)
{
   // Chosen by vertex count, not by looking at the indices: 300 vertices take 2 bytes, as index
   // 299 does not fit in one. A count below 1 falls through to 4.
   const Int bytes = vtxs >= 1 && vtxs <= 256 ? 1 : vtxs >= 257 && vtxs <= 65536 ? 2 : vtxs >= 65537 && vtxs <= 16777216 ? 3 : 4;
   f.putByte(Byte(bytes * 8));
   Byte packed[4096];
   Int used = 0;
   for(Int i = 0; i < count; i++)
   {
      const UInt index = UInt(indices[i]);
      for(Int b = 0; b < bytes; b++) packed[used++] = Byte(index >> (b * 8));
      // Flushed above 4092 bytes, so the next index, at most 4 bytes, still fits.
      if(used > Int(sizeof(packed)) - 4) { f.put(packed, used); used = 0; }
   }
   if(used) f.put(packed, used);
   return f.ok();
}

Bool MtrlTexIdxParams::findMtrlTexIdx()
{
   if(mtrlTexIdx) return true;
   mtrlTexIdx = FindShaderParam("MtrlTexIdx");
   if(!mtrlTexIdx) return false;
   mtrlTexIdx2 = FindShaderParam("MtrlTexIdx2");
   if(!mtrlTexIdx2) FatalExit(Str("Shader Param \"") + "MtrlTexIdx2" + "\" not found.");
   return true;
}

} // namespace TG
