// Skeleton::load from memory, then a look-up by every bone's name and type and a fresh sort,
// classification and shaping of what loaded.
#include "Animation/Skeleton.h"
#include "File/File.h"

#include <cstddef>
#include <cstdint>

using namespace TG;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   File f(data, Long(size));
   Skeleton s;
   if(!s.load(f)) return 0;
   for(Int i = 0; i < s.bones.elms(); i++)
   {
      const SkeletonBone &b = s.bones[i];
      s.findBone(b.name, b.type, b.typeIndex, b.typeSubIndex);
   }
   s.sortBones();
   s.classifyBones();
   s.buildBoneShapes();
   return 0;
}
