/*
 * Turns a flat list of paths into one archive in memory and, through Write, into a file.
 * Builder.add grows a tree of Nodes one item at a time. Builder.write then numbers the nodes,
 * walks them in that order to fill a name block, a data block and one Record per entry, and joins
 * these behind a header; the version decides the field widths and whether table or data comes
 * first. Every add has to come before the single write, because the numbering needs the finished
 * tree. Errors travel as a false return with a message in the caller's string.
 */
#include "PakWriter.h"

#include "File/Compress.h"
#include "File/File.h"
#include "File/Pak.h"
#include "Misc/Str.h"
#include "Misc/Text.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace TG::PakWriter {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t Magic[4] = {'P', 'A', 'K', 0};

struct Node {                                  // one entry of the tree being written
   std::u16string   name;
   const Item      *item = nullptr;            // null for a folder made for a parent
   std::vector<int> children;
   // The root keeps index -1, which is how its direct children end up with parent -1 in the table.
   int              index = -1, parent = -1, firstChild = 0;
   bool folder()const { return !item || item->kind == ItemKind::Folder; }
};

struct Record {                                // the table fields of one entry
   std::uint8_t  type = 0, compression = 0;
   std::int32_t  name = 0, parent = -1, firstChild = 0, childCount = 0;
   std::uint64_t dataOffset = 0;
   std::uint32_t size = 0, storedSize = 0, extra = 0;
   DateTime      time;
};

// Copies the value in the machine's own byte order. The width of T is the width in the file, so
// callers name T wherever a literal or a narrower field would otherwise pick the wrong size.
template<typename T> void Put(Bytes &b, T v)
{
   const auto *p = reinterpret_cast<const std::uint8_t *>(&v);
   b.insert(b.end(), p, p + sizeof(T));
}

void PutVarUInt(Bytes &b, std::uint64_t v) // also the varULong form below 2^56, all the writer needs
{
   // Seven bits a byte, lowest first, with the high bit set while more follow: 300 gives AC 02.
   // The test comes last so that 0 still writes one byte.
   do
   {
      const std::uint8_t low = std::uint8_t(v & 0x7F);
      v >>= 7;
      b.push_back(v ? std::uint8_t(low | 0x80) : low);
   } while(v);
}

// Bytes needed to hold v: 255 gives 1, 256 gives 2, and 0 gives 0.
int BytesFor(std::uint64_t v) { int n = 0; for(; v; v >>= 8) n++; return n; }

// Twelve bytes: five fields, three zeros that bring the year to a multiple of four, then the year
// in 32 bits.
void PutOldTime(Bytes &b, const DateTime &t)
{
   const std::uint8_t head[8] = {t.second, t.minute, t.hour, t.day, t.month, 0, 0, 0};
   b.insert(b.end(), head, head + 8);
   Put<std::int32_t>(b, t.year);
}

// Appends one table row, whose length is fixed within a version: 36 bytes in version 0, 48 in 1,
// 52 in 2, 49 in 3 and 45 from 4 on. In the old type byte, bits 0, 1 and 2 land on bits 1, 2 and
// 4, so 7 becomes 0x16.
void PutRecord(Bytes &b, const Record &r, std::uint32_t version, std::uint32_t dataStart)
{
   // Old layouts move removal to bit 1 and the carried bits to 2 and 4.
   const std::uint8_t old = std::uint8_t((r.type & 1) << 1 | (r.type & 2) << 1 | (r.type & 4) << 2);
   switch(version)
   {
      case 0:
         Put(b, r.name); Put(b, r.parent); Put(b, r.firstChild); Put(b, r.childCount);
         // Narrowed to 32 bits here; Builder::write has already refused any sum that would not
         // fit.
         Put<std::uint32_t>(b, std::uint32_t(r.dataOffset) + dataStart);
         Put(b, r.size);
         PutOldTime(b, r.time);
         break;
      case 1:
      case 2:
         b.push_back(old); b.insert(b.end(), 3, 0);
         Put(b, r.name); Put(b, r.parent); Put(b, r.firstChild); Put(b, r.childCount);
         Put(b, r.dataOffset); Put(b, r.size);
         if(version == 2) Put(b, r.storedSize);
         Put<std::uint32_t>(b, 0);
         PutOldTime(b, r.time);
         break;
      case 3:
         b.push_back(old);
         Put(b, r.name); Put(b, r.parent); Put(b, r.firstChild); Put(b, r.childCount);
         Put(b, r.dataOffset); Put(b, r.size); Put(b, r.storedSize);
         Put<std::uint32_t>(b, 0);
         PutOldTime(b, r.time);
         break;
      default:
         b.push_back(r.type); b.push_back(r.compression);
         Put(b, r.name); Put(b, r.parent); Put(b, r.firstChild); Put(b, r.childCount);
         Put(b, r.dataOffset); Put(b, r.size); Put(b, r.storedSize);
         // The slot is written as zero in versions 4 and 5 too, so the row length stays the same.
         Put(b, version == 6 ? r.extra : 0u);
         b.insert(b.end(), {r.time.second, r.time.minute, r.time.hour, r.time.day, r.time.month});
         Put<std::int16_t>(b, r.time.year);
         break;
   }
}

