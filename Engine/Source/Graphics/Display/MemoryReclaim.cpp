#include "Graphics/Display/MemoryReclaim.h"

namespace TG {

VkReclaimFunc VkReclaimDeviceLocalCall = nullptr;

} // namespace TG
