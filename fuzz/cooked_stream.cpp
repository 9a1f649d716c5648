// The cooked mesh stream reader through MeshGeometry::readPhysCooked: a stream read as a mesh
// gives triangles whose every index names a vertex.
#include "File/File.h"
#include "Mesh/MeshGeometry.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace TG;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   File f(data, Long(size));
   MeshGeometry geo;
   if(!geo.readPhysCooked(f)) return 0;
   if(!geo.vtxs() || geo.quads()) std::abort();
   for(Int t = 0; t < geo.tris(); t++)
      for(Int k = 0; k < 3; k++)
         if(UInt(geo.triVtx()[t].c[k]) >= UInt(geo.vtxs())) std::abort();
   return 0;
}
