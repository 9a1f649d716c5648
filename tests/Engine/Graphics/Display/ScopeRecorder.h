/*
 * Swaps volk's global function pointers for static hooks while a recorder object lives, and puts
 * the saved ones back when it is destroyed. The hooks are plain functions with no user argument,
 * so the lists they append to are static; these outlive the object and are emptied when the next
 * one is constructed. Nothing locks them, so commands must be recorded from one thread at a time.
 */
#pragma once
// What the rendering scopes record, seen through volk's command entry points: each
// vkCmdBeginRendering with its attachments, each vkCmdPipelineBarrier2 with its barriers and each
// vkCmdClearColorImage range. On a real device the calls go on to the driver (and its validation
// layer); without one (the switch tests' child processes) they stop here, and the command buffer,
// images and views may be made-up handles.
#include <volk.h>

#include <cstdint>
#include <vector>

namespace TG::Fixture {

struct ScopeRecorder {
   struct Begin {
      // Shallow copies: a pNext chain stays a pointer into the caller's memory and may dangle
      // after the call.
      std::vector<VkRenderingAttachmentInfo> colors;
      bool                      hasDepth = false, hasStencil = false;
      VkRenderingAttachmentInfo depth{};
      VkRect2D                  area{};
   };
   struct Barrier {
      std::vector<VkImageMemoryBarrier2> images;
      std::vector<VkMemoryBarrier2>      memory;
   };
   static inline std::vector<Begin>                   begins;
   static inline std::vector<Barrier>                 barriers;
   static inline std::vector<VkImageSubresourceRange> clears;
   static inline int                                  ends = 0;
   // Read at each query and not reset by the constructor, so it may be set before or after
   // construction.
   static inline uint32_t                             vendor = 0; // the made-up device's vendor id

   // Construct after volk has loaded its pointers, since a later load would overwrite the hooks.
   // Recorders must not nest: a forwarding inner one would save the hooks as the real functions
   // and call itself without end.
   explicit ScopeRecorder(bool forward)
   {
      Forward = forward;
      begins.clear(); barriers.clear(); clears.clear(); ends = 0;
      RealBegin = vkCmdBeginRendering; RealEnd = vkCmdEndRendering; RealBarrier = vkCmdPipelineBarrier2; RealClear = vkCmdClearColorImage; RealProperties = vkGetPhysicalDeviceProperties;
      vkCmdBeginRendering = &OnBegin; vkCmdEndRendering = &OnEnd; vkCmdPipelineBarrier2 = &OnBarrier; vkCmdClearColorImage = &OnClear;
      if(!forward) vkGetPhysicalDeviceProperties = &OnProperties;
   }
  ~ScopeRecorder()
   {
      vkCmdBeginRendering = RealBegin; vkCmdEndRendering = RealEnd; vkCmdPipelineBarrier2 = RealBarrier; vkCmdClearColorImage = RealClear; vkGetPhysicalDeviceProperties = RealProperties;
   }
   // A copy's destructor would unhook while the original is still recording.
   ScopeRecorder(const ScopeRecorder &) = delete;
   ScopeRecorder &operator=(const ScopeRecorder &) = delete;

private:
   static inline bool Forward = false;
   static inline PFN_vkCmdBeginRendering           RealBegin = nullptr;
   static inline PFN_vkCmdEndRendering             RealEnd = nullptr;
   static inline PFN_vkCmdPipelineBarrier2         RealBarrier = nullptr;
   static inline PFN_vkCmdClearColorImage          RealClear = nullptr;
   static inline PFN_vkGetPhysicalDeviceProperties RealProperties = nullptr;

   static void VKAPI_CALL OnBegin(VkCommandBuffer cb, const VkRenderingInfo *info)
   {
      Begin b;
      b.colors.assign(info->pColorAttachments, info->pColorAttachments + info->colorAttachmentCount);
      // For stencil only its presence is kept; depth stays zeroed when there is no depth
      // attachment.
      b.hasDepth = info->pDepthAttachment;
      b.hasStencil = info->pStencilAttachment;
      if(b.hasDepth) b.depth = *info->pDepthAttachment;
      b.area = info->renderArea;
      begins.push_back(b);
      if(Forward) RealBegin(cb, info);
   }
   static void VKAPI_CALL OnEnd(VkCommandBuffer cb) { ends++; if(Forward) RealEnd(cb); }
   static void VKAPI_CALL OnBarrier(VkCommandBuffer cb, const VkDependencyInfo *info)
   {
      Barrier b;
      b.images.assign(info->pImageMemoryBarriers, info->pImageMemoryBarriers + info->imageMemoryBarrierCount);
      b.memory.assign(info->pMemoryBarriers, info->pMemoryBarriers + info->memoryBarrierCount);
      // One entry per call, even with no barriers in it; buffer barriers are not kept.
      barriers.push_back(b);
      if(Forward) RealBarrier(cb, info);
   }
   static void VKAPI_CALL OnClear(VkCommandBuffer cb, VkImage image, VkImageLayout layout, const VkClearColorValue *color, uint32_t count, const VkImageSubresourceRange *ranges)
   {
      // Flattened across calls: one call with two ranges adds two entries, so the size counts
      // ranges.
      clears.insert(clears.end(), ranges, ranges + count);
      if(Forward) RealClear(cb, image, layout, color, count, ranges);
   }
   // Every other property, limits included, reads as zero.
   static void VKAPI_CALL OnProperties(VkPhysicalDevice, VkPhysicalDeviceProperties *p) { *p = {}; p->vendorID = vendor; }
};

} // namespace TG::Fixture
