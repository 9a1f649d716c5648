// The BC and ETC block decoders through BlockDecoders: the first byte picks a format, the rest are
// whole blocks, each decoded by the texel-array and by the pitch decoder, which must agree.
#include "Graphics/Pixel/BlockDecode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace TG;

namespace {

std::vector<IMAGE_TYPE> DecodableTypes()
{
   std::vector<IMAGE_TYPE> types;
   for(Int t = 0; t < IMAGE_TYPES; t++) if(BlockDecoders(IMAGE_TYPE(t))) types.push_back(IMAGE_TYPE(t));
   return types;
}

constexpr Byte Guard = 0xA5;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   static const std::vector<IMAGE_TYPE> types = DecodableTypes();
   if(size < 1) return 0;
   const IMAGE_TYPE type = types[data[0] % types.size()];
   const BlockDecoderPair &pair = *BlockDecoders(type);
   const std::size_t blockBytes = ImageTypeInfos[type].blockBytes;
   const Int texel = BlockTexelSize(pair.kind), row = 4 * texel, pitch = row + 3;
   for(std::size_t at = 1; at + blockBytes <= size; at += blockBytes) {
      // Each block in a buffer of its own size, so that a read past its end is caught.
      const std::vector<Byte> block(data + at, data + at + blockBytes);
      std::vector<Byte> texels(16 * texel), rows(4 * pitch, Guard);
      pair.texels(block.data(), texels.data());
      pair.pitch(block.data(), rows.data(), pitch);
      for(Int y = 0; y < 4; y++) {
         if(std::memcmp(rows.data() + y * pitch, texels.data() + y * row, row) != 0) std::abort();
         for(Int g = row; g < pitch; g++) if(rows[y * pitch + g] != Guard) std::abort();
      }
   }
   return 0;
}
