/*
 * Pins down, byte by byte, how File encodes numbers, strings, identifiers and resource names, and
 * how its readers behave on short or damaged input. Write checks pass a small writer to Written,
 * which runs it on a memory File and hands back the bytes, and these are compared as Hex text with
 * a literal. Reading is checked on a second File laid over a byte list, by the value returned, by
 * pos() or left(), and by ok(). Older layouts go through the Legacy readers, and the last test
 * compares sha256() with OpenSSL.
 */
#include <gtest/gtest.h>

#include "File/File.h"
#include "Misc/Str.h"

#include <openssl/sha.h>

#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

using namespace TG;

namespace {

using Bytes = std::vector<Byte>;

// What a writer produced: the whole block store.
Bytes Written(const std::function<void(File &)> &write)
{
   File f;
   f.writeMemBlocks(65536);
   write(f);
   EXPECT_TRUE(f.ok());
   // Writing leaves the position behind the last byte, so the File must go back to 0 before its
   // whole size is read in one call.
   f.setPos(0);
   Bytes b(size_t(f.size()));
   f.readBytes(b.data(), Int(b.size()));
   return b;
}

// Null data counts as empty text, because building a std string from a null pointer is undefined.
// Copying stops at the first zero unit, so a comparison through Text cannot see anything behind
// one.
std::u16string Text(const Str &s) { return s.data() ? std::u16string(s.data()) : u""; }
std::string    Text(const Str8 &s) { return s.data() ? std::string(s.data()) : ""; }

// Gives two digits a byte with single spaces between, so {0xAC, 0x02} becomes "AC 02" and a failed
// comparison prints both records readably.
std::string Hex(const Bytes &b)
{
   std::string out;
   for(const Byte v : b)
   {
      static const char digits[] = "0123456789ABCDEF";
      if(!out.empty()) out += ' ';
      out += digits[v >> 4];
      out += digits[v & 15];
   }
   return out;
}

} // namespace

// Seven bits go into a byte, lowest group first, and the top bit says that another byte follows.
// 300 is 2 * 128 + 44: the first byte is 44 with the top bit set, 0xAC, and the second is 0x02.
TEST(FileCoding, varUIntBytes)
{
   struct Case { UInt value; Bytes bytes; };
   const Case cases[] = {
      {0,           {0x00}},
      {127,         {0x7F}},
      {128,         {0x80, 0x01}},
      {300,         {0xAC, 0x02}},
      {16384,       {0x80, 0x80, 0x01}},
      {0x0FFFFFFF,  {0xFF, 0xFF, 0xFF, 0x7F}},
      {0x10000000,  {0x80, 0x80, 0x80, 0x80, 0x01}},
      {4294967295u, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
   };
   for(const Case &c : cases)
   {
      EXPECT_EQ(Hex(Written([&](File &f) { f.putVarUInt(c.value); })), Hex(c.bytes)) << c.value;
      // Reading starts from the literal bytes and not from the writer's output, so the same
      // mistake in writer and reader would still show.
      File f(c.bytes.data(), Long(c.bytes.size()));
      EXPECT_EQ(f.getVarUInt(), c.value);
      EXPECT_EQ(f.left(), 0);
      EXPECT_TRUE(f.ok());
   }
}

TEST(FileCoding, varUIntReaderTakesFiveBytesAtMostAndZeroFillsAShortOne)
{
   struct Case { Bytes bytes; UInt value; Long left; Bool ok; };
   const Case cases[] = {
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x55}, 4294967295u, 1, true}, // the fifth byte whole, the next untouched
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x7F},       4294967295u, 0, true}, // bits past 31 are lost
      {{0xAC},                               0x2C,        0, false},
      {{0x80, 0x80},                         0,           0, false},
      {{},                                   0,           0, false},
   };
   for(const Case &c : cases)
   {
      File f(c.bytes.data(), Long(c.bytes.size()));
      // Starts at a value that no case expects, which proves that the reader stores a result even
      // when there is nothing to read. A lone 0xAC keeps its low seven bits, 0x2C; the missing
      // byte adds zero and clears ok().
      UInt v = 1;
      f.getVarUInt(v);
      EXPECT_EQ(v, c.value) << Hex(c.bytes);
      EXPECT_EQ(f.left(), c.left);
      EXPECT_EQ(f.ok(), c.ok);
   }
}

