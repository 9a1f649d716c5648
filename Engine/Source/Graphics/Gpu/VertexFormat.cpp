#include "Graphics/Gpu/VertexFormat.h"

#include "Graphics/Display/Display.h"
#include "Graphics/Display/VulkanBinding.h"
#include "Graphics/Gpu/VertexFormats.h"

namespace TG {

const VtxFormat *VtxFormatCurrent = nullptr;

VtxFormat &VtxFormat::create(UInt vtxStride, Byte rate)
{
   attributes.clear();
   stride = vtxStride;
   inputRate = rate;
   registryId = 0;
   return *this;
}

VtxFormat &VtxFormat::add(UInt location, VkFormat format, UInt offset)
{
   attributes.add(VkVertexInputAttributeDescription{location, 0, format, offset});
   registryId = 0;
   return *this;
}

UInt VtxFormat::id()
{
   if(!registryId && created())
   {
      const VkVertexInputBindingDescription binding{0, stride, inputRate ? VK_VERTEX_INPUT_RATE_INSTANCE : VK_VERTEX_INPUT_RATE_VERTEX};
      registryId = VkRegisterVtxFormat(binding, attributes.data(), attributes.elms());
   }
   return registryId;
}

void VtxFormat::release()
{
   if(!created()) return;
   const ScopedSyncLock guard(D.GpuLock);
   if(VtxFormatCurrent == this)
   {
      VtxFormatCurrent = nullptr;
      VkRenderState.vtxFormat = 0;
   }
   attributes.del();
   stride = 0;
   inputRate = 0;
   registryId = 0;
}

} // namespace TG
