#pragma once
// Global illumination as the rest of the engine meets it: the GI object with its settings, switches
// and images, the per-frame probe diagnostics, and GIRT, the ray-tracing scene that ray-query
// shaders read, with its change notes, its acceleration-structure builds and its coverage line.
#include "Graphics/RenderGraph/VulkanTypes.h"
#include "Graphics/Renderer/ImageRT.h"
#include "Memory/Memc.h"
#include "Memory/Memt.h"
#include "Misc/Str.h"
#include "Misc/Sync.h"

#include <atomic>
#include <unordered_map>

namespace TG {

struct Image;
struct MeshRender;

extern MeshRender LightBallMesh;          // the point light's volume, made by the renderer's start-up
extern MeshRender SpotConeMesh;           // the spot light's volume
struct VkGpuBuffer;

constexpr Int GICaptureSets  = 16;         // capture sets of six faces: R, L, U, D, F, B
constexpr Int GICaptureFaces = 6;
constexpr Int GIAtlasTile    = 18;         // texels per probe tile side: a 16 x 16 interior in a one-texel border

struct GIProbeTrace { Int probe, ray, step; }; // 12 bytes: an entry of the trace work list

// Settings first, in the order and with the defaults the probe renderer was tuned with; the
// inputs only the probe renderer reads are kept as groups, their meaning is the renderer's.
struct GIClass {
   Byte enabledSetting    = 0;             // GI on when TG_GI is unset
   Int  gridX = 16, gridY = 8, gridZ = 16; // probes along each axis
   Flt  probeInputsA[2]   = {1.5f, 0.25f};
   Int  cascades          = 3;             // the probe total is x * y * z * cascades
   Flt  probeInputsB[2]   = {3.0f, 2.0f};
   Int  captureBudget     = 12;            // probes captured per frame, TG_GI_GEOM overrides it, used clamped to 1..16
   Int  probeInputsC[2]   = {128, 128};
   Flt  probeInputD       = 0.95f;
   Byte reserved0         = 0;
   Byte captureSetting    = 0;             // when TG_GI_CAPTURE is unset
   Byte relightSetting    = 0;             // when TG_GI_RELIGHT is unset
   Byte chebyshevSetting  = 1;             // Chebyshev visibility moments
   Byte raytraceSetting   = 0;             // ray-traced visibility when TG_GI_RAYTRACE is unset
   Byte raytraceRadianceSetting = 0;       // when TG_GI_RAYTRACE_RADIANCE is unset
   Byte adaptiveSetting   = 0;             // adaptive tracing when TG_GI_ADAPTIVE is unset
   Int  probeInputE       = 8;
   Flt  probeInputsF[4]   = {35.0f, 0.25f, 0.35f, 0.92f};
   Flt  probeInputsG[2]   = {0.2f, 0.45f};
   Int  probeInputsH[3]   = {5, 1, 8};
   Flt  probeInputI       = 1.0f;
   Int  updateListLimit   = 192;           // longest probe update list the stale report reads back, used clamped to 0..256
   Int  probeInputsJ[2]   = {8, 1};
   Byte screenSpaceGI     = 0;             // default of TG_GI_SSGI
   Flt  probeInputsK[2]   = {0.6f, 1.0f};
   Int  probeInputsL[2]   = {16, 2};
   Flt  probeInputsM[4]   = {0.9f, 0.06f, 0.18f, 24.0f};
   Int  probeInputN       = 1;
   Flt  probeInputsO[2]   = {0.08f, 1.0f};
   UInt reserved1[2]      = {};
   Byte halfResolution    = 1;             // default of TG_GI_HALFRES
   Byte probeInputP       = 0;
   ULong reserved2        = 0;
   UInt  reserved3        = 0;
   Byte probeInputQ       = 1;
   Flt  probeVectorA[4]   = {0.4f, -0.82f, 0.4f, 1.0f};
   Flt  probeVectorB[4]   = {0.96f, 0.88f, 0.32f, 0.44f};
   Flt  probeInputsR[2]   = {0.68f, 0.25f};

