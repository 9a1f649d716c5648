/*
 * Checks how a single Pak is loaded, searched and read, in format versions 0 to 6. BuildPak makes
 * the archives, and the damage tests then overwrite chosen bytes, mostly fields of the version 6
 * records, which are found by counting back from the end. An archive goes through loadMem or load,
 * an entry through find, and its bytes through File::readPakFile, which can open it in place,
 * unpack it into memory or stream it. The last tests put ciphers under and over the entries, one
 * of them to watch the heap while bytes are read.
 */
#include <gtest/gtest.h>

#include "Engine/File/PakFixture.h"
#include "Engine/TempFolder.h"
#include "File/File.h"
#include "File/Pak.h"
#include "Memory/Mem.h"

#include <algorithm>
#include <cstring>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" size_t __sanitizer_get_current_allocated_bytes(); // the sanitizer's own heap: mallinfo2 does not see it
#endif

using namespace TG;
using namespace TG::Fixture;

namespace {

// Gives empty bytes for a null entry, a failed open or a short read. An entry without content
// would look the same, so the callers compare with texts that are not empty.
Bytes ReadEntry(File &f, const Pak &pak, const PakEntry *e)
{
   if(!e || !f.readPakFile(*e, pak, nullptr, nullptr, false)) return {};
   Bytes b(size_t(f.size()));
   if(f.readBytes(b.data(), Int(b.size())) != Int(b.size())) return {};
   return b;
}

Bytes ReadEntry(const Pak &pak, CChar *path)
{
   File f;
   return ReadEntry(f, pak, pak.find(path));
}

DateTime Stamp()
{
   DateTime t;
   t.year = 2024; t.month = 3; t.day = 5; t.hour = 7; t.minute = 8; t.second = 9;
   return t;
}

// Every version holds this, except that version 0 has no flags and so no removal entry.
Items EveryKind(std::uint32_t version)
{
   Items items{FileItem("data/a.txt", "alpha"), FileItem("data/Sub/b.bin", Noise(1000)), FileItem("readme", "hello"), FolderItem("empty")};
   // The index picks "readme" by its place in the list above, so new items have to go after it.
   items[2].modifyTime = Stamp();
   items[2].extra      = 77;
   if(version) items[2].carried = 0x06;
   if(version) items.push_back(RemovalItem("gone"));
   return items;
}

void ExpectEveryKind(const Pak &pak, std::uint32_t version)
{
   // At the top are data, readme and empty, and from version 1 on also the removal entry. The
   // folder data/Sub and the files in data and data/Sub bring the total to 6, or 7 with the
   // removal.
   EXPECT_EQ(pak.rootCount, version ? 4 : 3);
   EXPECT_EQ(pak.entries.elms(), version ? 7 : 6);
   EXPECT_EQ(ReadEntry(pak, u"data/a.txt"), Ascii("alpha"));
   EXPECT_EQ(ReadEntry(pak, u"DATA\\sub\\B.BIN"), Noise(1000));
   const PakEntry *readme = pak.find(u"readme");
   ASSERT_NE(readme, nullptr);
   EXPECT_EQ(readme->modifyTime, Stamp());
   // The extra value comes back from version 6 alone; older versions load it as 0.
   EXPECT_EQ(readme->extra, version == 6 ? 77u : 0u);
   EXPECT_EQ(readme->type, version ? 0x06 : 0);
   EXPECT_EQ(readme->parent, -1);
   const PakEntry *empty = pak.find(u"empty");
   ASSERT_NE(empty, nullptr);
   EXPECT_EQ(empty->childCount, 0);
   // The removal entry is counted in the table, but a lookup by name treats it as absent.
   EXPECT_EQ(pak.find(u"gone"), nullptr);
   EXPECT_EQ(pak.cipherPerEntry, true);
}

// Layout A fields of version 6 records, which lie at the end of the file.
constexpr size_t RecordBytes = 45;
// Byte offsets inside one record. A field reaches up to the next offset, so the data offset takes
// the 8 bytes from 18 to 26 and the size the 4 bytes from 26 to 30.
enum : size_t { TYPE = 0, COMPRESSION = 1, NAME = 2, PARENT = 6, FIRST_CHILD = 10, CHILD_COUNT = 14, DATA_OFFSET = 18, SIZE = 26, STORED_SIZE = 30 };

// The type argument sets how many bytes are overwritten, so it must match the width of the field.
// memcpy is needed because the fields are not aligned.
template<typename T> void Patch(Bytes &b, size_t at, T v) { std::memcpy(b.data() + at, &v, sizeof(T)); }

// Counts back from the end, so b must be a version 6 archive with its last byte still there, and
// count must be its real number of entries. With 3 entries, entry 1 starts 90 bytes before the
// end.
size_t RecordAt(const Bytes &b, size_t count, size_t i) { return b.size() - (count - i) * RecordBytes; }

size_t HeapBytesNow()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
   return __sanitizer_get_current_allocated_bytes();
#else
   const struct mallinfo2 m = mallinfo2();
   // Large blocks that malloc maps on their own are counted in hblkhd and not in uordblks, so both
   // are needed to notice a huge buffer.
   return m.uordblks + m.hblkhd;
#endif
}

} // namespace

