// The stored compact heightfield: a field that reads is handed to Recast's region stage, which trusts
// every cell's span range and every connection.
#include "File/File.h"
#include "Game/NavMeshTile.h"

#include <cstddef>
#include <cstdint>

using namespace TG;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   File f(data, Long(size));
   rcCompactHeightfield chf;
   if(readCompactHeightfield(chf, f) && chf.width <= 256 && chf.height <= 256) {
      compactRemoveNullAreas(chf);
      rcContext ctx(false);
      rcBuildDistanceField(&ctx, chf);
   }
   ChfFree(chf);
   return 0;
}