   // What the probe renderer makes and fills; every image is a render target the graph may have seen.
   ImageRT    atlas;                       // probes as 18 x 18 tiles; probe (x, y, z) at column x, row y * gridZ + z
   ImageRT    probeImages[2];
   Byte       probeImagesValid = 0;
   ImageRT    gbufferImages[4];
   UInt       gbufferWords[2] = {};
   ImageRT    probeDemand;                 // one pixel per probe; demanded when any of bits 8..23 is set
   ImageRT    probeUpdateList;             // one row of probe indexes, -1 for none
   ImageRT    probeWork[2];
   UInt       workWord = 0;
   Int        workIndexes[2] = {-1, -1};
   ImageRT    traceState;
   UInt       traceWord = 0;
   ImageRTPtr halfTargets[3];
   Int        halfIndexes[3] = {-1, -1, -1};
   ImageRTPtr screenTargets[6];
   Byte       screenTargetsValid = 0;
   ImageRTPtr captureColor [GICaptureSets][GICaptureFaces];
   ImageRTPtr captureNormal[GICaptureSets][GICaptureFaces];
   ImageRTPtr captureDepth [GICaptureSets][GICaptureFaces];
   ImageRT    screenProbeImages[2];
   Int        _next_probe[4] = {};         // round-robin capture cursors; [0] is the one reported
   Memt<Byte>         probeFlags, probeAges, probeMarks; // 65,536 entries inline each
   Memt<UInt>         probeQueue;          // 16,384 inline
   Memt<GIProbeTrace> traceQueue;          // 5,461 inline
   UInt       progress[4] = {};            // frames and probes the renderer has processed
   Byte       progressDone = 0;
   Bool       created = false;             // the GI resources exist
   Bool       filled  = false;             // the probe atlas has been written

   GIClass() = default;
  ~GIClass();                              // inline storages back, images and references released
   GIClass(const GIClass &) = delete;
   GIClass &operator=(const GIClass &) = delete;

   // Fixed at the first reading of their variables; any thread.
   Bool enabled                ()const;    // TG_GI, unset: the setting
   Bool captureEnabled         ()const;
   Bool relightEnabled         ()const;
   Bool adaptiveEnabled        ()const;
   Bool chebyshevEnabled       ()const;
   Bool raytraceRadianceEnabled()const;
   Bool raytraceEnabled        ()const;    // ray-traced visibility; needs Chebyshev

   void reportStale       ();              // TG_GI_STALE: how long the probes in view went without an update
   void verifyProbes      ();              // TG_GI_VERIFY: once, at frame TG_GI_VERIFY_AT, whether atlas and faces hold data
   void unlinkShaderParams();              // device pre-shutdown and renderer release: shaders forget GI, its images go

   static void  probeTileStats     (const Image &atlas, Int x, Int y, Int z, Int gridZ, Int &r, Int &g, Int &b, Int &minSum, Int &maxSum); // atlas locked
   static ULong probeTileDifference(const Image &atlas, Int a, Int b, Int gridX, Int gridY, Int gridZ); // atlas locked

