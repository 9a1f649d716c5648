/*
 * Feeds hand-built record bytes to Param::load, checks the decoded fields, and for version 5 saves
 * the parameter again and compares the bytes. Enum parameters need a real enum to resolve against,
 * so the fixture writes one into a temporary folder before each test, and load passes that
 * folder's path along with the record. Malformed, cut and too new records must fail and leave the
 * parameter reset. The last test reads no files: it builds parameters in memory and checks
 * Param::compare over each pair of a sorted table.
 */
#include <gtest/gtest.h>

#include "Engine/Game/RecordBytes.h"
#include "Engine/TempFolder.h"
#include "File/Caches.h"
#include "File/File.h"
#include "Game/Enum.h"
#include "Game/Param.h"
#include "Memory/Sort.h"
#include "Misc/Str.h"

#include <fstream>
#include <string>
#include <vector>

using namespace TG;
using Fixture::Bytes;
using Fixture::IdOf;

namespace {

const UID KindsId  = IdOf(0x11, 0x22, 0x33, 0x44);
const UID StoneId  = IdOf(7), WoodId = IdOf(8), IronId = IdOf(9);

std::string Narrow(const Str &s)
{
   std::string out;
   for(Int i = 0; i < s.length(); i++) out.push_back(char(s[i]));
   return out;
}

// A folder with one "ENUM" file, named by its id so that id references find it too.
struct ParamEnum : ::testing::Test {
   Fixture::TempFolder folder;
   Str path, kindsName;
   // Holds EnumCache.mode from SetUp to TearDown, because the cache is global and outlives the
   // test.
   Byte mode = 0;

   void SetUp()override
   {
      mode = EnumCache.mode;
      Char text[25];
      kindsName = KindsId.asShortText(text);
      path      = Str(folder.path.string().c_str());
      const Enum::Elm elms[] = {Elm("stone", StoneId), Elm("wood", WoodId), Elm("iron", IronId)};
      Enum sorted;
      // The engine builds the same enum in memory so that its order table can be copied into the
      // file; the elements themselves are written unsorted, as listed.
      sorted.create(u"Kinds", CMemPtr<Enum::Elm>(elms, 3));
      Bytes f;
      f.raw("ENUM").varUInt(3).str("Kinds").varUInt(3);
      for(const Enum::Elm &e : elms) f.str(e.name).uid(e.id);
      // Three elements have six order entries, two for each element.
      for(Int i = 0; i < 6; i++) f.u32(UInt(sorted.order[i]));
      // The temporary stream is destroyed at the end of this statement, which flushes and closes
      // the file before a test loads it.
      std::ofstream(folder / Narrow(kindsName), std::ios::binary).write(f.b.data(), std::streamsize(f.b.size()));
   }
   void TearDown()override
   {
      // Enums loaded from this test's folder are dropped here, while the folder still exists:
      // fixture members are destroyed only after TearDown.
      EnumCache.del();
      EnumCache.mode = mode;
   }
   static Enum::Elm Elm(const char *name, const UID &id)
   {
      Enum::Elm e{};
      // The copy stops one byte short of the array, and e starts zeroed, so a name of any length
      // stays zero-terminated.
      std::strncpy(e.name, name, sizeof(e.name) - 1);
      e.id = id;
      return e;
   }

