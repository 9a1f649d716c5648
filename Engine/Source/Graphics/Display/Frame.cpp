#include "Graphics/Display/FrameSlots.h"

namespace TG {

VkCommandBuffer VkCurrentCommandBuffer = VK_NULL_HANDLE;

} // namespace TG
