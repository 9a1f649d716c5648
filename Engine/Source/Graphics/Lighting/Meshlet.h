#pragma once
// The meshlet registry: one entry per MeshRender with meshlets, owning the render's meshlet GPU
// buffers and streamed pages. Until meshlet streaming lands no entry is ever made, so releases
// and retirements find nothing to hand over.
#include "Graphics/RenderGraph/VulkanTypes.h"
#include "Memory/Memc.h"
#include "Misc/Sync.h"

namespace TG {

struct MeshRender;

struct GpuMeshletClass {
   struct Entry {                          // constructed zeroed
      const MeshRender *render;            // the key; cleared when the entry's stream goes
   };

   SyncLock    lock;                       // the registry and its buffer records
   SyncLock    streamLock;                 // the page lists; inside lock
   Memc<Entry> entries;                    // the last entry moves into a freed place

   Bool updateStreaming   (Entry &entry);  // the frame's streaming work; false when the entry does not stream
   void vsmReadbackBarrier();              // frame end, before the present transition: the shadow readback made visible to the host
   void retireEntry       (Entry &entry);  // its GPU buffers onto the current frame slot's retire list
   void dropStream        (Entry &entry);  // under streamLock: its pages and temporary stream file dropped, its key cleared
   void releaseMeshBuffers(const MeshRender &render); // every buffer record of the render onto the retire list
   void retireFrameSlot   (Int slot);      // the slot's queued meshlet buffers destroyed; last step of a slot's retirement
   void shut              ();              // display teardown
};
extern GpuMeshletClass GpuMeshlet;

} // namespace TG
