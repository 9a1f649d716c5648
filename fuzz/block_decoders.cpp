// The BC and ETC block decoders through BlockDecoders: the first byte picks a format, the rest are
// whole blocks, each decoded by the texel-array and by the pitch decoder, which must agree. The
// first byte's last two values pick the whole-image decoders instead: a PVRTC slice and an ASTC
// image, their sizes from the next bytes and their words or blocks from the rest.
#include "Graphics/Image/Image.h"
#include "Graphics/Pixel/BlockDecode.h"
#include "Graphics/Pixel/PVRTC.h"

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

// Bytes from at on, zeros past the end.
std::vector<Byte> Fill(const std::uint8_t *data, const std::size_t size, const std::size_t at, const std::size_t want)
{
   std::vector<Byte> out(want);
   if(at < size) std::memcpy(out.data(), data + at, size - at < want ? size - at : want);
   return out;
}

void FuzzPVRTC(const std::uint8_t *data, const std::size_t size)
{
   if(size < 3) return;
   const Int bpp = data[1] & 1 ? 2 : 4, wordW = bpp == 2 ? 8 : 4;
   const Int w = wordW << (1 + (data[1] >> 1) % 4), h = 4 << (1 + (data[2] % 4)); // 2 to 16 words each way
   const std::vector<Byte> words = Fill(data, size, 3, std::size_t(w / wordW) * (h / 4) * 8);
   std::vector<Byte> pixels(std::size_t(w) * h * 4);
   DecompressPVRTC(words.data(), pixels.data(), w, h, bpp);
}

void FuzzASTC(const std::uint8_t *data, const std::size_t size)
{
   if(size < 4) return;
   const IMAGE_TYPE type = IMAGE_TYPE(IMAGE_ASTC_4x4 + data[1] % 16);
   const Int w = 1 + data[2] % 64, h = 1 + data[3] % 64;
   Image src, dst;
   if(!src.create(w, h, 1, type, IMAGE_MEMORY, 1, false)) std::abort();
   const std::vector<Byte> blocks = Fill(data, size, 4, std::size_t(src.memSize()));
   std::memcpy(src.memory, blocks.data(), blocks.size());
   src.decompressASTC(dst, 1);             // error blocks decode to the library's error colour, never fail
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   static const std::vector<IMAGE_TYPE> types = DecodableTypes();
   if(size < 1) return 0;
   const std::size_t pick = data[0] % (types.size() + 2);
   if(pick == types.size())     { FuzzPVRTC(data, size); return 0; }
   if(pick == types.size() + 1) { FuzzASTC(data, size); return 0; }
   const IMAGE_TYPE type = types[pick];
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
