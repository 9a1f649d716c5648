// The render interface's road into the engine's immediate-mode 2D pipeline.
#include "RmlUi/RmlUiBackend.h"

#include "Graphics/Display/Display.h"
#include "Graphics/Renderer/DisplayState.h"
#include "Graphics/Renderer/VertexIndex.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Misc/Color.h"

namespace TG::RmlUiBackend {

namespace {

void BeginBatch(const Image &image)
{
   SetAlphaMode(ALPHA_PREMULT);           // colour = source + destination x (1 - source alpha): the vertices are premultiplied
   VI.setType(VI_2D_TEX_COL, 0);         // drawn with the type's technique, Draw2DTexCol
   if(ShaderImage *const img = FindShaderImage("Img")) img->set(&image);
   if(ShaderParam *const color = FindShaderParam("Color[0]")) // opaque white multiplies nothing away
   {
      const Vec4 white = ColorToVec4(Color{255, 255, 255, 255});
      color->set(&white);
   }
}

Bool  TypeReset () { return VI.type == 0; }
void  SelectType() { VI.setType(VI_2D_TEX_COL, 0); }
Byte *AddVtx    (const Int n) { return VI.addVtx(n); }
void  EndBatch  () { VI.end(); }
void  Clip      (const Rect *screen) { D.clip(screen); }
Byte  AlphaMode () { return DisplayStates[0].alphaMode(); }
void  SetMode   (const Byte mode) { SetAlphaMode(mode); }

} // namespace

const RmlUiDrawCalls EngineDrawCalls{BeginBatch, TypeReset, SelectType, AddVtx, EndBatch, Clip, AlphaMode, SetMode};
RmlUiDrawCalls DrawCalls = EngineDrawCalls;

} // namespace TG::RmlUiBackend
