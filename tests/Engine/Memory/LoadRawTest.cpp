/*
 * Feeds byte arrays through an in-memory File to loadRaw of three containers, with complete,
 * cut-short and impossible input. Mems keeps the size it was given and reads element data alone,
 * while Memt reads a 4-byte count first and Memx a variable-length one. A short read returns false
 * and leaves the File not ok; Memt and Memx are then empty, but Mems keeps its elements.
 */
#include <gtest/gtest.h>

#include "File/File.h"
#include "Memory/Mems.h"
#include "Memory/Memt.h"
#include "Memory/Memx.h"

#include <cstring>
#include <vector>

using namespace TG;

namespace {

using Bytes = std::vector<Byte>;

void Append(Bytes &b, const void *data, size_t n)
{
   const auto *p = static_cast<const Byte *>(data);
   b.insert(b.end(), p, p + n);
}

// The count is written as given and need not match the values, so a case can promise more than
// follows.
Bytes Counted(Int count, const std::vector<Int> &values)
{
   Bytes b;
   Append(b, &count, 4);
   Append(b, values.data(), values.size() * 4);
   return b;
}

} // namespace

TEST(LoadRaw, memsReadsItsOwnCountAndZeroFillsAShortRead)
{
   // That is 25 of the 40 bytes wanted: six whole elements, one byte of the seventh and 15 bytes
   // left to be zeroed.
   Bytes bytes(25);
   for(size_t i = 0; i < bytes.size(); i++) bytes[i] = Byte(i + 1);
   File f(bytes.data(), Long(bytes.size()));
   Mems<UInt> values;
   values.setNum(10);
   EXPECT_FALSE(values.loadRaw(f));
   EXPECT_FALSE(f.ok());
   EXPECT_EQ(values.elms(), 10);
   EXPECT_EQ(std::memcmp(values.data(), bytes.data(), 25), 0);
   const Byte *raw = reinterpret_cast<const Byte *>(values.data());
   for(Int i = 25; i < 40; i++) EXPECT_EQ(raw[i], 0) << i;

   File exact(bytes.data(), 24);
   Mems<UInt> six;
   six.setNum(6);
   EXPECT_TRUE(six.loadRaw(exact));
   EXPECT_EQ(six[5], 0x18171615u);
}

TEST(LoadRaw, memtTakesTheStoredCountOnlyWhenItsElementsAreThere)
{
   struct Case { Bytes bytes; Bool loaded; Int elms; Bool ok; };
   const Case cases[] = {
      {Counted(3, {10, 20, 30}),     true,  3, true},
      {Counted(3, {10, 20}),         false, 0, false},
      {Counted(-7, {}),              true,  0, true},
      {Counted(0x7FFFFFFF, {1, 2}),  false, 0, false}, // fails before anything is sized
      {Bytes{1, 0},                  false, 0, false}, // the count itself cut short
   };
   for(const Case &c : cases)
   {
      File f(c.bytes.data(), Long(c.bytes.size()));
      Memt<Int, 4> values;
      // An old element shows that loading replaces the contents and that a failed load drops them.
      values.add(99);
      EXPECT_EQ(values.loadRaw(f), c.loaded);
      EXPECT_EQ(values.elms(), c.elms);
      EXPECT_EQ(f.ok(), c.ok);
      EXPECT_FALSE(values.onHeap());
      if(c.loaded && c.elms) { EXPECT_EQ(values[2], 30); }
   }

   // A File that failed earlier fails the load too.
   const Bytes good = Counted(1, {5});
   File f(good.data(), Long(good.size()));
   // The read at 100 lies past the 8 bytes and fails the File; going back to 0 doesn't clear that.
   f.setPos(100);
   f.getByte();
   f.setPos(0);
   Memt<Int, 4> values;
   EXPECT_FALSE(values.loadRaw(f));
   EXPECT_EQ(values.elms(), 0);
}

TEST(LoadRaw, memxReadsAVarCountThenEachElement)
{
   const Bytes complete = {0x03, 1, 0, 2, 0, 3, 0};
   File f(complete.data(), Long(complete.size()));
   Memx<UShort> values(2);
   EXPECT_TRUE(values.loadRaw(f));
   ASSERT_EQ(values.elms(), 3);
   EXPECT_EQ(values[0], 1);
   EXPECT_EQ(values[2], 3);

   struct Case { Bytes bytes; };
   const Case failing[] = {
      {{0x03, 1, 0, 2, 0, 3}},               // ends early
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 1, 0}}, // a count no container holds
      {{0xFE, 0xFF, 0xFF, 0xFF, 0x07, 1, 0}}, // one whose elements cannot be there
      {{0x80}},
   };
   for(const Case &c : failing)
   {
      File g(c.bytes.data(), Long(c.bytes.size()));
      Memx<UShort> loaded(2);
      loaded.New() = 7;
      EXPECT_FALSE(loaded.loadRaw(g));
      EXPECT_EQ(loaded.elms(), 0);
      // The slot taken by the 7 goes too, not just the element count.
      EXPECT_EQ(loaded.slotCount(), 0);
      EXPECT_FALSE(g.ok());
   }
}
