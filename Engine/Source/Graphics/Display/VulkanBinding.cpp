/*
 * Defines the shared binding state with its starting values and formats handles as text.
 */
#include "Graphics/Display/VulkanBinding.h"

#include <charconv>

namespace TG {

VkSlotTableRecord  VkSlotTable;
VkDrawStateRecord  VkDrawState;
Bool               VkDescriptorBindingEnabled = true;
Bool               VkDepthReadOnlyPass = false;
std::atomic<ULong> VkSkippedDraws{0}, VkSkippedDispatches{0};

Str VkHandleHex(ULong handle)
{
   // A 64-bit handle has at most 16 hex digits, plus the terminator.
   char text[17];
   char *const end = std::to_chars(text, text + 16, handle, 16).ptr;
   *end = 0;
   for(char *c = text; c < end; c++) if(*c >= 'a') *c = char(*c - 'a' + 'A');
   return Str(text);
}

} // namespace TG
