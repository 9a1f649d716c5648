// PanelImage::draw of a 20-vertex panel into VI against the least such a draw can cost: the same
// 20 vertices written into VI by hand with one flushIndexed. Over the engine's device globals on
// lavapipe, with an empty technique and no command buffer: each batch goes through the technique's
// commit and the draw preparation, which skips it, so both measure the CPU side and the ring moves
// on as in a frame. 1000 draws that allocate anything (the ring's refill excluded) fail the run.
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Renderer/VertexIndex.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Graphics/SRGBTables.h"
#include "Gui/PanelImage.h"
#include "Memory/Mem.h"

#include "Engine/Graphics/Gpu/EngineGlobals.h"
#include "GpuTestDevice.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using namespace TG;

struct Bench {
   GpuTestDevice gpu;
   PanelImage    panel;
   Shader        technique;              // no stages: the draw preparation skips the batch

   void LinkTwoDConstants();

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
      VIDefaultTexColTechnique = &technique;
      LinkTwoDConstants();
      panel.leftTop = panel.leftMiddle = panel.leftBottom = 0.1f;
      panel.rightTop = panel.rightMiddle = panel.rightBottom = 0.2f;
      panel.top = panel.bottom = 0.1f;
      panel.texLeftTop = panel.texLeftMiddle = panel.texLeftBottom = 0.25f;
      panel.texRightTop = panel.texRightMiddle = panel.texRightBottom = 0.75f;
      panel.texTop = 0.25f;
      panel.texBottom = 0.75f;
      panel.minSize = {0.3f, 0.3f};
   }
  ~Bench()
   {
      Sh.ColorParam[0] = Sh.ColorParam[1] = nullptr;
      Sh.Img[0] = nullptr;
      ShaderParams.del();
      ShaderBuffers.del();
      ShaderImages.del();
      VIDefaultTexColTechnique = nullptr;
      ShutVtxInd();
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      Fixture::ReleaseTestDevice();
   }
};

// The two colour constants and the 2D texture slot, linked as the display's main shader links them.
void Bench::LinkTwoDConstants()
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

Bench &bench()
{
   static Bench once;
   return once;
}

const Rect Target{{-0.5f, -0.5f}, {0.5f, 0.5f}};

// 1000 draws, 20000 vertices, fit in the ring after one refill: none of them may allocate.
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

void PanelImageDraw(benchmark::State &state)
{
   const PanelImage &panel = bench().panel;
   Run(state, [&panel] { panel.draw(Color{255, 255, 255, 255}, Color{0, 0, 0, 0}, Target); });
}

void TwentyVerticesByHand(benchmark::State &state)
{
   bench();
   static Flt vertices[20][4];
   for(Int i = 0; i < 20; i++)
      for(Int k = 0; k < 4; k++) vertices[i][k] = Flt(i * 4 + k) / 80;
   Run(state, [] {
      VI.setType(VI_2D_TEX, VI_SP_COL);
      if(Byte *const v = VI.addVtx(20)) std::memcpy(v, vertices, sizeof(vertices));
      VI.flushIndexed(IndBufNinePatchVariant, 54);
      VI.end();
      benchmark::ClobberMemory();
   });
}

} // namespace

BENCHMARK(PanelImageDraw);
BENCHMARK(TwentyVerticesByHand);
BENCHMARK_MAIN();
