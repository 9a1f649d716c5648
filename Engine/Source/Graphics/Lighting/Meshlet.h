#pragma once
// The mesh-shader meshlet renderer: its device-wide objects (the set layout with its pool and
// per-draw sets, the pipeline layouts, the modules, the compute pipelines, the counter read-back,
// the graphics pipelines cached per key and the GPU Scene resolve), and the meshlet registry: one
// entry per MeshRender with meshlets, owning the render's meshlet GPU buffers and streamed pages.
// Until meshlet streaming lands no entry is ever made, so releases and retirements find nothing to
// hand over. Rendering thread only, except the registry's own locking.
#include "Graphics/RenderGraph/VulkanTypes.h"
#include "Memory/Memc.h"
#include "Misc/Sync.h"

#include <vk_mem_alloc.h>

namespace TG {

struct MeshRender;

constexpr Int  MeshletDrawSlots    = 1536; // per parity
constexpr UInt MeshletDrawBlock    = 848;  // bytes of one draw's uniform block
constexpr UInt MeshletResolveBlock = 368;  // bytes of a parity's GPU Scene resolve block
constexpr UInt MeshletTileRecord   = 240;  // bytes of one tile record
constexpr Int  MeshletMinTiles     = 64;   // the smallest tile buffer, in records
constexpr UInt MeshletCounterBytes = 12;   // one parity's counters before rounding to the atom

// The graphics pipeline modes: 0 G-buffer (and depth-only shadow), 1 visibility raster, 2 grouped
// resolve, 3 software-raster merge, 4 unified resolve, 5 alpha-tested shadow, 6 unified resolve by
// tiles, 7 batched shadow pages, 8 batched alpha-tested shadow pages.
constexpr Int MeshletModes = 9;

// The modules, in the order they are made.
enum MeshletModule : Int {
   MeshletTask, MeshletMesh, MeshletGBuffer, MeshletMotionGBuffer,
   MeshletBatchTask, MeshletBatchMesh, MeshletBatchAlpha, MeshletVsmCompact,
   MeshletAlphaShadow, MeshletVisibility, MeshletFullscreen, MeshletGroupedResolve, MeshletMotionGroupedResolve,
   MeshletPrecull, MeshletSoftwareRaster, MeshletSoftwareMerge,
   MeshletUnifiedResolve, MeshletMotionUnifiedResolve, MeshletTileCompact, MeshletUnifiedVertex,
   MeshletModuleCount
};

struct MeshletPipelineRecord {             // one cached graphics pipeline; formats beyond colourCount mean nothing
   Int        colourCount = 0;
   Int        colourFormats[4] = {};
   Int        depthFormat = 0;             // VkFormat, 0: no depth
   Int        samples = 0;
   Bool       shadow = false;
   Bool       backface = false;            // the effective flag: culling only with shadow
   Int        mode = 0;
   VkPipeline pipeline = VK_NULL_HANDLE;
};
struct MeshletPipelineIndex {              // kept for the draw code: a mode's most recent cache record
   Int mode = -1, record = -1;
};
extern Memc<MeshletPipelineIndex>  MeshletPipelineIndices;
extern Memc<MeshletPipelineRecord> MeshletPipelines; // for the life of the device

struct MeshletDrawSlot {
   VkBuffer        buffer = VK_NULL_HANDLE; // MeshletDrawBlock bytes, uniform, mapped for sequential writes
   VmaAllocation   allocation = nullptr;
   Ptr             mapped = nullptr;
   VkDescriptorSet set = VK_NULL_HANDLE;   // binding 0 this buffer, 6 the sampler, 8 the counter buffer
};

struct MeshletMappedBuffer {               // a persistently mapped buffer made here, with its identity
   VkBuffer      buffer = VK_NULL_HANDLE;
   VmaAllocation allocation = nullptr;
   Ptr           mapped = nullptr;
   ULong         id = 0;                   // from VkNextBufferId, never 0
   Int           capacity = 0;             // tile buffers: records
};

struct MeshletSceneParity {
   VkDescriptorSet     sets[2] = {};
   MeshletMappedBuffer uniform;            // MeshletResolveBlock bytes
   MeshletMappedBuffer tiles;              // capacity x MeshletTileRecord bytes
};

struct GpuMeshletClass {
   struct Entry {                          // constructed zeroed
      const MeshRender *render;            // the key; cleared when the entry's stream goes
   };

