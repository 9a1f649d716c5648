#pragma once
// The GPU resource layer as the display's creation and teardown call it. Until the layer exists
// there are no placeholders, staging buffers or statistics to report.
#include "Graphics/Gpu/Descriptors.h"
#include "Graphics/Gpu/ResourceTracker.h"
#include "Graphics/Gpu/Staging.h"
#include "Misc/Base.h"

namespace TG {

inline void VkCreatePlaceholders () {}     // placeholder images, views, samplers and buffers
inline void VkDestroyPlaceholders() {}
inline void VkFrameDescriptorCacheClear() {}

} // namespace TG
