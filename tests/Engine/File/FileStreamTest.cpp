/*
 * Drives the LZ4 and ZSTD decoding streams the way a reading File would and compares the output
 * with the data that was packed. Reader puts the packed bytes into the stream's inner File, calls
 * start() for the window and then next() whenever its decoded bytes run out. Reader and stream
 * share the window: the stream decodes into it and says where a chunk lies, and Reader copies out
 * and keeps the position. Further tests cover moving back, window sizes, allocations and damaged
 * input.
 */
#include <gtest/gtest.h>

#include "Engine/File/CompressData.h"
#include "File/FileStream.h"
#include "Memory/Mem.h"

#include <algorithm>
#include <cstring>
#include <memory>

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

using namespace TG;
using Fixture::Bytes;
using Fixture::Compressed;
using Fixture::Noise;
using Fixture::Text;

namespace {

struct StreamDelete { void operator()(FileStream *s)const { delete s; } };
using StreamPtr = std::unique_ptr<FileStream, StreamDelete>;

// The outer File's side, as a FILE_STREAM File drives a stream: it reads decoded bytes at bufPos
// while bufLen has any and asks for the next chunk only when it has none; it can move back only
// over the bytes before bufPos.
struct Reader {
   // The stream is held by reference and must outlive the Reader. The inner File is rewound after
   // filling, since decoding reads from its current position.
   Reader(FileStream &s, const Bytes &packed) : stream(s)
   {
      File &inner = stream.inner();
      inner.writeMem(Long(packed.size()));
      inner.put(packed.data(), Int(packed.size()));
      inner.setPos(0);
      window = stream.start();
   }
   Long read(Byte *dest, Long n)
   {
      Long done = 0;
      while(done < n)
      {
         // next() sets bufPos to where the new chunk begins in the window and returns its length;
         // 0 ends the stream, and read then returns fewer bytes than were asked for.
         if(!bufLen && !(bufLen = stream.next(bufPos))) break;
         const Int piece = Int(std::min<Long>(bufLen, n - done));
         std::memcpy(dest + done, window + bufPos, size_t(piece));
         bufPos += piece;
         bufLen -= piece;
         done   += piece;
      }
      pos += done;
      return done;
   }
   Bytes read(Long n)
   {
      Bytes b(static_cast<size_t>(n));
      b.resize(size_t(read(b.data(), n)));
      return b;
   }
   // p must not lie after pos. With pos 131122 and bufPos 50, the earliest position still
   // reachable is 131072.
   Bool back(Long p)
   {
      if(pos - p > bufPos) return false;
      bufPos -= Int(pos - p);
      bufLen += Int(pos - p);
      pos     = p;
      return true;
   }
   FileStream &stream;
   Byte *window = nullptr;
   Int   bufPos = 0, bufLen = 0;
   Long  pos = 0;
};

StreamPtr LZ4Stream() { return StreamPtr(new FileStreamLZ4); }
StreamPtr ZSTDStream(const Bytes &data) { return StreamPtr(FileStreamZSTD::Create(Long(data.size()))); }

Bytes Slice(const Bytes &b, size_t from, size_t n) { return Bytes(b.begin() + Long(from), b.begin() + Long(from + n)); }

} // namespace

TEST(FileStreamLZ4, readsAllOfTwoChunksInOneRead)
{
   // A chunk holds 65536 bytes, so the second one has a single byte. Asking for ten more than
   // exist makes read run into the end of the stream.
   const Bytes data = Text(65537);
   const StreamPtr stream = LZ4Stream();
   Reader reader(*stream, Compressed(data, COMPRESSION_LZ4));
   ASSERT_NE(reader.window, nullptr);
   EXPECT_TRUE(reader.read(65537 + 10) == data);
   EXPECT_EQ(stream->next(reader.bufPos), 0);
}

TEST(FileStreamLZ4, aChunkHeaderPastTheBoundEndsTheStreamAfterTheBytesBeforeIt)
{
   const Bytes data = Text(200000);
   Bytes packed = Compressed(data, COMPRESSION_LZ4);
   File chunks(packed.data(), Long(packed.size()));
   chunks.setPos(Long(chunks.getVarUInt()) + 1 + chunks.pos()); // past the first chunk
   // LZ4 can grow 65536 bytes to at most 65536 + 257 + 16 = 65809, so this is the first length
   // that no chunk may have. The header stores the length less one: 17 + 2 * 128 + 4 * 16384 =
   // 65809.
   const Bytes bad = {0x91, 0x82, 0x04};                         // 65809: a length of 65810
   packed.insert(packed.begin() + chunks.pos(), bad.begin(), bad.end());

   const StreamPtr stream = LZ4Stream();
   Reader reader(*stream, packed);
   EXPECT_TRUE(reader.read(Long(data.size())) == Slice(data, 0, 65536));
   EXPECT_EQ(stream->next(reader.bufPos), 0);
}