   SyncLock    lock;                       // the registry and its buffer records
   SyncLock    streamLock;                 // the page lists; inside lock
   Memc<Entry> entries;                    // the last entry moves into a freed place

   // ---- device-wide objects ----
   VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
   Bool                  reducedLayout = false; // bindings 0-30 only; then there is no batched layout
   VkPipelineLayout      basePipelineLayout = VK_NULL_HANDLE;
   VkPipelineLayout      batchedPipelineLayout = VK_NULL_HANDLE; // 32 push bytes for compute and task
   VkDescriptorPool      pool = VK_NULL_HANDLE;
   VkSampler             sampler = VK_NULL_HANDLE;
   MeshletMappedBuffer   counters;         // two parity blocks of counterStride bytes, read back by the host
   UInt                  counterStride = 0, counterStrideWords = 0;
   MeshletDrawSlot       slots[2][MeshletDrawSlots];
   VkShaderModule        modules[MeshletModuleCount] = {};
   VkPipeline            vsmCompactPipeline = VK_NULL_HANDLE, precullPipeline = VK_NULL_HANDLE, softwareRasterPipeline = VK_NULL_HANDLE;
   MeshletMappedBuffer   vsmReadback;      // the shadow pages' read-back, made by the draw code; the frame end's barrier needs it

   // GPU Scene resolve
   VkDescriptorSetLayout sceneSetLayout = VK_NULL_HANDLE;
   VkPipelineLayout      scenePipelineLayout = VK_NULL_HANDLE; // the scene set, then the bindless table's
   VkDescriptorPool      scenePool = VK_NULL_HANDLE;
   MeshletSceneParity    scene[2];
   VkPipeline            tileCompactPipeline = VK_NULL_HANDLE;

   Bool resourcesAttempted = false, resourcesReady = false;
   Bool sceneAttempted = false, sceneReady = false;

   Bool       createResources      ();     // once per device; later calls give the first call's result
   VkPipeline getPipeline          (UInt colourCount, const UInt *colourFormats, UInt depthFormat, UInt samples, Bool shadow, Int mode, Bool backfaceCull); // cached; null on failure
   Bool       unifiedResolveEnabled();     // TG_MESHLET_UNI, and a render path that has the resolve
   Bool       createSceneResolve   ();     // once per device; needs device addresses and the bindless table
   Bool       ensureTileBuffer     (Int parity); // at least MeshletMinTiles records; false for a parity other than 0 or 1
   void       releaseResources     ();     // every device-wide object and cached pipeline, both creations' flags cleared

   Bool updateStreaming   (Entry &entry);  // the frame's streaming work; false when the entry does not stream
   void vsmReadbackBarrier();              // frame end, before the present transition: the shadow readback made visible to the host
   void retireEntry       (Entry &entry);  // its GPU buffers onto the current frame slot's retire list
   void dropStream        (Entry &entry);  // under streamLock: its pages and temporary stream file dropped, its key cleared
   void releaseMeshBuffers(const MeshRender &render); // every buffer record of the render onto the retire list
   void retireFrameSlot   (Int slot);      // the slot's queued meshlet buffers destroyed; last step of a slot's retirement
   void shut              ();              // display teardown
};
extern GpuMeshletClass GpuMeshlet;

// The batched shadow-page path's switch TG_VK_MESHLET_VSM_BATCH, read once: off only when set to a
// number that parses to 0.
Bool MeshletVsmBatchEnabled();

} // namespace TG
