// Generated-area cache files from memory: the header checks, then the area data reader. Whatever
// the header says, a refused file leaves nothing behind but what the data object owns.
#include "File/Caches.h"
#include "File/File.h"
#include "Game/AreaData.h"
#include "Game/ProcGen.h"
#include "Graphics/Gpu/MaterialCache.h"
#include "Graphics/Shader/WaterMtrl.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace TG;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   Byte signature[16];
   for(Int i = 0; i < 16; i++) signature[i] = Byte(0xA0 + i); // the seeds' signature
   {
      File f(data, Long(size));
      Game::Area::Data d;
      const Bool ok = ProcGen::readCacheFile(f, signature, Game::PROCGEN_PHYS, d);
      if(ok && size < 28) std::abort();
      if(d.heights.w && Long(d.heights.w) * d.heights.h > Long(size) * 8) std::abort();
   }
   for(Cache *c : {&ObjectCache, &MeshCache, &PhysBodyCache, &SkeletonCache, &EnumCache, &Materials, &WaterMaterialCache}) c->del();
   return 0;
}
