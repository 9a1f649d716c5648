#pragma once
// The GPU resource layer as the display's creation and teardown call it. Until draw-time binding
// exists there is no per-frame descriptor-set cache to empty.
#include "Graphics/Gpu/Descriptors.h"
#include "Graphics/Gpu/Placeholders.h"
#include "Graphics/Gpu/ResourceTracker.h"
#include "Graphics/Gpu/Staging.h"
#include "Misc/Base.h"

namespace TG {

inline void VkFrameDescriptorCacheClear() {}

} // namespace TG
