#include "Graphics/Image/ImageCache.h"

#include "Memory/Mem.h"

namespace TG {

Cache ImageCache("Image");

namespace {

Bool LoadImage(const Ptr element, const Str &name) { return static_cast<ImageCacheElm *>(element)->image.load(name); }

struct ImageCacheSetup {
   ImageCacheSetup() { ImageCache.setType<ImageCacheElm>(LoadImage); }
} const Setup;

} // namespace

ImageCacheElm::~ImageCacheElm()
{
   MemFree(buffer);
   bufferSize = 0;
   image.del();
}

} // namespace TG