bool Fail(std::string &error, const std::string &message) { error = message; return false; }

// The engine's own compressors, so that the engine reads back exactly what they write.
bool CompressBytes(std::uint8_t type, const Bytes &in, Bytes &out, std::string &error)
{
   File src(in.data(), Long(in.size())), dest;
   dest.writeMemBlocks(65536);
   if(!Compress(src, dest, type)) return Fail(error, "can't compress with type " + std::to_string(type));
   out.resize(size_t(dest.size()));
   // Writing left the position at the end, so rewind before reading the result back.
   dest.setPos(0);
   return dest.getZeroFill(out.data(), Long(out.size())) || Fail(error, "can't compress with type " + std::to_string(type));
}

// Use one Builder per archive: add for each item, then write once. layOut appends to _order
// without clearing it, so a second write would list the entries twice. The options and the items
// are borrowed and must outlive the Builder.
class Builder {
public:
   Builder(const Options &options) : _options(options) {}
   bool add  (const Item &item, std::string &error);
   bool write(Bytes &out, std::string &error);

private:
   int  child      (int parent, const std::u16string &name); // -1 when absent
   void layOut     ();                                       // sorted children, then entry indices breadth first
   bool storeData  (const Node &n, Record &r, Bytes &data, std::string &error);
   void putHeader  (Bytes &out, const Bytes &names, std::uint64_t dataLength)const;

   const Options     &_options;
   std::vector<Node>  _nodes{Node{}};          // node 0: the root, not an entry
   std::vector<int>   _order;                  // entry index to node
};

int Builder::child(int parent, const std::u16string &name)
{
   // Equality is that of ComparePakName, the same comparison layOut sorts by, so no two siblings
   // can tie in the sort. The spelling that came first is the one kept.
   for(const int c : _nodes[size_t(parent)].children)
      if(!ComparePakName(_nodes[size_t(c)].name.c_str(), name.c_str())) return c;
   return -1;
}

// Parents become folders of their own; a name may be given once, except that an explicit folder
// may name one already made for a parent.
bool Builder::add(const Item &item, std::string &error)
{
   const Str wide = FromUTF8(item.path.c_str());
   std::u16string path(wide.data() ? wide.data() : u"", size_t(wide.length()));
   std::replace(path.begin(), path.end(), u'\\', u'/');
   int at = 0;
   // Each pass handles one name: "a/b.txt" finds or makes "a" under the root, then "b.txt" under
   // "a". A leading, doubled or trailing separator gives an empty name and fails.
   for(size_t start = 0;;)
   {
      // Without another separator find returns npos, the largest size_t, so min yields the end of
      // the path.
      const size_t end  = std::min(path.find(u'/', start), path.size());
      const std::u16string name = path.substr(start, end - start);
      if(name.empty()) return Fail(error, "empty name in \"" + item.path + "\"");
      const bool last = end == path.size();
      int next = child(at, name);
      if(next >= 0)
      {
         const Node &existing = _nodes[size_t(next)];
         // After "a/b", an explicit folder "a" fits, but a file "a" does not. A second explicit
         // "a" fails, as does "a/b" once "a" is a file or a removal.
         const bool fits = last ? !existing.item && item.kind == ItemKind::Folder : existing.folder();
         if(!fits) return Fail(error, "\"" + item.path + "\" collides with another entry");
      }
      else
      {
         next = int(_nodes.size());
         Node added;
         added.name = name;
         _nodes.push_back(std::move(added));
         // The parent is looked up again by number because the push_back above may have moved the
         // nodes; for the same reason links are numbers, not pointers.
         _nodes[size_t(at)].children.push_back(next);
      }
      if(last)
      {
         // Only the address is kept, so the caller's item must stay in place until write is done.
         _nodes[size_t(next)].item = &item;
         return true;
      }
      at = next;
      start = end + 1;
   }
}