TEST(Pak, writerArchivesOfEveryVersionLoadFromMemoryAndDisk)
{
   Fixture::TempFolder folder;
   for(std::uint32_t version = 0; version <= 6; version++)
   {
      SCOPED_TRACE(version);
      const Bytes bytes = BuildPak(EveryKind(version), version);
      Pak fromMemory;
      ASSERT_EQ(fromMemory.loadMem(bytes.data(), Long(bytes.size())), PAK_OK);
      EXPECT_EQ(fromMemory.sourceKind, FILE_MEM);
      ExpectEveryKind(fromMemory, version);

      const std::string name = folder / Cat("v", version, ".pak");
      WriteBytes(name, bytes);
      Pak fromDisk;
      ASSERT_EQ(fromDisk.load(Str(name.c_str())), PAK_OK);
      EXPECT_EQ(fromDisk.sourceKind, FILE_STD_READ);
      EXPECT_STREQ(Str8(fromDisk.path).data(), name.c_str());
      ExpectEveryKind(fromDisk, version);
   }
}

TEST(Pak, emptyArchiveLoadsInEveryVersion)
{
   for(std::uint32_t version = 0; version <= 6; version++)
   {
      const Bytes bytes = BuildPak({}, version);
      Pak pak;
      EXPECT_EQ(pak.loadMem(bytes.data(), Long(bytes.size())), PAK_OK) << version;
      EXPECT_EQ(pak.entries.elms(), 0);
   }
}

