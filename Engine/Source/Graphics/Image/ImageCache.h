#pragma once
// The "Image" resource cache: elements are an Image with a buffer it owns beside it.
#include "File/Cache.h"
#include "Graphics/Image/Image.h"

namespace TG {

struct ImageCacheElm {                     // zero-filled by construction
   Image image;
   Byte *buffer = nullptr;                 // owned, freed with the element
   Long  bufferSize = 0;

   ImageCacheElm() = default;
  ~ImageCacheElm();
   ImageCacheElm(const ImageCacheElm &) = delete;
   ImageCacheElm &operator=(const ImageCacheElm &) = delete;
};

extern Cache ImageCache;                   // "Image": textures

} // namespace TG
