#include "Graphics/Image/ImageCache.h"

#include "Memory/Mem.h"

namespace TG {

Cache ImageCache("Image");

namespace {

// Images load by name once the image files can be read; until then every load fails.
Bool LoadImage(Ptr, const Str &) { return false; }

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