TEST(Pak, resultCodesOfDamagedArchives)
{
   // entries: 0 "a" (file), 1 "d" (folder), 2 "d/b" (file)
   const Bytes good = BuildPak({FileItem("a", "x"), FileItem("d/b", "yy")});
   // The header takes 13 bytes: 4 of magic, 1 of version and 8 of data length. The 3 data bytes
   // "x" and "yy" follow, then one byte each for the root count and the name count. The names "a",
   // "d" and "b" with their terminators are 6 two-byte units, so lastName, at 28, is the
   // terminator of "b".
   const size_t count = 3, tableStart = 13 + 3, lastName = tableStart + 2 + 6 * 2 - 2;
   // A parent must come before its children in the table. Entry 1 has its one child at index 2, so
   // a child count of 2 would run past the 3 entries. For data offsets the limit is 2^62: that
   // value is accepted as an offset and only means missing data, while one more makes the table
   // bad.
   const struct {
      const char *name;
      void (*damage)(Bytes &);
      Byte result;
   } cases[] = {
      {"intact", [](Bytes &) {}, PAK_OK},
      {"magic PAK 01", [](Bytes &b) { b[3] = 1; }, PAK_OK},
      {"magic PAK 02", [](Bytes &b) { b[3] = 2; }, PAK_NOT_PAK},
      {"three bytes", [](Bytes &b) { b.resize(3); }, PAK_NOT_PAK},
      {"empty", [](Bytes &b) { b.clear(); }, PAK_NOT_PAK},
      {"version 7", [](Bytes &b) { b[4] = 7; }, PAK_BAD_VERSION},
      {"data length past the end", [](Bytes &b) { Patch<ULong>(b, 5, b.size()); }, PAK_BAD_TABLE},
      {"table cut short", [](Bytes &b) { b.pop_back(); }, PAK_BAD_TABLE},
      {"root count above entry count", [](Bytes &b) { b[13 + 3] = 4; }, PAK_BAD_TABLE},
      {"name table not terminated", [](Bytes &b) { b[lastName] = 'z'; }, PAK_BAD_TABLE},
      {"name index past the names", [](Bytes &b) { Patch<Int>(b, RecordAt(b, count, 2) + NAME, 6); }, PAK_BAD_TABLE},
      {"parent equal to own index", [](Bytes &b) { Patch<Int>(b, RecordAt(b, count, 2) + PARENT, 2); }, PAK_BAD_TABLE},
      {"top-level entry with a parent", [](Bytes &b) { Patch<Int>(b, RecordAt(b, count, 1) + PARENT, 0); }, PAK_BAD_TABLE},
      {"first child not after parent", [](Bytes &b) { Patch<Int>(b, RecordAt(b, count, 1) + FIRST_CHILD, 1); }, PAK_BAD_TABLE},
      {"child range past the table", [](Bytes &b) { Patch<Int>(b, RecordAt(b, count, 1) + CHILD_COUNT, 2); }, PAK_BAD_TABLE},
      {"negative child count", [](Bytes &b) { Patch<Int>(b, RecordAt(b, count, 1) + CHILD_COUNT, -1); }, PAK_BAD_TABLE},
      {"compression 10", [](Bytes &b) { b[RecordAt(b, count, 0) + COMPRESSION] = 10; }, PAK_BAD_TABLE},
      {"data offset 2^62 + 1", [](Bytes &b) { Patch<ULong>(b, RecordAt(b, count, 0) + DATA_OFFSET, (1ull << 62) + 1); }, PAK_BAD_TABLE},
      {"data offset 2^62, past the end", [](Bytes &b) { Patch<ULong>(b, RecordAt(b, count, 0) + DATA_OFFSET, 1ull << 62); }, PAK_TRUNCATED},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      // The damage is done to a fresh copy, so the cases do not add up.
      Bytes b = good;
      c.damage(b);
      Pak pak;
      EXPECT_EQ(pak.loadMem(b.data(), Long(b.size())), c.result);
      // The codes below PAK_TRUNCATED are those of failed loads; a truncated archive keeps its
      // tables.
      if(c.result < PAK_TRUNCATED) { EXPECT_EQ(pak.entries.elms(), 0); } // a failed load leaves the Pak empty
   }
}

