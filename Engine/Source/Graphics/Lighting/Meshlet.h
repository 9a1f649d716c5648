#pragma once
// The mesh-shader meshlet renderer: its device-wide objects (the set layout with its pool and
// per-draw sets, the pipeline layouts, the modules, the compute pipelines, the counter read-back,
// the graphics pipelines cached per key and the GPU Scene resolve), and the meshlet registry: one
// entry per MeshRender with meshlets, owning the render's meshlet GPU buffers and streamed pages.
// Rendering thread only, except the registry's own locking.
#include "Graphics/RenderGraph/VulkanTypes.h"
#include "Memory/Memc.h"
#include "Misc/Str.h"
#include "Misc/Sync.h"
#include "Misc/Thread.h"

#include <vk_mem_alloc.h>

namespace TG {

struct ImageRT;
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

struct MeshletRetiredBuffer {              // a loose buffer waiting for its frame slot
   VkBuffer      buffer = VK_NULL_HANDLE;
   VmaAllocation allocation = nullptr;
};

struct MeshletShadowWork {                 // the batched shadow pages' work of one parity, filled by the draw code
   MeshletMappedBuffer readback;           // records of 16 bytes at headers[i]; word 3 the selected count
   UInt       bytes = 0;                   // read-back bytes written this frame
   UInt       frame = 0, candidates = 0, chunks = 0;
   Memc<UInt> headers;                     // byte offset of each record's header
   Memc<UInt> expected;                    // the count each record was sized for
   Bool       pendingLog = false;
};

struct MeshletVsmReadback {                // one parity's VSM statistics read-back
   MeshletMappedBuffer buffer;
   Bool pending = false;
   UInt recorded[2] = {};                  // the two words the draw code recorded with it
};

struct MeshletParity {
   MeshletMappedBuffer upload;             // capacity unused; size below
   ULong               uploadSize = 0;     // bytes of upload
   ULong               requiredUpload = 0; // set by the draw code
   MeshletShadowWork   shadowWork;
   MeshletVsmReadback  vsm;
   Memc<Int>           frameList;          // emptied every frame
};

// One read of a disk-streamed node: the clusters it fills, where their descriptors and extra words
// lie in the entry's stream file, and the bytes the reader brought. Created on the rendering thread,
// pending until consumed or cancelled, queued until the reader takes it; done, failed and
// cancelled are touched under the stream lock only. Nobody but the reader touches a taken request
// until done is set.
struct MeshletStreamRequest {
   const MeshRender *render = nullptr;
   Int   node = -1;
   Str   path;                             // the entry's stream file
   ULong meshletOffset = 0;                // the entry's descriptor offset + first x 16
   ULong extraOffset = 0;                  // the entry's extra-word offset + first x 8
   UInt  meshletBytes = 0;                 // (end - first) x 16
   UInt  extraBytes = 0;                   // (end - first) x 8, 0 without extra words
   UInt  first = 0;                        // the lowest source meshlet of the clusters
   Memc<Int>  clusterIds, meshletCounts, slots, tableIndexes; // one element per cluster
   Memc<Byte> meshletData, extraData;      // filled by the reader
   Bool  done = false, failed = false, cancelled = false;
};

// The reader of disk-streamed nodes: one thread, woken once per queued request, reading from the
// files of the engine's own folder ".meshlet_stream/<process id>".
struct MeshletStreamCacheClass {
   Thread                        thread;   // "TG.MeshletRead"
   SyncEvent                    &wake;     // auto-reset, set once per queued request
   Str                           folder;   // empty until made
   SyncLock                      lock;     // the stream lock: inside the registry lock
   Memc<MeshletStreamRequest *>  queue;    // waiting for the reader
   Memc<MeshletStreamRequest *>  pending;  // not yet consumed by updateStreaming
   void (*readHook)(MeshletStreamRequest &request) = nullptr; // tests: called on a taken request before it is read

   MeshletStreamCacheClass();
  ~MeshletStreamCacheClass();              // exit: a running reader stopped and waited for, the requests left freed

