#include "Graphics/Shader/ShaderParams.h"

#include "Application/Error.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Memory/Mem.h"

#include <cstring>

namespace TG {

void ShaderBuffer::del()
{
   VkDestroyBuffer(ring);
   MemFree(data);
}

void ShaderBuffer::create(const Int bytes)
{
   del();
   gpuSize = 0;
   changed = false;
   bindSlot = -1;
   size = 0;
   if(VkLogicalDevice) gpuSize = bytes;
   size = bytes;
   const Long copy = Long(bytes) + 16;     // room for a whole float4 past the last constant
   if(copy > 0)
   {
      data = static_cast<Byte *>(MemAlloc(copy));
      std::memset(data, 0, size_t(copy));
   }
   changed = true;
}

void ShaderBuffer::update()
{
   changed = false;
}

void ShaderBuffer::bind(Int) {}

} // namespace TG