TEST(Pak, countsThatCannotFitAreRefusedBeforeAllocating)
{
   const Byte huge[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
   const struct {
      const char *name;
      Bytes head;
   } cases[] = {
      {"version 6 entry count", {'P', 'A', 'K', 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, /*root*/ 0, /*names*/ 0, huge[0], huge[1], huge[2], huge[3], huge[4]}},
      {"version 4 name count", {'P', 'A', 'K', 0, 4, /*root*/ 0, huge[0], huge[1], huge[2], huge[3], huge[4]}},
      {"version 3 entry count", {'P', 'A', 'K', 0, 3, /*root*/ 0, 0, 0, 0, /*names*/ 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"version 1 entry count before the names", {'P', 'A', 'K', 0, 1, /*root*/ 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, /*names*/ 0, 0, 0, 0}},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      Bytes b = c.head;
      // Zeros fill the block up to 100 bytes, so there is room after the head and the count itself
      // has to be what gets refused.
      b.resize(100);
      // Taken before the Pak exists and compared while it is still alive, so a refused load must
      // not leave an allocation behind in it.
      const Int before = LiveAllocationsNow();
      Pak pak;
      EXPECT_EQ(pak.loadMem(b.data(), Long(b.size())), PAK_BAD_TABLE);
      EXPECT_EQ(LiveAllocationsNow(), before);
   }
}

// Version 3: one entry "a", size 10, stored 5, whose stream header would lie 2^32 bytes past
// the 16 data bytes. The loader must refuse it without reading there.
TEST(Pak, compressionHeaderPastTheEndIsRefusedUnread)
{
   // A size that differs from the stored size means compressed data, and version 3 has the type in
   // a stream header in front of the data, so the loader has to look there. The offset is 2^32 +
   // 8: cut to 32 bits it would be 8, which lies within the 16 data bytes and would wrongly pass.
   Bytes b = {'P', 'A', 'K', 0, 3, /*root*/ 1, 0, 0, 0, /*names*/ 2, 0, 0, 0, 'a', 0, 0, 0, /*entries*/ 1, 0, 0, 0,
              /*flags*/ 0, /*name*/ 0, 0, 0, 0, /*parent*/ 0xFF, 0xFF, 0xFF, 0xFF, /*first child*/ 0, 0, 0, 0, /*children*/ 0, 0, 0, 0,
              /*data offset*/ 0x08, 0, 0, 0, 0x01, 0, 0, 0, /*size*/ 10, 0, 0, 0, /*stored*/ 5, 0, 0, 0};
   // The bytes above number 54. The 4 unread ones, 12 for the time and 16 of data make 86.
   b.resize(86); // the 4 unread bytes, the time block and the data: zeros
   Pak pak;
   EXPECT_EQ(pak.loadMem(b.data(), Long(b.size())), PAK_BAD_VERSION);
   EXPECT_EQ(pak.entries.elms(), 0);
}

TEST(Pak, truncatedArchiveKeepsItsTablesButNotThePartOfTheMissingBytes)
{
   // The byte removed next is the final "0" of "67890", so the data of "first" stays complete and
   // can still be read.
   Bytes b = BuildPak({FileItem("first", "12345"), FileItem("last", "67890")}, 4); // version 4: data at the end
   b.pop_back();
   Pak pak;
   ASSERT_EQ(pak.loadMem(b.data(), Long(b.size())), PAK_TRUNCATED);
   EXPECT_EQ(pak.entries.elms(), 2);
   EXPECT_EQ(ReadEntry(pak, u"first"), Ascii("12345"));
   File f;
   EXPECT_FALSE(f.readPakFile(*pak.find(u"last"), pak, nullptr, nullptr, false)); // never read past the block
   EXPECT_EQ(f.kind(), FILE_NONE);
}

TEST(Pak, versionZeroOffsetsCountFromTheDataStart)
{
   const Bytes b = BuildPak({FileItem("a", "abcd"), FileItem("b", "efgh")}, 0, 96); // stored as 96 and 100
   Pak pak;
   ASSERT_EQ(pak.loadMem(b.data(), Long(b.size())), PAK_OK);
   // The loaded offset is relative to the data start: 100 - 96 = 4.
   EXPECT_EQ(pak.find(u"b")->dataOffset, 4u);
   EXPECT_EQ(ReadEntry(pak, u"b"), Ascii("efgh"));
}

TEST(Pak, findWalksComponentsBySortWeight)
{
   // A path component of 1023 characters has to be found, while one of 1024 must give null and do
   // no harm.
   const std::string longName(1023, 'n');
   const Bytes b = BuildPak({FileItem("data/a.txt", "a"), FileItem("data/" + longName, "long"), RemovalItem("data/gone"), FileItem("Zeta", "z")});
   Pak pak;
   ASSERT_EQ(pak.loadMem(b.data(), Long(b.size())), PAK_OK);
   const PakEntry *a = pak.find(u"data/a.txt"), *data = pak.find(u"data");
   ASSERT_NE(a, nullptr);
   ASSERT_NE(data, nullptr);
   EXPECT_GT(data->childCount, 0);
   // The two strings are named because the table and the loop below use pointers into them;
   // temporaries would be gone by then.
   const Str component1023 = Str(("data/" + longName).c_str()), component1024 = Str(("data/" + longName + "n").c_str());
   // Components must match in full, so neither a shorter nor a longer name is found. A slash at
   // the start or the end makes an empty component, which matches nothing, and a file has no
   // children to go down into.
   const struct {
      CChar *path;
      const PakEntry *found;
   } cases[] = {
      {u"data/a.txt", a}, {u"data\\a.txt", a}, {u"DATA/A.TXT", a}, {u"data", data}, {u"zeta", pak.find(u"Zeta")},
      {u"data/gone", nullptr}, {u"data/", nullptr}, {u"/data", nullptr}, {u"", nullptr}, {nullptr, nullptr},
      {u"missing", nullptr}, {u"data/a.txt/x", nullptr}, {u"data/a.tx", nullptr}, {u"data/a.txt2", nullptr},
      {component1024.data(), nullptr},
   };
   for(const auto &c : cases) EXPECT_EQ(pak.find(c.path), c.found) << (c.path ? Str8(c.path).data() : "null");
   EXPECT_EQ(ReadEntry(pak, component1023.data()), Ascii("long"));
}

TEST(Pak, rangesJoinWhatTouchesAndKeepOverlapsApart)
{
   Memc<FileRange> list;
   // The input is unsorted on purpose. {0, 10} and {10, 20} touch and become {0, 20}, which also
   // takes in the empty {20, 20}. {30, 40} and {35, 50} overlap and stay as they are, in order of
   // their start.
   for(const FileRange r : {FileRange{10, 20}, FileRange{0, 10}, FileRange{20, 20}, FileRange{30, 40}, FileRange{35, 50}}) list.add(r);
   Memc<FileRange> out;
   out.add({1, 2}); // emptied first
   MergeFileRanges(list, out);
   ASSERT_EQ(out.elms(), 3);
   EXPECT_EQ(out[0].start, 0);  EXPECT_EQ(out[0].end, 20);
   EXPECT_EQ(out[1].start, 30); EXPECT_EQ(out[1].end, 40);
   EXPECT_EQ(out[2].start, 35); EXPECT_EQ(out[2].end, 50);

   Memc<FileRange> added;
   AddFileRange(added, 0, 5);
   AddFileRange(added, 5, 9);   // extends
   AddFileRange(added, 9, 9);   // empty: nothing
   AddFileRange(added, 12, 14);
   ASSERT_EQ(added.elms(), 2);
   EXPECT_EQ(added[0].end, 9);
   EXPECT_EQ(added[1].start, 12);
}

TEST(Pak, rangesOfALoadedArchiveCoverItsFile)
{
   for(const std::uint32_t version : {1u, 4u, 6u})
   {
      SCOPED_TRACE(version);
      const Bytes b = BuildPak({FileItem("a", "abc"), FolderItem("f"), FileItem("z", "zz")}, version);
      Memc<FileRange> ranges;
      Pak pak;
      // The loader adds the ranges of the file it accounts for. Header, tables and data have to
      // join without a gap, whatever their order in the version, so one range from 0 to the file
      // size remains.
      ASSERT_EQ(pak.loadMem(b.data(), Long(b.size()), nullptr, ranges), PAK_OK);
      ASSERT_EQ(ranges.elms(), 1);
      EXPECT_EQ(ranges[0].start, 0);
      EXPECT_EQ(ranges[0].end, Long(b.size()));
   }
}

TEST(Pak, entriesOpenInPlaceAndConsecutiveDiskEntriesShareTheHandle)
{
   const Bytes b = BuildPak({FileItem("one", "first entry"), FileItem("two", Noise(70000)), RemovalItem("gone"), FileItem("zero", "")});
   Pak memory;
   ASSERT_EQ(memory.loadMem(b.data(), Long(b.size())), PAK_OK);
   File m;
   ASSERT_TRUE(m.readPakFile(*memory.find(u"one"), memory, nullptr, nullptr, false));
   EXPECT_EQ(m.kind(), FILE_MEM);
   // An entry opened from memory is read-only: a write takes no bytes and the size cannot be
   // changed.
   EXPECT_EQ(m.writeBytes("x", 1), 0);
   EXPECT_FALSE(m.setSize(3));

   Fixture::TempFolder folder;
   WriteBytes(folder / "p.pak", b);
   Pak disk;
   ASSERT_EQ(disk.load(Str((folder / "p.pak").c_str())), PAK_OK);
   File f;
   Bool processed = true;
   // The same File goes from entry to entry without being closed. Coming back to "one" after "two"
   // shows that the position is set anew at each open, and "zero" that an entry without bytes
   // opens as well.
   for(const auto &[path, bytes] : {std::pair{u"one", Ascii("first entry")}, std::pair{u"two", Noise(70000)}, std::pair{u"one", Ascii("first entry")}, std::pair{u"zero", Bytes()}})
   {
      ASSERT_TRUE(f.readPakFile(*disk.find(path), disk, nullptr, &processed, false));
      EXPECT_FALSE(processed);
      EXPECT_EQ(f.kind(), FILE_STD_READ);
      EXPECT_EQ(f.pak(), &disk);
      Bytes got(size_t(f.size()));
      EXPECT_EQ(f.readBytes(got.data(), Int(got.size())), Int(got.size()));
      EXPECT_EQ(got, bytes);
      Byte past;
      EXPECT_EQ(f.readBytes(&past, 1), 0); // the entry ends where its bytes end
   }
   // The entries are sorted by name, so "gone" comes first. It is taken by index because find does
   // not return removal entries.
   const PakEntry &gone = disk.entries[0];
   ASSERT_TRUE(gone.removed());
   EXPECT_FALSE(f.readPakFile(gone, disk, nullptr, &processed, false));
   EXPECT_EQ(f.kind(), FILE_NONE);
}

TEST(PakCompressed, entriesOfEveryTypeReadBackWholeAndLargeOnesStream)
{
   const Byte types[] = {0, 1, 2, 5, 7};
   // The sizes lie at and just past 64 KiB and 128 KiB, where the choice between unpacking whole
   // and streaming changes.
   const size_t sizes[] = {0, 1, 65536, 65537, 131072, 131073};
   Items items;
   for(const Byte t : types)
   {
      for(const size_t n : sizes) items.push_back(FileItem(Cat("t", int(t), "/", n), Text(n, unsigned(n)), t));
      items.push_back(FileItem(Cat("t", int(t), "/noise"), Noise(131073), t));
   }
   for(const std::uint32_t version : {6u, 3u}) // a table type, and stream headers in front of the data
   {
      const Bytes b = BuildPak(items, version);
      Pak pak;
      ASSERT_EQ(pak.loadMem(b.data(), Long(b.size())), PAK_OK);
      File f;
      for(const auto &item : items)
      {
         SCOPED_TRACE(Cat(item.path, " in version ", version));
         const PakEntry *e = pak.find(Str(item.path.c_str()));
         ASSERT_NE(e, nullptr);
         EXPECT_EQ(e->size, item.data.size());
         if(!item.data.empty()) { EXPECT_EQ(e->compression, item.compression); }
         for(const Bool allowStream : {false, true})
         {
            Bool processed = false;
            ASSERT_TRUE(f.readPakFile(*e, pak, nullptr, &processed, allowStream));
            // Type 5 streams above 65536 bytes and type 7 above 131072, so an entry of exactly
            // that size is still unpacked whole. The other types are unpacked whole at these sizes
            // even when streaming is allowed.
            const Bool streams = allowStream && ((e->compression == 5 && e->size > 65536) || (e->compression == 7 && e->size > 131072));
            EXPECT_EQ(f.kind(), streams ? FILE_STREAM : FILE_MEM);
            EXPECT_EQ(processed, e->compression && e->storedSize); // nothing to decompress in no stored bytes
            Bytes got(item.data.size());
            EXPECT_EQ(f.readBytes(got.data(), Int(got.size())), Int(got.size()));
            EXPECT_EQ(got, item.data);
         }
      }
   }
}

TEST(PakCompressed, oldVersionsTakeTypeAndSizesFromTheStreamHeader)
{
   const Bytes data = Text(1000);
   // The length of the packed bytes alone: the stored size of a loaded entry must not include the
   // stream header.
   const Long packed = Long(Compressed(data, 5).size());
   const struct {
      std::uint32_t version;
      bool legacy;
      ULong headerBytes;
   } cases[] = {
      {2, false, 5}, // t = 6, varULong 1000 in 2 bytes, the compressed length in the 2 bytes 1000 needs
      {3, false, 5},
      {2, true, 8},  // 00, the type byte, varUInt 1000, a 4-byte length
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.version);
      const Bytes b = BuildPak({FileItem("first", "abc"), FileItem("lz4", data, 5)}, c.version, 0, c.legacy);
      Pak pak;
      ASSERT_EQ(pak.loadMem(b.data(), Long(b.size())), PAK_OK);
      const PakEntry *e = pak.find(u"lz4");
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->compression, 5);
      EXPECT_EQ(e->size, 1000u);
      EXPECT_EQ(Long(e->storedSize), packed);
      // The loader moves the offset past the header: 3 + 5 = 8 for the usual one and 3 + 8 = 11
      // for the legacy one.
      EXPECT_EQ(e->dataOffset, 3 + c.headerBytes); // after "abc" and the header
      EXPECT_EQ(ReadEntry(pak, u"lz4"), data);
      EXPECT_EQ(ReadEntry(pak, u"first"), Ascii("abc"));
   }
}

