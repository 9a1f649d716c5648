// VkPatchSpirv over any bytes, as a stage's code read from a shader file. A failed patch is an
// answer; a crash or a sanitizer report is a finding. A successful patch must leave a byte count
// within the input and keep the header.
#include "Graphics/Display/SpirvPatch.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace TG;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   std::vector<UInt> words(size / 4);
   if(!words.empty()) std::memcpy(words.data(), data, words.size() * 4);
   UInt bytes = UInt(words.size() * 4);
   VkStageImages images;
   VkStageBuffers buffers;
   VkStageStorageImages storageImages;
   UInt inputMask = 0;
   Bool accel = false;
   if(VkPatchSpirv(words.data(), bytes, images, buffers, &inputMask, storageImages, accel))
   {
      if(bytes > words.size() * 4 || bytes % 4 || std::memcmp(words.data(), data, 20)) std::abort();
      if(images.elms() > VkMaxShaderImages || storageImages.elms() > VkMaxStorageImages) std::abort();
   }
   return 0;
}
