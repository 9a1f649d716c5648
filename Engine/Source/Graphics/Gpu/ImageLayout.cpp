/*
 * Records the barriers that move an image from one layout to another, and answers whether a format
 * can serve as a storage image. VkTransitionImageLayout gets the stages and accesses for the pair
 * of layouts from VkTransitionScopes and puts them into a single barrier over the whole image. The
 * scopes come from a chain of tests where the first match wins, so narrow pairs stand before the
 * broad ones, and an unlisted pair ends in a full barrier. The format query is separate from this
 * and remembers its answers behind a lock.
 */
#include "Graphics/Gpu/ImageLayout.h"

#include "Graphics/Display/Device.h"
#include "Memory/Memc.h"
#include "Misc/Sync.h"

namespace TG {

namespace {

// Only these three shader stages are waited for or held back by the rows that use this set; reads
// in tessellation or geometry shaders would not be covered.
constexpr VkPipelineStageFlags2 Shaders = VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;
constexpr VkPipelineStageFlags2 Colour = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
// Attachment depth is loaded in the early tests and stored in the late ones, so the rows entering
// the depth attachment layout hold back Early, and those leaving it wait for Late.
constexpr VkPipelineStageFlags2 Early = VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT, Late = VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT;
constexpr VkPipelineStageFlags2 Transfer = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
// As a source Top waits for nothing, and as a destination Bottom holds nothing back.
constexpr VkPipelineStageFlags2 Top = VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT, Bottom = VK_PIPELINE_STAGE_2_BOTTOM_OF_PIPE_BIT, All = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
constexpr VkAccessFlags2 ShaderRead = VK_ACCESS_2_SHADER_READ_BIT, ShaderWrite = VK_ACCESS_2_SHADER_WRITE_BIT;
constexpr VkAccessFlags2 ColourRead = VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT, ColourWrite = VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
constexpr VkAccessFlags2 DepthRead = VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT, DepthWrite = VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
constexpr VkAccessFlags2 TransferRead = VK_ACCESS_2_TRANSFER_READ_BIT, TransferWrite = VK_ACCESS_2_TRANSFER_WRITE_BIT;
constexpr VkAccessFlags2 MemoryRead = VK_ACCESS_2_MEMORY_READ_BIT, MemoryWrite = VK_ACCESS_2_MEMORY_WRITE_BIT;

constexpr VkImageLayout Undefined = VK_IMAGE_LAYOUT_UNDEFINED, General = VK_IMAGE_LAYOUT_GENERAL;
constexpr VkImageLayout TransferDst = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, Present = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
constexpr VkImageLayout ColourAttachment = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, ShaderReadOnly = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
constexpr VkImageLayout DepthAttachment = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, DepthReadOnly = VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;

struct StorageSupport { VkFormat format; Bool supported; };

} // namespace

// For example, colour attachment to shader read-only gives Colour, Shaders, ColourWrite,
// ShaderRead: the attachment writes are finished and visible before a shader samples the image.
// The aspect matters for one pair only, transfer destination to general.
VkLayoutScopes VkTransitionScopes(VkImageLayout from, VkImageLayout to, VkImageAspectFlags aspect)
{
   const Bool depth = aspect & (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT);
   const Bool readOnly = from == DepthReadOnly || from == ShaderReadOnly;
   // An undefined old layout discards the contents, so these four rows have no earlier write to
   // make available and a source access of 0.
   if(from == Undefined && to == TransferDst)      return {Top, Transfer, 0, TransferWrite};
   if(from == Undefined && to == ColourAttachment) return {Top, Colour, 0, ColourWrite};
   if(from == Undefined && to == ShaderReadOnly)   return {Top, Shaders, 0, ShaderRead};
   if(from == Undefined && to == DepthAttachment)  return {Top, Early, 0, DepthRead | DepthWrite};
   if(from == TransferDst)
   {
      // Presenting needs no destination access: the semaphore that the present waits on makes the
      // image visible to the presentation engine.
      if(to == Present)          return {Transfer, Bottom, TransferWrite, 0};
      if(to == ShaderReadOnly)   return {Transfer, Shaders, TransferWrite, ShaderRead};
      if(to == ColourAttachment) return {Transfer, Colour, TransferWrite, ColourRead | ColourWrite};
      // A colour image stops here, which keeps the depth test stages of the next row out of its
      // barrier.
      if(to == General && !depth) return {Transfer, Shaders | Colour, TransferWrite, ColourRead | ColourWrite | ShaderRead};
      if(to == General)          return {Transfer, Shaders | Colour | Early | Late, TransferWrite, ColourRead | ColourWrite | DepthRead | DepthWrite | ShaderRead};
   }
   // A pair that no inner test takes leaves the block and goes on down the chain; colour
   // attachment to transfer destination, for instance, ends in the full barrier.
   if(from == ColourAttachment)
   {
      if(to == ShaderReadOnly) return {Colour, Shaders, ColourWrite, ShaderRead};
      if(to == Present)        return {Colour, Bottom, ColourWrite, 0};
      if(to == General)        return {Colour, Shaders | Colour, ColourWrite, ColourRead | ShaderRead};
   }
   if(from == DepthAttachment)
   {
      if(to == DepthReadOnly || to == ShaderReadOnly) return {Late, Shaders, DepthWrite, ShaderRead};
      if(to == General)                               return {Late, Shaders | Early, DepthWrite, DepthRead | ShaderRead};
   }
   if(readOnly && to == DepthAttachment)           return {Shaders, Early, ShaderRead, DepthRead | DepthWrite};
   if(from == ShaderReadOnly && to == ColourAttachment) return {Shaders, Colour, ShaderRead, ColourRead | ColourWrite};
   // Takes whatever old layout has not matched yet, general included, which is why the block below
   // has no shader read-only case. It waits for all commands, so it must stay under the narrower
   // rows or they would lose their effect.
   if(to == ShaderReadOnly)                        return {All, Shaders, MemoryWrite, ShaderRead};
   if(from == General)
   {
      // An image in the general layout may have been copied, sampled, stored to or drawn into, so
      // all of those uses are waited for.
      if(to == TransferDst)      return {Transfer | Shaders | Colour | Early | Late, Transfer,
                                         TransferRead | TransferWrite | ColourRead | ColourWrite | DepthRead | DepthWrite | ShaderRead | ShaderWrite, TransferWrite};
      if(to == ColourAttachment) return {Shaders | Colour, Colour, ColourWrite | ShaderRead, ColourRead | ColourWrite};
      if(to == DepthAttachment)  return {Shaders | Late, Early, DepthWrite | ShaderRead, DepthRead | DepthWrite};
   }
   if(from == ShaderReadOnly && to == TransferDst) return {Transfer | Shaders, Transfer, TransferWrite | ShaderRead, TransferWrite};
   // The fallback orders everything before against everything after, which suits the unlisted
   // pairs at the price of a stall.
   return {All, All, MemoryWrite, MemoryRead | MemoryWrite};
}

void VkTransitionImageLayout(VkCommandBuffer commands, VkImage image, VkImageLayout oldLayout, VkImageLayout newLayout, VkImageAspectFlags aspect, UInt extraSrcStages)
{
   const VkLayoutScopes scopes = VkTransitionScopes(oldLayout, newLayout, aspect);
   VkImageMemoryBarrier2 barrier = VkInfo<VkImageMemoryBarrier2>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2);
   // The extra stages widen only the wait. They matter most for an undefined old layout, whose
   // rows wait for nothing: passing the colour output stage puts the barrier behind a semaphore
   // wait at that stage. The parameter has 32 bits, so the higher synchronization2 stages cannot
   // be passed.
   barrier.srcStageMask = scopes.srcStages | extraSrcStages;
   barrier.srcAccessMask = scopes.srcAccess;
   barrier.dstStageMask = scopes.dstStages;
   barrier.dstAccessMask = scopes.dstAccess;
   barrier.oldLayout = oldLayout;
   barrier.newLayout = newLayout;
   // No queue family ownership is transferred here.
   barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
   barrier.image = image;
   // All mip levels and layers change together, so each must really be in oldLayout, unless that
   // is undefined.
   barrier.subresourceRange = {aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
   VkDependencyInfo dependency = VkInfo<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
   dependency.imageMemoryBarrierCount = 1;
   dependency.pImageMemoryBarriers = &barrier;
   vkCmdPipelineBarrier2(commands, &dependency);
}

Bool VkFormatSupportsStorage(VkFormat format)
{
   // This answer is not remembered, so a question asked before there is a device does not fix the
   // format at false.
   if(!VkPhysicalDeviceHandle || format == VK_FORMAT_UNDEFINED) return false;
   static SyncLock lock;                   // made once, by whichever thread asks first
   static Memc<StorageSupport> known;
   // Held over the query as well, so two threads asking for the same new format cannot both add
   // it.
   const ScopedSyncLock guard(lock);
   for(Int i = known.elms() - 1; i >= 0; i--) if(known[i].format == format) return known[i].supported;
   VkFormatProperties properties{};
   vkGetPhysicalDeviceFormatProperties(VkPhysicalDeviceHandle, format, &properties);
   const Bool supported = properties.optimalTilingFeatures & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT;
   known.add(StorageSupport{format, supported});
   return supported;
}

} // namespace TG