TEST(PakCompressed, streamMovesBackOnlyWithinItsWindow)
{
   const Bytes data = Text(200000);
   // At 65536 bytes a chunk, the 200000 bytes fill three chunks and leave 3392 for a fourth.
   const Bytes b = BuildPak({FileItem("big", data, 5)});
   Pak pak;
   ASSERT_EQ(pak.loadMem(b.data(), Long(b.size())), PAK_OK);
   File f;
   ASSERT_TRUE(f.readPakFile(*pak.find(u"big"), pak, nullptr, nullptr, true));
   ASSERT_EQ(f.kind(), FILE_STREAM);
   Bytes got(200000);
   ASSERT_EQ(f.readBytes(got.data(), 70000), 70000); // into the second chunk
   EXPECT_TRUE(f.setPos(0));
   ASSERT_EQ(f.readBytes(got.data(), 140000), 140000); // into the third, decoded at the ring's start again
   // The third chunk has taken the place of the first, so position 0 is no longer held and a
   // stream cannot go back for it.
   EXPECT_FALSE(f.setPos(0));
   // This is a move back from 140000, but within the third chunk, which starts at 131072 and is
   // still held.
   EXPECT_TRUE(f.setPos(135000));
   EXPECT_TRUE(f.setPos(199999)); // forward by decoding
   Byte last = 0;
   EXPECT_EQ(f.readBytes(&last, 1), 1);
   EXPECT_EQ(last, data.back());
   EXPECT_FALSE(f.setPos(200001));
   EXPECT_FALSE(f.setSize(10));
   f.del();

   // Opening the entry again is the way back to the start. This time one call reads across all the
   // chunks.
   ASSERT_TRUE(f.readPakFile(*pak.find(u"big"), pak, nullptr, nullptr, true));
   EXPECT_EQ(f.readBytes(got.data(), 200000), 200000);
   EXPECT_EQ(got, data);
}

