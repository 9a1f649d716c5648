#pragma once
// Global illumination as the rest of the engine meets it: the per-frame probe diagnostics and
// GIRT, the ray-tracing scene that ray-query shaders read. Until ray tracing lands the scene is
// inactive: its lists stay empty, nothing is built, and the change notes find nothing to mark.
#include "Graphics/RenderGraph/VulkanTypes.h"
#include "Memory/Memc.h"
#include "Misc/Sync.h"

namespace TG {

struct Image;
struct MeshRender;

extern MeshRender LightBallMesh;          // the point light's volume, made by the renderer's start-up
extern MeshRender SpotConeMesh;           // the spot light's volume
struct VkGpuBuffer;

struct GIClass {
   void reportStale       ();              // TG_GI_STALE: the probes' staleness report
   void verifyProbes      ();              // the probe capture and verification step
   void unlinkShaderParams();              // the GI shader parameters and cached images forgotten
};
extern GIClass GI;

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
};
extern GIRTClass GIRT;

} // namespace TG
