#pragma once
// The bespoke Vulkan feature pipelines (GPU grass, GPU culling with its Hi-Z pyramid, skinning,
// ray-traced reflections and shadows, virtual shadow maps): their device-wide objects, made once per
// device and released by the display teardown. The drawing and dispatching code that would use them
// is not part of the engine; the records say what it finds. All of it runs on the rendering thread.
#include "Memory/Memc.h"
#include "Misc/Base.h"

#include <volk.h>
#include <vk_mem_alloc.h>

namespace TG {

struct ComputeShader;
struct ImageRT;
struct ShaderFile;
struct ShaderParam;
struct VkGpuBuffer;

Dbl  PrepareBespokePipelines(Bool startup); // ms spent, 0 when nothing was prepared; startup: the readiness wait, else a frame begin
void ShutBespokeFeatures    ();            // display teardown: grass, skinning, reflections, shadows, cloud shadows, VSM feedback
void ReleaseGpuFeatureBundle();            // renderer teardown: the published capture set forgotten, its lookup allowed again

// ---- the preparation's state: written only by PrepareBespokePipelines and VkResetPipelineStats ----
// The retry-pending flag is VkBespokeRetry (PipelineStats.h), which the readiness report reads.

extern Byte GpuGrassSetting;              // the GPU grass setting: on with mesh shaders; default off

constexpr Int BespokeRetryGI = 1, BespokeRetryFog = 2, BespokeRetryEnv = 4;
extern ULong BespokeSignature;             // of the last pass; only compared, never stored outside memory
extern Bool  BespokePrepared;              // the last pass left nothing to retry
extern Int   BespokeRetryMask;             // the groups the last pass deferred (BespokeRetry*)

Bool RecordBespokeStep   (Bool &complete, Bool ok, CChar8 *name, UInt failuresBefore); // ok; a failure line unless the step counted one itself
void RecordBespokeFailure(CChar8 *name);   // counted and logged, always

// The switches read once: INT_MIN until the first pass that reaches them, then 1 when set and non-zero, else 0.
struct BespokeSwitchCaches { Int vsm, gpuCull, rtShadow, gpuSkin; };
extern BespokeSwitchCaches BespokeSwitches;

// Every feature creation the preparation asks for goes through this table; tests put recording
// doubles in and restore BespokeFeatureDefaults after.
struct BespokeFeatureTable {
   Bool       (*vsm)();
   Bool       (*cloudShadow)();
   Bool       (*gpuCull)();
   Bool       (*rtReflect)();
   Bool       (*rtShadow)();
   Bool       (*gpuSkin)();
   Bool       (*grass)();
   VkPipeline (*grassPipeline)(UInt colourCount, const UInt *formats, UInt depthFormat, UInt samples);
   Bool       (*meshlet)();
   VkPipeline (*meshletPipeline)(UInt colourCount, const UInt *formats, UInt depthFormat, UInt samples, Bool shadow, Int mode, Bool backfaceCull);
   Bool       (*meshletUnifiedResolve)();
   Bool       (*meshletSceneResolve)();
   Bool       (*meshletSoftwareRaster)(); // the software-raster compute pipeline exists
   Bool       (*meshletAlphaShadow)();    // the alpha-test shadow fragment module exists
   Bool       (*girtStartupProof)();
};
extern BespokeFeatureTable       BespokeFeatures;
extern const BespokeFeatureTable BespokeFeatureDefaults;

// The dynamic environment capture's shaders, published by the preparation; the capture's drawing
// code is not part of the engine. The renderer's release forgets them (the warning stays once per process).
struct EnvCaptureShaderSet {
   ShaderFile    *file = nullptr;          // set only with all six below
   ComputeShader *downsample = nullptr, *prefilter = nullptr, *ambient = nullptr;
   ShaderParam   *params[3] = {};          // "EnvCapParams0" to "EnvCapParams2"
   Bool           attempted = false;       // looked up once; a failed lookup is not repeated
   Bool           warned = false;
};
extern EnvCaptureShaderSet EnvCaptureShaders;

// ---- the screen-shadow cloud combine: RT or VSM sun visibility times the cloud shadow ----

constexpr Int  CloudShadowRecords     = 2;  // one per frame slot
constexpr UInt CloudShadowParamsBytes = 448;

struct CloudShadowRecord { VkGpuBuffer *params = nullptr; VkDescriptorSet set = VK_NULL_HANDLE; }; // "CloudShadowParams"
struct CloudShadowCombineClass {
   VkDescriptorSetLayout setLayout = VK_NULL_HANDLE; // 0, 1 sampled images (visibility, cloud shadow), 2 uniform, 3 storage image
   VkPipelineLayout      pipelineLayout = VK_NULL_HANDLE;
   VkDescriptorPool      pool = VK_NULL_HANDLE;
   CloudShadowRecord     records[CloudShadowRecords];
   VkShaderModule        module = VK_NULL_HANDLE;
   VkPipeline            pipeline = VK_NULL_HANDLE;
   Bool                  created = false, attempted = false;

