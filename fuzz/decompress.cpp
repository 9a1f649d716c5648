// Decompress for every built type, and DecompressWithHeader in both header forms.
#include "File/Compress.h"
#include "File/File.h"

#include <cstddef>
#include <cstdint>

using namespace TG;

namespace {

const Byte Types[] = {COMPRESSION_NONE, COMPRESSION_ZLIB, COMPRESSION_LZMA, COMPRESSION_LZ4, COMPRESSION_ZSTD};

void ReadToEnd(File &f)
{
   Byte buffer[4096];
   f.setPos(0);
   while(f.readBytes(buffer, sizeof buffer) > 0) {}
}

} // namespace

// The first byte picks the call: a type with a 3-byte size before its data, or the stream headers.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   if(size < 1) return 0;
   const Byte mode = data[0] % (sizeof Types + 1);
   if(mode < sizeof Types)
   {
      if(size < 4) return 0;
      const Long decompressed = Long(data[1]) | Long(data[2]) << 8 | Long(data[3]) << 16;
      File src(data + 4, Long(size - 4)), dest;
      if(Decompress(src, dest, Types[mode], src.size(), decompressed)) ReadToEnd(dest);
      return 0;
   }
   File src(data + 1, Long(size - 1));
   for(Int streams = 0; src.left() > 0 && streams < 16; streams++) // headers follow one another
   {
      File dest;
      if(!DecompressWithHeader(src, dest)) break;
      ReadToEnd(dest);
   }
   return 0;
}
