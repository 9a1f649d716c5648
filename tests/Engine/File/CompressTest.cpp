#include <gtest/gtest.h>

#include "Engine/TempFolder.h"
#include "Engine/File/CompressData.h"
#include "File/FileAccess.h"
#include "Memory/Mem.h"
#include "Misc/Str.h"

#include <lz4.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>

using namespace TG;
using Fixture::Bytes;
using Fixture::Compressed;
using Fixture::Decompressed;
using Fixture::Noise;
using Fixture::Text;

namespace {

const Byte BuiltTypes[] = {COMPRESSION_NONE, COMPRESSION_ZLIB, COMPRESSION_LZMA, COMPRESSION_LZ4, COMPRESSION_ZSTD};

Bytes Concat(const Bytes &a, const Bytes &b, const Bytes &c)
{
   Bytes all(a);
   all.insert(all.end(), b.begin(), b.end());
   all.insert(all.end(), c.begin(), c.end());
   return all;
}

Bytes Contents(File &f)
{
   Bytes b(size_t(f.size()));
   f.setPos(0);
   f.readBytes(b.data(), Int(b.size()));
   return b;
}

// Sizes around the single-block limits of LZ4 (65536) and zstd (131072).
const size_t RoundTripSizes[] = {0, 1, 65536, 65537, 131072, 131073};

} // namespace

// The compressed bytes sit between other bytes in both Files: compression starts at the source's
// position and appends at the destination's, decompression reads exactly its window and leaves
// the source's position after it.
TEST(Compress, roundTripsEveryTypeAroundTheBlockLimitsForTextAndNoise)
{
   const Bytes prefix = Noise(7, 9), suffix = Noise(5, 10);
   for(const Byte type : BuiltTypes)
      for(const size_t size : RoundTripSizes)
         for(const Bool noise : {false, true})
         {
            SCOPED_TRACE(testing::Message() << "type " << Int(type) << ", " << size << " bytes, " << (noise ? "noise" : "text"));
            const Bytes data   = noise ? Noise(size, unsigned(size)) : Text(size, unsigned(size));
            const Bytes input  = Concat(prefix, data, {});
            const Int   before = LiveAllocationsNow();
            File src(input.data(), Long(input.size())), packed;
            ASSERT_TRUE(src.setPos(Long(prefix.size())));
            packed.writeMemBlocks(65536);
            packed.put(prefix.data(), Int(prefix.size()));
            ASSERT_TRUE(Compress(src, packed, type));
            EXPECT_EQ(src.pos(), Long(input.size()));
            const Long length = packed.size() - Long(prefix.size());
            packed.put(suffix.data(), Int(suffix.size()));

            ASSERT_TRUE(packed.setPos(Long(prefix.size())));
            File out;
            ASSERT_TRUE(Decompress(packed, out, type, length, Long(size)));
            EXPECT_EQ(packed.pos(), Long(prefix.size()) + length);
            EXPECT_EQ(packed.size(), Long(prefix.size()) + length + Long(suffix.size()));
            EXPECT_EQ(out.kind(), FILE_MEM);
            EXPECT_EQ(out.pos(), Long(size));
            EXPECT_TRUE(Contents(out) == data); // the vector is gone again before the count
            out.del();
            packed.del();
            EXPECT_EQ(LiveAllocationsNow(), before);
         }
}

// Zeros come closest to each format's largest expansion, which bounds the sizes a decoder accepts.
TEST(Compress, zerosAtTheLargestExpansionsStillDecode)
{
   const Bytes zeros(4 << 20, 0);
   for(const Byte type : BuiltTypes)
   {
      SCOPED_TRACE(Int(type));
      const Bytes packed = Compressed(zeros, type);
      Bytes back;
      ASSERT_TRUE(Decompressed(packed, type, Long(zeros.size()), back));
      EXPECT_TRUE(back == zeros);
   }
}

TEST(Compress, compressibleDataShrinks)
{
   const Bytes data = Text(300000);
   for(const Byte type : {COMPRESSION_ZLIB, COMPRESSION_LZMA, COMPRESSION_LZ4, COMPRESSION_ZSTD})
      EXPECT_LT(Compressed(data, type).size(), data.size() / 3) << Int(type);
}