   Bool createResources();                 // once per device; later calls give the first call's result
   void release();                         // everything, the sets with their pool; never attempted again
};
extern CloudShadowCombineClass CloudShadowCombine;

// ---- GPU grass: task and mesh shaders, 64 draw slots per frame slot ----

constexpr Int  GrassDrawSlots = 64;        // per frame slot: the capacity of a frame's grass draws
constexpr UInt GrassDrawBlock = 1376;      // bytes of one draw's uniform block

struct GrassPipelineRecord {               // one cached pipeline; formats beyond colourCount mean nothing
   UInt       colourCount = 0;
   UInt       colourFormats[4] = {};
   UInt       depthFormat = 0;             // VkFormat, 0: no depth
   UInt       samples = 0;
   VkPipeline pipeline = VK_NULL_HANDLE;
};
extern Memc<GrassPipelineRecord> GrassPipelines; // for the life of the device

struct GrassFrameSlot {
   VkBuffer        buffer = VK_NULL_HANDLE; // GrassDrawSlots x stride bytes, uniform, persistently mapped
   VmaAllocation   allocation = nullptr;
   Ptr             mapped = nullptr;
   VkDescriptorSet sets[GrassDrawSlots] = {}; // set j: binding 0 at j x stride, range GrassDrawBlock
};

struct GpuGrassClass {
   VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
   VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
   VkDescriptorPool pool = VK_NULL_HANDLE;
   VkSampler        sampler = VK_NULL_HANDLE;
   VkShaderModule   modules[4] = {};       // task, mesh, fragment (3 targets), fragment with motion (4)
   GrassFrameSlot   frames[2];
   ULong            stride = 0;            // bytes between draw slots
   Bool             created = false, attempted = false;
   UInt  slotDraws[2]   = {};              // grass draws per frame slot, zeroed at the slot's frame begin
   ULong draws          = 0;               // since the resources were made: the teardown summary's figures
   ULong capacitySkips  = 0;
   ULong peakDraws      = 0;               // kept for the drawing code; only reset here
   UInt  invalidSkips   = 0;
   Byte  frameBytes[4]  = {};

   Bool       createResources();           // once per device; later calls give the first call's result
   VkPipeline getPipeline(UInt colourCount, const UInt *colourFormats, UInt depthFormat, UInt samples); // cached; null on failure or above 4 colours
   void       shut();                      // display teardown: summary line, pipelines, modules, slots, sampler, pool, layouts, flags
};
extern GpuGrassClass GpuGrass;

ULong GrassDrawStride(ULong uniformAlignment, ULong atomSize); // the block rounded up to the larger limit; the block itself when both are 0

// ---- ray-traced reflections and sun shadows (ray queries in compute) ----

constexpr Int RtViewRecords = 32;          // per-view constant buffers with their sets

struct RtReflectRecord { VkGpuBuffer *buffer = nullptr; VkDescriptorSet set = VK_NULL_HANDLE; }; // "RtReflectRecon", 256 bytes
struct RtReflectClass {
   VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
   VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
   VkDescriptorPool pool = VK_NULL_HANDLE;
   RtReflectRecord  records[RtViewRecords];
   VkSampler        repeatSampler = VK_NULL_HANDLE, clampSampler = VK_NULL_HANDLE;
   VkShaderModule   module = VK_NULL_HANDLE;
   VkPipeline       pipeline = VK_NULL_HANDLE;
   Bool             bindless = false, created = false, attempted = false; // bindless: hits read the bindless table (set 1)

   Bool createResources();                 // once per device; the variant follows the bindless table as it is now
   void release();                         // everything, and the variant and flags cleared
};
extern RtReflectClass RtReflect;

struct RtShadowRecord { VkGpuBuffer *buffer = nullptr; VkDescriptorSet traceSet = VK_NULL_HANDLE, filterSet = VK_NULL_HANDLE; }; // "RtShadowRecon", 144 bytes
struct RtShadowClass {
   VkDescriptorSetLayout setLayout = VK_NULL_HANDLE, filterSetLayout = VK_NULL_HANDLE;
   VkPipelineLayout pipelineLayout = VK_NULL_HANDLE, filterPipelineLayout = VK_NULL_HANDLE;
   VkDescriptorPool pool = VK_NULL_HANDLE, filterPool = VK_NULL_HANDLE;
   RtShadowRecord   records[RtViewRecords];
   VkSampler        sampler = VK_NULL_HANDLE; // the bindless variant's only
   VkShaderModule   module = VK_NULL_HANDLE, filterModule = VK_NULL_HANDLE;
   VkPipeline       pipeline = VK_NULL_HANDLE, filterPipeline = VK_NULL_HANDLE;
   Bool             bindless = false, created = false, attempted = false;

