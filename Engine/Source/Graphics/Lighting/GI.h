#pragma once
// Global illumination as the rest of the engine meets it: the GI object with its settings, switches
// and images, the per-frame probe diagnostics, and GIRT, the ray-tracing scene that ray-query
// shaders read. Until ray tracing lands the scene is inactive: its lists stay empty, nothing is
// built, and the change notes find nothing to mark.
#include "Graphics/RenderGraph/VulkanTypes.h"
#include "Graphics/Renderer/ImageRT.h"
#include "Memory/Memc.h"
#include "Memory/Memt.h"
#include "Misc/Sync.h"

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

struct GIRTInstance {                      // an instance's image and the view the scene holds of it
   const Image *image;
   VkImageView  view;
};

struct GIRTSource {                        // an acceleration structure's source
   const MeshRender *render;
};

constexpr Int GIRTAlbedoViews = 64;        // "GIRTAlbedoTex" elements

struct GIRTClass {
   SyncLock lock;                          // the lists below
   Bool     active = false;                // a scene exists: image, buffer and mesh releases report here
   Memc<GIRTInstance>       instances[2];
   Bool                     sceneChanged = false;
   Memc<GIRTInstance>       removed;       // (image, view) pairs released since the last update
   Memc<GIRTSource>         sources;
   Bool                     rebuildInstances = false;
   Memc<const MeshRender *> retiredRenders; // consumed at the next update

   VkBuffer                   sceneBuffer = nullptr; // "GIRTScene"
   ULong                      sceneBytes  = 0;
   Bool                       sceneBuilt  = false;
   VkAccelerationStructureKHR tlas[2]     = {};      // primary, secondary
   VkImageView                albedoViews[GIRTAlbedoViews] = {};
   Int                        albedoCount = 0;

   void fullClear       ();                // every acceleration structure, buffer and record of the lighting features
   void noteBufferChange(const VkGpuBuffer *buffer); // a vertex or index buffer changed or goes; null ignored
   void noteImageChange (const Image *image, VkImageView oldView, VkImageView newView, Byte bindlessReplaced);
   // The scene's kind-2 instance of a world area's data goes, its structure queued for release.
   // The area scene records are not kept yet: with no scene it changes nothing and takes no lock.
   void removeAreaInstance(const void *owner, Int state = 0);
};
// Told of every area instance removal before anything else happens; null unless a test counts them.
extern void (*GIRTAreaRemovalHook)(const void *owner);
extern GIRTClass GIRT;

} // namespace TG
