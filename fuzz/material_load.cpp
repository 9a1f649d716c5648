// Material::load over a memory File, after the magic: every version and string coding. The image
// cache is left without its loader and names get no folder, so a texture name becomes a dummy
// element and no file is ever opened for it.
#include "File/File.h"
#include "Graphics/Gpu/Material.h"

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
   Material m;
   m.load(f, nullptr);
   m.reset();
   ImageCache.del();
   return 0;
}