TEST(Compress, zstdStoresAPieceThatDoesNotCompressBehindAZeroHeader)
{
   const Bytes data = Noise(100);
   Bytes expected{0};
   expected.insert(expected.end(), data.begin(), data.end());
   EXPECT_EQ(Compressed(data, COMPRESSION_ZSTD), expected);
}

// Chunked zstd: a varUInt block length before each block, 0 before a raw piece of 131072 bytes.
TEST(Compress, zstdMixesRawPiecesAndBlocksAboveOneBlock)
{
   const Bytes data = Concat(Noise(131072), Text(131072), Noise(1000, 2));
   const Bytes packed = Compressed(data, COMPRESSION_ZSTD);
   ASSERT_GT(packed.size(), 131073u);
   EXPECT_EQ(packed[0], 0);
   EXPECT_TRUE(std::equal(data.begin(), data.begin() + 131072, packed.begin() + 1));
   Bytes back;
   ASSERT_TRUE(Decompressed(packed, COMPRESSION_ZSTD, Long(data.size()), back));
   EXPECT_TRUE(back == data);
}

TEST(Compress, zlibAndOneLZ4BlockDecodeWithTheLibrariesDirectly)
{
   const Bytes data = Text(50000);

   const Bytes deflated = Compressed(data, COMPRESSION_ZLIB);
   Bytes inflated(data.size() + 10);
   z_stream z{};
   ASSERT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
   z.next_in   = const_cast<Byte *>(deflated.data());
   z.avail_in  = UInt(deflated.size());
   z.next_out  = inflated.data();
   z.avail_out = UInt(inflated.size());
   EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
   EXPECT_EQ(z.total_out, data.size());
   EXPECT_EQ(z.avail_in, 0u);
   inflateEnd(&z);
   inflated.resize(data.size());
   EXPECT_TRUE(inflated == data);

   const Bytes block = Compressed(data, COMPRESSION_LZ4);
   Bytes decoded(data.size());
   EXPECT_EQ(LZ4_decompress_safe(reinterpret_cast<const char *>(block.data()), reinterpret_cast<char *>(decoded.data()), Int(block.size()), Int(decoded.size())), Int(data.size()));
   EXPECT_TRUE(decoded == data);
}

TEST(Compress, refusedTypesFailAndWriteNothing)
{
   const Bytes data = Text(1000), packed = Compressed(data, COMPRESSION_ZLIB);
   for(const Byte type : {3, 4, 6, 8, 9, 255})
   {
      SCOPED_TRACE(Int(type));
      Bool done = true;
      EXPECT_TRUE(Compressed(data, type, &done).empty());
      EXPECT_FALSE(done);

      File src(packed.data(), Long(packed.size())), dest;
      ASSERT_TRUE(dest.writeMem(3));
      EXPECT_FALSE(Decompress(src, dest, type, Long(packed.size()), Long(data.size())));
      EXPECT_EQ(dest.size(), 3);
      EXPECT_EQ(src.pos(), 0);

      File stream(data.data(), Long(data.size()));
      dest.writeMemBlocks(65536);
      EXPECT_FALSE(CompressWithHeader(stream, dest, type));
      EXPECT_EQ(dest.size(), 0);
   }
}

TEST(Decompress, failsOnSizesThatDoNotMatchTheData)
{
   const Bytes data = Text(200000);
   for(const Byte type : BuiltTypes)
   {
      SCOPED_TRACE(Int(type));
      const Bytes packed = Compressed(data, type);
      Bytes back;
      if(type != COMPRESSION_NONE) { EXPECT_FALSE(Decompressed(packed, type, Long(data.size()) - 1, back)); } // stored: its first bytes
      EXPECT_FALSE(Decompressed(packed, type, Long(data.size()) + 1, back));
      EXPECT_FALSE(Decompressed(packed, type, -1, back));
      EXPECT_FALSE(Decompressed(Bytes(packed.begin(), packed.end() - 1), type, Long(data.size()), back));

      File src(packed.data(), Long(packed.size())), dest;
      EXPECT_FALSE(Decompress(src, dest, type, Long(packed.size()) + 1, Long(data.size()))); // more than the source holds
      EXPECT_EQ(dest.kind(), FILE_NONE);
   }
}

