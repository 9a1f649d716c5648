#pragma once
// The "Image" resource cache: elements are an Image with a buffer it owns beside it, and ImagePtr,
// the counted reference every holder of a cached image keeps.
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

// One counted reference into the "Image" cache, or none. Every change takes the new element
// before it drops the held one, so re-pointing at the same element never lets it go.
struct ImagePtr {
   ImagePtr() = default;
   ImagePtr(const ImagePtr &p);            // one more reference on p's element
   ImagePtr(ImagePtr &&p) noexcept;        // p's reference moves here, p is left empty
  ~ImagePtr() { clear(); }
   ImagePtr &operator=(const ImagePtr &p); // through Cache::incDecRef: one lock, add first, then drop
   ImagePtr &operator=(ImagePtr &&p) noexcept;

   ImagePtr &clear      ();                // the held reference dropped; nothing for an empty holder
   ImagePtr &requireName(CChar *name, CChar *path = nullptr); // Cache::require, relative names under path; an empty name gives none
   ImagePtr &require    (const UID &id, CChar *path = nullptr); // Cache::requireUID; the zero id gives none
   ImagePtr &getName    (CChar *name, CChar *path = nullptr); // Cache::get: a missing file gives none, the cache's policy unchanged

   Bool           is      ()const { return _elm != nullptr; }
   explicit       operator Bool()const { return is(); }
   ImageCacheElm *elm     ()const { return _elm; }     // the cache element, or null
   Image         *image   ()const { return _elm ? &_elm->image : nullptr; }
   Image         *operator->()const { return image(); }
   Image         &operator* ()const { return _elm->image; } // held only
   Bool operator==(const ImagePtr &p)const { return _elm == p._elm; }

private:
   void replace(Ptr counted);              // a counted element in place of the held one

   ImageCacheElm *_elm = nullptr;
};

} // namespace TG
