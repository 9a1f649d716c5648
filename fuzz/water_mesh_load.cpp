// WaterMesh::load over a memory File: the record's values, its geometry and render records and
// the material's name. The material cache is left without its loader, so a name becomes a dummy
// element and no file is ever opened for it; without a device the shader link does nothing.
#include "File/File.h"
#include "Graphics/Shader/WaterMesh.h"

#include <cstddef>
#include <cstdint>

using namespace TG;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   [[maybe_unused]] static const bool noMaterialFiles = [] {
      WaterMaterialCache.lockMain();
      WaterMaterialCache.load = nullptr;
      WaterMaterialCache.unlockMain();
      return true;
   }();
   File f(data, Long(size));
   WaterMesh w;
   w.load(f);
   w.del();
   return 0;
}
