#pragma once
// The environment switches read while the device-lifetime objects are made. Each takes the
// variable's text (null when unset) and gives the value in use.
#include "Misc/Base.h"

namespace TG {

ULong VmaBlockBytes        (CChar8 *value); // TG_VK_VMA_BLOCK_MB: 8..256 MiB accepted, else 64 MiB
Bool  VmaFreeEmpty         (CChar8 *value); // TG_VK_VMA_FREE_EMPTY: on unless set to 0 or less
UInt  DescriptorSetsPerPool(CChar8 *value); // TG_VK_DESC_SETS: 64..65536 accepted, else 16384
Int   DescriptorPoolsMax   (CChar8 *value); // TG_VK_DESC_POOLS_MAX: 0..4096 accepted, else 64

extern Int  VkDescriptorPoolLimit;          // how many overflow descriptor pools a frame slot may grow to
extern UInt VkDescriptorSetsPerPool;        // sets of every descriptor pool

} // namespace TG
