// The "PathMesh" body of an area file: the cell record's load in both versions; an accepted tile is
// added to and removed from a Detour mesh, which trusts its header, and the stored heightfield is
// decompressed and its bounds taken, as the obstacle rebuild would.
#include "File/File.h"
#include "Game/NavMeshTile.h"

#include <DetourNavMesh.h>

#include <cstddef>
#include <cstdint>

using namespace TG;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   static dtNavMesh *const detour = [] {
      dtNavMesh *m = dtAllocNavMesh();
      dtNavMeshParams p{}; p.tileWidth = 32; p.tileHeight = 32; p.maxTiles = 1 << 10; p.maxPolys = 1 << 12;
      m->init(&p);
      return m;
   }();
   File f(data, Long(size));
   NavMeshCell cell;
   if(cell.load(f)) {
      dtTileRef ref = 0;
      if(cell.tileData.elms() && dtStatusSucceed(detour->addTile(cell.tileData.data(), cell.tileData.elms(), 0, 0, &ref)))
         detour->removeTile(ref, nullptr, nullptr);
      cell.bounds();
      if(cell.ensureHeightfield()) compactRemoveNullAreas(cell.chf);
   }
   return 0;
}
