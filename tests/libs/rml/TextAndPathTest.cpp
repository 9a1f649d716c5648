/*
 * Runs tables of cases through two RmlUi helpers: the joining of a path to a document's path, and
 * the conversion between UTF-8 bytes and characters. Both tests call the library directly, with no
 * context or document. The checks on table rows are EXPECTs that print the row's input, so one
 * wrong row does not hide the rows after it.
 */
#include <gtest/gtest.h>

#include "RmlUi/Core.h"

namespace {

struct JoinCase {
   const char *document;
   const char *path;
   const char *joined;
};

TEST(RmlJoinPath, followsTheDocumentFolderUnlessAbsoluteOrASource)
{
   // For "../../c.png" the document "a/b.rml" leaves the folder "a"; the first ".." uses it up and
   // the second stays, giving "../c.png". Under the absolute "/abs" the surplus ".." is dropped
   // instead. A colon before the first slash leaves the path whole, as in "icon:play", while
   // "d/e:f.png" is joined.
   const JoinCase cases[] = {
      {"a/b.rml", "c.png", "a/c.png"},
      {"a/b.rml", "../c.png", "c.png"},
      {"a/b.rml", "../../c.png", "../c.png"},
      {"a/b.rml", "./d/./e/../c.png", "a/d/c.png"},
      {"a\\b.rml", "d\\c.png", "a/d/c.png"},
      {"a/b.rml", "/x/c.png", "/x/c.png"},
      {"/abs/b.rml", "/x/c\\d.png", "/x/c\\d.png"},
      {"a/b.rml", "//x/c.png", "//x/c.png"},
      {"a/b.rml", "C:/c.png", "C:/c.png"},
      {"a/b.rml", "icon:play", "icon:play"},
      {"a/b.rml", "tex:news/0", "tex:news/0"},
      {"a/b.rml", "d/e:f.png", "a/d/e:f.png"},
      {"/abs/b.rml", "../../c.png", "/c.png"},
      {"[document from memory]", "c.png", "c.png"},
   };
   Rml::SystemInterface system;
   for(const JoinCase &c : cases)
   {
      // Not empty, so that a JoinPath that appends to its output or leaves it alone fails the row.
      Rml::String joined = "stale";
      system.JoinPath(joined, c.document, c.path);
      EXPECT_EQ(joined, c.joined) << c.document << " + " << c.path;
   }
}

struct DecodeCase {
   const char *bytes;
   char32_t    character;   // 0: none
};

TEST(RmlUtf8, decodesOneScalarValueOrNothing)
{
   const DecodeCase cases[] = {
      {"A", 'A'},
      {"\xC3\xA9", 0xE9},
      {"\xE2\x9C\x93", 0x2713},
      {"\xF0\x9F\x8E\xAE", 0x1F3AE},
      {"\xE2\x9C", 0},           // cut short
      {"\xF0\x9F\x8E", 0},
      {"\x80", 0},               // a stray continuation byte
      {"\xC3\x41", 0},           // a lead without its continuation
      {"\xC0\xAF", 0},           // overlong
      {"\xED\xA0\x80", 0},       // a surrogate
      {"\xF4\x90\x80\x80", 0},   // past U+10FFFF
      {"\xFF", 0},
   };
   for(const DecodeCase &c : cases)
   {
      const Rml::String bytes = c.bytes;
      EXPECT_EQ(char32_t(Rml::StringUtilities::ToCharacter(bytes.data(), bytes.data() + bytes.size())), c.character)
         << testing::PrintToString(bytes);
      // Only rows that decode to a character are encoded again; the others have nothing to
      // compare.
      if(c.character) { EXPECT_EQ(Rml::StringUtilities::ToUTF8(Rml::Character(c.character)), bytes); }
   }
   EXPECT_EQ(Rml::StringUtilities::ToCharacter(nullptr, nullptr), Rml::Character::Null);
   // A surrogate has no UTF-8 form, so U+FFFD comes out, which is EF BF BD.
   EXPECT_EQ(Rml::StringUtilities::ToUTF8(Rml::Character(0xD800)), "\xEF\xBF\xBD");
   const Rml::Character word[] = {Rml::Character('o'), Rml::Character(0xFC)};
   EXPECT_EQ(Rml::StringUtilities::ToUTF8(word, 2), "o\xC3\xBC");
}

} // namespace
