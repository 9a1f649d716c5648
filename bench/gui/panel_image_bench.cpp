// PanelImage::draw of a 20-vertex panel into VI against the least such a draw can cost: the same
// 20 vertices written into VI by hand with one flushIndexed. Over the engine's device globals on
// lavapipe, with no technique bound, so both measure the CPU side only. An allocation during the
// timed loop fails the run.
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Renderer/VertexIndex.h"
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
      ShutVtxInd();
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      Fixture::ReleaseTestDevice();
   }
};

Bench &bench()
{
   static Bench once;
   return once;
}

const Rect Target{{-0.5f, -0.5f}, {0.5f, 0.5f}};

void Finish(benchmark::State &state, const Int allocationsBefore)
{
   if(LiveAllocationsNow() != allocationsBefore) state.SkipWithError("the draws allocated");
   state.SetItemsProcessed(state.iterations()); // panels
}

void PanelImageDraw(benchmark::State &state)
{
   const PanelImage &panel = bench().panel;
   const Color color{255, 255, 255, 255}, add{0, 0, 0, 0};
   panel.draw(color, add, Target);         // the first draw's one-time work stays out of the loop
   const Int before = LiveAllocationsNow();
   for(auto _ : state) panel.draw(color, add, Target);
   Finish(state, before);
}

void TwentyVerticesByHand(benchmark::State &state)
{
   bench();
   Flt vertices[20][4];
   for(Int i = 0; i < 20; i++)
      for(Int k = 0; k < 4; k++) vertices[i][k] = Flt(i * 4 + k) / 80;
   const Int before = LiveAllocationsNow();
   for(auto _ : state)
   {
      VI.setType(VI_2D_TEX, VI_SP_COL);
      if(Byte *const v = VI.addVtx(20)) std::memcpy(v, vertices, sizeof(vertices));
      VI.flushIndexed(IndBufNinePatchVariant, 54);
      VI.end();
      benchmark::ClobberMemory();
   }
   Finish(state, before);
}

} // namespace

BENCHMARK(PanelImageDraw);
BENCHMARK(TwentyVerticesByHand);
BENCHMARK_MAIN();
