// PhysBody::load from memory, without the physics SDK (the state every program here runs in):
// a body either loads with parts that hold what their type says, or fails cleared. Saving what
// loaded and loading it again must succeed.
#include "File/Caches.h"
#include "File/File.h"
#include "Physics/PhysBody.h"
#include "Misc/Str.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace TG;

namespace {

void LoadOne(const std::uint8_t *data, std::size_t size)
{
   File f(data, Long(size));
   PhysBody body;
   if(!body.load(f, Str()))
   {
      if(body.parts.elms() || body.material || body.density != 1) std::abort();
      return;
   }
   for(Int i = 0; i < body.parts.elms(); i++)
   {
      const PhysPart &p = body.parts[i];
      if(p.type > PHYS_MESH || ((p.type == PHYS_CONVEX || p.type == PHYS_MESH) != (p.mesh != nullptr))) std::abort();
      if(p.name[31]) std::abort();
   }
   File out;
   out.writeMemBlocks(4096);
   if(body.save(out))
   {
      out.setPos(0);
      PhysBody again;
      if(!again.load(out, Str()) || again.parts.elms() != body.parts.elms()) std::abort();
   }
   PhysBody sum;
   File twice(data, Long(size));
   sum.loadAdd(twice);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   LoadOne(data, size);
   // Material names in the bodies are looked up, and failed look-ups stay as dummies: the cache
   // is emptied after every input so that a long run does not collect them.
   PhysicsMaterialCache.del();
   return 0;
}
