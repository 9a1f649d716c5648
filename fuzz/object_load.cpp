// An "OBJ" file from memory: the magic, then Object::load. An object either loads or fails reset;
// one that loads saves, and what it saved loads again and saves as many bytes (the axes may be
// normalised again, so their last bits can move). Base, mesh and
// body names resolve to placeholders, which the caches drop after every input.
#include "File/Caches.h"
#include "File/File.h"
#include "Game/Object.h"
#include "Misc/Str.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace TG;

namespace {

std::vector<Byte> Saved(const Object &o, Bool &ok)
{
   File out;
   out.writeMemBlocks(4096);
   ok = o.save(out);
   std::vector<Byte> bytes(size_t(out.size()));
   out.setPos(0);
   if(!bytes.empty()) out.get(bytes.data(), Int(bytes.size()));
   return bytes;
}

void LoadOne(const std::uint8_t *data, std::size_t size)
{
   if(size < 4 || std::memcmp(data, "OBJ", 4)) return;
   File f(data + 4, Long(size - 4));
   Object o;
   if(!o.load(f, nullptr))
   {
      if(o.params.elms() || o.objs.elms() || o.base || o.mesh || o.phys || o.flags || o.align != 12) std::abort();
      return;
   }
   Bool ok = false;
   const std::vector<Byte> once = Saved(o, ok);
   if(!ok) std::abort();
   File back(once.data(), Long(once.size()));
   Object again;
   if(!again.load(back, nullptr)) std::abort();
   if(Saved(again, ok).size() != once.size() || !ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   LoadOne(data, size);
   for(Cache *c : {&ObjectCache, &MeshCache, &PhysBodyCache, &SkeletonCache, &EnumCache}) c->del();
   return 0;
}
