/*
 * Captures the presented swapchain image to a file in two steps that share VkScreenshotInFlight.
 * VkScreenshotRecordCopy turns a pending request into copy commands and fills the readback; once
 * that frame is submitted, VkScreenshotFinish waits for its fence, converts the bytes and writes
 * the file. A non-null buffer in the readback means a capture is under way and holds off the next
 * one. ScreenshotLock guards the request and the result.
 */
#include "Graphics/Gpu/Screenshot.h"

#include "Graphics/Display/Device.h"
#include "Graphics/Display/DeviceFault.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/RenderingScope.h"
#include "Graphics/Display/Swapchain.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Gpu/ImageLayout.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Renderer/Renderer.h"
#include "Misc/Log.h"
#include "Misc/Sync.h"

#include <cstring>

namespace TG {

VkScreenshotReadback VkScreenshotInFlight;

namespace {

// The engine image type the swapchain format's bytes are, IMAGE_NONE for a format not read back.
IMAGE_TYPE CapturedType(const UInt format)
{
   // Each type must match the format's bytes in memory. The 10-bit format is named from its high
   // bits down, so its red sits lowest and it pairs with the R-first type. A format added here
   // also needs its pixel size in VkScreenshotRecordCopy, which takes 4 bytes except for the
   // half-float one.
   switch(format)
   {
      case VK_FORMAT_R8G8B8A8_UNORM          : return IMAGE_R8G8B8A8;
      case VK_FORMAT_R8G8B8A8_SRGB           : return IMAGE_R8G8B8A8_SRGB;
      case VK_FORMAT_B8G8R8A8_UNORM          : return IMAGE_B8G8R8A8;
      case VK_FORMAT_B8G8R8A8_SRGB           : return IMAGE_B8G8R8A8_SRGB;
      case VK_FORMAT_A2B10G10R10_UNORM_PACK32: return IMAGE_R10G10B10A2;
      case VK_FORMAT_R16G16B16A16_SFLOAT     : return IMAGE_F16_4;
      default                                : return IMAGE_NONE;
   }
}

// What the file holds: 8-bit captures as they are with alpha, else without it; wider ones become
// 8-bit sRGB.
IMAGE_TYPE WrittenType(const IMAGE_TYPE captured, const Bool alpha)
{
   // For example, B8G8R8A8_SRGB without alpha is written as R8G8B8_SRGB, and an F16_4 capture with
   // alpha as R8G8B8A8_SRGB.
   switch(captured)
   {
      case IMAGE_R8G8B8A8:
      case IMAGE_B8G8R8A8     : return alpha ? captured : IMAGE_R8G8B8;
      case IMAGE_R8G8B8A8_SRGB:
      case IMAGE_B8G8R8A8_SRGB: return alpha ? captured : IMAGE_R8G8B8_SRGB;
      default                 : return alpha ? IMAGE_R8G8B8A8_SRGB : IMAGE_R8G8B8_SRGB;
   }
}

// Host-visible memory that is not coherent shows the GPU's writes only after an invalidation of
// whole non-coherent atoms.
void Invalidate(const VkGpuBuffer &buffer)
{
   VkMemoryPropertyFlags flags = 0;
   vmaGetAllocationMemoryProperties(VkAllocator, buffer.allocation, &flags);
   if(!(flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) || (flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT)) return;
   VkPhysicalDeviceProperties properties{};
   vkGetPhysicalDeviceProperties(VkPhysicalDeviceHandle, &properties);
   const VkDeviceSize atom = properties.limits.nonCoherentAtomSize ? properties.limits.nonCoherentAtomSize : 1;
   // Rounded up to whole atoms: 100 bytes with an atom of 64 become (100 + 63) / 64 * 64 = 128.
   const VkDeviceSize size = (VkDeviceSize(buffer.size) + atom - 1) / atom * atom;
   vmaInvalidateAllocation(VkAllocator, buffer.allocation, 0, size);
}

// The readback's bytes as a memory image of the captured type, rows at the image's own pitch.
Bool Captured(const VkScreenshotReadback &r, const IMAGE_TYPE type, Image &out)
{
   if(!out.createMemory(r.width, r.height, type) || !r.buffer->mapped) return false;
   // Rows lie packed in the buffer but may be padded in the image, so each is copied alone. At
   // 1366 pixels of 4 bytes a row is 5464 bytes, and row 2 starts at 10928 in the source but at
   // twice the pitch in the destination.
   const size_t row = size_t(r.bytesPerPixel) * size_t(r.width);
   const Long pitch = ImagePitch(r.width, r.height, 0, type);
   if(pitch < Long(row)) return false;
   Byte *const dest = out.pixelData(0, 0);
   if(!dest) return false;
   const Byte *const src = static_cast<const Byte *>(r.buffer->mapped);
   for(Int y = 0; y < r.height; y++) std::memcpy(dest + size_t(pitch) * size_t(y), src + row * size_t(y), row);
   return true;
}

} // namespace

Bool VkScreenshotRecordCopy(VkCommandBuffer commands)
{
   const ScopedSyncLock guard(ScreenshotLock);
   // The early returns leave the request pending, so a later frame tries again.
   if(!ScreenshotPending.length() || !commands || !VkLogicalDevice || VkScreenshotInFlight.buffer) return false;
   if(VkImageIndex < 0 || VkImageIndex >= VkSwapchainImages.elms()) return false;
   const UInt width = VkSwapchainExtent.width, height = VkSwapchainExtent.height;
   if(!width || !height) return false;
   const UInt format = UInt(VkSwapchainFormat.format);
   const Int bytesPerPixel = format == VK_FORMAT_R16G16B16A16_SFLOAT ? 8 : 4;
   // Widened to Long before multiplying, so a large extent does not wrap at 32 bits before the
   // limit is tested. Passing the limit also makes the Int(size) cast below exact.
   const Long size = Long(bytesPerPixel) * Long(width) * Long(height);
   if(size > VkScreenshotMaxBytes)
   {
      // Retried silently each frame: a smaller swapchain may still serve it, and a new request logs again.
      if(!ScreenshotTooLargeLogged) LogLine(Str("VkScreenshotRecordCopy: readback is too large (") + ULong(size) + " bytes)");
      ScreenshotTooLargeLogged = true;
      return false;
   }
   VkGpuBuffer *buffer = VkCreateBuffer(Int(size), VK_BUFFER_USAGE_TRANSFER_DST_BIT, true, nullptr, "VkScreenshot");
   if(!buffer || !buffer->mapped)
   {
      VkDestroyBuffer(buffer);             // the request stays for the next frame
      return false;
   }
   const VkImage image = VkSwapchainImages[VkImageIndex];
   VkTransitionImageLayout(commands, image, VkImageLayout(VkSwapchainLayout), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
   VkSwapchainLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL; // the move to present starts here

   // Buffer row length and image height stay zero, which Vulkan reads as rows packed to the
   // extent; Captured relies on that.
   VkBufferImageCopy region{};
   region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
   region.imageExtent = {width, height, 1};
   vkCmdCopyImageToBuffer(commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer->buffer, 1, &region);

   // The fence wait alone does not make the copy's writes visible to the CPU; this barrier to the
   // host stage does, together with Invalidate on non-coherent memory.
   VkMemoryBarrier2 barrier{};
   barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
   barrier.srcStageMask = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
   barrier.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
   barrier.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
   barrier.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
   VkDependencyInfo dependency{};
   dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
   dependency.memoryBarrierCount = 1;
   dependency.pMemoryBarriers = &barrier;
   vkCmdPipelineBarrier2(commands, &dependency);

   VkScreenshotReadback &r = VkScreenshotInFlight;
   r.buffer = buffer;
   r.width = Int(width);
   r.height = Int(height);
   r.bytesPerPixel = bytesPerPixel;
   r.format = format;
   r.name = ScreenshotPending;
   r.alpha = ScreenshotAlpha;
   ScreenshotPending.clear();
   ScreenshotAlpha = false;
   return true;
}

void VkScreenshotFinish()
{
   VkScreenshotReadback &r = VkScreenshotInFlight;
   if(!r.buffer) return;
   const Int slot = VkFrameSlot;
   // VkFrameSlot must still name the slot whose command buffer holds the copy, or the wait would
   // be on another frame's fence.
   if(!VkCheckedWaitForFences(1, &VkFrameFences[slot], "screenshot/vkWaitForFences", slot, VkImageIndex)) return;
   Invalidate(*r.buffer);

   Bool written = false;
   Str reason;
   const IMAGE_TYPE type = CapturedType(r.format);
   if(type == IMAGE_NONE) reason = Str(" (unsupported swap format ") + r.format + ")";
   else
   {
      Image captured;
      if(Captured(r, type, captured))
      {
         const IMAGE_TYPE wanted = WrittenType(type, r.alpha);
         if(wanted == type) written = captured.exportFile(r.name);
         else
         {
            Image converted;
            written = captured.copy(converted, -1, -1, -1, wanted, IMAGE_MEMORY, 1) && converted.exportFile(r.name);
         }
      }
   }
   if(!written) LogLine(Str("VkScreenshotFinish: failed to write '") + r.name + "'" + reason);
   // Freed whether or not the file was written, so a failed capture is logged once and not tried
   // again.
   VkDestroyBuffer(r.buffer);
   {
      // Locked for the assignment alone: the conversion and the file write above do not hold up
      // other users of the lock.
      const ScopedSyncLock guard(ScreenshotLock);
      ScreenshotResult = written;
   }
   r = VkScreenshotReadback();
}

} // namespace TG
