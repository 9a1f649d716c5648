/*
 * Picks the resting layout from two environment switches that are fixed at their first use, so
 * layouts already recorded for targets agree with later answers.
 */
#include "Graphics/Display/RestingLayout.h"

#include "Misc/Number.h"
#include "Platform/Platform.h"

namespace TG {

namespace {

// A set variable counts by its number alone; absent matters only when it is unset.
Bool Switch(CChar8 *name, Bool absent)
{
   CChar8 *const value = Platform::GetEnv(name);
   return value ? TextToInt(value) != 0 : absent;
}

} // namespace

Bool VkRtLayoutsEnabled()
{
   static const Bool on = Switch("TG_VK_RT_LAYOUTS", true);
   return on;
}

Bool VkDepthLayoutsEnabled()
{
   static const Bool on = Switch("TG_VK_DEPTH_LAYOUTS", false);
   return on;
}

VkImageLayout VkRestingLayout(Bool depth)
{
   if(depth) return VkDepthLayoutsEnabled() ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_GENERAL;
   return VkRtLayoutsEnabled() ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_GENERAL;
}

} // namespace TG
