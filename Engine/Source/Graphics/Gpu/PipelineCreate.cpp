#include "Graphics/Gpu/PipelineCache.h"

#include "Graphics/Display/Device.h"

namespace TG {

VkPipeline VkCreateGraphicsPipeline(const VkPsoKey &key)
{
   if(!VkLogicalDevice || !key.shader) return VK_NULL_HANDLE;
   return VK_NULL_HANDLE;
}

} // namespace TG
