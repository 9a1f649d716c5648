/*
 * Checks File against bytes obtained without it: standard streams prepare and inspect the disk
 * files, while vectors and fixed arrays hold what a read must return. The disk tests drive a File
 * through opens, reads, writes, seeks and resizes, watching that position, size and buffer stay in
 * step. The memory tests cover a borrowed block, an owned block and a store made of blocks. Two
 * kinds of call are told apart: readBytes and writeBytes return a count that may be short, while
 * get, put and getByte clear ok() when they fail. The last test adds a cipher that depends on file
 * position.
 */
#include <gtest/gtest.h>

#include "Engine/TempFolder.h"
#include "File/DataPath.h"
#include "File/File.h"
#include "Memory/Mem.h"
#include "Misc/Str.h"

#include <fstream>
#include <iterator>
#include <random>
#include <vector>

using namespace TG;

namespace {

using Bytes = std::vector<Byte>;

// The same seed gives the same bytes on any platform, because the output of mt19937 is fixed by
// the standard. A shorter pattern is therefore a prefix of a longer one with the same seed.
Bytes Pattern(size_t n, unsigned seed = 1)
{
   std::mt19937 random(seed);
   Bytes b(n);
   for(Byte &v : b) v = Byte(random());
   return b;
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the file
// is complete when the function returns.
void WriteFile(const std::string &name, const Bytes &bytes)
{
   std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that can't be opened gives an empty result, not an error, so comparing with an empty
// vector would not prove that the file exists.
Bytes ReadFile(const std::string &name)
{
   std::ifstream in(name, std::ios::binary);
   return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads from the current position, not from the start, so callers seek first. The position must
// not be past the end: a negative left() would turn into a huge vector size.
Bytes ReadAll(File &f)
{
   Bytes b(size_t(f.left()));
   EXPECT_EQ(f.readBytes(b.data(), Int(b.size())), Int(b.size()));
   return b;
}

Str Name(const std::string &s) { return Str(s.c_str()); }

// Xor undoes itself, so both directions share apply(). The key byte wraps every 256 positions:
// position 257 uses 1, just as position 1 does. Data handled with the wrong position therefore
// comes out visibly different.
struct XorCipher : Cipher {   // each byte xored with the low byte of its cipher position
   void encrypt(Ptr dest, CPtr src, Int size, Int pos) override { apply(dest, src, size, pos); }
   void decrypt(Ptr dest, CPtr src, Int size, Int pos) override { apply(dest, src, size, pos); }
   static void apply(Ptr dest, CPtr src, Int size, Int pos)
   {
      for(Int i = 0; i < size; i++) static_cast<Byte *>(dest)[i] = Byte(static_cast<const Byte *>(src)[i] ^ Byte(pos + i));
   }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// disk

TEST(FileDisk, writtenFileReadsBackAndWritingContinuesWhereReadingStopped)
{
   Fixture::TempFolder folder;
   const Bytes first = Pattern(10), more = Pattern(5, 2);
   {
      File f;
      ASSERT_TRUE(f.write(Name(folder / "f.bin")));
      EXPECT_EQ(f.kind(), FILE_STD_WRITE);
      EXPECT_EQ(f.writeBytes(first.data(), 10), 10);
      // Going back and reading makes the File switch from writing to reading, which needs the ten
      // bytes written so far to be readable already.
      ASSERT_TRUE(f.setPos(0));
      Bytes back(10);
      EXPECT_EQ(f.readBytes(back.data(), 10), 10);
      EXPECT_EQ(back, first);
      EXPECT_EQ(f.kind(), FILE_STD_READ);
      // The read stopped at 10, so these five bytes must land at 10 to 14. The File now reports
      // the reading kind, yet it was opened with write() and has to switch back.
      EXPECT_EQ(f.writeBytes(more.data(), 5), 5);
      EXPECT_EQ(f.pos(), 15);
      EXPECT_EQ(f.size(), 15);
      EXPECT_TRUE(f.ok());
   }
   // The File was destroyed with the block above, so its bytes must have reached the disk before
   // this comparison.
   Bytes expected = first;
   expected.insert(expected.end(), more.begin(), more.end());
   EXPECT_EQ(ReadFile(folder / "f.bin"), expected);
}

TEST(FileDisk, alternatingReadsWritesAndSeeksMatchAModel)
{
   Fixture::TempFolder folder;
   std::mt19937 random(5);
   File f;
   ASSERT_TRUE(f.write(Name(folder / "model.bin")));
   Bytes model;
   Long pos = 0;
   // The larger sizes sit on, just below and well above 32768 and 65536, so transfers end on both
   // sides of these boundaries. The small ones leave the buffer partly used between them.
   const Int sizes[] = {1, 3, 100, 4096, 32767, 32768, 65535, 65536, 70000, 200000};
   for(Int step = 0; step < 400; step++)
   {
      const Int n = sizes[random() % std::size(sizes)];
      switch(random() % 3)
      {
         case 0:
         {
            // Seeding with the step gives successive writes different contents, so stale bytes
            // left from an earlier write show up as a mismatch.
            const Bytes data = Pattern(size_t(n), unsigned(step));
            ASSERT_EQ(f.writeBytes(data.data(), n), n);
            // The model only grows when the write passes its end: with 100 bytes, position 90 and
            // n = 100 it becomes 190, while a write wholly inside leaves the size alone. No gap
            // can arise, because pos never exceeds the model's size.
            if(model.size() < size_t(pos + n)) model.resize(size_t(pos + n));
            std::copy(data.begin(), data.end(), model.begin() + pos);
            pos += n;
            break;
         }
         case 1:
         {
            Bytes got(static_cast<size_t>(n));
            // A read near the end is cut to what remains: with 100 bytes in the model and position
            // 90, asking for 4096 must return 10.
            const Int expected = Int(std::min<Long>(n, Long(model.size()) - pos));
            ASSERT_EQ(f.readBytes(got.data(), n), std::max(expected, 0));
            for(Int i = 0; i < expected; i++) ASSERT_EQ(got[size_t(i)], model[size_t(pos + i)]) << "step " << step << " byte " << i;
            pos += std::max(expected, 0);
            break;
         }
         default:
            // An empty model is handled apart because a remainder by zero is undefined.
            pos = model.empty() ? 0 : Long(random() % model.size());
            // The offset runs from -32 to 31. It starts from f.pos(), which equals the old model
            // position because the previous step asserted that.
            if(random() % 4 == 0) pos = f.pos() + (Long(random() % 64) - 32); // small moves stay inside the buffer
            // Keeps the target within 0 to the size, end included. The model's copy and the
            // expected read length both rely on this range.
            pos = std::clamp<Long>(pos, 0, Long(model.size()));
            ASSERT_TRUE(f.setPos(pos));
      }
      // Checked after seeks as well as transfers, so a seek that changes the size, or a read that
      // moves too far, is caught at the step that did it.
      ASSERT_EQ(f.pos(), pos);
      ASSERT_EQ(f.size(), Long(model.size()));
   }
   EXPECT_TRUE(f.ok());
   // The File is still in scope here, so it is closed by hand before the independent read.
   // Otherwise bytes could still be waiting in its buffer.
   f.del();
   EXPECT_EQ(ReadFile(folder / "model.bin"), model);
}

TEST(FileDisk, readsInEveryPieceSizeAndSkipsAgree)
{
   Fixture::TempFolder folder;
   const Bytes content = Pattern(300000);
   WriteFile(folder / "r.bin", content);
   File f;
   ASSERT_TRUE(f.readStd(Name(folder / "r.bin")));
   EXPECT_EQ(f.size(), Long(content.size()));
   std::mt19937 random(3);
   const Int sizes[] = {0, 1, 5, 1000, 32767, 32768, 100000};
   Long pos = 0;
   while(pos < Long(content.size()))
   {
      const Int n = sizes[random() % std::size(sizes)];
      if(random() % 5 == 0)
      {
         EXPECT_EQ(f.readBytes(nullptr, n), n); // skipping moves even past the end
         pos += n;
         // Once past the end, the remaining length would be negative and the content iterator out
         // of range, so the loop has to stop here. Landing exactly on the end is left to the loop
         // condition.
         if(pos > Long(content.size())) break;
         continue;
      }
      Bytes got(static_cast<size_t>(n));
      // Zero is among the sizes, so expected can be 0; the read must then return 0 and leave the
      // position alone.
      const Int expected = Int(std::min<Long>(n, Long(content.size()) - pos));
      ASSERT_EQ(f.readBytes(got.data(), n), expected);
      ASSERT_TRUE(std::equal(got.begin(), got.begin() + expected, content.begin() + pos));
      pos += expected;
   }
   // The loop may have left the position past the end, and a seek back must still find the right
   // byte.
   ASSERT_TRUE(f.setPos(10));
   EXPECT_EQ(f.getByte(), content[10]);

   // A read past the buffer's contents bypasses it: a step back afterwards must not land in it.
   ASSERT_TRUE(f.readStd(Name(folder / "r.bin")));
   // The three reads end at 1 + 65535 + 40000 = 105536, so stepping back 10 leads to 105526, the
   // index checked below.
   Bytes piece(65535 + 40000);
   ASSERT_TRUE(f.get(piece.data(), 1));
   ASSERT_TRUE(f.get(piece.data(), 65535));
   ASSERT_TRUE(f.get(piece.data(), 40000));
   ASSERT_TRUE(f.setPos(f.pos() - 10));
   EXPECT_EQ(f.getByte(), content[105526]);
   EXPECT_EQ(f.writeBytes(content.data(), 1), 0); // a File opened for reading never writes
   EXPECT_TRUE(f.ok());
}

TEST(FileDisk, emptyFileOpensWithSizeZero)
{
   Fixture::TempFolder folder;
   WriteFile(folder / "empty", {});
   File f;
   ASSERT_TRUE(f.read(Name(folder / "empty")));
   EXPECT_EQ(f.kind(), FILE_STD_READ);
   EXPECT_EQ(f.size(), 0);
   Byte b;
   // Reading nothing at the end is a valid short count and leaves ok() set. getByte() promises a
   // byte, so at the same place it returns 0 and clears ok().
   EXPECT_EQ(f.readBytes(&b, 1), 0);
   EXPECT_TRUE(f.ok());
   EXPECT_EQ(f.getByte(), 0);
   EXPECT_FALSE(f.ok());
}

TEST(FileDisk, failedOpensLeaveTheFileEmpty)
{
   Fixture::TempFolder folder;
   File f;
   // Gives the File something to lose, so the first failed open also shows that the old contents
   // are dropped.
   f.writeMem(4);
   // An empty name, a file that doesn't exist and a folder: opening a folder for reading must fail
   // too.
   const Str names[] = {Str(), Name(folder / "missing"), Name(folder.path.string())};
   for(const Str &name : names)
   {
      // Starts as true so that the check below proves the failing call wrote false to it.
      Bool processed = true;
      EXPECT_FALSE(f.read(name, nullptr, &processed, false));
      EXPECT_FALSE(processed);
      EXPECT_EQ(f.kind(), FILE_NONE);
   }
   EXPECT_FALSE(f.write(Name(folder / "no/such/folder")));
   EXPECT_FALSE(f.write(Str()));
   EXPECT_EQ(f.kind(), FILE_NONE);
   // A failed open is reported by its return value alone; ok() stays true.
   EXPECT_TRUE(f.ok());
}

TEST(FileDisk, relativeNamesAloneFallBackToTheDataPath)
{
   Fixture::TempFolder work, data;
   // The current folder and the data path belong to the whole process, so both are put back at the
   // end. The checks in between use EXPECT, because a failing ASSERT would return early and leave
   // them changed for later tests.
   const auto saved = std::filesystem::current_path();
   std::filesystem::current_path(work.path);
   std::filesystem::create_directories(data.path / "sub");
   WriteFile(data / "only-here.bin", {1, 2, 3});
   WriteFile(data / "sub/abs.bin", {4});
   WriteFile(work / "both.bin", {7});
   WriteFile(data / "both.bin", {8});
   SetDataPath(Name(data.path.string()));

   File f;
   EXPECT_TRUE(f.read(Str(u"only-here.bin")));
   EXPECT_EQ(f.size(), 3);
   EXPECT_TRUE(f.read(Str(u"both.bin")));
   EXPECT_EQ(f.getByte(), 7); // the name as given comes first
   // The file does exist below the data path, so this open would succeed if the two paths were
   // simply joined.
   EXPECT_FALSE(f.read(Str(u"/sub/abs.bin"))); // an absolute name is never retried
   EXPECT_TRUE(f.write(Str(u"only-here.bin")));   // writing never uses the data path
   f.del();
   // The write created a new file in the work folder; had it followed the data path, these three
   // bytes would be gone.
   EXPECT_EQ(ReadFile(data / "only-here.bin"), (Bytes{1, 2, 3}));
   EXPECT_TRUE(std::filesystem::exists(work / "only-here.bin"));

   SetDataPath(Str());
   std::filesystem::current_path(saved);
}

TEST(FileDisk, backslashNamesReachTheSystemWithSlashes)
{
   Fixture::TempFolder folder;
   std::filesystem::create_directory(folder.path / "d");
   File f;
   // Where a backslash is an ordinary character in names, an unconverted name would create a file
   // called "d\x.bin" in the outer folder, and the read through "d/x.bin" would find nothing.
   std::string name = folder / "d\\x.bin";
   ASSERT_TRUE(f.write(Name(name)));
   f.putByte(9);
   f.del();
   EXPECT_EQ(ReadFile(folder / "d/x.bin"), Bytes{9});
}

TEST(FileDisk, failingWritesReportThroughFlushAndOk)
{
   File f;
   // On Linux, /dev/full opens normally but fails writes as if the disk were full. This separates
   // the moment bytes are accepted from the moment they are really written.
   ASSERT_TRUE(f.write(Str(u"/dev/full")));
   EXPECT_EQ(f.writeBytes("0123456789", 10), 10); // buffered
   EXPECT_TRUE(f.ok());
   EXPECT_FALSE(f.flush());
   EXPECT_FALSE(f.ok());
   EXPECT_FALSE(f.flush()); // the tail is kept and tried again

   ASSERT_TRUE(f.write(Str(u"/dev/full")));
   const Bytes big(200000);
   EXPECT_FALSE(f.put(big.data(), Int(big.size()))); // written directly, past the buffer
   EXPECT_FALSE(f.ok());
}

TEST(FileDisk, setSizeTruncatesAndExtendsWithZeros)
{
   Fixture::TempFolder folder;
   File f;
   ASSERT_TRUE(f.write(Name(folder / "s.bin")));
   const Bytes data = Pattern(100);
   f.put(data.data(), 100);
   // The position is 100 at this point, beyond the new end, so the test seeks before it reads
   // again.
   ASSERT_TRUE(f.setSize(40));
   EXPECT_EQ(f.size(), 40);
   ASSERT_TRUE(f.setPos(0));
   EXPECT_EQ(ReadAll(f), Bytes(data.begin(), data.begin() + 40));
   // Bytes 40 to 49 held pattern data before the cut. They must come back as zeros, not as the old
   // contents.
   ASSERT_TRUE(f.setSize(50));
   ASSERT_TRUE(f.setPos(40));
   EXPECT_EQ(ReadAll(f), Bytes(10, 0));
   EXPECT_FALSE(f.setSize(-1));
   f.del();
   EXPECT_EQ(ReadFile(folder / "s.bin").size(), 50u);

   ASSERT_TRUE(f.readStd(Name(folder / "s.bin")));
   EXPECT_FALSE(f.setSize(10)); // opened for reading
   EXPECT_EQ(f.size(), 50);
}

TEST(FileDisk, bufferIsKeptAcrossOpens)
{
   Fixture::TempFolder folder;
   WriteFile(folder / "a", Pattern(100000));
   WriteFile(folder / "b", Pattern(70000));
   File f;
   ASSERT_TRUE(f.readStd(Name(folder / "a")));
   // Made before the count, so whatever this name holds is in both totals. The name for "c" is a
   // temporary that is gone before the second count.
   const Str other = Name(folder / "b");
   const Int before = LiveAllocationsNow();
   ASSERT_TRUE(f.readStd(other));
   ASSERT_TRUE(f.write(Name(folder / "c")));
   EXPECT_EQ(LiveAllocationsNow(), before);
}

// ---------------------------------------------------------------------------------------------
// memory

TEST(FileMemory, borrowedBlockIsReadOnlyAndOwnedBlockNeverGrows)
{
   Byte block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
   File borrowed(block, 8);
   EXPECT_EQ(borrowed.kind(), FILE_MEM);
   EXPECT_EQ(borrowed.writeBytes("xx", 2), 0);
   EXPECT_EQ(block[0], 1);
   EXPECT_EQ(ReadAll(borrowed), Bytes(block, block + 8));
   EXPECT_FALSE(borrowed.setSize(9)); // reads would run past the caller's block
   EXPECT_TRUE(borrowed.setSize(3));
   EXPECT_EQ(borrowed.size(), 3);

   File negative(block, -1);
   EXPECT_EQ(negative.kind(), FILE_NONE);

   File owned;
   ASSERT_TRUE(owned.writeMem(4));
   // Only four of the six bytes fit, so the count is short. The put() that follows can't store its
   // single byte and clears ok().
   EXPECT_EQ(owned.writeBytes("abcdef", 6), 4);
   EXPECT_EQ(owned.size(), 4);
   EXPECT_FALSE(owned.put("z", 1));
   EXPECT_FALSE(owned.ok());
   ASSERT_TRUE(owned.writeMem(4)); // the same block again, 'ok' and position reset
   EXPECT_TRUE(owned.ok());
   EXPECT_EQ(owned.pos(), 0);
   EXPECT_EQ(ReadAll(owned), (Bytes{'a', 'b', 'c', 'd'}));
   // Writes stop at the end of an owned block, but setSize() may enlarge it: the old bytes stay
   // and the added ones are zero.
   ASSERT_TRUE(owned.setSize(6));
   owned.setPos(0);
   EXPECT_EQ(ReadAll(owned), (Bytes{'a', 'b', 'c', 'd', 0, 0}));
   EXPECT_FALSE(owned.writeMem(-1));
   EXPECT_EQ(owned.kind(), FILE_NONE);
}

TEST(FileMemory, failedExactReadKeepsOkClearUntilReopened)
{
   const Byte block[4] = {1, 2, 3, 4};
   File f(block, 4);
   // Seeking past the end is allowed and only later reads come up short. A negative position is
   // refused.
   EXPECT_TRUE(f.setPos(10)); // past the end
   Byte b = 0;
   EXPECT_EQ(f.readBytes(&b, 1), 0);
   EXPECT_TRUE(f.ok());
   EXPECT_FALSE(f.get(&b, 1));
   EXPECT_FALSE(f.ok());
   ASSERT_TRUE(f.setPos(0));
   EXPECT_TRUE(f.get(&b, 1));
   EXPECT_EQ(b, 1);
   // A successful read doesn't set ok() again, so one check after a run of calls is enough to
   // notice a failure among them.
   EXPECT_FALSE(f.ok());
   EXPECT_FALSE(f.setPos(-1));
   ASSERT_TRUE(f.writeMem(2));
   EXPECT_TRUE(f.ok());
}

// A remainder of -(2^32 - 8) narrowed to 32 bits reads as +8: these positions must move nothing.
TEST(FileMemory, positionFarPastTheEndReadsAndWritesNothing)
{
   const Long farPast = (Long(1) << 32) - 8;
   Byte block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
   Byte got[8]   = {};

   File borrowed(block, 8);
   // The position is 2^32 in a block of 8 bytes, so 8 - 2^32 remain. The low 32 bits of that are
   // 8, which would look like exactly enough room for the request.
   ASSERT_TRUE(borrowed.setPos(8 + farPast));
   EXPECT_EQ(borrowed.readBytes(got, 8), 0);
   EXPECT_FALSE(borrowed.get(got, 8));
   EXPECT_FALSE(borrowed.ok());
   EXPECT_EQ(got[0], 0);

   File owned;
   ASSERT_TRUE(owned.writeMem(8));
   ASSERT_TRUE(owned.setPos(8 + farPast));
   EXPECT_EQ(owned.writeBytes(block, 8), 0);
   EXPECT_FALSE(owned.put(block, 8));
   EXPECT_FALSE(owned.ok());
   EXPECT_EQ(owned.size(), 8);

   File store;
   ASSERT_TRUE(store.writeMemBlocks(65536));
   // The same trap measured from INT_MAX_: the distance from there to this position is again
   // -(2^32 - 8).
   ASSERT_TRUE(store.setPos(INT_MAX_ + farPast));
   EXPECT_FALSE(store.put(block, 8));
   EXPECT_FALSE(store.ok());
   EXPECT_EQ(store.size(), 0);
}

TEST(FileMemory, blockStoreGrowsAcrossBlocksAndResetEmptiesIt)
{
   File f;
   ASSERT_TRUE(f.writeMemBlocks(16));
   EXPECT_EQ(f.kind(), FILE_MEMB);
   const Bytes data = Pattern(100);
   // With blocks of 16, the first write fills two and puts 5 bytes in the third, so the second
   // write starts in the middle of a block and runs on to byte 100.
   EXPECT_EQ(f.writeBytes(data.data(), 37), 37);
   EXPECT_EQ(f.writeBytes(data.data() + 37, 63), 63);
   ASSERT_TRUE(f.setPos(0));
   EXPECT_EQ(ReadAll(f), data);
   ASSERT_TRUE(f.setPos(120)); // a write past the end leaves zeros before it
   f.putByte(0xEE);
   ASSERT_TRUE(f.setPos(95));
   // Writing one byte at 120 makes the size 121, so 26 bytes remain from 95. Index 5 is position
   // 100, the first of the gap, and index 25 is the byte just written.
   Bytes tail = ReadAll(f);
   EXPECT_EQ(tail.size(), 26u);
   EXPECT_EQ(tail[5], 0);
   EXPECT_EQ(tail[25], 0xEE);
   // Twenty bytes still span two blocks of 16, which leaves reset() something to free.
   ASSERT_TRUE(f.setSize(20));
   f.setPos(0);
   EXPECT_EQ(ReadAll(f), Bytes(data.begin(), data.begin() + 20));

   f.getByte(); // fails at the end
   const Int before = LiveAllocationsNow();
   f.reset();
   EXPECT_LT(LiveAllocationsNow(), before); // every block but the first is freed
   EXPECT_TRUE(f.ok());
   EXPECT_EQ(f.size(), 0);
   EXPECT_EQ(f.pos(), 0);
   const Int kept = LiveAllocationsNow();
   f.put(data.data(), 3);
   EXPECT_EQ(LiveAllocationsNow(), kept); // and reused
   f.setPos(0);
   EXPECT_EQ(ReadAll(f), Bytes(data.begin(), data.begin() + 3));
}

TEST(FileMemory, copyToMovesTheRestOrACount)
{
   const Bytes data = Pattern(300000);
   File from(data.data(), Long(data.size())), to;
   to.writeMemBlocks(65536);
   // Copying starts at the source's position and moves it, so the next call carries on from byte
   // 5.
   EXPECT_TRUE(from.copyTo(to, 5));
   EXPECT_TRUE(from.copyTo(to));
   EXPECT_EQ(from.left(), 0);
   EXPECT_TRUE(from.copyTo(to)); // nothing left: true, nothing written
   EXPECT_EQ(to.size(), Long(data.size()));
   to.setPos(0);
   EXPECT_EQ(ReadAll(to), data);

   from.setPos(0);
   // One byte more than the source holds: the copy fails and the source's ok() is cleared.
   EXPECT_FALSE(from.copyTo(to, Long(data.size()) + 1));
   EXPECT_FALSE(from.ok());
   File small;
   small.writeMem(10);
   from.setPos(0);
   // Here the source has enough and the ten-byte target does not, so the failure shows on the
   // target.
   EXPECT_FALSE(File(data.data(), 100).copyTo(small, 100));
   EXPECT_FALSE(small.ok());
}

// ---------------------------------------------------------------------------------------------
// cipher

TEST(FileCipher, diskBytesAreEncodedByTheirPosition)
{
   Fixture::TempFolder folder;
   // Declared before the File that is given its address, so it is destroyed after it.
   XorCipher cipher;
   const Bytes plain = Pattern(150000);
   File disk;
   ASSERT_TRUE(disk.write(Name(folder / "c.bin"), &cipher));
   // Moves the large write to position 100. A cipher position restarted at 0 for a new call would
   // then give wrong bytes below.
   disk.put(plain.data(), 100);                             // through the buffer
   disk.put(plain.data() + 100, Int(plain.size()) - 100);   // large, still through the buffer
   // These zeros are encoded too: position 150000 has the low byte 240, so 240 is stored there.
   // The last read checks that they decode to zeros.
   disk.put(nullptr, 10);                                   // zeros
   disk.del();

   const Bytes stored = ReadFile(folder / "c.bin");
   ASSERT_EQ(stored.size(), plain.size() + 10);
   for(size_t i = 0; i < plain.size(); i++) ASSERT_EQ(stored[i], Byte(plain[i] ^ Byte(i))) << i;

   ASSERT_TRUE(disk.readStd(Name(folder / "c.bin"), &cipher));
   // Starting at 77 makes decoding depend on the file position, not on an offset within the call.
   // The five small bytes end at 82, where the large read begins.
   ASSERT_TRUE(disk.setPos(77));
   Bytes small(5), large(100000);
   disk.get(small.data(), 5);                     // buffered
   disk.get(large.data(), Int(large.size()));     // direct
   EXPECT_TRUE(std::equal(small.begin(), small.end(), plain.begin() + 77));
   EXPECT_TRUE(std::equal(large.begin(), large.end(), plain.begin() + 82));
   ASSERT_TRUE(disk.setPos(Long(plain.size())));
   EXPECT_EQ(ReadAll(disk), Bytes(10, 0));
}
