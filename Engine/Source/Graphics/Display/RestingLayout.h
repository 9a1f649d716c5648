#pragma once
// The one layout a render target rests in between passes, agreed on by every reader and writer of
// the renderer. TG_VK_RT_LAYOUTS (on unless 0) and TG_VK_DEPTH_LAYOUTS (off unless non-zero) choose
// read-optimised layouts or the general one; each is read once per process.
#include "Misc/Base.h"

#include <volk.h>

namespace TG {

Bool          VkRtLayoutsEnabled   ();     // colour targets rest shader-read-only
Bool          VkDepthLayoutsEnabled();     // depth targets rest depth-stencil-read-only
VkImageLayout VkRestingLayout      (Bool depth);

} // namespace TG
