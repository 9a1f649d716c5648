#pragma once
// Shared by the image tests: whole levels filled from a pattern and read back as bytes, an image
// saved into bytes, and a File cipher that records which positions were read.
#include <gtest/gtest.h>

#include "File/File.h"
#include "Graphics/Image/Image.h"

#include <cstring>
#include <utility>
#include <vector>

namespace TG::Test {

// Every byte of every level and face: pattern(level, face, byte index).
template<typename F> void FillLevels(Image &image, F pattern)
{
   for(Int mip = 0; mip < image.mips; mip++)
      for(Int face = 0; face < image.faces(); face++) {
         ASSERT_TRUE(image.lock(LOCK_WRITE, mip, face));
         for(UInt i = 0; i < image.pitch2 * UInt(image.lockD); i++) image.lockData[i] = Byte(pattern(mip, face, i));
         image.unlock();
      }
}

inline std::vector<Byte> LevelBytes(Image &image, Int mip, Int face = 0)
{
   EXPECT_TRUE(image.lock(LOCK_READ, mip, face));
   std::vector<Byte> bytes(image.lockData, image.lockData + image.pitch2 * UInt(image.lockD));
   image.unlock();
   return bytes;
}

inline std::vector<Byte> Saved(const Image &image)
{
   File f;
   f.writeMemBlocks(1 << 20);
   EXPECT_TRUE(image.save(f));
   std::vector<Byte> out(size_t(f.size()));
   f.setPos(0);
   f.get(out.data(), Int(out.size()));
   return out;
}

struct ReadRecorder : Cipher {             // bytes as they are, and the positions read
   std::vector<std::pair<Long, Long>> reads;
   void encrypt(Ptr dest, CPtr src, Int size, Int) override { std::memmove(dest, src, size_t(size)); }
   void decrypt(Ptr dest, CPtr src, Int size, Int pos) override { std::memmove(dest, src, size_t(size)); reads.emplace_back(pos, pos + size); }
   Bool touched(Long from, Long to)const { for(const auto &r : reads) if(r.first < to && r.second > from) return true; return false; }
};

} // namespace TG::Test
