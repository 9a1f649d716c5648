// The render interface's road into the engine's immediate-mode 2D pipeline.
#include "RmlUi/RmlUiBackend.h"

#include "Graphics/Renderer/VertexIndex.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Misc/Color.h"

namespace TG::RmlUiBackend {

namespace {

constexpr Byte AlphaPremultiplied = 2;     // colour = source + destination x (1 - source alpha)

Byte CurrentAlphaMode = 0;                 // the mode the document's draws leave behind them

void SetMode(const Byte mode) { CurrentAlphaMode = mode; }

void BeginBatch(const Image &image)
{
   SetMode(AlphaPremultiplied);
   VI.setType(VI_2D_TEX_COL, 0);
   VI.shader(VIDefaultTechniques[VI_2D_TEX_COL]);
   if(ShaderImage *const img = FindShaderImage("Img")) img->set(&image);
   if(ShaderParam *const color = FindShaderParam("Color[0]")) color->set(Color{255, 255, 255, 255}); // opaque white multiplies nothing away
}

Bool  TypeReset () { return VI.type == 0; }
void  SelectType() { VI.setType(VI_2D_TEX_COL, 0); VI.shader(VIDefaultTechniques[VI_2D_TEX_COL]); }
Byte *AddVtx    (const Int n) { return VI.addVtx(n); }
void  EndBatch  () { VI.end(); }
void  Clip      (const Rect *) {}
Byte  AlphaMode () { return CurrentAlphaMode; }

} // namespace

const RmlUiDrawCalls EngineDrawCalls{BeginBatch, TypeReset, SelectType, AddVtx, EndBatch, Clip, AlphaMode, SetMode};
RmlUiDrawCalls DrawCalls = EngineDrawCalls;

} // namespace TG::RmlUiBackend