   Bool createResources();
   void release();
};
extern RtShadowClass RtShadow;

// ---- GPU skinning: tried at most twice per device, the second time a frame later ----

constexpr Int SkinMeshRecords = 1024;

struct SkinMeshRecord {
   VkGpuBuffer    *params = nullptr;       // "SkinParams", 96 bytes, mapped: binding 0
   VkGpuBuffer    *palette = nullptr;      // "SkinPalette", 12,288 bytes, mapped, reached by its device address
   VkDeviceAddress paletteAddress = 0;
   VkDescriptorSet set = VK_NULL_HANDLE;
};
struct SkinDeformClass {
   VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
   VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
   VkDescriptorPool pool = VK_NULL_HANDLE;
   SkinMeshRecord   records[SkinMeshRecords];
   VkShaderModule   module = VK_NULL_HANDLE;
   VkPipeline       pipeline = VK_NULL_HANDLE;
   Bool             created = false;
   Int              attempts = 0;          // 0..2
   Int              retryFrame = 0;        // VkFrameNumber from which the second attempt may run; 0: none pending

   Bool createResources();                 // true while the objects exist
   Bool fail(CChar8 *step);                // everything destroyed, the retry frame set, the line; false
   void release();                         // everything destroyed; the attempts stay (the shut-down clears them)
   void clearAttempts();                   // a new device gets two attempts again
};
extern SkinDeformClass SkinDeform;

// ---- GPU culling and the Hi-Z pyramid ----

constexpr Int HiZMaxLevels = 13;

struct GpuCullMeshRecord {                 // one mesh's buffers as the culling code keeps them
   VkGpuBuffer *buffers[4][2] = {};
   Byte         current = 0;               // 0: the record is stale
};
struct GpuCullBatchRecord { VkGpuBuffer *buffers[4] = {}; };
struct GpuCullViewRecord {
   Ptr    owner = nullptr;
   Byte   reference[48] = {};
   Byte   history[2][48] = {};
   Bool   valid = false;
   UShort state = 256;
   Int    index = -1;
   UInt   counter = 0;
};
struct GpuCullEntry64 { Byte data[64] = {}; };

// The culling code's CPU-side lists, process-wide, emptied by GpuCull::shut.
extern Memc<GpuCullMeshRecord>  GpuCullMeshes;
extern Memc<UInt>               GpuCullValues;      // the 4-byte list
extern Memc<UInt>               GpuCullSlotListsA[2], GpuCullSlotListsB[2]; // per frame slot
extern Memc<GpuCullViewRecord>  GpuCullViews;
extern Memc<GpuCullEntry64>     GpuCullEntries;     // the 64-byte list
extern Memc<GpuCullBatchRecord> GpuCullBatches;
extern ImageRT                  GpuCullHiZ;         // the pyramid, made by the culling code

struct GpuCullClass {
   VkDescriptorSetLayout setLayout = VK_NULL_HANDLE, hizSetLayout = VK_NULL_HANDLE;
   VkPipelineLayout pipelineLayout = VK_NULL_HANDLE, hizPipelineLayout = VK_NULL_HANDLE;
   VkDescriptorPool pool = VK_NULL_HANDLE, hizPool = VK_NULL_HANDLE; // sets may be freed one by one
   VkShaderModule   module = VK_NULL_HANDLE, hizModule = VK_NULL_HANDLE;
   VkPipeline       pipeline = VK_NULL_HANDLE, hizPipeline = VK_NULL_HANDLE;
   VkGpuBuffer     *ubos[2] = {};          // "GpuCull UBO", one per frame slot
   VkImageView      hizViews[HiZMaxLevels] = {};
   VkDescriptorSet  hizSets[HiZMaxLevels] = {};
   UInt             hizWidth = 0, hizHeight = 0;
   Long             slotTags[2] = {-1, -1};
   Byte             slotBytes[2] = {};
   VkGpuBuffer     *shared[3] = {};
   ULong            stats[14] = {};
   ULong            meshGeneration = 1;    // advances past a stale mesh record at shut-down; never 0
   Int              rebuild = 0;
   Bool             created = false, attempted = false;

   Bool createResources();                 // once per device; later calls give the first call's result
   void releaseHiZ();                      // views and sets (freed to the pool), the pyramid, its size
   void releaseBatches();                  // every batch record's buffers, the list emptied
   void shut();                            // display teardown; nothing without a device
};
extern GpuCullClass GpuCull;

} // namespace TG
