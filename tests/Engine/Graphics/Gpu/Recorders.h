/*
 * Each type swaps one or two of volk's global function pointers in its constructor and puts them
 * back in its destructor. The replacements are static functions with Vulkan's signature, so they
 * share state with the tests through static members and find the real function in a function-local
 * static. What was recorded therefore stays readable after the object is gone, until the next one
 * of its type is constructed. Keep one object of a type alive at a time: a second would save the
 * hook as the real function, and the hook would then call itself.
 */
#pragma once
// Wrappers around volk's entry points that record, count or refuse what the engine asks for, for as
// long as one of these is alive. Barriers go on to the driver unless the recorder is told not to (for
// command buffers that are no real ones).
#include <volk.h>

#include <vector>

namespace TG::Fixture {

struct BarrierRecorder {
   struct Memory { VkPipelineStageFlags2 srcStages, dstStages; VkAccessFlags2 srcAccess, dstAccess; };
   static inline std::vector<Memory>                memory;
   static inline std::vector<VkImageMemoryBarrier2> images;

   // With forward false the static stays null and Record keeps the barrier without calling the
   // driver. The destructor restores from the member, so it works in both modes.
   explicit BarrierRecorder(bool forward = true) : _real(vkCmdPipelineBarrier2)
   {
      memory.clear();
      images.clear();
      Forward() = forward ? _real : nullptr;
      vkCmdPipelineBarrier2 = &Record;
   }
  ~BarrierRecorder() { vkCmdPipelineBarrier2 = _real; }
   BarrierRecorder(const BarrierRecorder &) = delete;
   BarrierRecorder &operator=(const BarrierRecorder &) = delete;

private:
   static PFN_vkCmdPipelineBarrier2 &Forward() { static PFN_vkCmdPipelineBarrier2 f = nullptr; return f; }
   static void VKAPI_CALL Record(VkCommandBuffer commands, const VkDependencyInfo *info)
   {
      for(uint32_t i = 0; i < info->memoryBarrierCount; i++)
      {
         const VkMemoryBarrier2 &b = info->pMemoryBarriers[i];
         memory.push_back({b.srcStageMask, b.dstStageMask, b.srcAccessMask, b.dstAccessMask});
      }
      // The copies are shallow: the plain fields stay valid, but a pNext chain may be gone once
      // the call returns. Buffer barriers in the same call are passed on without being recorded.
      images.insert(images.end(), info->pImageMemoryBarriers, info->pImageMemoryBarriers + info->imageMemoryBarrierCount);
      if(Forward()) Forward()(commands, info);
   }
   PFN_vkCmdPipelineBarrier2 _real;
};

struct SubmitCounter {                     // queue submissions, passed on
   static inline int count = 0;
   SubmitCounter() : _real(vkQueueSubmit) { count = 0; Real() = _real; vkQueueSubmit = &Count; }
  ~SubmitCounter() { vkQueueSubmit = _real; }
   SubmitCounter(const SubmitCounter &) = delete;
   SubmitCounter &operator=(const SubmitCounter &) = delete;

private:
   static PFN_vkQueueSubmit &Real() { static PFN_vkQueueSubmit f = nullptr; return f; }
   // Counts calls, not batches: one call with n = 3 adds one.
   static VkResult VKAPI_CALL Count(VkQueue queue, uint32_t n, const VkSubmitInfo *submits, VkFence fence) { count++; return Real()(queue, n, submits, fence); }
   PFN_vkQueueSubmit _real;
};

struct ClearCounter {                      // colour clears recorded, attachment and image clears alike, passed on
   static inline int count = 0;
   // Both entry points feed the same count, so a test need not know which kind of clear the engine
   // chose.
   ClearCounter() : _attachments(vkCmdClearAttachments), _image(vkCmdClearColorImage)
   {
      count = 0;
      RealAttachments() = _attachments;
      RealImage() = _image;
      vkCmdClearAttachments = &Attachments;
      vkCmdClearColorImage = &Image;
   }
  ~ClearCounter() { vkCmdClearAttachments = _attachments; vkCmdClearColorImage = _image; }
   ClearCounter(const ClearCounter &) = delete;
   ClearCounter &operator=(const ClearCounter &) = delete;

private:
   static PFN_vkCmdClearAttachments &RealAttachments() { static PFN_vkCmdClearAttachments f = nullptr; return f; }
   static PFN_vkCmdClearColorImage &RealImage() { static PFN_vkCmdClearColorImage f = nullptr; return f; }
   static void VKAPI_CALL Attachments(VkCommandBuffer cb, uint32_t n, const VkClearAttachment *a, uint32_t rects, const VkClearRect *r)
   {
      // One per call, however many attachments and rectangles it names.
      count++;
      RealAttachments()(cb, n, a, rects, r);
   }
   static void VKAPI_CALL Image(VkCommandBuffer cb, VkImage image, VkImageLayout layout, const VkClearColorValue *c, uint32_t n, const VkImageSubresourceRange *r)
   {
      count++;
      RealImage()(cb, image, layout, c, n, r);
   }
   PFN_vkCmdClearAttachments _attachments;
   PFN_vkCmdClearColorImage  _image;
};

struct AllocationRefusal {                 // command-buffer allocation failing from one pool, or from every pool
   static inline VkCommandPool refused = VK_NULL_HANDLE; // null: every pool
   explicit AllocationRefusal(VkCommandPool pool) : _real(vkAllocateCommandBuffers) { refused = pool; Real() = _real; vkAllocateCommandBuffers = &Allocate; }
  ~AllocationRefusal() { vkAllocateCommandBuffers = _real; }
private:
   static PFN_vkAllocateCommandBuffers &Real() { static PFN_vkAllocateCommandBuffers f = nullptr; return f; }
   static VkResult VKAPI_CALL Allocate(VkDevice d, const VkCommandBufferAllocateInfo *info, VkCommandBuffer *out)
   {
      // Fails before the driver is reached and leaves out unwritten, so callers must go by the
      // result code.
      if(!refused || info->commandPool == refused) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
      return Real()(d, info, out);
   }
   PFN_vkAllocateCommandBuffers _real;
};

} // namespace TG::Fixture
