// The area data chunk reader over every chunk of a file after its magic, each body read to its
// end and past it, with the outer file checked to be given back exactly.
#include "File/File.h"
#include "Game/Chunks.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace TG;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   File f(data, Long(size));
   Byte magic[4];
   if(!f.get(magic, 4) || std::memcmp(magic, "CHNK", 4)) return 0;
   const Long outer = f.size();
   {
      ChunkReader reader(&f);
      while(File *const chunk = reader.next())
      {
         Byte body[256];
         while(chunk->readBytes(body, Int(sizeof(body))) > 0) {}
         chunk->getVarUInt();                // past the end: zeros, never the next header's bytes
         if(chunk->pos() > chunk->size() + 5) std::abort();
      }
   }
   if(f.size() != outer) std::abort();
   return 0;
}
