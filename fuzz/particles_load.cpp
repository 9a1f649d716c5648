// Particles::load from memory, with the images resolved in a folder that does not exist: every
// named image becomes a dummy of the "Image" cache, which is emptied after each input.
#include "Animation/Particles.h"
#include "File/File.h"
#include "Graphics/Image/ImageCache.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace TG;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   {
      File f(data, Long(size));
      Particles p;
      if(p.load(f, u"/nonexistent-particles-folder"))
      {
         if(p.mode != 8 && p.mode != 14 && p.mode != 15) std::abort();
         for(Int i = 0; i < p.elements.elms(); i++) (void)p.elements[i].data[43];
      }
      else if(p.elements.elms() || p.image.is() || p.secondImage.is() || p.mode != 8) std::abort();
   }
   ImageCache.del();
   return 0;
}