// Bytes that break the structure each codec checks: zlib's block type, LZMA's lc/lp/pb byte, an
// LZ4 chunk length just past the bound, a zstd block length just past the bound and a zstd
// single-block header other than 0 or 1.
TEST(Decompress, damagedStructureFails)
{
   struct Case { Byte type; size_t size; Bytes head; Bool replace; };
   const Case cases[] = {
      {COMPRESSION_ZLIB, 1000,   {0x07},             true},
      {COMPRESSION_LZMA, 1000,   {0xFF},             true},
      {COMPRESSION_LZ4,  200000, {0x91, 0x82, 0x04}, false}, // 65809: a length of 65810
      {COMPRESSION_ZSTD, 200000, {0x81, 0x84, 0x08}, false}, // 131585
      {COMPRESSION_ZSTD, 1000,   {0x02},             false},
   };
   for(const Case &c : cases)
   {
      SCOPED_TRACE(Int(c.type));
      const Bytes data = Text(c.size);
      Bytes packed = Compressed(data, c.type);
      if(c.replace) std::copy(c.head.begin(), c.head.end(), packed.begin());
      else          packed.insert(packed.begin(), c.head.begin(), c.head.end());
      Bytes back;
      EXPECT_FALSE(Decompressed(packed, c.type, Long(data.size()), back));
   }
}

// Under the sanitizers: a damaged byte anywhere never reads or writes out of bounds. No
// checksum guards a literal, so a damaged byte may still give exactly the size.
TEST(Decompress, aDamagedByteAnywhereNeverCrashes)
{
   const Bytes data = Concat(Text(70000), Noise(3000), Text(70000, 2));
   for(const Byte type : {COMPRESSION_ZLIB, COMPRESSION_LZMA, COMPRESSION_LZ4, COMPRESSION_ZSTD})
   {
      SCOPED_TRACE(Int(type));
      const Bytes packed = Compressed(data, type);
      const size_t step = std::max<size_t>(packed.size() / 97, 1);
      for(size_t at = 0; at < packed.size(); at += step)
         for(const Byte flip : {0x01, 0x80, 0xFF})
         {
            Bytes damaged = packed;
            damaged[at] ^= flip;
            Bytes back;
            if(Decompressed(damaged, type, Long(data.size()), back)) { EXPECT_EQ(back.size(), data.size()); }
         }
   }
}

TEST(Decompress, reusesAnOwnedBlockOfTheRightSize)
{
   const Bytes data = Text(5000), packed = Compressed(data, COMPRESSION_ZSTD);
   File dest;
   ASSERT_TRUE(dest.writeMem(Long(data.size())));
   const Byte *block = FileAccess::memory(dest);
   dest.setPos(9);
   File src(packed.data(), Long(packed.size()));
   ASSERT_TRUE(Decompress(src, dest, COMPRESSION_ZSTD, Long(packed.size()), Long(data.size())));
   ASSERT_TRUE(dest.setPos(0));
   EXPECT_EQ(FileAccess::memory(dest), block);
   EXPECT_TRUE(Contents(dest) == data);
}

