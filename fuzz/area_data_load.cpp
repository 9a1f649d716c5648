// Area data files from memory: Game::Area::Data::load with every chunk reader it calls. Data that
// loads and saves again loads back and saves as many bytes; every list is within its chunk. Names
// resolve to placeholders, which the caches drop after every input.
#include "File/Caches.h"
#include "File/File.h"
#include "Game/AreaData.h"
#include "Graphics/Gpu/MaterialCache.h"
#include "Graphics/Shader/WaterMtrl.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace TG;
using namespace TG::Game;

namespace {

std::vector<Byte> Saved(Area::Data &d, Bool &ok)
{
   File out;
   out.writeMemBlocks(4096);
   ok = d.save(out);
   std::vector<Byte> bytes(size_t(out.size()));
   out.setPos(0);
   if(!bytes.empty()) out.get(bytes.data(), Int(bytes.size()));
   return bytes;
}

void LoadOne(const std::uint8_t *data, std::size_t size)
{
   File f(data, Long(size));
   Area::Data d;
   d.load(f);
   if(d.sources.elms() > 1000000 || Long(d.decals.elms()) * 67 > Long(size) || Long(d.overlays.elms()) * 5 > Long(size)) std::abort();
   if(d.areaPath && d.areaPath->cells.w > AreaPath::MaxSide) std::abort();
   Bool ok = false;
   const std::vector<Byte> once = Saved(d, ok);
   if(!ok) return;                                   // a member no writer takes (a part of an unknown kind, say)
   File back(once.data(), Long(once.size()));
   Area::Data again;
   if(!again.load(back)) std::abort();
   Bool ok2 = false;
   if(Saved(again, ok2).size() != once.size() || !ok2) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   LoadOne(data, size);
   for(Cache *c : {&ObjectCache, &MeshCache, &PhysBodyCache, &SkeletonCache, &EnumCache, &Materials, &WaterMaterialCache}) c->del();
   return 0;
}
