#pragma once
// Test data for the compressors and streams: text-like bytes that compress, noise that does not,
// and byte-vector wrappers around Compress and Decompress.
#include "File/Compress.h"
#include "File/File.h"

#include <random>
#include <vector>

namespace TG::Fixture {

using Bytes = std::vector<Byte>;

inline Bytes Noise(size_t n, unsigned seed = 1)
{
   std::mt19937 random(seed);
   Bytes b(n);
   for(Byte &v : b) v = Byte(random());
   return b;
}

inline Bytes Text(size_t n, unsigned seed = 1) // words from a small vocabulary, with numbers
{
   static const char *const words[] = {"the ", "realm ", "gate ", "of ", "Varnhollow ", "opens ", "at ", "dawn ", "\n", "42 ", "and ", "closes "};
   std::mt19937 random(seed);
   Bytes b;
   b.reserve(n + 16);
   while(b.size() < n)
   {
      const char *w = words[random() % 12];
      while(*w && b.size() < n) b.push_back(Byte(*w++));
   }
   return b;
}

inline Bytes Compressed(const Bytes &data, Byte type, Bool *ok = nullptr)
{
   File src(data.data(), Long(data.size())), dest;
   dest.writeMemBlocks(65536);
   const Bool done = Compress(src, dest, type);
   if(ok) *ok = done;
   Bytes out(size_t(dest.size()));
   dest.setPos(0);
   dest.readBytes(out.data(), Int(out.size()));
   return out;
}

inline Bool Decompressed(const Bytes &packed, Byte type, Long size, Bytes &out)
{
   File src(packed.data(), Long(packed.size())), dest;
   const Bool done = Decompress(src, dest, type, Long(packed.size()), size);
   out.assign(size_t(dest.size()), 0);
   dest.setPos(0);
   dest.readBytes(out.data(), Int(out.size()));
   return done;
}

} // namespace TG::Fixture