// The first byte holds six value bits, the sign in bit 6 and the continuation in bit 7; later
// bytes hold seven bits. A negative number is stored as its complement: -300 becomes 299, which is
// 4 * 64 + 43, so the bytes are 43 + 0xC0 = 0xEB and 0x04. The complement gives the lowest Int an
// encoding without overflow.
TEST(FileCoding, varIntBytesInBothForms)
{
   struct Case { Int value; Bytes bytes; };
   const Case current[] = {
      {0,            {0x00}},
      {63,           {0x3F}},
      {64,           {0x80, 0x01}},
      {-1,           {0x40}},
      {-64,          {0x7F}},
      {-65,          {0xC0, 0x01}},
      {300,          {0xAC, 0x04}},
      {-300,         {0xEB, 0x04}},
      {8192,         {0x80, 0x80, 0x01}},
      {2147483647,   {0xBF, 0xFF, 0xFF, 0xFF, 0x0F}},
      {-2147483647 - 1, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
   };
   for(const Case &c : current)
   {
      EXPECT_EQ(Hex(Written([&](File &f) { f.putVarInt(c.value); })), Hex(c.bytes)) << c.value;
      File f(c.bytes.data(), Long(c.bytes.size()));
      EXPECT_EQ(f.getVarInt(), c.value);
      EXPECT_EQ(f.left(), 0);
   }
   // In the older form bit 6 marks a positive number, stored less one, while a clear bit means a
   // negated magnitude. So 0x7F is 63 + 1 = 64, and 0x3F is -63. Only reading is checked for this
   // form.
   const Case older[] = {
      {0, {0x00}}, {1, {0x40}}, {-1, {0x01}}, {-63, {0x3F}}, {64, {0x7F}}, {-64, {0x80, 0x01}},
   };
   for(const Case &c : older)
   {
      File f(c.bytes.data(), Long(c.bytes.size()));
      Int v = 99;
      f.getVarIntLegacy(v);
      EXPECT_EQ(v, c.value) << Hex(c.bytes);
   }
}

TEST(FileCoding, everyThirtyTwoBitEdgeRoundTrips)
{
   std::vector<ULong> values = {0, 0xFFFFFFFFull};
   for(Int bit = 0; bit < 32; bit++)
      for(const Long d : {-1, 0, 1}) values.push_back(ULong((Long(1) << bit) + d) & 0xFFFFFFFFull);
   // The fixed seed gives the same 2000 values in every run, so a failure can be repeated.
   std::mt19937 random(11);
   for(Int i = 0; i < 2000; i++) values.push_back(random());

   File f;
   f.writeMemBlocks(65536);
   for(const ULong v : values)
   {
      f.putVarUInt(UInt(v));
      f.putVarInt(Int(UInt(v)));
      // Puts the same 32 bits in both halves, so the 64-bit encoding gets long values too. This
      // needs v to be a ULong: a 32-bit value cannot be shifted by 32.
      f.putVarULong(v << 32 | v);
   }
   f.setPos(0);
   for(const ULong v : values)
   {
      // The three encodings lie one after another in a single File, so one record of the wrong
      // length would shift everything behind it. ASSERT ends the test at the first mismatch
      // instead of reporting thousands.
      ASSERT_EQ(f.getVarUInt(), UInt(v));
      ASSERT_EQ(f.getVarInt(), Int(UInt(v)));
      ASSERT_EQ(f.getVarULong(), v << 32 | v);
   }
   EXPECT_EQ(f.left(), 0);
   EXPECT_TRUE(f.ok());
}

// Eight bytes carry seven bits each, 56 in total, and a ninth carries eight whole bits without a
// continuation flag. That is why the highest value ends in 0xFF after nine bytes, while 2^56 needs
// eight 0x80 bytes and then 0x01.
TEST(FileCoding, varULongBytes)
{
   struct Case { ULong value; Bytes bytes; };
   const Case cases[] = {
      {0,                      {0x00}},
      {300,                    {0xAC, 0x02}},
      {(ULong(1) << 56) - 1,   {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {ULong(1) << 56,         {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
      {~ULong(0),              {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
   };
   for(const Case &c : cases)
   {
      EXPECT_EQ(Hex(Written([&](File &f) { f.putVarULong(c.value); })), Hex(c.bytes));
      File f(c.bytes.data(), Long(c.bytes.size()));
      EXPECT_EQ(f.getVarULong(), c.value);
   }
}

TEST(FileCoding, fixedWidthValuesAreLittleEndianAndZeroFilled)
{
   EXPECT_EQ(Hex(Written([](File &f) { f.putByte(0xAB).putU16(0x1234).putUInt(0xDEADBEEF); })), "AB 34 12 EF BE AD DE");
   const Bytes bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9};
   File f(bytes.data(), Long(bytes.size()));
   EXPECT_EQ(f.getU16(), 0x0201);
   EXPECT_EQ(f.getULong(), 0x0009080706050403ull); // seven bytes left: the eighth reads as zero
   EXPECT_FALSE(f.ok());
}

TEST(FileCoding, stringBytesInTheCurrentLayout)
{
   // A string is a current-form signed length followed by its units. A positive length counts
   // one-byte units and a negative one counts two-byte units: 0x02 is two narrow units, 0x41 is -2
   // and so two wide ones. 0xE9 still fits a byte and stays narrow.
   struct Case { Str text; Bytes bytes; };
   const Case cases[] = {
      {Str(),           {0x00}},
      {Str(u"ab"),      {0x02, 0x61, 0x62}},
      {Str(u"\u00E9"),  {0x01, 0xE9}},
      {Str(u"\u20AC"),  {0x40, 0xAC, 0x20}},
      {Str(u"a\u20AC"), {0x41, 0x61, 0x00, 0xAC, 0x20}}, // one wide unit makes every unit wide
   };
   for(const Case &c : cases)
   {
      EXPECT_EQ(Hex(Written([&](File &f) { f.putStr(c.text); })), Hex(c.bytes));
      EXPECT_EQ(Hex(Written([&](File &f) { f.putStr(c.text.data()); })), Hex(c.bytes));
      File f(c.bytes.data(), Long(c.bytes.size()));
      EXPECT_EQ(Text(f.getStr()), Text(c.text));
      EXPECT_EQ(f.left(), 0);
      EXPECT_TRUE(f.ok());
   }
   EXPECT_EQ(Hex(Written([](File &f) { f.putStr(Str8("\xE9z")); })), "02 E9 7A");

   const Bytes wide = {0x41, 0x61, 0x00, 0xAC, 0x20};
   File f(wide.data(), Long(wide.size()));
   // Starts with text of its own, so the check also shows that reading replaces the old contents.
   Str8 narrow("old text");
   f.getStr8(narrow);
   EXPECT_EQ(Text(narrow), "a\xAC"); // units narrowed to their low byte
}

TEST(FileCoding, olderLayoutStrings)
{
   // The lengths here are in the older signed form, where the sign has the same meaning but other
   // bits: 0x42 is +3, three narrow units, and 0x01 is -1, one wide unit. The current reader would
   // take 0x42 for -3.
   const Bytes bytes = {0x42, 'a', 'b', 'c', 0x01, 0xAC, 0x20, 0x00};
   File f(bytes.data(), Long(bytes.size()));
   Str s;
   Str8 s8;
   f.getStrLegacy(s);
   EXPECT_EQ(Text(s), u"abc");
   f.getStr8Legacy(s8);
   EXPECT_EQ(Text(s8), "\xAC");
   f.getStrLegacy(s);
   EXPECT_EQ(Text(s), u"");
   EXPECT_TRUE(f.ok());
   EXPECT_EQ(f.left(), 0);
}

TEST(FileCoding, damagedStringLengthsGiveEmptyTextAtTheEnd)
{
   struct Case { Bytes bytes; };
   // 0x05 promises five bytes with two left. 0x42 is -3, so it needs six bytes with three left.
   // The third length cannot be negated within Int, and 0x83 has its continuation bit set with
   // nothing behind it.
   const Case cases[] = {
      {{0x05, 'a', 'b'}},                    // more bytes than are left
      {{0x42, 'a', 0, 'b'}},                 // more units than are left
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 'x'}}, // -2^31: a unit count that does not exist
      {{0x83}},                              // the length itself cut short
   };
   for(const Case &c : cases)
   {
      File f(c.bytes.data(), Long(c.bytes.size()));
      Str s(u"old");
      f.getStr(s);
      EXPECT_EQ(Text(s), u"") << Hex(c.bytes);
      EXPECT_FALSE(f.ok());
      // A damaged length moves the position to the end, so later reads do not take the remains of
      // the text for new records.
      EXPECT_EQ(f.pos(), f.size());
   }

   // A File that already failed gives empty text even for a good record.
   const Bytes good = {0x02, 'a', 'b'};
   File f(good.data(), Long(good.size()));
   f.setPos(5);
   // Position 5 lies outside the three bytes, so the File has failed by now, and going back to 0
   // does not clear that.
   f.getByte();
   f.setPos(0);
   EXPECT_EQ(Text(f.getStr()), u"");
}

TEST(FileCoding, stringIntoABufferKeepsWhatFitsAndSkipsTheRest)
{
   const Bytes bytes = {0x06, 'a', 'b', 'c', 'd', 'e', 'f', 0x7A, 0x03, 'x', 0, 'y', 0, 'z', 0, 0x00};
   File f(bytes.data(), Long(bytes.size()));
   // Filled with letters and no zero, so a missing terminator would show. Of the four places one
   // is for the zero, which leaves three characters of "abcdef".
   Char8 buffer[4] = {'q', 'q', 'q', 'q'};
   f.getStrInto(buffer, 4);
   EXPECT_STREQ(buffer, "abc");
   // One length byte and six text bytes: the position is behind the whole record, not behind the
   // part that fitted. The 0x7A that follows proves it.
   EXPECT_EQ(f.pos(), 7);
   EXPECT_EQ(f.getByte(), 0x7A);
   f.getStrIntoLegacy(buffer, 4); // older length -3: three wide units
   EXPECT_STREQ(buffer, "xyz");
   f.getStrInto(nullptr, 0);      // skipped whole
   EXPECT_EQ(f.left(), 0);
   EXPECT_TRUE(f.ok());

   const Bytes damaged = {0x09, 'a'};
   File g(damaged.data(), Long(damaged.size()));
   g.getStrInto(buffer, 4);
   EXPECT_STREQ(buffer, "");
   EXPECT_FALSE(g.ok());
}

// The count is a little-endian 32-bit number whose top bit marks wide units: 01 00 00 80 is
// 0x80000001, one wide unit. The limit for narrow text is lower than in putStr, which writes the
// same 0xE9 as one byte.
TEST(FileCoding, fixedCountStrings)
{
   EXPECT_EQ(Hex(Written([](File &f) { f.putStrFixedCount(Str(u"ab")); })), "02 00 00 00 61 62");
   EXPECT_EQ(Hex(Written([](File &f) { f.putStrFixedCount(Str(u"\u00E9")); })), "01 00 00 80 E9 00"); // above 127: wide
   EXPECT_EQ(Hex(Written([](File &f) { f.putStrFixedCount(Str()); })), "00 00 00 00");

   const Bytes wide = {0x01, 0x00, 0x00, 0x80, 0xE9, 0x00};
   File w(wide.data(), Long(wide.size()));
   EXPECT_EQ(Text(w.getStrFixedCount()), u"\u00E9");

   // Nine units are announced and three bytes are left. Unlike getStr, this reader keeps what
   // there is and leaves ok() true.
   const Bytes cut = {0x09, 0x00, 0x00, 0x00, 'a', 'b', 0xF0};
   File f(cut.data(), Long(cut.size()));
   Str s;
   f.getStrFixedCount(s);
   EXPECT_EQ(Text(s), u"ab\u00F0"); // what is there, as units 0-255
   EXPECT_TRUE(f.ok());
}

TEST(FileCoding, rawStrings)
{
   // A raw string is a 32-bit count without the terminator, then the units, then a stored zero of
   // one unit. "abc" takes 4 + 3 + 1 bytes, and the wide one takes 4 + 2 + 2.
   const Bytes bytes = {0x03, 0, 0, 0, 'a', 'b', 'c', 0, 0x01, 0, 0, 0, 0xAC, 0x20, 0, 0};
   File f(bytes.data(), Long(bytes.size()));
   EXPECT_EQ(Text(f.getStr8Raw()), "abc");
   const Str wide = f.getStrRaw();
   EXPECT_EQ(Text(wide), u"\u20AC");
   EXPECT_EQ(wide.length(), 1);
   EXPECT_TRUE(f.ok());
   EXPECT_EQ(f.left(), 0);

   // Empty texts: the stored zero (one byte, or one unit) is read past, nothing is allocated.
   const Bytes empty = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'x'};
   File e(empty.data(), Long(empty.size()));
   const Str8 e8 = e.getStr8Raw();
   EXPECT_EQ(e8.length(), 0);
   EXPECT_EQ(e.pos(), 5);
   EXPECT_EQ(e.getStrRaw().length(), 0);
   EXPECT_EQ(e.pos(), 11);
   EXPECT_TRUE(e.ok());

   struct Case { UInt length; };
   // The record has six bytes behind its count, so even a length of 6 is too much, as the stored
   // zero needs a seventh. The huge lengths lie at the edges of a signed 32-bit count, where
   // adding one for the zero would overflow or wrap.
   const Case damaged[] = {{0x7FFFFFFE}, {0x7FFFFFFF}, {0xFFFFFFFF}, {6}};
   for(const Case &c : damaged)
   {
      Byte record[10] = {};
      std::memcpy(record, &c.length, 4);
      File g(record, 10);
      const Str8 s8 = g.getStr8Raw();
      EXPECT_EQ(s8.length(), 0);
      EXPECT_EQ(s8.capacity(), 0) << c.length; // nothing was sized for it
      EXPECT_FALSE(g.ok());
      EXPECT_EQ(g.pos(), 10);
      g.setPos(0);
      EXPECT_EQ(g.getStrRaw().capacity(), 0);
   }
}

TEST(FileCoding, compactIdentifiers)
{
   UID zero, first, full;
   first.b[0] = 0x5A;
   for(Int i = 0; i < 16; i++) full.b[i] = Byte(i + 1);
   UID middle;
   middle.b[3] = 7;
   struct Case { UID id; std::string bytes; };
   // The first byte counts the bytes up to the last one that is not zero, and the zeros behind it
   // are not stored. In middle only b[3] is set, so four bytes follow the count, three of them
   // zero.
   const Case cases[] = {
      {zero,   "00"},
      {first,  "01 5A"},
      {middle, "04 00 00 00 07"},
      {full,   "10 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10"},
   };
   for(const Case &c : cases)
   {
      const Bytes bytes = Written([&](File &f) { f.putID16(c.id); });
      EXPECT_EQ(Hex(bytes), c.bytes);
      File f(bytes.data(), Long(bytes.size()));
      EXPECT_EQ(f.getID16(), c.id);
   }

   struct Odd { Bytes bytes; Long pos; Bool ok; };
   // After 0xFF comes a length and that many characters: 2 + 3 bytes are skipped and 0x77 stays
   // unread. 0x11 would be 17 bytes for an identifier of 16, which gives the zero UID but does not
   // clear ok().
   const Odd odd[] = {
      {{0xFF, 0x03, 'a', 'b', 'c', 0x77}, 5, true},  // an older name record, skipped
      {{0xFF, 0x09, 'a'},                 3, false}, // that name cut short
      {{0x11, 0x01},                      1, true},  // no such count: nothing more read
      {{0x03, 0x01, 0x02},                3, false},
   };
   for(const Odd &o : odd)
   {
      File f(o.bytes.data(), Long(o.bytes.size()));
      EXPECT_EQ(f.getID16(), UID()) << Hex(o.bytes);
      EXPECT_EQ(f.pos(), o.pos);
      EXPECT_EQ(f.ok(), o.ok);
   }
}

TEST(FileCoding, resourceReferences)
{
   UID id;
   for(Int i = 0; i < 16; i++) id.b[i] = Byte(0x30 + i);
   Char shortText[25];
   id.asShortText(shortText);
   std::u16string upper(shortText);
   for(Char &c : upper) if(c >= 'a' && c <= 'z') c = Char(c - 'a' + 'A');

   struct Case { std::u16string name; Byte type; Long size; };
   // Type 0 is no name, 2 is sixteen identifier bytes and 1 is text. The upper-case spelling takes
   // 1 type byte, 1 length byte and 24 characters, 26 in all; the last name has six wide units, so
   // 1 + 1 + 12 = 14.
   const Case cases[] = {
      {u"",                 0, 1},
      {shortText,           2, 17},
      {upper,               1, 26},   // parses as a UID but would read back in other letters
      {u"textures/stone",   1, 16},
      {u"\u017Ar\u00F3d\u0142o", 1, 14},
   };
   for(const Case &c : cases)
   {
      const Bytes bytes = Written([&](File &f) { f.putResourceName(c.name.c_str()); });
      ASSERT_FALSE(bytes.empty());
      EXPECT_EQ(bytes[0], c.type);
      EXPECT_EQ(Long(bytes.size()), c.size);
      File f(bytes.data(), Long(bytes.size()));
      EXPECT_EQ(Text(f.getResourceName()), c.name);
      EXPECT_EQ(f.left(), 0);
      EXPECT_TRUE(f.ok());
   }
   EXPECT_EQ(Hex(Written([](File &f) { f.putResourceName(u"ab"); })), "01 41 61 62"); // the older length
   EXPECT_EQ(Hex(Written([](File &f) { f.putResourceName(nullptr); })), "00");

   // An unknown type has no known length, so only the type byte is taken and the name is empty.
   const Bytes unknown = {0x07, 0x01};
   File f(unknown.data(), 2);
   EXPECT_EQ(Text(f.getResourceName()), u"");
   EXPECT_EQ(f.pos(), 1);
}

TEST(FileCoding, digestOfTheRest)
{
   std::mt19937 random(9);
   Bytes data(300001);
   for(Byte &b : data) b = Byte(random());
   // The digest covers the bytes from the current position to the end. The last start is the size
   // itself, which must give the digest of no bytes.
   for(const Long start : {Long(0), Long(7), Long(131072), Long(data.size())})
   {
      File f(data.data(), Long(data.size()));
      f.setPos(start);
      Byte expected[32];
      SHA256(data.data() + start, size_t(Long(data.size()) - start), expected);
      EXPECT_EQ(std::memcmp(f.sha256().b, expected, 32), 0) << start;
      EXPECT_EQ(f.pos(), f.size());
      EXPECT_TRUE(f.ok());
   }
}
