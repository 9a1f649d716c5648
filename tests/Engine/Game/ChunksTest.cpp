/*
 * Checks the chunk framing that ChunkWriter produces and ChunkReader takes apart: a kind byte, a
 * name, a version, a four-byte body size and the body, with a single 0 closing the sequence. The
 * reader hands back the same File it was given, narrowed to the current body, so positions and
 * sizes count from that body until the reader moves on or is destroyed. Two helpers write the
 * older header forms by hand. Reading tests repeat over memory, block memory and disk, because the
 * narrowing must behave alike on each.
 */
#include <gtest/gtest.h>

#include "Engine/TempFolder.h"
#include "File/File.h"
#include "Game/Chunks.h"
#include "Misc/Str.h"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace TG;

namespace {

using Bytes = std::vector<Byte>;

// A Str without a buffer counts as empty text.
std::u16string Text(const Str &s) { return s.data() ? std::u16string(s.data(), size_t(s.length())) : u""; }

// Rewinds the file and leaves its position at the end.
Bytes Contents(File &f)
{
   Bytes b(size_t(f.size()));
   f.setPos(0);
   f.get(b.data(), Int(b.size()));
   return b;
}

// A block store holding the magic, written through by the test.
struct Written {
   File f;
   Written() { f.writeMemBlocks(64); f.put("CHNK", 4); }
};

// Older header forms, as older writers framed a chunk.
void PutForm1(File &f, const Str &name, UInt version, const Bytes &body)
{
   // Kind 1 stores the version at fixed width, whereas kinds 2 and 3 use the variable-length form.
   f.putByte(1);
   f.putStrFixedCount(name);
   f.putUInt(version);
   f.putUInt(UInt(body.size()));
   f.put(body.data(), Int(body.size()));
}

// Works for names of 1 to 64 bytes, since the length minus one must fit in six bits: "Old two" has
// 7 bytes and gives 0x40 | 6 = 0x46. An empty name would wrap around.
void PutForm2(File &f, const std::string &name, UInt version, const Bytes &body)
{
   f.putByte(2);
   f.putByte(Byte(0x40 | (name.size() - 1))); // the older length: 8-bit text stored as its length minus one, sign bit set
   f.put(name.data(), Int(name.size()));
   f.putVarUInt(version);
   f.putUInt(UInt(body.size()));
   f.put(body.data(), Int(body.size()));
}

// The same bytes as each kind of File the area data is read from.
enum Kind { MEMORY, BLOCKS, DISK };
const char *KindName(Kind k) { return k == MEMORY ? "memory" : k == BLOCKS ? "block memory" : "disk"; }

// Member order matters: the memory File is built from bytes.data(), so bytes must be initialised
// before file, and f binds to *file last. On destruction the file goes before the folder that
// holds it.
struct Source {
   Bytes               bytes;
   Fixture::TempFolder folder;
   std::unique_ptr<File> file;
   File                 &f;

   Source(const Bytes &b, Kind kind) : bytes(b), file(kind == MEMORY ? new File(bytes.data(), Long(bytes.size())) : new File), f(*file)
   {
      // Blocks of 16 bytes are shorter than the test sequences, so headers and bodies cross block
      // borders.
      if(kind == BLOCKS) { f.writeMemBlocks(16); f.put(bytes.data(), Int(bytes.size())); f.setPos(0); }
      if(kind == DISK)
      {
         const std::string name = folder / "area";
         // The temporary stream is closed at the end of this statement, so the bytes are on disk
         // before readStd opens the file.
         std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
         f.readStd(Str(name.c_str()), nullptr, 8); // a small buffer: read-ahead crosses the chunk bounds
      }
      f.setPos(4);                        // past the magic
   }
};

constexpr Kind Kinds[] = {MEMORY, BLOCKS, DISK};

// Counts up from first: Body(3, 10) is 10, 11, 12.
Bytes Body(Int n, Byte first)
{
   Bytes b(static_cast<size_t>(n));
   for(Int i = 0; i < n; i++) b[size_t(i)] = Byte(first + i);
   return b;
}

} // namespace

