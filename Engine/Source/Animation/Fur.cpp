#include "Animation/Fur.h"

#include "Application/Error.h"
#include "Graphics/Image/ImageCache.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Misc/Str.h"

namespace TG {

namespace {

// A counted reference into the "Image" cache. Made on first use, after the cache, so that it is
// released at exit before the cache goes.
struct FurHolder {
   ImageCacheElm *elm = nullptr;

   FurHolder() = default;
  ~FurHolder() { ImageCache.decRef(elm); }
   FurHolder(const FurHolder &) = delete;
   FurHolder &operator=(const FurHolder &) = delete;
};

FurHolder &Fur()
{
   static FurHolder holder;
   return holder;
}

[[noreturn]] void Missing(CChar8 *kind, CChar8 *name) { FatalExit(Str(kind) + " \"" + name + "\" not found."); }

} // namespace

void SetupFur()
{
   FurHolder &fur = Fur();
   ImageCacheElm *const previous = fur.elm;
   fur.elm = static_cast<ImageCacheElm *>(ImageCache.get(u"Img/Fur.img"));
   ImageCache.decRef(previous);            // after the new reference, so that the same element is never freed in between
   if(fur.elm)
   {
      ShaderImage *const col = FindShaderImage("FurCol");
      if(!col) Missing("Shader Image", "FurCol");
      col->set(&fur.elm->image);
   }
   if(!FindShaderParam("FurFrac")) Missing("Shader Param", "FurFrac");
   if(!FindShaderImage("FurLight")) Missing("Shader Image", "FurLight");
}

void ShutFur()
{
   FurHolder &fur = Fur();
   ImageCacheElm *const held = fur.elm;
   fur.elm = nullptr;
   ImageCache.decRef(held);
}

} // namespace TG