void Builder::layOut()
{
   for(Node &n : _nodes)
      std::sort(n.children.begin(), n.children.end(), [this](int a, int b) { return ComparePakName(_nodes[size_t(a)].name.c_str(), _nodes[size_t(b)].name.c_str()) < 0; });
   // Breadth first: every folder's children are consecutive and come after the folder.
   std::vector<int> queue{0};
   // The queue grows while it is walked, hence the index loop. For a/b, a/c and d the order is a,
   // d, b, c: a gets index 0 and firstChild 2, and b and c get parent 0.
   for(size_t q = 0; q < queue.size(); q++)
   {
      Node &n = _nodes[size_t(queue[q])];
      // A node without children also gets a number here; write replaces it with 0 for folders.
      n.firstChild = int(_order.size());
      for(const int c : n.children)
      {
         _nodes[size_t(c)].index  = int(_order.size());
         _nodes[size_t(c)].parent = n.index;
         _order.push_back(c);
         queue.push_back(c);
      }
   }
}

// The entry's stored bytes appended to data; the record gets their place and sizes.
bool Builder::storeData(const Node &n, Record &r, Bytes &data, std::string &error)
{
   const Item &item = *n.item;
   const std::uint32_t version = _options.version;
   if(item.data.size() > 0xFFFFFFFFu) return Fail(error, "\"" + item.path + "\" is larger than an entry can be");
   r.size = r.storedSize = std::uint32_t(item.data.size());
   // Counted from the start of the data block; write adds the base for versions that count from
   // elsewhere.
   r.dataOffset = data.size();
   if(!item.compression)
   {
      data.insert(data.end(), item.data.begin(), item.data.end());
      return true;
   }
   if(version < 2) return Fail(error, "version " + std::to_string(version) + " stores no compressed entries");
   Bytes packed;
   if(!CompressBytes(item.compression, item.data, packed, error)) return false;
   // From version 4 the record itself names the compression, so the packed bytes need no stream
   // header.
   if(version >= 4)
   {
      r.compression = item.compression;
      r.storedSize  = std::uint32_t(packed.size());
      data.insert(data.end(), packed.begin(), packed.end());
      return true;
   }
   // Versions 2 and 3 mark compressed data by stored size != size; a stream header in front of it
   // gives the type and the real sizes.
   Bytes header;
   if(_options.legacyHeaders)
   {
      // This form opens with a 0 byte, while the other opens with type + 1 and so never with 0.
      header.push_back(0);
      header.push_back(item.compression);
      PutVarUInt(header, item.data.size());
      Put<std::uint32_t>(header, std::uint32_t(packed.size()));
   }
   else
   {
      // The packed length takes as many bytes as the real size needs. If 250 bytes pack to 260,
      // one byte is not enough, so the original bytes go in as type 0, which has no length field.
      const int  field  = BytesFor(item.data.size());
      const bool stored = BytesFor(packed.size()) > field; // the length does not fit its field: kept as type 0
      if(stored) packed = item.data;
      const std::uint8_t type = stored ? 0 : item.compression;
      PutVarUInt(header, type + 1u);
      PutVarUInt(header, item.data.size());
      if(type) for(int i = 0; i < field; i++) header.push_back(std::uint8_t(packed.size() >> (8 * i)));
   }
   r.storedSize = std::uint32_t(header.size() + packed.size());
   data.insert(data.end(), header.begin(), header.end());
   data.insert(data.end(), packed.begin(), packed.end());
   // For example, 100 bytes packed to 97 behind a 3-byte header make 100 again, so the stored size
   // becomes 101.
   if(r.storedSize == r.size) // would read as stored: one unread byte after the stream keeps the sizes apart
   {
      data.push_back(0);
      r.storedSize++;
   }
   return true;
}

void Builder::putHeader(Bytes &out, const Bytes &names, std::uint64_t dataLength)const
{
   const std::uint32_t version = _options.version, roots = std::uint32_t(_nodes[0].children.size());
   // Name lengths and offsets are counted in 16-bit units, terminators included.
   const std::uint32_t units = std::uint32_t(names.size() / 2), count = std::uint32_t(_order.size());
   out.insert(out.end(), Magic, Magic + 4);
   PutVarUInt(out, version);
   if(version >= 4)
   {
      // The data starts right after this field, so its length also tells where the table begins.
      if(version >= 5) Put<std::uint64_t>(out, dataLength);
      return; // the rest is written around the data
   }
   Put(out, roots);
   if(version >= 2)
   {
      Put(out, units);
      out.insert(out.end(), names.begin(), names.end());
      Put(out, count);
      return;
   }
   Put(out, count);
   if(version == 0)
   {
      Put(out, _options.dataStart);
      Put<std::uint32_t>(out, 0);
   }
   Put(out, units);
   out.insert(out.end(), names.begin(), names.end());
}

