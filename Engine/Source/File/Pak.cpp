/*
 * Turns a pak's header and table into names and entries, then finds entries by path. load() picks
 * the source and goes on to loadFromFile() directly or, for processed contents, through
 * loadProcessed() and loadMem() on a block in memory. loadFromFile() reads magic and version, has
 * loadTable() fill the table and accepts it only if valid() agrees. A result below PAK_TRUNCATED
 * leaves the Pak empty. dataBase is absolute in the source, while File positions and reported
 * ranges are relative to the File, hence the conversions by f.offset().
 */
#include "File/Pak.h"

#include "File/DataPath.h"
#include "File/File.h"
#include "File/PakSetLookup.h"
#include "Memory/Mem.h"
#include "Misc/Numeric.h"
#include "Misc/Path.h"
#include "Misc/Text.h"
#include "Platform/FileIO.h"

#include <cstring>

namespace TG {
namespace {

constexpr UInt  MagicPlain   = 0x004B4150;    // "PAK" and 0x00
constexpr UInt  MagicMarked  = 0x014B4150;    // "PAK" and 0x01, read alike
constexpr UInt  LastVersion  = 6;
constexpr ULong MaxOffset    = 1ull << 62;    // data offsets above this are refused
// Divides evenly by 36, 45, 48 and 52; with 49-byte records a piece holds 1337 of them and uses
// 65513 bytes.
constexpr Int   TablePiece   = 65520;         // bytes of records read at a time

// Record sizes by version: layout Z, B, C, D, then A for versions 4 to 6.
constexpr Int RecordSize[LastVersion + 1] = {36, 48, 52, 49, 45, 45, 45};

template<typename T> T Min(T a, T b) { return a < b ? a : b; }
// Copies bytes instead of casting the pointer because record fields lie at unaligned offsets, such
// as 17 or 43.
template<typename T> T Load(const Byte *at) { T v; std::memcpy(&v, at, sizeof(T)); return v; }

// The old formats' flag bits: removal at bit 1, then two carried bits at 2 and 4.
Byte OldType(Byte old) { return Byte(((old >> 1) & 3) | ((old >> 2) & 4)); }

// The 12-byte time block of the old layouts: second to month, three unread bytes, a 32-bit year.
DateTime OldTime(const Byte *at)
{
   DateTime t;
   t.second = at[0];
   t.minute = at[1];
   t.hour   = at[2];
   t.day    = at[3];
   t.month  = at[4];
   // Keeps the low two bytes of the four-byte year; at[5] to at[7] are skipped.
   t.year   = Load<Short>(at + 8);
   return t;
}

// PakEntry holds a name pointer but the record an index, so the index travels beside it until
// readEntries() can look it up in the name table.
struct RawEntry {                              // a record's fields before the name index is resolved
   PakEntry e;
   Int      name;
};

RawEntry ReadRecord(const Byte *r, UInt version, UInt dataStart)
{
   // Zeroed first, so fields an older layout lacks, such as type and compression in version 0,
   // read as 0.
   RawEntry raw{};
   PakEntry &e = raw.e;
   switch(version)
   {
      case 0:
         raw.name     = Load<Int>(r);
         e.parent     = Load<Int>(r + 4);
         e.firstChild = Load<Int>(r + 8);
         e.childCount = Load<Int>(r + 12);
         // Offsets here count from an origin that includes dataStart: 5000 stored with a dataStart
         // of 4096 gives 904. A smaller stored value wraps within 32 bits before it is widened.
         e.dataOffset = UInt(Load<UInt>(r + 16) - dataStart); // 32-bit arithmetic, as written
         e.size       = e.storedSize = Load<UInt>(r + 20);
         e.modifyTime = OldTime(r + 24);
         break;
      case 1:
      case 2:
         e.type       = OldType(r[0]);
         raw.name     = Load<Int>(r + 4);
         e.parent     = Load<Int>(r + 8);
         e.firstChild = Load<Int>(r + 12);
         e.childCount = Load<Int>(r + 16);
         e.dataOffset = Load<ULong>(r + 20);
         e.size       = Load<UInt>(r + 28);
         // Version 1 stores no second size, so its entries never look compressed to
         // readCompressionHeaders(), and its time block comes four bytes earlier.
         e.storedSize = version == 1 ? e.size : Load<UInt>(r + 32);
         e.modifyTime = OldTime(r + (version == 1 ? 36 : 40));
         break;
      case 3:
         e.type       = OldType(r[0]);
         raw.name     = Load<Int>(r + 1);
         e.parent     = Load<Int>(r + 5);
         e.firstChild = Load<Int>(r + 9);
         e.childCount = Load<Int>(r + 13);
         e.dataOffset = Load<ULong>(r + 17);
         e.size       = Load<UInt>(r + 25);
         e.storedSize = Load<UInt>(r + 29);
         e.modifyTime = OldTime(r + 37);
         break;
      default:
         e.type              = r[0];
         e.compression       = r[1];
         raw.name            = Load<Int>(r + 2);
         e.parent            = Load<Int>(r + 6);
         e.firstChild        = Load<Int>(r + 10);
         e.childCount        = Load<Int>(r + 14);
         e.dataOffset        = Load<ULong>(r + 18);
         e.size              = Load<UInt>(r + 26);
         e.storedSize        = Load<UInt>(r + 30);
         // Versions 4 and 5 have these four bytes too, but their content is ignored.
         e.extra             = version == 6 ? Load<UInt>(r + 34) : 0;
         e.modifyTime.second = r[38];
         e.modifyTime.minute = r[39];
         e.modifyTime.hour   = r[40];
         e.modifyTime.day    = r[41];
         e.modifyTime.month  = r[42];
         e.modifyTime.year   = Load<Short>(r + 43);
         break;
   }
   return raw;
}

Int CompareRange(const FileRange &a, const FileRange &b)
{
   if(a.start != b.start) return a.start < b.start ? -1 : 1;
   if(a.end   != b.end  ) return a.end   < b.end   ? -1 : 1;
   return 0;
}

} // namespace

// The component is usually followed by a separator, not a 0, so c is not read at or past length.
// For "ab" out of "ab/cd" against "abc", the third step compares 0 with the weight of 'c' and
// returns -1.
Int ComparePakComponent(CChar *c, Int length, CChar *name)
{
   if(!name) name = u"";
   for(Int i = 0;; i++)
   {
      const UShort a = i < length ? CharOrder(c[i]) : 0, b = CharOrder(name[i]);
      if(a != b) return a < b ? -1 : 1;
      if(!a) return 0; // only the terminator weighs 0
   }
}

Int ComparePakName(CChar *a, CChar *b)
{
   if(!a) a = u"";
   if(!b) b = u"";
   for(Int i = 0;; i++)
   {
      const UShort x = CharOrder(a[i]), y = CharOrder(b[i]);
      if(x != y) return x < y ? -1 : 1;
      if(!x) return 0;
   }
}

// ---------------------------------------------------------------------------------------------
// byte ranges

void AddFileRange(Memc<FileRange> &list, Long start, Long end)
{
   if(start >= end) return;
   // Only the last range is looked at, which is enough to collapse entries stored back to back
   // while they are being added.
   if(list.elms() && list[list.elms() - 1].end == start) list[list.elms() - 1].end = end;
   else list.add({start, end});
}

void MergeFileRanges(Memc<FileRange> &list, MemPtr<FileRange> out)
{
   out.clear();
   // Sorts the caller's list in place. [0,10), [10,20), [15,30) become [0,20) and [15,30), since
   // only an exact meeting of end and start joins.
   list.sort(CompareRange);
   for(Int i = 0; i < list.elms(); i++)
   {
      const FileRange &r = list[i];
      if(r.start >= r.end) continue;
      const Int last = out.elms() - 1;
      if(last >= 0 && out[last]->end == r.start) out[last]->end = r.end;
      else out.add(r);
   }
}

// ---------------------------------------------------------------------------------------------
// loading

void Pak::del()
{
   rootCount = 0;
   dataBase  = 0;
   MemFree(ownedData);
   ownedSize = 0;
   names.del();
   entries.del();
   cipherPerEntry = false;
   sourceKind     = 0;
   cipherOffset   = 0;
   cipher         = nullptr;
   path.del();
   // The block is not freed through this pointer: it belongs to the caller or an outer pak, or it
   // is ownedData, handled above.
   memory     = nullptr;
   memorySize = 0;
}

void Pak::swap(Pak &p)
{
   std::swap(rootCount, p.rootCount);
   std::swap(dataBase, p.dataBase);
   std::swap(ownedData, p.ownedData);
   std::swap(ownedSize, p.ownedSize);
   // Entry names point into the name table, so names and entries have to change owner together.
   // PakSet::add() mounts a pak through this swap, so a field left out would be lost there.
   names.swap(p.names);
   entries.swap(p.entries);
   std::swap(cipherPerEntry, p.cipherPerEntry);
   std::swap(sourceKind, p.sourceKind);
   std::swap(cipherOffset, p.cipherOffset);
   std::swap(cipher, p.cipher);
   path.swap(p.path);
   std::swap(memory, p.memory);
   std::swap(memorySize, p.memorySize);
}

// Counts come from the file: each is checked against the bytes left before anything is sized
// by it, so a damaged count is a refused table, never a huge allocation.
Bool Pak::readNames(File &f, ULong units, ULong bytesAfter)
{
   // Limiting units first keeps the doubling from overflowing. bytesAfter is the least that must
   // still follow the names: the next count, or the whole entry table in versions 0 and 1.
   if(units > ULong(INT_MAX_) || units * 2 + bytesAfter > ULong(f.left())) return false;
   names.setNum(Int(units));
   return f.getZeroFill(names.data(), Long(units) * 2);
}

Bool Pak::readEntries(File &f, UInt version, ULong count, UInt dataStart, ULong &dataEnd)
{
   const Int record = RecordSize[version];
   if(count > ULong(INT_MAX_) || count * ULong(record) > ULong(f.left())) return false;
   entries.setNum(Int(count));
   Byte table[TablePiece];
   const Int perPiece = TablePiece / record;
   for(Int done = 0; done < Int(count);)
   {
      // Whole records only: 3000 records of 45 bytes arrive as 1456, 1456 and 88.
      const Int n = Int(Min<ULong>(ULong(perPiece), count - ULong(done)));
      if(!f.get(table, n * record)) return false;
      for(Int i = 0; i < n; i++)
      {
         const RawEntry raw = ReadRecord(table + i * record, version, dataStart);
         PakEntry &e = entries[done + i];
         e = raw.e;
         // The unsigned comparison covers both ends, as an index of -1 becomes 4294967295. This
         // lookup is why the names must be read before the entries.
         e.name = UInt(raw.name) < UInt(names.elms()) ? names.data() + raw.name : nullptr; // null fails the checks
         // Tracks the furthest end of any entry, relative to dataBase, for the truncation test in
         // loadFromFile().
         if(e.dataOffset + e.storedSize > dataEnd) dataEnd = e.dataOffset + e.storedSize;
      }
      done += n;
   }
   return true;
}

// The header and table of each version; afterwards dataBase and cipherOffset stand where data offsets count from.
Byte Pak::loadTable(File &f, UInt version, Memc<FileRange> &ranges, ULong &dataEnd)
{
   // Set before the table is read because readCompressionHeaders() tests it.
   cipherPerEntry = version >= 3;
   if(version >= 5)
   {
      const ULong length = f.getULong();
      if(!f.ok()) return PAK_BAD_TABLE;
      AddFileRange(ranges, 0, f.pos());
      if(length > ULong(f.left()) || !f.setPos(f.pos() + Long(length))) return PAK_BAD_TABLE; // the table lies behind the data
   }
   const Long tableStart = f.pos();
   const ULong record = ULong(RecordSize[version]);
   ULong count = 0;
   UInt  dataStart = 0;
   Bool  named;
   if(version >= 4)
   {
      rootCount = Int(f.getVarUInt());
      named = readNames(f, f.getVarUInt(), 1);
      count = f.getVarUInt();
   }
   else if(version >= 2)
   {
      rootCount = Int(f.getUInt());
      named = readNames(f, f.getUInt(), 4);
      count = f.getUInt();
   }
   else
   {
      rootCount = Int(f.getUInt());
      count     = f.getUInt();
      if(version == 0)
      {
         dataStart = f.getUInt();
         f.getUInt(); // unused
      }
      // Both counts precede the names in these versions, so the room demanded after them is the
      // full size of the records.
      named = f.ok() && readNames(f, f.getUInt(), count * record);
   }
   if(!named || !f.ok() || !readEntries(f, version, count, dataStart, dataEnd) || !f.ok()) return PAK_BAD_TABLE;
   AddFileRange(ranges, version >= 5 ? tableStart : 0, f.pos());
   if(version <= 4)
   {
      // Up to version 4 the data follows the table, so offsets count from here. Later versions
      // keep the base loadFromFile() set at the magic.
      dataBase     = f.offset() + f.pos();
      cipherOffset = Int(UInt(f.cipherOffset()) + UInt(ULong(f.pos())));
   }
   // Has to come after dataBase is set, since the headers are located from it.
   if(version <= 3 && !readCompressionHeaders(f)) return PAK_BAD_VERSION;
   return PAK_OK;
}

Bool Pak::readCompressionHeaders(File &f)
{
   const Long back = f.pos();
   const Long base = dataBase - f.offset();
   for(Int i = 0; i < entries.elms(); i++)
   {
      PakEntry &e = entries[i];
      if(e.size == e.storedSize) continue; // the old formats' sign of compressed data
      // With per-entry cipher positions each entry restarts at 0, which does not match reading its
      // header in place through f.
      if(f.cipher() && cipherPerEntry) return false;
      if(e.dataOffset >= ULong(f.size() - base)) return false; // the header would lie at or past the end
      const Long at = base + Long(e.dataOffset);
      if(!f.setPos(at)) return false;
      // A nonzero value is the type plus one: 1 means type 0, whose stored size equals its size,
      // and 3 means type 2 with a stored size following. Zero introduces the other header form,
      // with the type in a byte of its own.
      const UInt t = f.getVarUInt();
      ULong type, size, stored;
      if(t)
      {
         type   = t - 1;
         size   = f.getVarULong();
         stored = size;
         if(type)
         {
            // Only as many bytes as size needs are present; if that is 3, the other five stay 0.
            Byte bytes[8] = {};
            f.get(bytes, BytesNeeded(size));
            stored = Load<ULong>(bytes);
         }
      }
      else
      {
         type   = f.getByte();
         size   = f.getVarUInt();
         stored = f.getUInt();
      }
      if(!f.ok()) return false;
      e.storedSize  = UInt(stored);
      e.compression = Byte(Min<ULong>(type, 255)); // a type past a byte stays refused by the checks
      e.size        = UInt(size);
      // Steps over the header, so a 7-byte header at offset 100 moves the data to 107.
      e.dataOffset += ULong(f.pos() - at);
   }
   return f.setPos(back);
}

// The invariants that lookups and entry opens rely on.
Bool Pak::valid()const
{
   const Int count = entries.elms();
   // The unsigned comparison also refuses a negative rootCount.
   if(UInt(rootCount) > UInt(count)) return false;
   if(!count) return true;
   // A final 0 unit guarantees that a name starting anywhere in the table ends inside it.
   if(!names.elms() || names[names.elms() - 1]) return false;
   for(Int i = 0; i < count; i++)
   {
      const PakEntry &e = entries[i];
      if(!e.name) return false;
      // Parents come before their children, so climbing by parent strictly descends in index and
      // ends at -1.
      if(e.parent < -1 || e.parent >= i) return false;
      if(e.childCount < 0) return false;
      // Children lie strictly after their folder, so walking down cannot loop. The sum is taken as
      // Long because two large Int values could overflow.
      if(e.childCount && (e.firstChild <= i || Long(e.firstChild) + e.childCount > count)) return false;
      if(e.compression >= 10 || e.dataOffset > MaxOffset) return false;
   }
   for(Int i = 0; i < rootCount; i++) if(entries[i].parent != -1) return false;
   return true;
}

Byte Pak::loadFromFile(File &f, MemPtr<FileRange> ranges)
{
   ranges.clear();
   del();
   Memc<FileRange> local;
   // Taken before the magic is read, because offsets in versions 5 and 6 count from the pak's
   // first byte.
   dataBase     = f.offset() + f.pos();
   cipherOffset = Int(UInt(f.cipherOffset()) + UInt(ULong(f.pos())));

   UInt magic = 0;
   if(f.readBytes(&magic, 4) != 4 || (magic != MagicPlain && magic != MagicMarked))
   {
      del();
      return PAK_NOT_PAK;
   }
   const UInt version = f.getVarUInt();
   if(version > LastVersion)
   {
      del();
      return PAK_BAD_VERSION;
   }
   ULong dataEnd = 0;
   Byte result = loadTable(f, version, local, dataEnd);
   // Must pass before the offsets are used below; the limit on dataOffset keeps those signed sums
   // in range.
   if(result == PAK_OK && !valid()) result = PAK_BAD_TABLE;
   if(result != PAK_OK)
   {
      del();
      return result;
   }

   sourceKind = f.kind();
   cipher     = f.cipher();
   if(!cipher) cipherPerEntry = true;
   const Long base = dataBase - f.offset();
   // Measured from the start of the source block rather than of the File, to match the absolute
   // dataBase.
   if(sourceKind == FILE_MEM) memorySize = f.offset() + f.size();
   // Skips collecting when the caller passed a fixed array without elements, as the default
   // argument does.
   if(ranges.mode() != CMemPtr<FileRange>::PTR || ranges.elms())
   {
      for(Int i = 0; i < entries.elms(); i++)
      {
         const PakEntry &e = entries[i];
         if(e.storedSize) AddFileRange(local, base + Long(e.dataOffset), base + Long(e.dataOffset) + e.storedSize);
      }
      MergeFileRanges(local, ranges);
   }
   // A short file still leaves a usable table, so callers test for failure with < PAK_TRUNCATED.
   // With base 0, dataEnd 1200 and a size of 1000 the result is PAK_TRUNCATED.
   return ULong(base) + dataEnd <= ULong(f.size()) ? PAK_OK : PAK_TRUNCATED;
}

Byte Pak::loadMem(CPtr data, Long size, Cipher *cipher, MemPtr<FileRange> ranges)
{
   File f(data, size, cipher);
   const Byte result = loadFromFile(f, ranges);
   // Assigned after loading, since loadFromFile() begins with del(), which would clear it.
   if(result >= PAK_TRUNCATED) memory = static_cast<const Byte *>(data);
   return result;
}

// A pak that had to be decompressed or copied out of another pak is read from memory of its own.
Byte Pak::loadProcessed(File &f, Cipher *given, MemPtr<FileRange> ranges)
{
   // loadMem() applies the given cipher to the block, so the copy must not pass through it as
   // well.
   f.detachCipher();
   const Long size = f.left();
   // The File's own block is asked for only at position 0, where the pak starts at the block's
   // first byte; otherwise the remaining bytes are copied.
   Byte *block = f.pos() ? nullptr : f.takeMemory();
   if(!block)
   {
      block = static_cast<Byte *>(MemAlloc(size));
      if(!f.getZeroFill(block, size))
      {
         MemFree(block);
         del();
         return PAK_NOT_PAK;
      }
   }
   const Byte result = loadMem(block, size, given, ranges);
   if(result < PAK_TRUNCATED)
   {
      MemFree(block);
      return result;
   }
   // Ownership passes only now: set earlier, the block would be freed by the del() inside
   // loadMem() while being read.
   ownedData = block;
   ownedSize = size;
   return result;
}

// Where the entries of a pak read from a File live afterwards.
void Pak::takeSource(const File &f, const Str &name)
{
   // A pak read in place from another pak shares that pak's disk file or block, so a memory block
   // must outlive this Pak too.
   if(const Pak *const outer = f.pak())
   {
      memory = outer->memory;
      path   = outer->path;
      return;
   }
   // A relative name that exists as given is resolved against the current directory, any other
   // against the data path.
   const Bool asGiven = FullPath(name.data()) || Platform::PathExists(SystemPath(name).data());
   path = PathNormalize(MakeFullPath(name, asGiven ? BASE_CURRENT_DIR : BASE_DATA_PATH));
}

Byte Pak::load(const Str &name, Cipher *given, MemPtr<FileRange> ranges)
{
   ranges.clear();
   File f;
   Bool processed = false;
   PakSetHit hit;
   // hit is used only after a successful lookup; when the lookup or the open fails, the disk is
   // tried.
   const Bool inPak = FindInPakSet(name, &hit) && f.readPakFile(*hit.entry, *hit.pak, given, &processed, false);
   if(!inPak && !f.readStd(name, given))
   {
      del();
      return PAK_NO_FILE;
   }
   if(processed) return loadProcessed(f, given, ranges);
   const Byte result = loadFromFile(f, ranges);
   if(result < PAK_TRUNCATED) return result;
   takeSource(f, name);
   // Entry positions then continue the outer stream through cipherOffset instead of restarting at
   // 0.
   if(cipher && !given) cipherPerEntry = false; // the cipher came with the outer pak
   return result;
}

// ---------------------------------------------------------------------------------------------
// lookup

const PakEntry *Pak::find(CChar *path)const
{
   // The search halves each sibling range, so siblings must be sorted by CharOrder weight. A
   // trailing separator, as in "a/", asks for an empty name inside "a".
   const PakEntry *const match = FindPakPath(path, entries.data(), rootCount, [](const PakEntry &e) { return e.name; });
   return match && !match->removed() ? match : nullptr;
}

} // namespace TG
