// The "PathMesh" body of an area file: the cell record's load in both versions, then the stored
// heightfield decompressed and the bounds taken, as the obstacle rebuild would.
#include "File/File.h"
#include "Game/NavMeshTile.h"

#include <cstddef>
#include <cstdint>

using namespace TG;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   File f(data, Long(size));
   NavMeshCell cell;
   if(cell.load(f)) {
      cell.bounds();
      if(cell.ensureHeightfield()) compactRemoveNullAreas(cell.chf);
   }
   return 0;
}