bool Builder::write(Bytes &out, std::string &error)
{
   const std::uint32_t version = _options.version;
   if(version > 6) return Fail(error, "no pak version " + std::to_string(version));
   layOut();

   Bytes names, data;
   std::vector<Record> records(_order.size());
   // 13 is 4 bytes of magic, 1 byte of version and 8 bytes of data length.
   const std::uint64_t dataBase = version >= 5 ? 13 : 0; // versions 5 and 6 count from the magic
   for(size_t i = 0; i < _order.size(); i++)
   {
      const Node &n = _nodes[size_t(_order[i])];
      Record &r = records[i];
      // Taken before the name is appended: after a one-letter name at 0 and its terminator, the
      // next name starts at 2.
      r.name   = std::int32_t(names.size() / 2);
      for(const char16_t c : n.name) Put<std::uint16_t>(names, c);
      Put<std::uint16_t>(names, 0);
      r.parent = n.parent;
      if(n.item)
      {
         // Masked first, so that the removal bit is set only by the item's kind below.
         r.type  = std::uint8_t(n.item->carried & PAK_CARRIED);
         r.extra = n.item->extra;
         r.time  = n.item->modifyTime;
      }
      if(n.folder())
      {
         r.childCount = std::int32_t(n.children.size());
         r.firstChild = r.childCount ? n.firstChild : 0;
         continue;
      }
      if(n.item->kind == ItemKind::Removal)
      {
         if(version == 0) return Fail(error, "version 0 has no removal entries");
         r.type |= PAK_REMOVED;
         // Offset and sizes stay 0, and any data given with a removal is not written.
         continue;
      }
      if(!storeData(n, r, data, error)) return false;
      r.dataOffset += dataBase;
      if(version == 0 && r.dataOffset + _options.dataStart > 0xFFFFFFFFu) return Fail(error, "version 0 holds offsets of 32 bits only");
   }

   Bytes table;
   // These versions keep the counts and names at the head of the table, as variable-length
   // numbers, instead of in the header.
   if(version >= 4)
   {
      PutVarUInt(table, _nodes[0].children.size());
      PutVarUInt(table, names.size() / 2);
      table.insert(table.end(), names.begin(), names.end());
      PutVarUInt(table, records.size());
   }
   for(const Record &r : records) PutRecord(table, r, version, _options.dataStart);

   // The caller's buffer is first touched here, after the last check that can fail, so a failed
   // build leaves it as it was.
   out.clear();
   putHeader(out, names, data.size());
   if(version >= 5)
   {
      out.insert(out.end(), data.begin(), data.end());
      out.insert(out.end(), table.begin(), table.end());
   }
   else
   {
      out.insert(out.end(), table.begin(), table.end());
      out.insert(out.end(), data.begin(), data.end());
   }
   return true;
}

} // namespace

bool Build(const std::vector<Item> &items, const Options &options, std::vector<std::uint8_t> &out, std::string &error)
{
   Builder builder(options);
   for(const Item &item : items) if(!builder.add(item, error)) return false;
   return builder.write(out, error);
}

bool Write(const std::string &file, const std::vector<Item> &items, const Options &options, std::string &error)
{
   // The whole archive is built before any file is opened, so bad input never touches the disk.
   Bytes bytes;
   if(!Build(items, options, bytes, error)) return false;
   // Written beside the target and renamed over it, so a failed write never leaves half a pak.
   const std::string temporary = file + ".partial";
   {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
      // Closed by hand so that an error in the final flush shows in the stream state tested next.
      out.close();
      if(!out)
      {
         std::error_code ignored;
         std::filesystem::remove(temporary, ignored);
         return Fail(error, "can't write \"" + file + "\"");
      }
   }
   std::error_code e;
   std::filesystem::rename(temporary, file, e);
   if(!e) return true;
   std::filesystem::remove(temporary, e);
   return Fail(error, "can't write \"" + file + "\"");
}

} // namespace TG::PakWriter