   void releaseImages();                   // every image untracked and deleted, every reference dropped, their indexes -1
};
extern GIClass GI;
struct ThreadPool;
extern ThreadPool GIThreads;                // the GI module's worker pool: empty until work is queued
extern Memc<UInt> GiProbeLastSeen;          // per probe: the stale report's frame of its last update, 0 never

// ---- GIRT: the ray-tracing scene that ray-query shaders read ----
//
// Two kinds of scene live in one record: the application's, registered by its scene builder (which
// fills the tables and raises sceneActive), and the startup proof's tiny scene, flagged proof owned.
// Every change note returns at once while no application scene is registered. Lock order: GpuLock
// before the GIRT lock. The predicates read without a lock.

// One bottom-level structure over one indexed triangle geometry.
struct GirtBlas {
   VkAccelerationStructureKHR structure = VK_NULL_HANDLE;
   VkBuffer       buffer = VK_NULL_HANDLE; // the structure's storage
   VkDeviceMemory memory = VK_NULL_HANDLE;
   ULong deviceAddress = 0;                // of the structure, as instances name it
   ULong vertexAddress = 0, indexAddress = 0; // of the first position and the first index
   UInt  vertexBytes = 0, indexBytes = 0;  // readable from those addresses
   UInt  stride = 0, vertexCount = 0, triangleCount = 0;
   ULong vertexId = 0, indexId = 0;        // identities of the source buffers
   UInt  vertexGeneration = 0, indexGeneration = 0; // their content generations when built
   Byte  bit16 = 0;                        // 1: uint16 indices
   Byte  state[2] = {};                    // cleared when built
};

// A byte range of an engine buffer by device address; valid only with buffer, address, length and id set.
struct GirtBufferSpan {
   const VkGpuBuffer *buffer = nullptr;
   ULong address = 0;
   UInt  length = 0;
   ULong id = 0;
   UInt  generation = 0;
};

struct GirtMeshBlas {                      // a BLAS made from one mesh's buffers
   UInt word = 0;
   const VkGpuBuffer *vertexSource = nullptr, *indexSource = nullptr;
   UInt words[4] = {};
   GirtBlas blas;
};
struct GirtDynamicBlasHalf {
   VkGpuBuffer *output = nullptr;          // the half's output buffer, an engine buffer
   UInt words[2] = {};
   GirtBlas blas;
   Byte owned = 0;                         // blas belongs to this half
};
struct GirtDynamicBlas {                   // two halves, each with its own output buffer
   UInt words[2] = {};
   const VkGpuBuffer *vertexSource = nullptr, *indexSource = nullptr;
   UInt word = 0;
   GirtDynamicBlasHalf halves[2];
};
struct GirtTexturedInstance {              // an instance that samples a texture
   const MeshRender  *render = nullptr;
   const Image       *image = nullptr;
   VkImageView        view = VK_NULL_HANDLE;
   const VkGpuBuffer *vertexBuffer = nullptr, *indexBuffer = nullptr;
   UInt words[4] = {};
};
struct GirtImageView { const Image *image = nullptr; VkImageView view = VK_NULL_HANDLE; }; // watched views and released images
struct GirtOutputHalf { VkGpuBuffer *buffer = nullptr; ULong value = 0; UInt word = 0; Int index = -1; };
struct GirtOutputBuffers { UInt words[7] = {}; GirtOutputHalf halves[2]; };
struct GirtSceneSource {                   // a registered source of instances
   UInt words[2] = {};
   const void *owner = nullptr;
   VkAccelerationStructureKHR structure = VK_NULL_HANDLE;
   Byte kind = 0;                          // 2: a world area
   UInt value = 0;
   Byte flag = 0;
   UInt words2[2] = {};
};
constexpr Byte GirtSourceWorldArea = 2;
struct GirtViewChange {
   const Image *image = nullptr;
   VkImageView  oldView = VK_NULL_HANDLE, newView = VK_NULL_HANDLE;
   Byte         bindlessReplaced = 0;
};
struct GirtLookupEntry { ULong key = 0; Int value = 0; }; // the builder's keyed lookup

// The builder's own records; only their sizes matter here, they are emptied by the full clear.
template<Int N> struct GirtBuilderRecord { Byte bytes[N] = {}; };
struct GirtInstanceRecord {                // 128 bytes; a new one ends with a cleared word and byte
   Byte   bytes[124];
   UShort tailWord;
   Byte   tailByte;
   Byte   padding = 0;
   GirtInstanceRecord() : tailWord(0), tailByte(0) {}
};
static_assert(sizeof(GirtInstanceRecord) == 128);

// The scene record, zero at start. Buffers and memories: TLAS, BLAS, instances, four more, scene.
struct GirtScene {
   Byte  dynamicContent = 0;               // dynamic instances present: completeness needs dynamicAsserted
   VkAccelerationStructureKHR tlas = VK_NULL_HANDLE;
   VkAccelerationStructureKHR replacementTlas = VK_NULL_HANDLE; // bound in place of tlas when set
   VkAccelerationStructureKHR blas = VK_NULL_HANDLE; // owned by the record: the startup proof's ball
   VkBuffer tlasBuffer = VK_NULL_HANDLE, blasBuffer = VK_NULL_HANDLE, instanceBuffer = VK_NULL_HANDLE;
   VkBuffer furtherBuffers[4] = {};
   VkBuffer sceneBuffer = VK_NULL_HANDLE;  // "GIRTScene": 128 bytes per instance
   VkDeviceMemory memories[8] = {};        // one per buffer above, in that order
   UInt  sceneBytes = 0;
   UInt  instanceCount = 0;
   UInt  reserved = 0;
   Byte  built = 0;                        // the TLAS and its inputs exist
   Byte  proofOwned = 0;                   // the startup proof, not the application scene
   UInt  tlasGeneration = 0;               // never 0 once bumped
   Byte  shadowAsserted = 0, dynamicAsserted = 0, shadowBuildComplete = 0;
   ImageRT sceneImage;
   UInt  sceneImageWord = 0;

