// The three bone-map readers over the same bytes; a map that loads is checked against a skeleton,
// remapped, written and read back, which must give the same bytes.
#include "Animation/BoneMap.h"
#include "File/File.h"
#include "Memory/Memt.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace TG;

namespace {

const Skeleton &Target()
{
   static Skeleton s;
   if(!s.bones.elms())
   {
      s.bones.setNum(3);
      std::strcpy(s.bones[0].name, "Root");
      std::strcpy(s.bones[1].name, "Spine");
      std::strcpy(s.bones[2].name, "Head");
      s.bones[1].parent = 0;
      s.bones[2].parent = 1;
      s.bones[2].type = BONE_HEAD;
   }
   return s;
}

void Use(const BoneMap &m)
{
   m.namesSize();
   m.same(Target());
   Memt<BoneID, 256> remap;
   m.setRemap(Target(), remap);
   if(remap.elms() != m.elms()) std::abort();

   File out, again;
   out.writeMemBlocks(4096);
   again.writeMemBlocks(4096);
   if(!m.save(out)) std::abort();
   out.setPos(0);
   BoneMap back;
   if(!back.load(out) || !back.save(again) || again.size() != out.size()) std::abort();
   again.setPos(0);
   out.setPos(0);
   for(Long i = 0; i < out.size(); i++) if(out.getByte() != again.getByte()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   Bool (BoneMap::*const readers[])(File &) = {&BoneMap::load, &BoneMap::loadFields, &BoneMap::loadOld};
   for(auto reader : readers)
   {
      File f(data, Long(size));
      BoneMap m;
      if((m.*reader)(f)) Use(m);
   }
   return 0;
}
