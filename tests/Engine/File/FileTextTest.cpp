/*
 * Checks how FileText turns UTF-16 units into bytes and back. Most tests write into memory, fetch
 * the raw bytes through the underlying File and compare them with a table, or feed bytes to a
 * reader and compare the units. Surrogate pairs get special attention, since their halves may
 * arrive in separate calls. The rest covers byte order marks, saving to disk, JSON strings and the
 * splitting of comma lists.
 */
#include <gtest/gtest.h>

#include "Engine/TempFolder.h"
#include "File/FileText.h"
#include "Memory/Memb.h"
#include "Memory/Memc.h"
#include "Misc/Str.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

using namespace TG;

namespace {

using Bytes = std::vector<Byte>;
using Units = std::u16string;

// Takes everything from the start, wherever the writer stood, and leaves the position at the end.
Bytes Written(FileText &t)
{
   File &f = t.file();
   Bytes b(size_t(f.size()));
   f.setPos(0);
   f.readBytes(b.data(), Int(b.size()));
   return b;
}

// Appends unit by unit, so unpaired surrogates enter the Str as they are, without any conversion.
Str Text(const Units &u) { Str s; for(Char c : u) s += c; return s; }

// Returns exactly atMost units, even when the text is shorter, because getChar() gives 0 at the
// end. Expected lists can therefore close with a 0 to check the end as well.
Units ReadAll(FileText &t, size_t atMost)
{
   Units u;
   while(u.size() < atMost) u += t.getChar();
   return u;
}

Bytes ReadFile(const std::string &name)
{
   std::ifstream in(name, std::ios::binary);
   return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(FileText, writingByEncoding)
{
   using Steps = std::function<void(FileText &)>;
   struct Case { const char *what; Byte encoding; Steps steps; Bytes bytes; };
   // A pair makes one 4-byte sequence: D83D DE00 is U+1F600, written F0 9F 98 80. This holds even
   // when the halves come from different calls. A half without its partner becomes 3 bytes, D800
   // giving ED A0 80, and must appear even if nothing follows. ANSI keeps the low byte, so U+20AC
   // becomes AC. Encoding 4 writes nothing and is no error. One literal is split before the A,
   // which would otherwise be read as another hex digit.
   const Case cases[] = {
      {"e-acute",              TEXT_UTF8,     [](FileText &t) { t.putText(Text(u"\u00E9")); },      {0xC3, 0xA9}},
      {"euro",                 TEXT_UTF8,     [](FileText &t) { t.putText(Text(u"\u20AC")); },      {0xE2, 0x82, 0xAC}},
      {"pair in one text",     TEXT_UTF8,     [](FileText &t) { t.putText(Text(u"\xD83D\xDE00")); }, {0xF0, 0x9F, 0x98, 0x80}},
      {"pair in two units",    TEXT_UTF8_BOM, [](FileText &t) { t.putChar(0xD83D).putChar(0xDE00); }, {0xF0, 0x9F, 0x98, 0x80}},
      {"pair across calls",    TEXT_UTF8,     [](FileText &t) { t.putChar(0xD83D).putText(Text(u"\xDE00x")); }, {0xF0, 0x9F, 0x98, 0x80, 'x'}},
      {"byte as Latin-1",      TEXT_UTF8,     [](FileText &t) { t.putChar8(Char8(0xE9)); },         {0xC3, 0xA9}},
      {"unpaired high, text",  TEXT_UTF8,     [](FileText &t) { t.putText(Text(u"\xD800" u"A")); }, {0xED, 0xA0, 0x80, 0x41}},
      {"unpaired high, units", TEXT_UTF8,     [](FileText &t) { t.putChar(0xD800).putChar('A'); },  {0xED, 0xA0, 0x80, 0x41}},
      {"high, then high",      TEXT_UTF8,     [](FileText &t) { t.putChar(0xD800).putChar(0xD83D).putChar(0xDE00); }, {0xED, 0xA0, 0x80, 0xF0, 0x9F, 0x98, 0x80}},
      {"high, then a byte",    TEXT_UTF8,     [](FileText &t) { t.putChar(0xD83D).putChar8('x'); }, {0xED, 0xA0, 0xBD, 'x'}},
      {"high ending a text",   TEXT_UTF8,     [](FileText &t) { t.putText(Text(u"a\xD83D")); },     {'a', 0xED, 0xA0, 0xBD}},
      {"lone low",             TEXT_UTF8,     [](FileText &t) { t.putChar(0xDC00); },               {0xED, 0xB0, 0x80}},
      {"ANSI low bytes",       TEXT_ANSI,     [](FileText &t) { t.putText(Text(u"\u20ACa")).putChar(0x1E9).putChar8('z'); }, {0xAC, 'a', 0xE9, 'z'}},
      {"UTF-16 units",         TEXT_UTF16,    [](FileText &t) { t.putText(Text(u"A\u20AC")).putChar8(Char8(0xE9)).putChar(0xD800); }, {0x41, 0, 0xAC, 0x20, 0xE9, 0, 0x00, 0xD8}},
      {"encoding 4",           4,             [](FileText &t) { t.putText(Text(u"abc")).putChar('d').putChar8('e'); }, {}},
   };
   for(const Case &c : cases)
   {
      // A new writer for each case, so that a half pair at the end of one can't join the start of
      // the next.
      FileText t;
      t.writeMem(c.encoding);
      c.steps(t);
      EXPECT_EQ(Written(t), c.bytes) << c.what;
      EXPECT_TRUE(t.file().ok()) << c.what;
   }
}

TEST(FileText, byteOrderMarkOnlyIntoAnEmptyFile)
{
   // Indexed by the encoding value; an empty entry means that no mark is written.
   const Bytes marks[] = {{}, {0xFF, 0xFE}, {0xEF, 0xBB, 0xBF}, {}, {}};
   for(Byte encoding = 0; encoding < 5; encoding++)
   {
      FileText t;
      t.writeMem(TEXT_UTF8);
      FileText::putBom(t.file(), encoding);
      EXPECT_EQ(Written(t), marks[encoding]) << int(encoding);
      // Back to the end by hand, so the second putBom() call meets a file that already holds the
      // mark and must not add another.
      t.file().setPos(t.file().size());
      FileText::putBom(t.file(), encoding);
      EXPECT_EQ(Written(t), marks[encoding]) << int(encoding);
   }
   FileText t;
   t.writeMem(TEXT_UTF8);
   t.putChar('x');
   FileText::putBom(t.file(), TEXT_UTF16);
   EXPECT_EQ(Written(t), Bytes{'x'});
}

TEST(FileText, readingDetectsTheMarkAndDecodes)
{
   struct Case { const char *what; Bytes bytes; Byte encoding; Units units; };
   // Malformed input has two outcomes. A lone continuation byte or a broken or cut sequence gives
   // 0, so a 0 doesn't always mean the end; E2 41 uses up both bytes and reading resumes at 'b'. A
   // 5-byte lead or a value above U+10FFFF gives '?': F4 90 80 80 would be U+110000, one too many.
   // An incomplete mark is ordinary text, so its bytes must come back as ANSI units.
   const Case cases[] = {
      {"4-byte pair",        {0xEF, 0xBB, 0xBF, 0xF0, 0x9F, 0x98, 0x80},       TEXT_UTF8_BOM, {0xD83D, 0xDE00, 0}},
      {"2 and 3 bytes",      {0xEF, 0xBB, 0xBF, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}, TEXT_UTF8_BOM, {0xE9, 0x20AC, 0}},
      {"lone continuation",  {0xEF, 0xBB, 0xBF, 0x80, 'a'},                     TEXT_UTF8_BOM, {0, 'a', 0}},
      {"5-byte lead",        {0xEF, 0xBB, 0xBF, 0xF8, 0x80, 0x80, 0x80, 'a'},   TEXT_UTF8_BOM, {'?', 'a', 0}},
      {"past U+10FFFF",      {0xEF, 0xBB, 0xBF, 0xF4, 0x90, 0x80, 0x80},        TEXT_UTF8_BOM, {'?', 0}},
      {"broken sequence",    {0xEF, 0xBB, 0xBF, 0xE2, 0x41, 'b'},               TEXT_UTF8_BOM, {0, 'b', 0}},
      {"cut at the end",     {0xEF, 0xBB, 0xBF, 0xE2, 0x82},                    TEXT_UTF8_BOM, {0, 0}},
      {"UTF-16",             {0xFF, 0xFE, 0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE},  TEXT_UTF16,    {'A', 0xD83D, 0xDE00, 0}},
      {"EF BB without BF",   {0xEF, 0xBB, 0x41},                                TEXT_ANSI,     {0xEF, 0xBB, 'A', 0}},
      {"EF BB alone",        {0xEF, 0xBB},                                      TEXT_ANSI,     {0xEF, 0xBB, 0}},
      {"ANSI is Latin-1",    {0xE9, 0x80, 'a'},                                 TEXT_ANSI,     {0xE9, 0x80, 'a', 0}},
      {"one byte",           {0xFF},                                            TEXT_ANSI,     {0xFF, 0}},
      {"nothing",            {},                                                TEXT_ANSI,     {0}},
   };
   for(const Case &c : cases)
   {
      FileText t;
      // In the last case the vector is empty and its data() may be null, and opening must still
      // succeed.
      ASSERT_TRUE(t.readMem(c.bytes.data(), Long(c.bytes.size()))) << c.what;
      EXPECT_EQ(t.encoding, c.encoding) << c.what;
      EXPECT_EQ(ReadAll(t, c.units.size()), c.units) << c.what;
   }
}

TEST(FileText, everyEncodingRoundTrips)
{
   const Units all = u"plain \u00E9\u00FF \u20AC\u3042 \xD83D\xDE00 end";
   // ANSI stores one byte per unit, so only text up to U+00FF survives the trip.
   const Units latin = u"plain \u00E9\u00FF end";
   struct Case { Byte encoding; const Units &text; };
   // UTF-8 without a mark is left out: the reader takes unmarked bytes for ANSI and couldn't
   // recover the encoding by itself.
   const Case cases[] = {{TEXT_ANSI, latin}, {TEXT_UTF16, all}, {TEXT_UTF8_BOM, all}};
   for(const Case &c : cases)
   {
      FileText out;
      out.writeMem(c.encoding);
      // Has to come before the text, because putBom() adds a mark only while the file is empty.
      FileText::putBom(out.file(), c.encoding);
      out.putText(Text(c.text));
      const Bytes bytes = Written(out);
      FileText in;
      ASSERT_TRUE(in.readMem(bytes.data(), Long(bytes.size())));
      EXPECT_EQ(in.encoding, c.encoding);
      EXPECT_EQ(ReadAll(in, c.text.size()), c.text) << int(c.encoding);
      // The text was read in full, so the next unit must be the 0 of the end. The comparison above
      // also shows that the mark is not returned as a unit.
      EXPECT_EQ(in.getChar(), 0);
   }
}

TEST(FileText, longTextsPassTheStagingBufferWhole)
{
   Units text;
   // Seven steps add 8 units, or 22 bytes in UTF-8, so sequences begin at shifting byte offsets
   // and some would be cut by a buffer that ignored character limits. The total is 34285 units.
   for(int i = 0; i < 30000; i++) text += (i % 7 == 6) ? Units(u"\xD83D\xDE00") : Units(u"\u20AC");
   for(Byte encoding : {TEXT_ANSI, TEXT_UTF8})
   {
      FileText out;
      out.writeMem(encoding);
      out.putText(Text(text));
      const Bytes bytes = Written(out);
      if(encoding == TEXT_ANSI)
      {
         // ANSI drops the high byte, so the text can't be read back and only the length is
         // compared: one byte per unit, with two for a pair.
         EXPECT_EQ(bytes.size(), text.size());
         continue;
      }
      FileText in;
      in.readMem(bytes.data(), Long(bytes.size()));
      // The output has no mark to detect, so the encoding is set by hand, after readMem() has made
      // its own choice.
      in.encoding = TEXT_UTF8;
      EXPECT_EQ(ReadAll(in, text.size()), text);
   }
}

TEST(FileText, diskFilesAndSave)
{
   Fixture::TempFolder folder;
   const Str batch((folder / "run.sh").c_str());
   {
      // The inner scope destroys the writer, so the file is complete before it is read below.
      FileText t;
      ASSERT_TRUE(t.write(batch));
      EXPECT_EQ(t.encoding, TEXT_ANSI);
      t.putText(Text(u"echo \u00E9\n"));
   }
   EXPECT_EQ(ReadFile(folder / "run.sh"), (Bytes{'e', 'c', 'h', 'o', ' ', 0xE9, '\n'}));
   FileText back;
   ASSERT_TRUE(back.read(batch));
   EXPECT_EQ(ReadAll(back, 3), u"ech");
   EXPECT_FALSE(back.read(Str((folder / "missing").c_str())));

   FileText report;
   report.writeMem(TEXT_UTF8);
   report.putText(Text(u"{\"a\": \"\u20AC\"}"));
   // The position is at the end of the text here. save() must still write from the first byte and
   // then put the position back.
   const Long at = report.file().pos();
   const Str name((folder / "report.json").c_str());
   EXPECT_TRUE(report.save(name, Str("@new")));
   EXPECT_EQ(report.file().pos(), at);
   EXPECT_EQ(ReadFile(folder / "report.json"), (Bytes{'{', '"', 'a', '"', ':', ' ', '"', 0xE2, 0x82, 0xAC, '"', '}'}));
   // The suffixed name may exist only while saving; none may remain after a successful save.
   EXPECT_FALSE(std::filesystem::exists(folder / "report.json@new"));
   EXPECT_FALSE(report.save(Str((folder / "no/such/folder").c_str()), Str("@new")));
}

TEST(FileText, jsonStringEscapesQuotesBackslashesAndControlUnits)
{
   struct Case { const char *what; Byte encoding; Units text; std::string written; };
   const Case cases[] = {
      {"named escapes",      TEXT_UTF8,  u"\b\t\n\f\r\"\\", "\"\\b\\t\\n\\f\\r\\\"\\\\\""},
      {"other controls",     TEXT_UTF8,  u"\x02\x01\x0B\x1F", "\"\\u0002\\u0001\\u000b\\u001f\""},
      {"space, slash, DEL",  TEXT_UTF8,  u" /\x7F", "\" /\x7F\""},
      {"empty",              TEXT_UTF8,  u"", "\"\""},
      {"pair joins",         TEXT_UTF8,  u"\xD83D\xDE00", "\"\xF0\x9F\x98\x80\""},
      {"lone high",          TEXT_UTF8,  u"\xD800", "\"\xED\xA0\x80\""},
      {"e-acute in ANSI",    TEXT_ANSI,  u"\u00E9\n", "\"\xE9\\n\""},
   };
   for(const Case &c : cases)
   {
      SCOPED_TRACE(c.what);
      FileText t;
      t.writeMem(c.encoding);
      t.putJsonString(Text(c.text));
      EXPECT_TRUE(t.file().ok());
      EXPECT_EQ(Written(t), Bytes(c.written.begin(), c.written.end()));
   }
}

TEST(FileText, splitListMakesOneElementPerComma)
{
   struct Case { const char *text; std::vector<Units> parts; };
   // The number of parts is the number of commas plus one, so an empty text still gives one empty
   // part and a single comma gives two.
   const Case cases[] = {
      {"a,b",  {u"a", u"b"}},
      {"",     {u""}},
      {"a,,b", {u"a", u"", u"b"}},
      {",",    {u"", u""}},
      {"one",  {u"one"}},
   };
   for(const Case &c : cases)
   {
      Memc<Str> contiguous;
      // SplitList() must replace what the container held: if this element stayed, "a,b" would give
      // three elements instead of two.
      contiguous.New() = "stale";
      Memb<Str> blocks;
      SplitList(Str(c.text), contiguous);
      SplitList(Str(c.text), blocks);
      // These are ASSERTs because the loop indexes both containers and the expected parts with a
      // single counter.
      ASSERT_EQ(contiguous.elms(), Int(c.parts.size())) << c.text;
      ASSERT_EQ(blocks.elms(), Int(c.parts.size())) << c.text;
      for(Int i = 0; i < contiguous.elms(); i++)
      {
         // An empty Str may have a null data(), and a std::u16string must not be built from a null
         // pointer.
         EXPECT_EQ(Units(contiguous[i].data() ? contiguous[i].data() : u""), c.parts[size_t(i)]) << c.text;
         EXPECT_EQ(Units(blocks[i].data() ? blocks[i].data() : u""), c.parts[size_t(i)]) << c.text;
      }
   }
}