   void bumpTlasGeneration() { if(!++tlasGeneration) tlasGeneration = 1; }
};
enum GIRT_MEMORY : Int { GIRT_MEM_TLAS, GIRT_MEM_BLAS, GIRT_MEM_INSTANCES, GIRT_MEM_FURTHER, GIRT_MEM_SCENE = 7 };

constexpr Int  GIRTAlbedoViews        = 64; // "GIRTAlbedoTex" elements: the scene texture views bound
constexpr UInt GirtInstanceSceneBytes = 128; // scene data per instance
constexpr UInt GirtMaxTlasInstances   = 67108864; // 2^26: builds at or above are refused
constexpr Int  GirtMaxReasons         = 32;
constexpr UInt GirtFallbackMeshBlas = 4, GirtFallbackProofTlas = 6;

struct GirtReason { Str8 text; ULong count = 0; };

// What the builds did, for the process: the full clear leaves it alone.
struct GirtBuildStats {
   UInt             fallbackCode = 0;
   Str8             fallbackReason;        // "none" until the first
   Memc<GirtReason> reasons;               // at most GirtMaxReasons, in arrival order
   ULong            blasBuilds = 0, tlasBuilds = 0;

   void reject(UInt code, CChar8 *reason); // the code and text kept, the reason counted
};
extern GirtBuildStats GirtBuilds;

// What the application scene builder counts, printed by the coverage line; never reset by the full clear.
struct GirtCoverageStats {
   UInt  pending = 0, retained = 0, staticInstances = 0, dynamicInstances = 0, texturedInstances = 0,
         legacyTextured = 0, bindlessTextured = 0, alphaInstances = 0, gpuSceneInstances = 0, skinnedInstances = 0;
   ULong alphaRejected = 0, unsupportedRejected = 0, capacityDropped = 0, invalidated = 0, replaced = 0,
         streamedViewReplacements = 0, streamedBindlessReplacements = 0, blasRefits = 0, tlasUpdates = 0,
         lifetimeInvalidations = 0;
   UInt  blasCount = 0;                    // the BLAS table's count when the last line was written
   Dbl   autoBuildMsSum = 0, autoBuildMsMax = 0; // the builder's timing, reset after every line
   UInt  autoBuildSamples = 0;
};
extern GirtCoverageStats GirtCoverage;

struct GIRTClass {
   SyncLock lock;                          // the tables and the flags below
   std::atomic<Byte> sceneActive{0};       // an application scene is registered; read unlocked by the notes' fast path
   Byte     sceneDirty = 0;                // a source changed since the last build
   Byte     buffersChanged = 0;            // an input buffer changed
   Byte     knownIncomplete = 0;           // the scene is known to miss content
   Byte     builderFlags[13] = {};         // the scene builder's bookkeeping
   ULong    builderValues[4] = {};
   GirtScene scene;

   Memc<GirtMeshBlas>         blasTable;
   Memc<GirtDynamicBlas>      dynamicBlasTable;
   Memc<GirtTexturedInstance> texturedInstances;
   Memc<GirtImageView>        watchedViews;
   Memc<const VkGpuBuffer *>  watchedBuffers;
   Memc<GirtOutputBuffers>    outputBuffers;
   Memc<GirtSceneSource>      sceneSources;
   Memc<VkImageView>          sceneTextureViews; // per bindless scene texture index
   Memc<GirtLookupEntry>      lookup;
   std::unordered_map<ULong, Int> lookupIndex{8}; // key -> lookup entry; 8 buckets, load factor 1
   Memc<const MeshRender *>   releasedMeshes;
   Memc<GirtImageView>        releasedImages;
   Memc<VkAccelerationStructureKHR> releasedStructures;
   Memc<const VkGpuBuffer *>  changedBuffers; // no duplicates
   Memc<GirtViewChange>       viewChanges;
   // the builder's further tables, by entry size
   Memc<GirtBuilderRecord<64>>  records64;
   Memc<GirtBuilderRecord<16>>  records16a, records16b;
   Memc<GirtBuilderRecord<112>> records112;
   Memc<GirtBuilderRecord<120>> records120;
   Memc<GirtBuilderRecord<72>>  records72a, records72b;
   Memc<GirtInstanceRecord>     instanceRecords, instanceRecordsB; // the per-instance records
   Memc<GirtBuilderRecord<48>>  records48;