// The third chunk is decoded at the ring's start again: from then on the first two are gone.
TEST(FileStreamLZ4, movesBackOnlyWithinTheRing)
{
   const Bytes data = Text(300000);
   const StreamPtr stream = LZ4Stream();
   Reader reader(*stream, Compressed(data, COMPRESSION_LZ4));
   reader.read(65536 + 100);
   ASSERT_TRUE(reader.back(0));
   EXPECT_TRUE(reader.read(131072 + 50) == Slice(data, 0, 131072 + 50));
   EXPECT_EQ(reader.bufPos, 50);
   // The ring holds two chunks, 131072 bytes. Fifty bytes into the third chunk, only those fifty
   // can be taken back; one byte further belongs to a chunk counted as gone.
   EXPECT_FALSE(reader.back(131072 - 1));
   ASSERT_TRUE(reader.back(131072));
   EXPECT_TRUE(reader.read(Long(data.size())) == Slice(data, 131072, data.size() - 131072));
}

TEST(FileStreamZSTD, readsRawPiecesAsCompressedBlocks)
{
   // mixed puts noise, which does not compress, between two texts, so pieces stored raw lie among
   // compressed blocks and later blocks must still decode correctly after them.
   const Bytes text = Text(500000), mixed = [] {
      Bytes b = Text(131072, 3);
      const Bytes noise = Noise(2 * 131072 + 500);
      b.insert(b.end(), noise.begin(), noise.end());
      const Bytes more = Text(100000, 4);
      b.insert(b.end(), more.begin(), more.end());
      return b;
   }();
   for(const Bytes *data : {&text, &mixed})
   {
      const StreamPtr stream = ZSTDStream(*data);
      Reader reader(*stream, Compressed(*data, COMPRESSION_ZSTD));
      ASSERT_NE(reader.window, nullptr);
      EXPECT_TRUE(reader.read(Long(data->size()) + 1) == *data);
      // Both inputs are smaller than 2^19 bytes, the window chosen for their size, so nothing has
      // been overwritten and the start can still be reached.
      ASSERT_TRUE(reader.back(0));
      EXPECT_TRUE(reader.read(1000) == Slice(*data, 0, 1000));
   }
}

TEST(FileStreamZSTD, windowIsTheEntrysZstdWindowPlusOneBlock)
{
   struct Case { Long size; UInt window; };
   // The window is the size rounded up to a power of two, at least 1024, with one block of 131072
   // added: 1025 gives 2048 + 131072. An unknown size, -1, takes 2^30.
   const Case cases[] = {
      {-1, (1u << 30) + 131072}, {0, 1024 + 131072}, {1, 1024 + 131072}, {2, 1024 + 131072},
      {1024, 1024 + 131072}, {1025, 2048 + 131072}, {1 << 29, (1u << 29) + 131072},
      {(1 << 29) + 1, (1u << 30) + 131072},
   };
   for(const Case &c : cases) EXPECT_EQ(FileStreamZSTD::WindowBytes(c.size), c.window) << c.size;
}

// One allocation per stream, context and window included; the report counts them and what the
// inner File holds.
TEST(FileStream, eachStreamIsOneAllocationAndReportsWhatItHolds)
{
   const Bytes data = Text(200000);
   const Int before = LiveAllocationsNow();
   {
      const StreamPtr zstd = ZSTDStream(data);
      EXPECT_EQ(LiveAllocationsNow(), before + 1);
      ASSERT_NE(zstd->start(), nullptr);
      EXPECT_EQ(LiveAllocationsNow(), before + 1);
      const Long empty = zstd->memUsage();
      EXPECT_GE(empty, Long(FileStreamZSTD::WindowBytes(200000) + ZSTD_estimateDCtxSize()));
      ASSERT_TRUE(zstd->inner().writeMem(1000));
      EXPECT_EQ(zstd->memUsage(), empty + 1000);

      const StreamPtr lz4 = LZ4Stream();
      // Three live allocations: the ZSTD stream, the memory its inner File took for writeMem, and
      // the LZ4 stream.
      EXPECT_EQ(LiveAllocationsNow(), before + 3);
      EXPECT_EQ(lz4->memUsage(), Long(sizeof(FileStreamLZ4)));
   }
   EXPECT_EQ(LiveAllocationsNow(), before);
}

// Under the sanitizers: damaged chunks end the stream or give other bytes, never a read or
// write out of bounds.
TEST(FileStream, damagedChunksNeverCrash)
{
   const Bytes data = Text(300000);
   for(const Byte type : {COMPRESSION_LZ4, COMPRESSION_ZSTD})
   {
      const Bytes packed = Compressed(data, type);
      // Flips bits in one byte at a time, at about 62 evenly spaced places. The packed data must
      // be at least 61 bytes long, or the step would be zero and the loop would not end.
      for(size_t at = 0; at < packed.size(); at += packed.size() / 61)
      {
         Bytes damaged = packed;
         damaged[at] ^= 0x5A;
         const StreamPtr stream = type == COMPRESSION_LZ4 ? LZ4Stream() : ZSTDStream(data);
         Reader reader(*stream, damaged);
         // The result is not compared, because a changed byte may still decode to something. The
         // loop in read has to end by itself.
         reader.read(Long(data.size()) + 100);
      }
   }
}