TEST(Chunks, writerFramesEachChunkWithItsBodySizeThenEndsWithZero)
{
   Written w;
   {
      ChunkWriter writer(w.f);
      writer.begin(Str("Ab"), 1)->put(Body(3, 10).data(), 3);
      // 200 does not fit in seven bits: the low seven, 72, are stored with the top bit set as
      // 0xC8, then the remaining 1. Calling begin also closes the chunk before it.
      writer.begin(Str("C"), 200);         // an empty body; a version in two bytes
      File *const f = writer.begin(Str("D"), 0);
      f->put(Body(5, 20).data(), 5);
      writer.finish();
      // After finish the sequence is closed; the refused chunk leaves no bytes in the expected
      // output below.
      EXPECT_EQ(writer.begin(Str("late"), 0), nullptr);
   }
   const Bytes expected = {'C', 'H', 'N', 'K',
      3, 2, 'A', 'b', 1,         3, 0, 0, 0, 10, 11, 12,
      3, 1, 'C',      0xC8, 0x01, 0, 0, 0, 0,
      3, 1, 'D',      0,          5, 0, 0, 0, 20, 21, 22, 23, 24,
      0};
   EXPECT_EQ(Contents(w.f), expected);
   EXPECT_TRUE(w.f.ok());
}

TEST(Chunks, writerGoingAwayClosesTheOpenChunkWithoutTerminator)
{
   Written w;
   {
      ChunkWriter writer(w.f);
      writer.begin(Str("E"), 7)->put(Body(2, 1).data(), 2);
   }
   // The size field holds 2 even though end was not called, so the destructor completes the
   // header. Without the final 0 the sequence stays open for more chunks.
   EXPECT_EQ(Contents(w.f), (Bytes{'C', 'H', 'N', 'K', 3, 1, 'E', 7, 2, 0, 0, 0, 1, 2}));
}

TEST(Chunks, readerWalksEveryHeaderFormAndRestoresTheOuterFileExactly)
{
   Written w;
   {
      ChunkWriter writer(w.f);
      writer.begin(Str("First"), 200)->put(Body(9, 1).data(), 9);
      // Closes "First" before raw bytes go to the same file; otherwise the hand-written chunk
      // would land inside its body.
      writer.end();
      PutForm1(w.f, Str("Old one"), 70000, Body(4, 50));
      PutForm2(w.f, "Old two", 5, Body(6, 90));
      writer.begin(Str("Last"), 3)->put(Body(2, 7).data(), 2);
      writer.finish();
   }
   const Bytes bytes = Contents(w.f);
   for(const Kind kind : Kinds)
   {
      SCOPED_TRACE(KindName(kind));
      Source s(bytes, kind);
      const Long outer = s.f.size();
      {
         ChunkReader reader(&s.f);
         File *f = reader.next();
         ASSERT_EQ(f, &s.f);
         EXPECT_EQ(Text(reader.name()), u"First");
         EXPECT_EQ(reader.version(), 200u);
         EXPECT_EQ(f->pos(), 0);
         EXPECT_EQ(f->size(), 9);
         EXPECT_EQ(f->getByte(), 1);        // half read: the rest is skipped
         EXPECT_EQ(f->getByte(), 2);
         Byte past[16];
         // Sixteen bytes are asked for, but 2 of the 9 have been read, so 7 remain.
         EXPECT_EQ(f->readBytes(past, 16), 7); // reads stop at the body's end

         ASSERT_NE(reader.next(), nullptr);
         EXPECT_EQ(Text(reader.name()), u"Old one");
         EXPECT_EQ(reader.version(), 70000u);
         EXPECT_EQ(f->size(), 4);
         EXPECT_EQ(f->getByte(), 50);

         ASSERT_NE(reader.next(), nullptr);
         EXPECT_EQ(Text(reader.name()), u"Old two");
         EXPECT_EQ(reader.version(), 5u);
         EXPECT_EQ(f->size(), 6);
         f->setPos(5);
         // Position 5 counts from the start of this body, whose bytes begin at 90.
         EXPECT_EQ(f->getByte(), 95);

         ASSERT_NE(reader.next(), nullptr);
         EXPECT_EQ(Text(reader.name()), u"Last");
         EXPECT_EQ(f->getByte(), 7);
         EXPECT_TRUE(f->ok());

         // One byte of "Last" is still unread here; next skips it before it meets the terminator.
         EXPECT_EQ(reader.next(), nullptr);  // the terminating 0
         EXPECT_EQ(reader.name().length(), 0);
         EXPECT_EQ(reader.version(), 0u);
         EXPECT_EQ(s.f.size(), outer);
         EXPECT_EQ(s.f.pos(), Long(bytes.size())); // just past the terminator
      }
      // left inside a chunk: the destructor gives the outer window back, at that chunk's end
      {
         // Back to the first header, so that a new reader can be destroyed with one byte of its
         // chunk read.
         s.f.setPos(4);
         ChunkReader reader(&s.f);
         ASSERT_NE(reader.next(), nullptr);
         s.f.getByte();
      }
      EXPECT_EQ(s.f.size(), outer);
      // The name takes 6 bytes, a length and five letters, and version 200 takes 2, so the next
      // header starts at 26.
      const Long firstEnd = 4 + 1 + 6 + 2 + 4 + 9; // kind, name, version, size field, body
      EXPECT_EQ(s.f.pos(), firstEnd);
      EXPECT_EQ(s.f.getByte(), 1);          // the second header's kind
   }
}