TEST(PakCompressed, damagedOrUnbuiltTypesFailToOpenOrEndTheStream)
{
   Bytes b = BuildPak({FileItem("a", Text(200000), 5), FileItem("b", "stored bytes")});
   const size_t count = 2;
   Pak pak;
   // The loader accepts types up to 9, so these archives load, and it is the opening of the entry
   // that has to fail.
   for(const Byte type : {3, 4, 6, 8, 9}) // 6 is LZHAM, not built
   {
      Bytes typed = b;
      typed[RecordAt(typed, count, 1) + COMPRESSION] = type;
      ASSERT_EQ(pak.loadMem(typed.data(), Long(typed.size())), PAK_OK);
      File f;
      EXPECT_FALSE(f.readPakFile(*pak.find(u"b"), pak, nullptr, nullptr, false)) << int(type);
      EXPECT_EQ(f.kind(), FILE_NONE);
   }
   // The intact archive is loaded first because the next line halves the stored size found in it.
   ASSERT_EQ(pak.loadMem(b.data(), Long(b.size())), PAK_OK);
   Patch<UInt>(b, RecordAt(b, count, 0) + STORED_SIZE, pak.find(u"a")->storedSize / 2); // the chunks end half way
   ASSERT_EQ(pak.loadMem(b.data(), Long(b.size())), PAK_OK);
   File f;
   // Unpacking the whole entry finds out at once that the chunks give too few bytes, so the open
   // fails.
   EXPECT_FALSE(f.readPakFile(*pak.find(u"a"), pak, nullptr, nullptr, false));
   ASSERT_TRUE(f.readPakFile(*pak.find(u"a"), pak, nullptr, nullptr, true)); // a stream meets the damage only when it gets there
   Bytes got(200000);
   // The stream hands out what it could decode before the damage, which is more than nothing but
   // less than the full size. After that, further reads fail and the file stays marked as not ok.
   const Int read = f.readBytes(got.data(), 200000);
   EXPECT_GT(read, 0);
   EXPECT_LT(read, 200000);
   EXPECT_FALSE(f.get(got.data(), 1));
   EXPECT_FALSE(f.ok());
}