   // A load that succeeds but leaves bytes unread also fails the test, so a string or value coding
   // of the wrong length is noticed even when the fields look right.
   Bool load(Param &p, const std::string &bytes, Bool expectAllRead = true)
   {
      File f(bytes.data(), Long(bytes.size()));
      const Bool ok = p.load(f, path.data());
      if(ok && expectAllRead) { EXPECT_EQ(f.left(), 0); }
      return ok;
   }
   // Saves into a memory file, then rewinds it and reads the whole content back as a byte string.
   std::string save(const Param &p)
   {
      File out;
      EXPECT_TRUE(out.writeMemBlocks(4096));
      EXPECT_TRUE(p.save(out));
      std::string bytes(size_t(out.size()), '\0');
      out.setPos(0);
      out.get(bytes.data(), Int(bytes.size()));
      return bytes;
   }
};

// The value bytes of a version-5 record of each type, as written by hand from the record layout.
std::string Value5(Byte type)
{
   Bytes v;
   switch(type)
   {
      case PT_BOOL : v.u8(1); break;
      case PT_INT  : v.i32(-5); break;
      case PT_FLOAT: v.f32(2.5f); break;
      case PT_STR  : v.str("hello"); break;
      // The id and the name belong to the same element of the Kinds file, so resolving changes
      // neither and the record can be saved back unchanged.
      case PT_ENUM : v.uid(WoodId).str("wood"); break;
      case PT_VEC2 : v.f32(1).f32(2); break;
      case PT_VEC  : v.f32(1).f32(2).f32(3); break;
      case PT_VEC4 : v.f32(1).f32(2).f32(3).f32(4); break;
      case PT_COLOR: v.u8(10).u8(20).u8(30).u8(40); break;
      case PT_ID   : v.uid(IdOf(5, 6)); break;
      case PT_ID_LIST: v.varUInt(2).uid(IdOf(1)).uid(IdOf(2, 0, 0, 3)); break;
   }
   return v.b;
}

// Each type goes through load and save. An enum record carries the enum's own id between the type
// byte and the name; the other types have nothing there. Since the input starts with 5, the byte
// comparison also fixes the version that save writes.
TEST_F(ParamEnum, everyTypeOfVersion5ReadsItsValueAndWritesTheSameBytes)
{
   for(Byte type = 0; type < PT_NUM; type++)
   {
      SCOPED_TRACE(int(type));
      Bytes r;
      r.varUInt(5).u8(type);
      if(type == PT_ENUM) r.id16(KindsId);
      r.str("p").raw(Value5(type));
      Param p;
      ASSERT_TRUE(load(p, r.b));
      EXPECT_EQ(p.type, type);
      EXPECT_EQ(Narrow(p.name), "p");
      EXPECT_EQ(save(p), r.b);
   }
   Param list;
   ASSERT_TRUE(load(list, Bytes().varUInt(5).u8(PT_ID_LIST).str("l").raw(Value5(PT_ID_LIST)).b));
   ASSERT_EQ(list.idCount(), 2);
   // The second id has a nonzero last word, so an entry read at the wrong offset or cut short
   // would not match.
   EXPECT_EQ(list.idAt(1), IdOf(2, 0, 0, 3));

   Param e;
   ASSERT_TRUE(load(e, Bytes().varUInt(5).u8(PT_ENUM).id16(KindsId).str("k").raw(Value5(PT_ENUM)).b));
   ASSERT_NE(e.enm, nullptr);
   EXPECT_EQ(EnumCache.id(e.enm), KindsId);

   // an enum parameter without an enum writes the zero id as the single byte 0
   Param none;
   // With no enum to look in, the element id and the text "x" stay as read, and both must come
   // back out of save.
   ASSERT_TRUE(load(none, Bytes().varUInt(5).u8(PT_ENUM).u8(0).str("k").uid(IdOf(1)).str("x").b));
   EXPECT_EQ(none.enm, nullptr);
   EXPECT_EQ(save(none), Bytes().varUInt(5).u8(PT_ENUM).u8(0).str("k").uid(IdOf(1)).str("x").b);
}

// The strings change with the version: 8-bit with a stored zero in 0, 16-bit in 1, a plain 32-bit
// length in 2 and 3, and two var-int codings in 4 and 5. Version 0 also keeps the value text in a
// fixed field of 256 bytes. The table accepts PT_COLOR in version 2 and PT_ID_LIST in version 4,
// while their rows one step too early are refused, as are type 11 and version 6.
TEST_F(ParamEnum, eachVersionReadsItsOwnCodingsAndRefusesLaterTypes)
{
   struct Case { UInt version; Byte type; std::string record; bool ok; std::string text; };
   const Case cases[] = {
      {0, PT_STR,   Bytes().varUInt(0).u8(PT_STR).r8("n").t256("old").b,              true,  "old"},
      {0, PT_ENUM,  Bytes().varUInt(0).u8(PT_ENUM).r8(Narrow(kindsName)).r8("n").t256("iron").b, true, "iron"},
      {0, PT_VEC2,  Bytes().varUInt(0).u8(PT_VEC2).r8("n").zeros(8).b,                false, ""},
      {1, PT_STR,   Bytes().varUInt(1).u8(PT_STR).r16("n").r16("wide").b,             true,  "wide"},
      {1, PT_VEC2,  Bytes().varUInt(1).u8(PT_VEC2).r16("n").zeros(8).b,               false, ""},
      {2, PT_COLOR, Bytes().varUInt(2).u8(PT_COLOR).fc("n").u32(0x01020304).b,        true,  ""},
      {2, PT_ID,    Bytes().varUInt(2).u8(PT_ID).fc("n").zeros(16).b,                 false, ""},
      {3, PT_STR,   Bytes().varUInt(3).u8(PT_STR).fc("n").fc("fc").b,                 true,  "fc"},
      {3, PT_ID_LIST, Bytes().varUInt(3).u8(PT_ID_LIST).fc("n").varUInt(0).b,         false, ""},
      {4, PT_STR,   Bytes().varUInt(4).u8(PT_STR).strLegacy("n").strLegacy("legacy").b, true, "legacy"},
      {4, PT_ID_LIST, Bytes().varUInt(4).u8(PT_ID_LIST).strLegacy("n").varUInt(0).b,  true,  ""},
      {5, 11,       Bytes().varUInt(5).u8(11).str("n").b,                             false, ""},
      {6, PT_BOOL,  Bytes().varUInt(6).u8(PT_BOOL).str("n").u8(1).b,                  false, ""},
   };
   for(const Case &c : cases)
   {
      SCOPED_TRACE(testing::Message() << "version " << c.version << " type " << int(c.type));
      Param p;
      // A name set beforehand shows whether a failed load really clears old content instead of
      // just leaving p alone.
      p.name = u"before";
      EXPECT_EQ(load(p, c.record), c.ok);
      if(c.ok)
      {
         EXPECT_EQ(p.type, c.type);
         EXPECT_EQ(Narrow(p.name), "n");
         EXPECT_EQ(Narrow(p.text), c.text);
      }else
      {
         EXPECT_EQ(p.type, PT_BOOL);
         EXPECT_FALSE(p.name.is());
         EXPECT_EQ(p.enm, nullptr);
      }
   }
}

TEST_F(ParamEnum, version3ZeroIdBecomesAnEmptyIdList)
{
   Param p;
   ASSERT_TRUE(load(p, Bytes().varUInt(3).u8(PT_ID).fc("n").zeros(16).b));
   EXPECT_EQ(p.type, PT_ID_LIST);
   EXPECT_EQ(p.idCount(), 0);
   // One nonzero word is enough to keep PT_ID. The same p is loaded twice, so the list type from
   // the first load must be replaced.
   ASSERT_TRUE(load(p, Bytes().varUInt(3).u8(PT_ID).fc("n").uid(IdOf(3)).b));
   EXPECT_EQ(p.type, PT_ID);
}

// From version 5 a record holds both the element's id and its name, and the id wins: iron's id
// with the text "wood" gives "iron". With the unknown id 99 the name is tried without regard to
// case, so "WOOD" finds WoodId but keeps its spelling. Older records hold no element id, so the
// name alone decides, and an unknown one leaves the zero id.
TEST_F(ParamEnum, enumElementsResolveByIdThenByNameAndOldRecordsByNameOnly)
{
   struct Case { const char *what; std::string record; UID value; const char *text; };
   const Case cases[] = {
      {"v5 id known: the name follows the id",
       Bytes().varUInt(5).u8(PT_ENUM).id16(KindsId).str("k").uid(IronId).str("wood").b, IronId, "iron"},
      {"v5 id unknown, name known: the id follows the name",
       Bytes().varUInt(5).u8(PT_ENUM).id16(KindsId).str("k").uid(IdOf(99)).str("WOOD").b, WoodId, "WOOD"},
      {"v5 neither known: both as read",
       Bytes().varUInt(5).u8(PT_ENUM).id16(KindsId).str("k").uid(IdOf(99)).str("glass").b, IdOf(99), "glass"},
      {"v2 by name",
       Bytes().varUInt(2).u8(PT_ENUM).fc(Narrow(kindsName)).fc("k").fc("stone").b, StoneId, "stone"},
      {"v1 unknown name gives the zero id",
       Bytes().varUInt(1).u8(PT_ENUM).r16(Narrow(kindsName)).r16("k").r16("glass").b, UID(), "glass"},
   };
   for(const Case &c : cases)
   {
      SCOPED_TRACE(c.what);
      Param p;
      ASSERT_TRUE(load(p, c.record));
      ASSERT_NE(p.enm, nullptr);
      UID value;
      // For an enum parameter the first 16 bytes of value are the element's id.
      std::memcpy(value.b, p.value, 16);
      EXPECT_EQ(value, c.value);
      EXPECT_EQ(Narrow(p.text), c.text);
   }
}

TEST_F(ParamEnum, countsPastTheBytesLeftAndCutRecordsFailAndReset)
{
   Param p;
   // At 16 bytes an id, this count needs about 34 billion bytes, and the product wraps to -16 in
   // 32 bits, so a check done in 32-bit arithmetic could let it through.
   EXPECT_FALSE(load(p, Bytes().varUInt(5).u8(PT_ID_LIST).str("n").varUInt(0x7FFFFFFF).zeros(32).b));
   // A small count must fail too: three ids need 48 bytes and 32 are left.
   EXPECT_FALSE(load(p, Bytes().varUInt(5).u8(PT_ID_LIST).str("n").varUInt(3).zeros(32).b));
   EXPECT_EQ(p.type, PT_BOOL);
   EXPECT_EQ(p.text.length(), 0);
   const std::string whole = Bytes().varUInt(5).u8(PT_VEC4).str("name").zeros(16).b;
   // The record is 23 bytes: version, type, five for the name and 16 for the value. Cuts from 7 to
   // 22 contain the complete name, so load has to clear a name it has already read.
   for(size_t cut = 0; cut < whole.size(); cut++)
   {
      SCOPED_TRACE(cut);
      EXPECT_FALSE(load(p, whole.substr(0, cut)));
      EXPECT_FALSE(p.name.is());
   }
}

// Writes float i at byte 4 * i of value; the callers pass at most four, which is 16 bytes.
Param Make(const char *name, Byte type, std::initializer_list<Flt> floats = {}, Enum *enm = nullptr, const char *text = "")
{
   Param p;
   p.name = name;
   p.type = type;
   p.enm  = enm;
   p.text = text;
   Int i = 0;
   for(const Flt f : floats) std::memcpy(p.value + 4 * i++, &f, 4);
   return p;
}

// Like Make, but with the raw bits of whole words, for types whose value is not made of floats.
Param Ints(const char *name, Byte type, std::initializer_list<Int> words)
{
   Param p = Make(name, type);
   Int i = 0;
   for(const Int w : words) std::memcpy(p.value + 4 * i++, &w, 4);
   return p;
}

Param IdList(std::initializer_list<UID> ids)
{
   // The name "z" puts the lists after the "a" rows by name alone.
   Param p = Make("z", PT_ID_LIST);
   std::vector<UID> v(ids);
   p.setIds(v.data(), Int(v.size()));
   return p;
}

// The table fixes the precedence: name first, then type, then the value by a rule of its own for
// each type. Every row is compared with every row, so both directions and equality are covered,
// and the result must be exactly -1, 0 or 1. A new row has to go at its sorted place.
TEST(Param, compareOrdersATableOfEveryTypeAscending)
{
   // Declared before rows, so both enums outlive the parameters that point to them.
   Enum a, b;
   a.create(u"Alpha", CMemPtr<Enum::Elm>(nullptr, 0));
   b.create(u"beta", CMemPtr<Enum::Elm>(nullptr, 0));
   // ascending: every earlier row is below every later one
   std::vector<Param> rows;
   rows.push_back(Make("", PT_STR));                               // a missing name first
   rows.push_back(Ints("a", PT_BOOL, {0}));
   rows.push_back(Ints("A", PT_BOOL, {1}));                         // names compare without case
   // Values are compared as signed numbers: taken as unsigned bits, -2 would come after 3, and
   // likewise -1.5 after 0.25.
   rows.push_back(Ints("a", PT_INT, {-2}));
   rows.push_back(Ints("a", PT_INT, {3}));
   rows.push_back(Make("a", PT_FLOAT, {-1.5f}));
   rows.push_back(Make("a", PT_FLOAT, {0.25f}));
   rows.push_back(Make("a", PT_STR, {}, nullptr, "Apple"));
   rows.push_back(Make("a", PT_STR, {}, nullptr, "banana"));
   rows.push_back(Make("a", PT_ENUM, {}, nullptr, "z"));            // no enum before an enum
   rows.push_back(Make("a", PT_ENUM, {}, &a, "y"));
   // "y" before "Z" holds only without case, since 'Z' is 90 and 'y' is 121.
   rows.push_back(Make("a", PT_ENUM, {}, &a, "Z"));                 // the same enum: by text
   rows.push_back(Make("a", PT_ENUM, {}, &b, "a"));                 // another enum: by the enums' names
   rows.push_back(Make("a", PT_VEC2, {9, 1}));                      // y decides before x
   rows.push_back(Make("a", PT_VEC2, {1, 2}));
   rows.push_back(Make("a", PT_VEC2, {2, 2}));
   rows.push_back(Make("a", PT_VEC, {9, 9, 1}));
   rows.push_back(Make("a", PT_VEC, {9, 1, 2}));
   rows.push_back(Make("a", PT_VEC, {1, 2, 2}));
   // Vectors are decided by their last component first: w 1 is below w 2 although x, y and z are
   // all larger or equal here.
   rows.push_back(Make("a", PT_VEC4, {9, 9, 9, 1}));
   rows.push_back(Make("a", PT_VEC4, {9, 9, 1, 2}));
   rows.push_back(Make("a", PT_VEC4, {0, 1, 2, 2}));
   rows.push_back(Make("a", PT_VEC4, {1, 1, 2, 2}));
   rows.push_back(Ints("a", PT_COLOR, {0x01FFFFFF}));               // byte 3 first
   rows.push_back(Ints("a", PT_COLOR, {0x0200FFFF}));
   rows.push_back(Ints("a", PT_COLOR, {0x02010000}));
   rows.push_back(Ints("a", PT_ID, {5, 0, 0, 0}));                  // the high half decides first
   rows.push_back(Ints("a", PT_ID, {0, 0, 1, 0}));
   rows.push_back(IdList({IdOf(1)}));
   rows.push_back(IdList({IdOf(1), IdOf(1)}));                      // shorter first
   // Length decides only when one list begins with the other: this single id still comes after the
   // two-id list, because 2 is above 1 in the first place.
   rows.push_back(IdList({IdOf(2)}));
   for(size_t i = 0; i < rows.size(); i++)
      for(size_t j = 0; j < rows.size(); j++)
      {
         const Int want = i < j ? -1 : i > j ? 1 : 0;
         EXPECT_EQ(Param::compare(rows[i], rows[j]), want) << "rows " << i << " and " << j;
      }
}

} // namespace
