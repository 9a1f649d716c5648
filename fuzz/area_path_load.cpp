// Area path grid bodies from memory: AreaPath::load, then the regrouping of what loaded. Groups
// stay below 255, every cell is blocked or names a group, links name groups in order, and a
// regrouped grid saves and loads back to the same cells and links.
#include "File/File.h"
#include "Game/AreaPath.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace TG;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   File f(data, Long(size));
   AreaPath p;
   if(!p.load(f))
   {
      if(p.cells.type != IMAGE_NONE || p.links.elms() || p.groups || p.needsIndex) std::abort();
      return 0;
   }
   for(Int i = 0; i < p.links.elms(); i++) if(p.links[i].a >= p.groups || p.links[i].b >= p.groups) std::abort();
   p.indexCells();
   if(p.groups > AreaPath::MaxGroups) std::abort();
   for(Int y = 0; y < p.cells.h; y++)
      for(Int x = 0; x < p.cells.w; x++)
      {
         const Byte v = p.cells.memory[y * p.cells.pitch + x];
         if(v != AreaPath::Blocked && v >= p.groups) std::abort();
      }
   for(Int i = 0; i < p.links.elms(); i++)
      if(p.links[i].a >= p.links[i].b || p.links[i].b >= p.groups || (p.links[i].cost != 5 && p.links[i].cost != 7)) std::abort();
   File out;
   out.writeMemBlocks(4096);
   if(!p.save(out)) std::abort();
   out.setPos(0);
   AreaPath back;
   if(!back.load(out) || back.groups != p.groups || back.links.elms() != p.links.elms()) std::abort();
   if(p.links.elms() && std::memcmp(back.links.data(), p.links.data(), size_t(p.links.elms()) * sizeof(AreaPathLink))) std::abort();
   for(Int y = 0; y < p.cells.h; y++)
      if(std::memcmp(back.cells.memory + y * back.cells.pitch, p.cells.memory + y * p.cells.pitch, size_t(p.cells.w))) std::abort();
   return 0;
}