namespace {

struct XorCipher : Cipher {   // each byte xored with the low byte of its cipher position
   void encrypt(Ptr dest, CPtr src, Int size, Int pos) override { apply(dest, src, size, pos); }
   void decrypt(Ptr dest, CPtr src, Int size, Int pos) override { apply(dest, src, size, pos); }
   // Xor undoes itself, so one function serves both directions. The low byte of the position
   // repeats every 256 bytes: at position 300 the byte is xored with 44. Working byte by byte, it
   // may also write over its own source.
   static void apply(Ptr dest, CPtr src, Int size, Int pos)
   {
      for(Int i = 0; i < size; i++) static_cast<Byte *>(dest)[i] = Byte(static_cast<const Byte *>(src)[i] ^ Byte(pos + i));
   }
};

struct PlainCipher : Cipher { // a pak's own cipher that leaves the bytes as they are
   void encrypt(Ptr dest, CPtr src, Int size, Int) override { std::memmove(dest, src, size_t(size)); }
   void decrypt(Ptr dest, CPtr src, Int size, Int) override { std::memmove(dest, src, size_t(size)); }
};

} // namespace

// The heap in use whenever the pak's bytes are read: an identity cipher sees every read.
struct HeapWatchCipher : Cipher {
   // The highest heap use seen in a decrypt call so far, including the calls made while the pak is
   // loaded.
   size_t most = 0;
   void encrypt(Ptr dest, CPtr src, Int size, Int) override { std::memmove(dest, src, size_t(size)); }
   void decrypt(Ptr dest, CPtr src, Int size, Int) override
   {
      // Measured during the read, when a buffer sized by the table would already be allocated;
      // after a failed open it would have been freed again.
      most = std::max(most, HeapBytesNow());
      std::memmove(dest, src, size_t(size));
   }
};