// LZMA and zstd allocate their working memory through the engine, so it shows in the live count
// while they read the source (a cipher on the source sees each read).
// A memory source is compressed where it lies, any other through a buffer: the blocks are the same,
// and both leave the source at its end.
TEST(Compress, zstdFromMemoryAndFromADiskFileWritesTheSameBlocks)
{
   Fixture::TempFolder folder;
   const Bytes data = Concat(Text(200000, 3), Noise(131072, 4), Text(70000, 5));
   std::ofstream(folder / "data", std::ios::binary).write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
   File memory(data.data(), Long(data.size())), disk;
   ASSERT_TRUE(disk.readStd(Str((folder / "data").c_str())));
   ASSERT_NE(FileAccess::readMemory(memory), nullptr);
   ASSERT_EQ(FileAccess::readMemory(disk), nullptr);
   File fromMemory, fromDisk;
   fromMemory.writeMemBlocks(65536);
   fromDisk.writeMemBlocks(65536);
   ASSERT_TRUE(Compress(memory, fromMemory, COMPRESSION_ZSTD));
   ASSERT_TRUE(Compress(disk, fromDisk, COMPRESSION_ZSTD));
   EXPECT_EQ(memory.pos(), Long(data.size()));
   EXPECT_EQ(disk.pos(), Long(data.size()));
   const Bytes packed = Contents(fromMemory);
   EXPECT_TRUE(packed == Contents(fromDisk));
   Bytes back;
   ASSERT_TRUE(Decompressed(packed, COMPRESSION_ZSTD, Long(data.size()), back));
   EXPECT_TRUE(back == data);
}

TEST(Compress, lzmaAndZstdWorkingMemoryIsCounted)
{
   struct CountingCipher : Cipher {
      Int most = 0;
      void encrypt(Ptr, CPtr, Int, Int) override {}
      void decrypt(Ptr, CPtr, Int, Int) override { most = std::max(most, LiveAllocationsNow()); }
   };
   Fixture::TempFolder folder;
   const Bytes data = Text(300000);
   std::ofstream(folder / "data", std::ios::binary).write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
   struct Case { Byte type; Int beyondBuffers; };  // zstd keeps two counted buffers of its own
   for(const Case c : {Case{COMPRESSION_LZMA, 0}, Case{COMPRESSION_ZSTD, 2}})
   {
      CountingCipher cipher;
      File src, dest;
      ASSERT_TRUE(src.readStd(Str((folder / "data").c_str()), &cipher));
      ASSERT_TRUE(dest.writeMem(1 << 20)); // written in place: no allocation of its own meanwhile
      const Int before = LiveAllocationsNow();
      ASSERT_TRUE(Compress(src, dest, c.type));
      EXPECT_GT(cipher.most, before + c.beyondBuffers) << Int(c.type);
   }
}

// ---------------------------------------------------------------------------------------------
// the stream header

TEST(CompressWithHeader, storesFewerThanFourBytesAndWhatDoesNotPay)
{
   const Bytes three = {7, 8, 9};
   File src(three.data(), 3), dest;
   dest.writeMemBlocks(65536);
   ASSERT_TRUE(CompressWithHeader(src, dest, COMPRESSION_LZMA));
   EXPECT_EQ(Contents(dest), (Bytes{0x01, 0x03, 7, 8, 9}));

   const Bytes noise = Noise(255);
   ASSERT_GE(Compressed(noise, COMPRESSION_LZMA).size(), 256u);
   File src2(noise.data(), 255), dest2;
   dest2.writeMemBlocks(65536);
   dest2.putByte(0xAA);
   ASSERT_TRUE(CompressWithHeader(src2, dest2, COMPRESSION_LZMA));
   const Bytes stored = Contents(dest2);
   ASSERT_EQ(stored.size(), 1u + 3u + 255u);
   EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 4), (Bytes{0xAA, 0x01, 0xFF, 0x01}));
   EXPECT_TRUE(std::equal(noise.begin(), noise.end(), stored.begin() + 4));
}

// t = type + 1, the size as varULong, the compressed length in as many bytes as the size needs.
TEST(CompressWithHeader, keepsTheTypeWhenTheLengthFitsTheSizesBytes)
{
   const Bytes noise = Noise(300), packed = Compressed(noise, COMPRESSION_LZMA);
   ASSERT_GT(packed.size(), 300u);
   File src(noise.data(), 300), dest;
   dest.writeMemBlocks(65536);
   ASSERT_TRUE(CompressWithHeader(src, dest, COMPRESSION_LZMA));
   const Bytes stream = Contents(dest);
   ASSERT_EQ(stream.size(), 5u + packed.size());
   EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 5), (Bytes{0x03, 0xAC, 0x02, Byte(packed.size()), Byte(packed.size() >> 8)}));
   EXPECT_TRUE(std::equal(packed.begin(), packed.end(), stream.begin() + 5));
}