TEST(Chunks, readerMeetsNoChunkInAnEmptySequenceOrWithoutAFile)
{
   for(const Kind kind : Kinds)
   {
      SCOPED_TRACE(KindName(kind));
      Source s({'C', 'H', 'N', 'K', 0}, kind);
      ChunkReader reader(&s.f);
      EXPECT_EQ(reader.next(), nullptr);
      // Asking again after the terminator must stay null and not read on.
      EXPECT_EQ(reader.next(), nullptr);
      EXPECT_EQ(s.f.size(), 5);
   }
   ChunkReader none(nullptr);              // the magic did not match
   EXPECT_EQ(none.next(), nullptr);
}

TEST(Chunks, chunkRunningPastTheEndIsEnteredAndReadsComeUpShort)
{
   for(const Kind kind : Kinds)
   {
      SCOPED_TRACE(KindName(kind));
      // The header promises 100 bytes. It ends at 4 + 1 + 2 + 1 + 4 = 12 of 15, so the window is
      // cut to the 3 that exist.
      Source s({'C', 'H', 'N', 'K', 3, 1, 'X', 0, 100, 0, 0, 0, 1, 2, 3}, kind);
      {
         ChunkReader reader(&s.f);
         File *const f = reader.next();
         ASSERT_NE(f, nullptr);
         EXPECT_EQ(Text(reader.name()), u"X");
         EXPECT_EQ(f->size(), 3);            // what the file holds of it
         Byte body[100];
         // A short get reports failure yet still delivers the bytes that were there, as body[0]
         // shows.
         EXPECT_FALSE(f->get(body, 100));
         EXPECT_FALSE(f->ok());
         EXPECT_EQ(body[0], 1);
         EXPECT_EQ(reader.next(), nullptr);
      }
      // The outer size returns even after a failed read inside the chunk.
      EXPECT_EQ(s.f.size(), 15);
   }
   // a header cut inside its size field
   for(const Kind kind : Kinds)
   {
      SCOPED_TRACE(KindName(kind));
      // Two of the four size bytes are present, so no chunk is entered and the name read before
      // them is dropped.
      Source s({'C', 'H', 'N', 'K', 3, 1, 'X', 0, 100, 0}, kind);
      ChunkReader reader(&s.f);
      EXPECT_EQ(reader.next(), nullptr);
      EXPECT_EQ(reader.name().length(), 0);
   }
}
