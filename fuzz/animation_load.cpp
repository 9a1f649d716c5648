// Animation::load from memory, then every track of a loaded animation sampled around its length.
#include "Animation/Animation.h"
#include "File/File.h"

#include <cstddef>
#include <cstdint>

using namespace TG;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   File f(data, Long(size));
   Animation a;
   if(!a.load(f)) return 0;
   const Flt times[] = {-1, 0, a.length * 0.5f, a.length, a.length + 1};
   Matrix m;
   for(const Flt t : times)
      for(Int linear = 0; linear < 2; linear++)
      {
         AnimationParams p = a.params(t);
         p.linear = linear != 0;
         a.rootKeys.sampleMatrix(p, m);
         for(Int i = 0; i < a.bones.elms(); i++) a.bones[i].keys.sampleMatrix(p, m);
      }
   return 0;
}