TEST(DecompressWithHeader, readsWhatCompressWithHeaderWrites)
{
   for(const Byte type : BuiltTypes)
      for(const size_t size : {size_t(0), size_t(3), size_t(300), size_t(200000)})
      {
         SCOPED_TRACE(testing::Message() << Int(type) << ", " << size);
         const Bytes data = Text(size);
         File src(data.data(), Long(data.size())), stream, out;
         stream.writeMemBlocks(65536);
         ASSERT_TRUE(CompressWithHeader(src, stream, type));
         stream.putByte(0x5A);
         stream.setPos(0);
         ASSERT_TRUE(DecompressWithHeader(stream, out));
         EXPECT_EQ(stream.getByte(), 0x5A);
         EXPECT_TRUE(Contents(out) == data);
      }
}

// Older header: 00, the type byte, the size as varUInt, the compressed length in 4 bytes. Its
// LZ4 data is one block at any size; zstd and LZHAM are not read.
TEST(DecompressWithHeader, readsTheOlderHeader)
{
   const Bytes data = Text(100000);
   Bytes oneBlock(size_t(LZ4_compressBound(Int(data.size()))));
   oneBlock.resize(size_t(LZ4_compress_default(reinterpret_cast<const char *>(data.data()), reinterpret_cast<char *>(oneBlock.data()), Int(data.size()), Int(oneBlock.size()))));
   struct Case { Byte type; Bytes packed; Bool reads; };
   const Case cases[] = {
      {COMPRESSION_NONE, data, true},
      {COMPRESSION_ZLIB, Compressed(data, COMPRESSION_ZLIB), true},
      {COMPRESSION_LZMA, Compressed(data, COMPRESSION_LZMA), true},
      {COMPRESSION_LZ4,  oneBlock, true},
      {6,                Compressed(data, COMPRESSION_ZLIB), false},
      {COMPRESSION_ZSTD, Compressed(data, COMPRESSION_ZSTD), false},
   };
   for(const Case &c : cases)
   {
      SCOPED_TRACE(Int(c.type));
      File stream, out;
      stream.writeMemBlocks(65536);
      stream.putByte(0).putByte(c.type).putVarUInt(UInt(data.size())).putUInt(UInt(c.packed.size()));
      stream.put(c.packed.data(), Int(c.packed.size()));
      stream.setPos(0);
      EXPECT_EQ(DecompressWithHeader(stream, out), c.reads);
      if(c.reads) { EXPECT_TRUE(Contents(out) == data); }
   }
}

TEST(DecompressWithHeader, failsOnAShortOrImpossibleHeader)
{
   const Bytes cases[] = {
      {},                                                 // nothing
      {0x03, 0x80},                                       // size cut short
      {0x03, 0x0A, 0x05},                                 // 10 bytes claimed, compressed length 5 and none there
      {0x01, 0x05, 1, 2},                                 // stored, 5 bytes claimed, 2 there
      {0x00, 0x01, 0x05},                                 // older header cut short
      {0x09, 0x01, 0x01, 0x00},                           // type 8
      // Sizes the compressed bytes cannot produce, refused before the destination is sized:
      {0x02, 0x80, 0x80, 0x80, 0x80, 0x20, 0, 0, 0, 0, 0},  // zlib, 8 GiB from none
      {0x02, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x04, 0x01, 0, 0, 0, 0, 0, 0x03}, // zlib, 16 TiB from 1
      {0x03, 0x80, 0x80, 0x80, 0x80, 0x10, 0x07, 0, 0, 0, 0, 0x5D, 0, 0, 0x01, 0, 0, 0}, // LZMA, 4 GiB from 7
      {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x01, 0, 0, 0, 0x03}, // older header: zlib, 4 GiB from 1
   };
   for(const Bytes &c : cases)
   {
      File src(c.data(), Long(c.size())), out;
      EXPECT_FALSE(DecompressWithHeader(src, out)) << testing::PrintToString(c);
      EXPECT_EQ(out.kind(), FILE_NONE) << testing::PrintToString(c);
   }
}
