#include "Graphics/Display/DeviceSettings.h"

#include "Misc/Number.h"

namespace TG {

namespace {

// The value when it is set and within the bounds, else the default.
Int Accepted(CChar8 *value, Int low, Int high, Int fallback)
{
   if(!value) return fallback;
   const Int v = TextToInt(value);
   return v >= low && v <= high ? v : fallback;
}

} // namespace

Int  VkDescriptorPoolLimit = 64;
UInt VkDescriptorSetsPerPool = 16384;

ULong VmaBlockBytes        (CChar8 *value) { return ULong(Accepted(value, 8, 256, 64)) << 20; }
Bool  VmaFreeEmpty         (CChar8 *value) { return !value || TextToInt(value) > 0; }
UInt  DescriptorSetsPerPool(CChar8 *value) { return UInt(Accepted(value, 64, 65536, 16384)); }
Int   DescriptorPoolsMax   (CChar8 *value) { return Accepted(value, 0, 4096, 64); }

} // namespace TG
