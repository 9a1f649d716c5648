// Panel::draw of a default panel (shadow ring, white fill, one-pixel outline) against the same three
// drawings made directly: DrawShadowBorder, the filled Rect::draw and the outline. Over the engine's
// device globals on lavapipe, with an empty technique and no command buffer: each batch goes through
// the technique's commit and the draw preparation, which skips it, so both measure the CPU side and
// the ring moves on as in a frame. 1000 draws that allocate anything (the ring's refill excluded) fail
// the run. The blur path needs a display's render targets and a recording frame: not measured here.
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Renderer/Draw2D.h"
#include "Graphics/Renderer/VertexIndex.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Graphics/SRGBTables.h"
#include "Gui/GUI.h"
#include "Gui/Panel.h"
#include "Memory/Mem.h"

#include "Engine/Graphics/Gpu/EngineGlobals.h"
#include "GpuTestDevice.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace TG;

struct Bench {
   GpuTestDevice gpu;
   Shader        technique;              // no stages: the draw preparation skips the batch
   Image         shadow;                 // a size only: the batch never reaches the GPU
   Panel        *panel = nullptr;

   Bench()
   {
      GpuTestEnv::useLavapipe();
      if(!gpu.create(false) || !Fixture::AdoptTestDevice(gpu, gpu.getDeviceProcAddr))
      {
         std::fprintf(stderr, "no lavapipe device for the engine's globals\n");
         std::exit(1);
      }
      FillSRGBTables();
      InitVtxInd();
      for(const Int type : {VI_2D_FLAT, VI_2D_TEX}) VIDefaultTechniques[type] = &technique;
      VIDefaultTexColTechnique = &technique;
      LinkTwoDConstants();
      shadow.w = shadow.h = 8;
      GUI.imageShadow = &shadow;
      panel = new Panel;
   }
  ~Bench()
   {
      delete panel;
      GUI.imageShadow = nullptr;
      Sh.ColorParam[0] = Sh.ColorParam[1] = nullptr;
      Sh.Img[0] = nullptr;
      ShaderParams.del();
      ShaderBuffers.del();
      ShaderImages.del();
      for(const Shader *&t : VIDefaultTechniques) t = nullptr;
      VIDefaultTexColTechnique = nullptr;
      ShutVtxInd();
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      Fixture::ReleaseTestDevice();
   }

   // The two colour constants and the 2D texture slot, linked as the display's main shader links them.
   static void LinkTwoDConstants()
   {
      ShaderBuffer *const colors = ShaderBuffers.lockedGet("Draw2DColors");
      colors->create(32);
      for(Int i = 0; i < 2; i++)
      {
         ShaderParam &p = *ShaderParams.lockedGet(i ? "Color[1]" : "Color[0]");
         p.data = colors->data + 16 * i;
         p.changed = &colors->changed;
         p.gpuSize = p.cpuSize = 16;
         p.translation.setNum(1);
         p.translation[0] = ShaderParam::Translation{0, 0, 16};
         ShaderParam::optimizeTranslation(p.translation, p.optimizedTranslation);
         Sh.ColorParam[i] = &p;
      }
      Sh.Img[0] = ShaderImages.lockedGet("Img");
   }
};

Bench &bench()
{
   static Bench once;
   return once;
}

const Rect Target{{-0.5f, -0.4f}, {0.5f, 0.4f}};

template<typename Draw> bool AllocatesNothing(const Draw &draw)
{
   VI.setType(VI_2D_TEX, VI_SP_COL);
   VI.addVtx(Int(VI.capacity - VI.offset)); // the ring filled up, so that the next reservation refills it
   VI.end();
   draw();
   const Int before = LiveAllocationsNow();
   for(Int i = 0; i < 1000; i++) draw();
   return LiveAllocationsNow() == before;
}

template<typename Draw> void Run(benchmark::State &state, const Draw &draw)
{
   if(!AllocatesNothing(draw)) { state.SkipWithError("the draws allocated"); return; }
   Int drawn = 0;
   for(auto _ : state)
   {
      draw();
      if(++drawn % 4096) continue;
      state.PauseTiming();                 // the replaced rings go, as the frames' retirement would take them
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      state.ResumeTiming();
   }
   state.SetItemsProcessed(state.iterations()); // panels
}

void PanelDrawDefault(benchmark::State &state)
{
   const Panel &panel = *bench().panel;
   Run(state, [&panel] { panel.draw(Target); });
}

void ShadowFillOutlineDirect(benchmark::State &state)
{
   bench();
   Run(state, [] {
      DrawShadowBorder(170, Target, 0.035f);
      Target.draw(Color{255, 255, 255, 255});
      Target.draw(Color{255, 255, 255, 255}, false);
      benchmark::ClobberMemory();
   });
}

} // namespace

BENCHMARK(PanelDrawDefault);
BENCHMARK(ShadowFillOutlineDirect);
BENCHMARK_MAIN();
