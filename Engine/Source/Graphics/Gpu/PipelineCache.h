#pragma once
// Graphics pipelines by state key. A draw fills a key and asks for its pipeline; null means the
// draw is skipped. Until the cache exists every lookup yields null.
#include "Misc/Base.h"

#include <volk.h>

namespace TG {

struct Shader;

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

// swapchainBits: bit i set means colour attachment i renders into the swapchain image
inline VkPipeline VkGetPipeline(const VkPsoKey &, UInt /*swapchainBits*/) { return VK_NULL_HANDLE; }

} // namespace TG
