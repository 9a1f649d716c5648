#include "patcher/content_hash.h"

#include "patcher/object_download.h"

#include <algorithm>

void ContentHash::update(const void *const bytes, std::size_t length)
{
   // The engine's digest takes an int count per call: larger buffers go in slices.
   constexpr std::size_t Slice = std::size_t(1) << 30;
   const unsigned char  *at    = static_cast<const unsigned char *>(bytes);
   while(length > 0)
   {
      const std::size_t now = std::min(length, Slice);
      digest_.update(at, TG::Int(now));
      at += now;
      length -= now;
   }
}

std::string ContentHash::hex() { return digestToHex(digest_.finish()); }
