#pragma once
// The render graph's tables filled by hand: the graph operations that fill them in a real run are
// the graph core's. Handles are numbers; nothing looks through them.
#include "Graphics/RenderGraph/GraphState.h"
#include "Graphics/RenderGraph/ImageRegistry.h"
#include "Graphics/RenderGraph/TargetRegistry.h"

namespace TG::Fixture {

inline VkImage       VkNo    (UIntPtr n) { return reinterpret_cast<VkImage>(n); }
inline VmaAllocation MemoryNo(UIntPtr n) { return reinterpret_cast<VmaAllocation>(n); }
inline VkBuffer      BufferNo(UIntPtr n) { return reinterpret_cast<VkBuffer>(n); }

// Every graph table, the registry's lists and the command serial emptied.
inline void ClearGraphTables()
{
   VkRGImageStates.del();
   VkRGSubresourceStates.del();
   VkRGTransients.del();
   VkRGBackings.del();
   VkRGCurrentPass.images.del();
   VkRGCurrentPass.buffers.del();
   VkRGCurrentLegacyScope.images.del();
   VkRGCurrentLegacyScope.buffers.del();
   VkRGTargetRegistry.reset();
   VkRGImageRegistry::get().reset();
   VkRGCommandSerial = 0;
   VkRGImagePairDropHook = nullptr;
}

} // namespace TG::Fixture
