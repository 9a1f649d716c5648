#include "Graphics/Image/ImageCache.h"

#include "Memory/Mem.h"

namespace TG {

Cache ImageCache("Image");

namespace {

// Set once the cache's elements are gone at process end: a holder destroyed after that (another
// module's static) only forgets its pointer.
constinit Bool ImageCacheClosed = false;

Bool LoadImage(const Ptr element, const Str &name) { return static_cast<ImageCacheElm *>(element)->image.load(name); }

// Built after the cache in this module, so destroyed before it.
struct ImageCacheSetup {
   ImageCacheSetup() { ImageCache.setType<ImageCacheElm>(LoadImage); }
  ~ImageCacheSetup() { ImageCacheClosed = true; }
} const Setup;

} // namespace

ImageCacheElm::~ImageCacheElm()
{
   MemFree(buffer);
   bufferSize = 0;
   image.del();
}

// ---------------------------------------------------------------------------------------------
// ImagePtr

ImagePtr::ImagePtr(const ImagePtr &p)
{
   if(p._elm && !ImageCacheClosed) ImageCache.incRef(p._elm);
   _elm = ImageCacheClosed ? nullptr : p._elm;
}

ImagePtr::ImagePtr(ImagePtr &&p) noexcept : _elm(p._elm) { p._elm = nullptr; }

ImagePtr &ImagePtr::operator=(const ImagePtr &p)
{
   if(_elm == p._elm) return *this;
   if(ImageCacheClosed) { _elm = nullptr; return *this; }
   ImageCache.incDecRef(p._elm, _elm);
   _elm = p._elm;
   return *this;
}

ImagePtr &ImagePtr::operator=(ImagePtr &&p) noexcept
{
   if(this == &p) return *this;
   ImageCacheElm *const taken = p._elm;
   p._elm = nullptr;
   replace(taken); // the taken reference is already counted
   return *this;
}

void ImagePtr::replace(const Ptr counted)
{
   ImageCacheElm *const old = _elm;
   _elm = static_cast<ImageCacheElm *>(counted);
   if(old && !ImageCacheClosed) ImageCache.decRef(old);
   if(ImageCacheClosed) _elm = nullptr;
}

ImagePtr &ImagePtr::clear()
{
   replace(nullptr);
   return *this;
}

ImagePtr &ImagePtr::requireName(CChar *name, CChar *path)
{
   replace(name && *name && !ImageCacheClosed ? ImageCache.require(name, path) : nullptr);
   return *this;
}

ImagePtr &ImagePtr::getName(CChar *name, CChar *path)
{
   replace(name && *name && !ImageCacheClosed ? ImageCache.get(name, path) : nullptr);
   return *this;
}

ImagePtr &ImagePtr::require(const UID &id, CChar *path)
{
   replace(id.is() && !ImageCacheClosed ? ImageCache.requireUID(id, path) : nullptr);
   return *this;
}

} // namespace TG