// A table size of 4,294,574,380 for an entry of a few hundred stored bytes: neither the whole
// decompression nor a stream's window may be sized by it.
TEST(PakCompressed, sizeTheStoredBytesCannotProduceFailsToOpenUnallocated)
{
   const Items items{FileItem("lzma", Text(1000), 2), FileItem("zstd", Text(200000), 7)};
   for(size_t i = 0; i < items.size(); i++)
   {
      SCOPED_TRACE(items[i].path);
      // Built anew for each entry, so only one record at a time carries the false size.
      Bytes b = BuildPak(items);
      Patch<UInt>(b, RecordAt(b, items.size(), i) + SIZE, 4294574380u);
      HeapWatchCipher cipher;
      Pak pak;
      // The load still succeeds, as a large size alone does not make the table bad; the open below
      // has to refuse it.
      ASSERT_EQ(pak.loadMem(b.data(), Long(b.size()), &cipher), PAK_OK);
      const size_t before = HeapBytesNow();
      File f;
      EXPECT_FALSE(f.readPakFile(*pak.find(Str(items[i].path.c_str())), pak, nullptr, nullptr, true));
      EXPECT_EQ(f.kind(), FILE_NONE);
      // The margin of 64 MiB leaves room for a decoder's own buffers, but not for one near the
      // claimed 4 GB.
      EXPECT_LT(cipher.most, before + (64 << 20));
   }
}

TEST(PakCipher, givenCipherReadsEntriesFromPositionZeroAndASecondOneCopies)
{
   const Bytes data = Text(3000);
   Bytes expected = data;
   // The archive holds plain data, so reading it through the given cipher xors it. Position 0 is
   // the first byte of the entry and not of the pak, and it stays so for a compressed entry, where
   // the cipher works on the unpacked bytes.
   XorCipher::apply(expected.data(), data.data(), Int(data.size()), 0);
   const Bytes b = BuildPak({FileItem("stored", data), FileItem("packed", data, 5)});
   PlainCipher own;
   XorCipher given;
   // processed tells whether the bytes had to be copied or unpacked before reading. A stored entry
   // needs that only when the pak has a cipher too, since the File applies one cipher of its own
   // while reading.
   const struct {
      const char *name;
      Cipher *pakCipher;
      CChar *entry;
      Bool processed;
   } cases[] = {
      {"stored, no pak cipher", nullptr, u"stored", false},
      {"compressed, no pak cipher", nullptr, u"packed", true},
      {"stored, under the pak's cipher", &own, u"stored", true}, // copied through the pak's cipher first
      {"compressed, under the pak's cipher", &own, u"packed", true},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      Pak pak;
      ASSERT_EQ(pak.loadMem(b.data(), Long(b.size()), c.pakCipher), PAK_OK);
      File f;
      // Starts as the opposite of the expected value, so the check fails if the call does not set
      // it.
      Bool processed = !c.processed;
      ASSERT_TRUE(f.readPakFile(*pak.find(c.entry), pak, &given, &processed, false));
      EXPECT_EQ(processed, c.processed);
      EXPECT_EQ(f.cipher(), &given);
      Bytes got(data.size());
      EXPECT_EQ(f.readBytes(got.data(), Int(got.size())), Int(got.size()));
      EXPECT_EQ(got, expected);
   }
}
