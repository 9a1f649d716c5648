#include "Graphics/Gpu/ImageLayout.h"

#include "Graphics/Display/Device.h"

namespace TG {

namespace {

struct Sides { VkPipelineStageFlags2 srcStage; VkAccessFlags2 srcAccess; VkPipelineStageFlags2 dstStage; VkAccessFlags2 dstAccess; };

constexpr VkPipelineStageFlags2 Shaders  = VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;
constexpr VkPipelineStageFlags2 Output   = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
constexpr VkPipelineStageFlags2 Early    = VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT;
constexpr VkPipelineStageFlags2 Late     = VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT;
constexpr VkPipelineStageFlags2 Transfer = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
constexpr VkAccessFlags2 ColorRW = VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
constexpr VkAccessFlags2 DepthRW = VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;

Bool ReadOnly(VkImageLayout l) { return l == VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL || l == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL; }

// The first matching row of the pair table; the last row serves every pair not listed.
Sides Choose(VkImageLayout from, VkImageLayout to, VkImageAspectFlags aspect)
{
   constexpr VkImageLayout U = VK_IMAGE_LAYOUT_UNDEFINED, TD = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, CA = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
   constexpr VkImageLayout SR = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, DA = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
   constexpr VkImageLayout PS = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, G = VK_IMAGE_LAYOUT_GENERAL;
   constexpr VkPipelineStageFlags2 Top = VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT, Bottom = VK_PIPELINE_STAGE_2_BOTTOM_OF_PIPE_BIT, All = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
   constexpr VkAccessFlags2 TW = VK_ACCESS_2_TRANSFER_WRITE_BIT, SRd = VK_ACCESS_2_SHADER_READ_BIT, CW = VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
   constexpr VkAccessFlags2 DW = VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, MW = VK_ACCESS_2_MEMORY_WRITE_BIT;
   const Bool colorOnly = !(aspect & (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT));
   if(from == U  && to == TD) return {Top, 0, Transfer, TW};
   if(from == U  && to == CA) return {Top, 0, Output, CW};
   if(from == U  && to == SR) return {Top, 0, Shaders, SRd};
   if(from == U  && to == DA) return {Top, 0, Early, DepthRW};
   if(from == TD && to == PS) return {Transfer, TW, Bottom, 0};
   if(from == TD && to == SR) return {Transfer, TW, Shaders, SRd};
   if(from == TD && to == CA) return {Transfer, TW, Output, ColorRW};
   if(from == TD && to == G && colorOnly) return {Transfer, TW, Shaders | Output, ColorRW | SRd};
   if(from == TD && to == G) return {Transfer, TW, Shaders | Output | Early | Late, ColorRW | DepthRW | SRd};
   if(from == CA && to == SR) return {Output, CW, Shaders, SRd};
   if(from == CA && to == PS) return {Output, CW, Bottom, 0};
   if(from == CA && to == G)  return {Output, CW, Shaders | Output, VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | SRd};
   if(from == DA && ReadOnly(to)) return {Late, DW, Shaders, SRd};
   if(from == DA && to == G)  return {Late, DW, Shaders | Early, VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | SRd};
   if(ReadOnly(from) && to == DA) return {Shaders, SRd, Early, DepthRW};
   if(from == SR && to == CA) return {Shaders, SRd, Output, ColorRW};
   if(to == SR) return {All, MW, Shaders, SRd};
   if(from == G && to == TD) return {Transfer | Shaders | Output | Early | Late, VK_ACCESS_2_TRANSFER_READ_BIT | TW | ColorRW | DepthRW | SRd | VK_ACCESS_2_SHADER_WRITE_BIT, Transfer, TW};
   if(from == G && to == CA) return {Shaders | Output, CW | SRd, Output, ColorRW};
   if(from == G && to == DA) return {Shaders | Late, DW | SRd, Early, DepthRW};
   if(from == SR && to == TD) return {Transfer | Shaders, TW | SRd, Transfer, TW};
   return {All, MW, All, VK_ACCESS_2_MEMORY_READ_BIT | MW};
}

} // namespace

void VkTransitionImageLayout(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to, VkImageAspectFlags aspect, UInt extraSrcStages)
{
   const Sides s = Choose(from, to, aspect);
   VkImageMemoryBarrier2 barrier = VkInfo<VkImageMemoryBarrier2>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2);
   barrier.srcStageMask = s.srcStage | extraSrcStages;
   barrier.srcAccessMask = s.srcAccess;
   barrier.dstStageMask = s.dstStage;
   barrier.dstAccessMask = s.dstAccess;
   barrier.oldLayout = from;
   barrier.newLayout = to;
   barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
   barrier.image = image;
   barrier.subresourceRange = {aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
   VkDependencyInfo dependency = VkInfo<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
   dependency.imageMemoryBarrierCount = 1;
   dependency.pImageMemoryBarriers = &barrier;
   vkCmdPipelineBarrier2(cb, &dependency);
}

} // namespace TG
