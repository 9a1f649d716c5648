/*
 * Tests Enum, a list of named ids searched by name or by id through a stored index, and the file
 * versions 0 to 3 it loads from. The helpers write such files by hand, each version with its own
 * string coding, and the tests load them whole, cut short or with a damaged index. The index has
 * two entries per element, one half for each kind of search. Other cases cover UID ordering,
 * resizing, the enum cache and the seeding of the process random generator.
 */
#include <gtest/gtest.h>

#include "Engine/TempFolder.h"
#include "File/Caches.h"
#include "File/File.h"
#include "Game/Enum.h"
#include "Misc/Hash.h"
#include "Misc/Random.h"
#include "Misc/Str.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace TG;

namespace {

// Sets the words by number; w3 is the most significant when two ids are compared.
UID Words(UInt w0, UInt w1, UInt w2, UInt w3)
{
   UID id;
   const UInt words[4] = {w0, w1, w2, w3};
   for(Int i = 0; i < 4; i++) id.setWord(i, words[i]);
   return id;
}

Enum::Elm Element(const std::string &name, const UID &id)
{
   Enum::Elm elm{};
   // The element starts zeroed and the copy stops one short of the field, so a name that is too
   // long is cut but still terminated.
   std::strncpy(elm.name, name.c_str(), sizeof(elm.name) - 1);
   elm.id = id;
   return elm;
}

// The id expected for version 0 files, which store names without ids.
UID MD5Of(const std::string &text)
{
   MD5 md5;
   md5.update(text.data(), Int(text.size()));
   UID id;
   std::memcpy(id.b, md5.finish(), 16);
   return id;
}

Str Wide(const std::string &s) { return Str(s.c_str()); }

// The name is a std::string so that a file can be given names longer than an element can hold.
struct Entry { std::string name; UID id; };

// The older string coding: a positive byte count is stored minus one, with the sign bit set.
// Six bits in the first byte, then seven per byte, a set top bit when more follow.
void PutLegacyBytes(File &f, const std::string &s)
{
   // Six bits plus seven make 13, so the largest stored value is 8191, a length of 8192.
   ASSERT_LE(s.size(), 8192u);
   // Zero is written as it is, because the length minus one would wrap.
   if(s.empty()) { f.putByte(0); return; }
   const UInt m = UInt(s.size() - 1);
   // For 70 bytes m is 69, which is 64 + 5: the first byte is 0x40 | 5 | 0x80 = 0xC5 and the
   // second is 1.
   f.putByte(Byte(0x40 | (m & 0x3F) | (m >> 6 ? 0x80 : 0)));
   if(m >> 6) f.putByte(Byte(m >> 6));
   f.put(s.data(), Int(s.size()));
}

void PutName(File &f, UInt version, const std::string &s)
{
   switch(version)
   {
      case 3: f.putStr(Str8(s.c_str())); return;
      case 2: PutLegacyBytes(f, s); return;
      case 1: f.putStrFixedCount(Wide(s)); return;
   }
   // Version 0 gets here: a zero-filled field of 64 bytes. Shorter names end in zeros, a name of
   // 64 fills it without a terminator.
   char field[64] = {};
   std::memcpy(field, s.data(), std::min<size_t>(s.size(), 64));
   f.put(field, 64);
}

// An "ENUM" file of the version; versions 1 to 3 store the index given, or the sorted one when empty.
void WriteEnum(const std::string &path, UInt version, const std::vector<Entry> &entries, std::vector<Int> order = {})
{
   File f;
   // A failed ASSERT returns from this helper but not from the test that called it.
   ASSERT_TRUE(f.write(Wide(path)));
   f.put("ENUM", 4);
   f.putVarUInt(version);
   const Int n = Int(entries.size());
   if(version == 0)
   {
      f.putByte(9);
      PutName(f, 0, "Legacy");
      f.putUInt(UInt(n));
      for(const Entry &e : entries) PutName(f, 0, e.name);
      for(Int i = 0; i < n; i++) f.putUInt(0xDEADBEEF); // the block the reader skips
   }
   else
   {
      PutName(f, version, "Kinds");
      f.putVarUInt(UInt(n));
      for(const Entry &e : entries)
      {
         PutName(f, version, e.name);
         f.put(e.id.b, 16);
      }
      if(order.empty())
      {
         // Lets Enum sort the same elements itself and copies its 2n index entries while the
         // temporary is alive.
         Enum sorted;
         std::vector<Enum::Elm> elms;
         for(const Entry &e : entries) elms.push_back(Element(e.name, e.id));
         sorted.create(u"", CMemPtr<Enum::Elm>(elms.data(), n));
         order.assign(sorted.order, sorted.order + 2 * n);
      }
      // A negative entry such as -1 is stored as 0xFFFFFFFF, which lets a test write a damaged
      // index.
      for(const Int v : order) f.putUInt(UInt(v));
   }
   ASSERT_TRUE(f.flush());
}

std::string ReadAll(const std::string &path)
{
   std::ifstream in(path, std::ios::binary);
   return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string &path, const std::string &bytes)
{
   // The stream is closed at the end of the statement, so the bytes can be loaded at once.
   std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

void ExpectEmpty(const Enum &e)
{
   EXPECT_EQ(e.elms.elms(), 0);
   EXPECT_EQ(e.order, nullptr);
   EXPECT_EQ(e.name.length(), 0);
}

// Neither order matches the stored one, so a search that ignored the index would go wrong. By name
// without regard to case it is 1, 0, 2; by id, highest word first, it is 2, 1, 0.
const std::vector<Entry> Kinds = {
   {"Beta",  Words(1, 2, 3, 4)},
   {"alpha", Words(9, 9, 9, 1)},
   {"Gamma", Words(5, 6, 7, 0)},
};

} // namespace

TEST(Enum, objTypeFromTheBuiltInTableFindsByNameAndId)
{
   // Listed in name order, so the position in the table is also the expected result of find.
   const struct { CChar8 *name; UInt w[4]; } table[] = {
      {"OBJ_BUILDING",    {0xb6dc086e, 0x49fb9066, 0x2659f3a0, 0x485e4312}},
      {"OBJ_CHR",         {0xc953e550, 0x44fad92d, 0x566b77b6, 0x82c3e121}},
      {"OBJ_DOOR",        {0xbcb97cdb, 0x4621ff71, 0xce9294b4, 0xf045cfb2}},
      {"OBJ_ITEM",        {0x993752b5, 0x42073b36, 0x2882c592, 0x58ad5176}},
      {"OBJ_LIGHT_POINT", {0xd71d0c31, 0x42a4377d, 0x226cf297, 0xed5ab0cf}},
      {"OBJ_SPAWN_POINT", {0x22c11708, 0x4ed6fd76, 0x4a773391, 0x7fdb04d0}},
      {"OBJ_STATIC",      {0x3d0e1ccf, 0x46c0d718, 0x2a25238c, 0x6f86e88f}},
      {"OBJ_TORCH",       {0xf2c98df8, 0x408e88d0, 0xb7a3b8bb, 0x09f885e1}},
      {"OBJ_TREE",        {0x4bb04e44, 0x416eb423, 0xee655680, 0x3e5a50d7}},
   };
   std::vector<Enum::Elm> elms;
   for(const auto &t : table) elms.push_back(Element(t.name, Words(t.w[0], t.w[1], t.w[2], t.w[3])));
   ObjType.create(u"ObjType", CMemPtr<Enum::Elm>(elms.data(), Int(elms.size())));

   EXPECT_STREQ(ObjType.name.data(), "ObjType");
   EXPECT_EQ(ObjType.find(u"obj_static"), 6);
   for(Int i = 0; i < 9; i++)
   {
      EXPECT_EQ(ObjType.find(Wide(table[i].name).data()), i);
      EXPECT_EQ(ObjType.find(ObjType.elms[i].id), i);
      for(Int w = 0; w < 4; w++) EXPECT_EQ(ObjTypeID(Wide(table[i].name).data()).word(w), table[i].w[w]) << table[i].name;
   }
   // Neither a shortened nor an extended name matches. A name that is not found yields the zero
   // UID.
   EXPECT_EQ(ObjTypeID(u"OBJ_STATI"), UID());
   EXPECT_EQ(ObjTypeID(u"OBJ_STATIC_"), UID());
   EXPECT_EQ(ObjType.find(u""), -1);
   EXPECT_EQ(ObjType.find(UID()), -1);
}

TEST(Enum, emptyNamesAndTheZeroIdAreNeverFound)
{
   // Element 0 really has an empty name and a zero id, and still must not be found, while element
   // 1 keeps its index.
   const Enum::Elm elms[] = {Element("", UID()), Element("x", Words(1, 0, 0, 0))};
   Enum e;
   e.create(u"E", CMemPtr<Enum::Elm>(elms, 2));
   EXPECT_EQ(e.find(u""), -1);
   // The cast selects the text overload of find.
   EXPECT_EQ(e.find(static_cast<CChar *>(nullptr)), -1);
   EXPECT_EQ(e.find(UID()), -1);
   EXPECT_EQ(e.find(u"X"), 1);
   EXPECT_EQ(e.find(Words(1, 0, 0, 0)), 1);
   Enum empty;
   EXPECT_EQ(empty.find(u"x"), -1);
   EXPECT_EQ(empty.find(Words(1, 0, 0, 0)), -1);
}

TEST(Enum, uidOrderIsTheHighHalfThenTheLowHalfAsLittleEndianNumbers)
{
   // In the first case word 3 outweighs the other three at their maximum. In the second, comparing
   // byte by byte would give the opposite answer, since 0x100 starts with a zero byte in memory.
   // In the third the high halves tie and word 1 decides over word 0.
   const struct { UID a, b; Int order; } cases[] = {
      {Words(0, 0, 0, 1),          Words(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0), 1},
      {Words(0, 0, 0x100, 0),      Words(0, 0, 0xFF, 0),                         1},
      {Words(1, 0, 5, 5),          Words(0, 1, 5, 5),                            -1},
      {Words(7, 7, 7, 7),          Words(7, 7, 7, 7),                            0},
   };
   for(const auto &c : cases)
   {
      EXPECT_EQ(CompareUID(c.a, c.b), c.order);
      EXPECT_EQ(CompareUID(c.b, c.a), -c.order);
   }
}

TEST(Enum, setElmNumKeepsTheFirstElementsAndZeroFreesThem)
{
   const Enum::Elm elms[] = {Element("a", Words(1, 0, 0, 0)), Element("b", Words(2, 0, 0, 0)), Element("c", Words(3, 0, 0, 0))};
   Enum e;
   e.create(u"E", CMemPtr<Enum::Elm>(elms, 3));
   const Enum::Elm *const before = e.elms.data();
   e.setElmNum(3);
   // Asking for the current count must not reallocate.
   EXPECT_EQ(e.elms.data(), before);
   e.setElmNum(2);
   ASSERT_EQ(e.elms.elms(), 2);
   EXPECT_STREQ(e.elms[1].name, "b");
   e.setElmNum(4);
   ASSERT_EQ(e.elms.elms(), 4);
   EXPECT_STREQ(e.elms[0].name, "a");
   // A negative count is treated like zero and frees the storage.
   e.setElmNum(-1);
   EXPECT_EQ(e.elms.elms(), 0);
   EXPECT_EQ(e.elms.data(), nullptr);
}

TEST(Enum, everyVersionLoadsAndEveryCutShortFileLeavesItEmpty)
{
   Fixture::TempFolder folder;
   const std::string path = folder / "kinds.enum", cut = folder / "cut.enum";
   for(UInt version = 0; version <= 3; version++)
   {
      SCOPED_TRACE("version " + std::to_string(version));
      WriteEnum(path, version, Kinds);
      Enum e;
      ASSERT_TRUE(e.load(Wide(path)));
      EXPECT_STREQ(e.name.data(), version ? "Kinds" : "Legacy");
      ASSERT_EQ(e.elms.elms(), 3);
      for(Int i = 0; i < 3; i++)
      {
         EXPECT_STREQ(e.elms[i].name, Kinds[i].name.c_str());
         EXPECT_EQ(e.elms[i].id, version ? Kinds[i].id : MD5Of(Kinds[i].name));
         EXPECT_EQ(e.find(Wide(Kinds[i].name).data()), i);
         EXPECT_EQ(e.find(e.elms[i].id), i);
      }

      const std::string bytes = ReadAll(path);
      // Tries each length from nothing to one byte short. The same object is reused after a good
      // load, so a failed load must also clear what was there before.
      for(size_t length = 0; length < bytes.size(); length++)
      {
         WriteBytes(cut, bytes.substr(0, length));
         EXPECT_FALSE(e.load(Wide(cut))) << length << " bytes";
         ExpectEmpty(e);
      }
   }
   // The version case has 4, one above the highest accepted. Its length is given explicitly
   // because a plain literal would end at the first zero byte.
   const struct { const char *what; std::string bytes; } broken[] = {
      {"magic",   "ENUX\x03"},
      {"version", std::string("ENUM\x04\x00\x00", 7)},
   };
   for(const auto &b : broken)
   {
      WriteBytes(cut, b.bytes);
      Enum e;
      EXPECT_FALSE(e.load(Wide(cut))) << b.what;
      ExpectEmpty(e);
   }
   Enum e;
   EXPECT_FALSE(e.load(Wide(folder / "absent.enum")));
}

TEST(Enum, namesOverSixtyThreeCharactersKeepSixtyThreeAndTheNextIdReadsRight)
{
   Fixture::TempFolder folder;
   const std::string path = folder / "long.enum";
   const std::string longName(70, 'q');
   for(UInt version = 0; version <= 3; version++)
   {
      SCOPED_TRACE("version " + std::to_string(version));
      // version 0 stores names in a 64-byte field: a full field has no terminator
      const std::string stored = version ? longName : longName.substr(0, 64);
      WriteEnum(path, version, {{stored, Words(1, 1, 1, 1)}, {"next", Words(2, 2, 2, 2)}});
      Enum e;
      ASSERT_TRUE(e.load(Wide(path)));
      ASSERT_EQ(e.elms.elms(), 2);
      // The reader keeps 63 characters but must consume the full stored name, or the next element
      // would start in the wrong place.
      EXPECT_EQ(std::string(e.elms[0].name), longName.substr(0, 63));
      EXPECT_STREQ(e.elms[1].name, "next");
      EXPECT_EQ(e.elms[1].id, version ? Words(2, 2, 2, 2) : MD5Of("next"));
      // The version 0 id is hashed from the 64 stored characters, not from the 63 that are kept.
      EXPECT_EQ(e.elms[0].id, version ? Words(1, 1, 1, 1) : MD5Of(stored));
   }
}

TEST(Enum, aStoredIndexIsTakenAsItIsUnlessItIsNoPermutation)
{
   Fixture::TempFolder folder;
   const std::string path = folder / "index.enum";
   // Each half is a permutation of 0 to 2 but neither is sorted, so finding it unchanged shows
   // that load did not rebuild it.
   const std::vector<Int> unsortedButValid = {2, 0, 1, 1, 2, 0};
   WriteEnum(path, 3, Kinds, unsortedButValid);
   Enum e;
   ASSERT_TRUE(e.load(Wide(path)));
   EXPECT_EQ(std::vector<Int>(e.order, e.order + 6), unsortedButValid);

   // One index has an entry out of range, one repeats 0 and lacks 2, and one is the sorted index
   // with -1 where 1 belongs. The load still succeeds, and the searches below work because the
   // index is made anew.
   const std::vector<std::vector<Int>> broken = {{0, 1, 7, 0, 1, 2}, {0, 0, 1, 0, 1, 2}, {1, 0, 2, 2, -1, 0}};
   for(const auto &order : broken)
   {
      WriteEnum(path, 3, Kinds, order);
      ASSERT_TRUE(e.load(Wide(path)));
      for(Int i = 0; i < 3; i++)
      {
         EXPECT_EQ(e.find(Wide(Kinds[i].name).data()), i);
         EXPECT_EQ(e.find(Kinds[i].id), i);
      }
   }
}

TEST(Enum, loadsThroughTheEnumCacheByName)
{
   Fixture::TempFolder folder;
   const std::string path = folder / "cached.enum";
   WriteEnum(path, 3, Kinds);
   const Str name = Wide(path);
   Enum *const e = static_cast<Enum *>(EnumCache.get(name.data()));
   ASSERT_NE(e, nullptr);
   EXPECT_EQ(e->find(u"GAMMA"), 2);
   // A second get returns the same object and takes another reference, hence the two decRef calls
   // before the cache lets it go.
   EXPECT_EQ(EnumCache.get(name.data()), e);
   EnumCache.decRef(e);
   EnumCache.decRef(e);
   EXPECT_FALSE(EnumCache.contains(e));
   EXPECT_EQ(EnumCache.get(Wide(folder / "absent.enum").data()), nullptr);
}

TEST(Enum, processRandomIsSeededBeforeMain)
{
   // The seed differs from run to run, so just two particular states can be ruled out: both words
   // zero, and 1 followed by 0.
   EXPECT_TRUE(Rnd.s0 || Rnd.s1);
   EXPECT_FALSE(Rnd.s0 == 1 && Rnd.s1 == 0); // not the constant start state
}
