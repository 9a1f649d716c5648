// WaterMtrl::load over a memory File: every version 0 to 7 and both string codings. The image
// cache is left without its loader and names get no folder, so a map name becomes a dummy element
// and no file is ever opened for it.
#include "File/File.h"
#include "Graphics/Shader/WaterMtrl.h"

#include <cstddef>
#include <cstdint>

using namespace TG;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   [[maybe_unused]] static const bool noImageFiles = [] {
      ImageCache.lockMain();
      ImageCache.load = nullptr;
      ImageCache.unlockMain();
      return true;
   }();
   File f(data, Long(size));
   WaterMtrl m;
   m.load(f, nullptr);
   m.reset();
   ImageCache.del();
   return 0;
}
