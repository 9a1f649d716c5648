#include "Graphics/Display/VulkanBinding.h"

namespace TG {

VkSlotTableRecord  VkSlotTable;
VkDrawStateRecord  VkDrawState;
Bool               VkDescriptorBindingEnabled = true;
Bool               VkDepthReadOnlyPass = false;
std::atomic<ULong> VkSkippedDraws{0}, VkSkippedDispatches{0};

} // namespace TG
