// ColorTransform::createFrom with the bytes as the monitor's ICC profile and the engine's sRGB
// content profile; a transform that opens translates a few colours.
#include "Graphics/Display/ColorTransform.h"

#include <lcms2.h>

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace TG;

namespace {

std::vector<Byte> SourceProfile()
{
   std::vector<Byte> bytes;
   cmsHPROFILE srgb = cmsCreate_sRGBProfile();
   cmsUInt32Number size = 0;
   if(srgb && cmsSaveProfileToMem(srgb, nullptr, &size) && size)
   {
      bytes.resize(size);
      if(!cmsSaveProfileToMem(srgb, bytes.data(), &size)) bytes.clear();
   }
   if(srgb) cmsCloseProfile(srgb);
   return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   static const std::vector<Byte> source = SourceProfile();
   if(size > (1u << 20)) return 0;
   ColorTransform transform;
   if(transform.createFrom(source.data(), Int(source.size()), data, Int(size)))
   {
      const UShort in[12] = {0, 0, 0, 65535, 65535, 65535, 65535, 0, 0, 32768, 16384, 8192};
      UShort out[12];
      transform.translate(in, out, 4);
   }
   return 0;
}