   GIRTClass() { lookupIndex.max_load_factor(1.0f); }

   // change notes: any thread; nothing and no lock while no application scene is registered
   void noteBufferChange  (const VkGpuBuffer *buffer); // a vertex or index buffer changed or goes; null ignored
   void noteImageChange   (const Image *image, VkImageView oldView, VkImageView newView, Byte bindlessReplaced);
   void noteMeshRelease   (const MeshRender *render); // MeshRender::del
   void noteImageRelease  (const Image *image, VkImageView view); // Image::del, while the image has a view
   // The scene's kind-2 instance of a world area's data goes, its structure queued for release; the
   // state is the area's and is not used.
   void removeAreaInstance(const void *owner, Int state = 0);

   void fullClear  ();                     // device pre-shutdown and display teardown: everything destroyed and emptied
   void clearLookup();                     // the keyed lookup and its index emptied, buckets back to 8

   Bool shadingReady  ()const;             // a built application scene that shaders may read
   Bool sceneComplete ()const;
   Bool shadowComplete()const;

   // acceleration-structure builds (the thread recording the frame)
   static Bool  createBuffer    (ULong size, UInt usage, UInt memoryFlags, VkBuffer &buffer, VkDeviceMemory &memory); // dedicated, device-address memory
   static void  destroyBufferNow(VkBuffer &buffer, VkDeviceMemory &memory);
   static void  deferDestroyBuffer(VkBuffer buffer, VkDeviceMemory memory); // the current slot's retirement destroys them; at once while shutting down
   static ULong bufferAddress   (VkBuffer buffer);
   static Bool  createScratch   (ULong size, VkBuffer &buffer, VkDeviceMemory &memory, ULong &alignedAddress);
   static Bool  bufferSpan      (const VkGpuBuffer *buffer, UInt offset, ULong minLength, GirtBufferSpan &span);
   static Bool  buildTrianglesBLAS(ULong vertexAddress, UInt vertexBytes, UInt stride, UInt vertexCount, ULong indexAddress, UInt indexBytes,
                                   UInt triangleCount, Bool bit16, GirtBlas &out, ULong vertexId, UInt vertexGeneration, ULong indexId, UInt indexGeneration);
   static Bool  buildTLAS       (const VkAccelerationStructureInstanceKHR *instances, UInt count, VkAccelerationStructureKHR &tlas,
                                 VkBuffer &tlasBuffer, VkDeviceMemory &tlasMemory, VkBuffer &instanceBuffer, VkDeviceMemory &instanceMemory);
   static Bool  submitBuild     (const VkAccelerationStructureBuildGeometryInfoKHR &info, const VkAccelerationStructureBuildRangeInfoKHR &range,
                                 VkBuffer scratch, VkDeviceMemory scratchMemory); // owns the scratch
   Bool         buildStartupProof();       // a ball BLAS and a three-instance TLAS: ray queries work on this device
   static void  destroyBlas     (GirtBlas &blas); // structure, buffer and memory at once
   static void  forgetScratchAlignment();  // the cached device alignment read again at the next scratch

   void logCoverage(const GirtScene &scene, Bool force); // TG_GIRT_COVERAGE_LOG: the summary line, throttled unless forced
};
// Told of every area instance removal before anything else happens; null unless a test counts them.
extern void (*GIRTAreaRemovalHook)(const void *owner);
extern GIRTClass GIRT;

Bool GIRT_BuildMeshBLAS(const MeshRender &render, GirtBlas &out); // false with the rejection counted, or a failed build
Bool GirtFaultInjected(CChar8 *word);      // TG_GIRT_FAULT_INJECT names it (read at every check)

} // namespace TG
