#pragma once
// Graphics pipelines by state key. A draw fills a key and asks for its pipeline; null means the
// draw is skipped. Misses are built at once during the first frames and by the "TG.VkPso" worker
// afterwards (PipelineWorker.h). Entries stay until the pipeline-layer teardown.
#include "Memory/Memc.h"
#include "Misc/Base.h"
#include "Misc/Sync.h"

#include <volk.h>

namespace TG {

struct Shader;
struct Str;

struct VkPsoKey {                          // compared as 48 raw bytes and hashed bytewise: every byte written, reserved ones 0
   Shader *shader = nullptr;               // the technique; a key without one yields no pipeline
   UInt    vtxFormat = 0;                  // 1-based id of the vertex-format registry, 0 = no vertex input
   Byte    blend = 0;                      // blend mode 0..255
   Byte    depthCompare = 0;               // 0..4, above acts as 4
   Byte    depthBias = 0;
   Byte    reserved15 = 0;
   Byte    topology = 0;                   // a VkPrimitiveTopology value
   Byte    samples = 0;                    // rasterization samples, 0 acts as 1
   Byte    depthTest = 0, depthWrite = 0;
   Byte    depthClip = 0;                  // 0 = depth clamping
   Byte    cullBack = 0, wire = 0, frontFace = 0;
   Byte    reserved24 = 0;                 // part of the identity, not used by creation
   Byte    spec60 = 0;                     // specialization constant 60, 0 or 1
   Byte    colorCount = 0;                 // 0..4
   Byte    reserved27 = 0;
   UInt    colorFormats[4] = {};           // VkFormat per colour attachment, 0 past the count
   UInt    depthFormat = 0;                // VkFormat, 0 = no depth attachment
};
static_assert(sizeof(VkPsoKey) == 48, "the pipeline key is stored and hashed as 48 bytes");

enum VK_PSO_STATE : Byte { VK_PSO_PENDING, VK_PSO_READY, VK_PSO_FAILED };

struct VkPsoEntry {
   VkPsoKey   key;
   VkPipeline pipeline = VK_NULL_HANDLE;   // null while pending or after a failure
   UInt       hash = 0;                    // VkPsoRequestHash of the key
   Byte       state = VK_PSO_PENDING;
   Byte       used = 0;                    // a draw has asked for the key
};

struct VkPsoCacheClass {                   // under VkPsoLock
   static constexpr Int Buckets = 512;
   Memc<VkPsoEntry> entries;               // an index stays valid until the teardown
   Memc<Int>        buckets[Buckets];      // entry indices by hash & 511
   Memc<UInt>       bucketHashes[Buckets]; // beside each index its entry's hash, so a scan skips other keys without reading their entries

   Int  find (const VkPsoKey &key, UInt hash)const; // the entry index, -1 when absent; newest first
   Int  add  (const VkPsoKey &key, UInt hash, VkPipeline pipeline, Byte state, Byte used);
   void clear();                           // every pipeline destroyed, entries and buckets emptied
   void forgetShader(const Shader *shader); // a released technique's pipelines destroyed, its entries out of the buckets for good
};
extern VkPsoCacheClass VkPsoCache;
extern SyncLock        VkPsoLock;          // the cache and the worker's queue

enum VK_PSO_STORE : Byte { VK_PSO_STORE_QUEUED, VK_PSO_STORE_CREATED };

// swapchainBits: bit i set means colour attachment i renders into the swapchain image
VkPipeline VkGetPipeline  (const VkPsoKey &key, UInt swapchainBits);
VkPipeline VkPsoCacheStore(const VkPsoKey &key, UInt hash, VkPipeline pipeline, Byte used, VK_PSO_STORE mode); // what the cache now holds for the key
VkPipeline VkCreateGraphicsPipeline(const VkPsoKey &key); // the caller owns the result; null on any failure
void       VkPsoLogSlowCreation(const Str &name, Dbl seconds, UInt count); // the draw-time creation line
VkPipelineColorBlendAttachmentState VkBlendAttachmentState(Byte blendMode); // one attachment's state by the blend table
extern Int VkSpecDebugSwitch;              // TG_VK_SPEC_DEBUG as read once, -1 until then
extern VkPipeline (*VkPsoCreate)(const VkPsoKey &key); // VkCreateGraphicsPipeline unless a test replaces it

Bool VkAsyncPsoEnabled();                  // TG_VK_ASYNC_PSO, on unless set to 0
Int  VkPsoSyncFrames  ();                  // TG_VK_PSO_SYNC_FRAMES, 120 when unset
extern Int VkAsyncPsoSwitch, VkPsoSyncFramesSwitch; // as read once; VkAsyncPsoSwitch -1 until then
extern Bool VkPsoSyncFramesRead;

} // namespace TG
