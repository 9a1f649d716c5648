// validateImageBytes, magicMatchesExtension and readImageSize.
#include "feed/feed_images.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The first byte picks the extension the bytes are checked as.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   if(size < 1) return 0;
   static const char *const extensions[] = {"png", "jpg", "jpeg", "webp"};
   const std::string extension = extensions[data[0] % 4];
   const std::string bytes(reinterpret_cast<const char *>(data + 1), size - 1);
   std::string reason;
   validateImageBytes(extension, bytes, reason);
   magicMatchesExtension(extension, bytes);
   ImageSize imageSize;
   readImageSize(extension, bytes, imageSize);
   return 0;
}
