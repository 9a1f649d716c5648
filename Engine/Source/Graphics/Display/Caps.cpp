#include "Graphics/Display/Display.h"

namespace TG {

// Until the device capabilities are read, the alignment every device meets.
Int VkUniformBufferAlignment = 16;
Int VkStorageBufferAlignment = 16;

} // namespace TG
