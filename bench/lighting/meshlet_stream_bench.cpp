// The meshlet frame service over one registered entry of 4096 hierarchy nodes on lavapipe, with
// persistently mapped buffers: a frame in which the GPU asked for nothing against a loop that reads
// the same request and node arrays once (target: at least 0.5x its rate), and beside it a frame in
// which the GPU asks for 64 nodes it has not seen for a while, so that 64 stale ones are evicted
// and 64 clusters land.
#include "Graphics/Display/Device.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Lighting/Meshlet.h"
#include "Mesh/MeshRender.h"

#include "Engine/Graphics/Gpu/EngineGlobals.h"
#include "GpuTestDevice.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace TG;

constexpr Int  Nodes = 4096;
constexpr UInt Meshlets = 4;               // per cluster; one cluster per node
constexpr UInt Slots = 64 * 8;             // eight frames of 64 requests, so retired slots come back in time
constexpr Int  Asked = 64;

struct Engine {
   GpuTestDevice gpu;
   MeshRender    render;
   std::vector<MeshletMappedBuffer> made;
   UInt *feedback = nullptr;

   Engine()
   {
      GpuTestEnv::useLavapipe();
      if(!gpu.create(false) || !Fixture::AdoptTestDevice(gpu, gpu.getDeviceProcAddr))
      {
         std::fprintf(stderr, "no lavapipe device\n");
         std::exit(1);
      }
      render.streamNodes.setNum(Nodes);
      render.clusterMeshletCounts.setNum(Nodes);
      render.clusterRefs.setNum(Nodes);
      for(Int i = 0; i < Nodes; i++)
      {
         render.streamNodes[i] = {i, 1, 0};
         render.clusterRefs[i] = i;
         render.clusterMeshletCounts[i] = UShort(Meshlets);
      }
      render.streamNodeCount = Nodes;

      GpuMeshletClass::Entry &e = GpuMeshlet.entries.New();
      e.render = &render;
      e.streamingEnabled = e.streamingActive = true;
      e.nodeCount = Nodes;
      e.nodeStride = Nodes;
      e.clusterLimit = Nodes;
      const UInt capacity = Slots * 64;
      e.meshletCapacity = capacity;
      e.boundsCapacity = capacity * 2;
      e.extraCapacity = capacity;
      e.hasExtra = true;
      e.clusterTableMapped = map(e, 0, Nodes * 16);
      e.meshletMapped = map(e, 3, capacity * 16);
      e.boundsMapped = map(e, 4, capacity * 32);
      e.extraMapped = map(e, 8, capacity * 8);
      e.feedbackMapped = map(e, -1, 4 * Nodes * 4);
      feedback = static_cast<UInt *>(e.feedbackMapped);
      const Int sources = Nodes * Int(Meshlets);
      e.sourceMeshlets.setNum(sources * 16);
      e.sourceBounds.setNum(sources * 32);
      e.sourceBoundsCount = sources;
      e.sourceExtra.setNum(sources);
      for(Int i = 0; i < Nodes; i++)
      {
         e.clusterIds.add(i);
         e.sourceStart.add(UInt(i) * Meshlets);
         e.boundsIndex.add(UInt(i) * Meshlets);
         e.currentSlot.add(-1);
      }
      e.resident.setNum(Nodes);
      e.lastRequested.setNum(Nodes);
      for(UInt s = 0; s < Slots; s++) e.freeSlots.add(s);
   }
  ~Engine()
   {
      GpuMeshlet.entries.del();            // the buffers are ours
      for(MeshletMappedBuffer &b : made) MeshletUnmapBuffer(b);
      for(MeshletParity &p : GpuMeshlet.parities) MeshletUnmapBuffer(p.upload);
      Fixture::ReleaseTestDevice();
   }
   Ptr map(GpuMeshletClass::Entry &e, Int index, VkDeviceSize size)
   {
      made.emplace_back();
      MeshletMappedBuffer &b = made.back();
      if(!MeshletMapBuffer(b, size, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true)) std::abort();
      std::memset(b.mapped, 0, size);
      if(index >= 0) { e.buffers[index] = b.buffer; e.allocations[index] = b.allocation; }
      else           { e.feedback = b.buffer; e.feedbackAllocation = b.allocation; }
      return b.mapped;
   }
   void frame()
   {
      VkFrameNumber++;
      GpuMeshlet.frameService();
   }
};

Engine &engine()
{
   static Engine once;
   return once;
}

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The two take turns in each iteration so the machine's load falls on both alike.
void FrameServiceWithoutRequestsAgainstOneRead(benchmark::State &state)
{
   Engine &e = engine();
   const GpuMeshletClass::Entry &entry = GpuMeshlet.entries[0];
   double service = 0, read = 0;
   UInt sink = 0;
   for(auto _ : state)
   {
      Clock::time_point start = Clock::now();
      e.frame();
      service += Since(start);

      start = Clock::now();
      const UInt *requests = e.feedback + Nodes * (2 + GpuMeshlet.parity);
      for(Int i = 0; i < Nodes; i++)
      {
         const MeshRender::StreamNode &n = e.render.streamNodes[i];
         sink += requests[i] + UInt(n.clusterCount) + UInt(n.alwaysResident) + entry.resident[i] + entry.lastRequested[i];
      }
      benchmark::DoNotOptimize(sink);
      read += Since(start);
   }
   const double n = double(state.iterations());
   state.counters["service_frames_per_s"] = n / service;
   state.counters["read_loops_per_s"] = n / read;
   state.counters["rate_ratio"] = read / service;
}
BENCHMARK(FrameServiceWithoutRequestsAgainstOneRead)->Unit(benchmark::kMicrosecond);

// 64 nodes asked each frame, moving on by 64 each frame: once the pool is full every frame evicts
// the stale nodes and lands 64 clusters.
void FrameServiceWith64Requests(benchmark::State &state)
{
   Engine &e = engine();
   Int next = 0;
   for(auto _ : state)
   {
      // the request array the coming frame reads: the parity flips at its begin
      UInt *requests = e.feedback + Nodes * (2 + (1 - GpuMeshlet.parity));
      for(Int k = 0; k < Asked; k++) requests[(next + k) % Nodes] = 1;
      next = (next + Asked) % Nodes;
      e.frame();
   }
   state.counters["resident"] = double(GpuMeshlet.entries[0].residentNodes);
}
BENCHMARK(FrameServiceWith64Requests)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