   Bool start     ();                      // the folder and the reader, each when absent; false without a reader
   void stopReader();                      // asked, woken and waited for; the thread record reset
   Bool ownsPath  (const Str &path)const;  // path names an entry directly in the folder: not empty, absolute or ".."
   void removeFolder();                    // the folder with everything in it, then ".meshlet_stream" when empty
};
extern MeshletStreamCacheClass MeshletStreamCache;

SyncEvent &InitMeshletStreamEvent();       // the stream wake event, made on first use (at start-up)

constexpr Int MeshletStreamReadChunk = 1 << 18; // bytes read between two looks at the reader's stop request

struct GpuMeshletClass {
   // One per MeshRender whose meshlets live on the GPU. Buffers 0 cluster table (16 bytes per
   // cluster id), 3 meshlet descriptors (16 bytes), 4 bounds (32 bytes), 8 extra words (8 bytes);
   // buffer 7 is destroyed by the device call and its memory freed apart; feedback holds four
   // arrays of nodeStride words: resident parity 0, 1, requests parity 0, 1.
   struct Entry {
      const MeshRender *render = nullptr;  // the key; cleared when the entry's stream goes
      ULong             residencyVersion = 0;
      VkBuffer          buffers[12] = {};
      UInt              clusterLimit = 0;
      Int               nodeCount = 0;
      UInt              meshletCapacity = 0, boundsCapacity = 0, extraCapacity = 0; // bounds: twice the meshlets
      Bool              streamingActive = false;
      VmaAllocation     allocations[12] = {};
      VkDeviceMemory    looseMemory = VK_NULL_HANDLE; // buffer 7's memory
      Ptr               feedbackMapped = nullptr, clusterTableMapped = nullptr, meshletMapped = nullptr, boundsMapped = nullptr, extraMapped = nullptr;
      Bool              streamingEnabled = false;
      UInt              nodeStride = 0;
      UInt              firstStreamedMeshlet = 0;
      VkBuffer          feedback = VK_NULL_HANDLE;
      VmaAllocation     feedbackAllocation = nullptr;
      Memc<Byte>        sourceMeshlets;    // 16 bytes each
      Memc<Byte>        sourceBounds;      // 32 bytes each
      Int               sourceBoundsCount = 0; // 0: no bounds
      Memc<ULong>       sourceExtra;
      Memc<Int>         clusterIds;        // the cluster table, index k
      Memc<UInt>        sourceStart, boundsIndex;
      Memc<Int>         currentSlot;       // -1: not in the pool
      Memc<Byte>        resident;          // per node
      Memc<UInt>        lastRequested;     // per node, 0: never
      Memc<UInt>        spare[2];
      Memc<UInt>        freeSlots;
      struct Retiring { UInt slot, frame; };
      Memc<Retiring>    retiringSlots;
      UInt              residentNodes = 0, streamableNodes = 0;
      ULong             lastServiced = 0;
      Bool              diskStreaming = false, ownsStreamFile = false;
      Str               streamPath;
      ULong             meshletFileOffset = 0, extraFileOffset = 0;
      Bool              hasExtra = false;

      ~Entry();                            // CPU arrays only; the GPU buffers go through the release
      void take(Entry &src);               // everything of src moved here, src left empty
   };
   struct BufferRecord {                   // a pair of buffers the draw code made for a render
      const MeshRender *render = nullptr;
      VkBuffer          buffers[2] = {};
      VmaAllocation     allocations[2] = {};
   };

   SyncLock           lock;                // the registry and its buffer records
   Memc<Entry>        entries;             // the last entry moves into a freed place
   Memc<BufferRecord> bufferRecords;       // under lock
   // Retired on a frame slot, under VkDeferredDeletionLock, destroyed when the slot comes round.
   Memc<Entry>                retiredEntries[2];
   Memc<BufferRecord>         retiredRecords[2];
   Memc<MeshletRetiredBuffer> retiredBuffers[2];

   MeshletParity parities[2];
   Int           parity = 0;
   ULong         meshletFrame = 0;         // never 0 once counted
   Long          lastDeviceFrame = -1;
   UInt          lastCounters[3] = {};
   Int           survivorReports = 0;
   UInt          vsmStats[4] = {};         // the latest published VSM statistics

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
   void retireEntry       (Entry &entry);  // its GPU buffers onto the current frame slot's retire list, or destroyed during shut-down
   void dropStream        (Entry &entry);  // cancelStreamRequests
   void cancelStreamRequests(Entry &entry); // its requests cancelled, its own stream file deleted, its key and path cleared
   static void deleteStreamRequest(MeshletStreamRequest *&request); // freed and nulled
   Bool writeStreamFile   (Entry &entry);  // its descriptors and extra words into a new file of the stream folder; the entry then streams from it
   void destroyEntryResources(Entry &entry); // the 13 buffers that exist
   void releaseEntry      (Entry &entry);  // dropStream, then its buffers destroyed
   void destroyBufferRecord(BufferRecord &record);
   void releaseBuffers    (BufferRecord &record); // retired, or destroyed during shut-down; nothing for two null buffers
   void releaseMeshBuffers(const MeshRender &render); // under lock: every buffer record of the render released and removed
   void retireFrameSlot   (Int slot);      // the slot's queued meshlet objects destroyed; last step of a slot's retirement
   Bool ensureUploadBuffer(MeshletParity &p); // at least the required size, 64 KiB at least
   Int  beginFrame        ();              // once per device frame: the parity flipped; returns it
   void frameService      ();              // frame begin, under lock then the stream lock
   void shut              ();              // display teardown
};
extern GpuMeshletClass GpuMeshlet;
extern ImageRT         MeshletImage;       // the component's image; untracked and deleted by shut

// The batched shadow-page path's switch TG_VK_MESHLET_VSM_BATCH, read once: off only when set to a
// number that parses to 0.
Bool MeshletVsmBatchEnabled();

// A persistently mapped buffer with its id; random: the host reads it back. False leaves out empty.
Bool MeshletMapBuffer(MeshletMappedBuffer &out, VkDeviceSize size, VkBufferUsageFlags usage, Bool random);
void MeshletUnmapBuffer(MeshletMappedBuffer &b); // destroyed when it exists, then emptied

} // namespace TG
