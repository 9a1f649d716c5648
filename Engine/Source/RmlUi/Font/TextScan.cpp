// Paragraph direction, CJK line-break rules, grapheme clusters and scripts without spaces. Bidi
// classes are ICU's, general categories HarfBuzz's default Unicode functions'.
#include <algorithm>
#include <iterator>

#include <hb.h>
#include <unicode/uchar.h>

#include "TextHelpers.h"

namespace TG {

namespace {

// Stays null until a callback is set, and GetLineBreakCallback hands that null on as it is.
LineBreakCallback lineBreakCallback = nullptr;

// Code points of text from the byte at p: one byte further, then past the continuation bytes, so a
// malformed lead and what belongs to it count as one code point 0.
template<typename Visit> void forEachCharacter(const Rml::StringView text, Visit &&visit)
{
   for(const char *p = text.begin(); p < text.end();)
   {
      const Rml::Character c = Rml::StringUtilities::ToCharacter(p, text.end());
      // This step is unconditional so that a stray continuation byte cannot stall the walk. For
      // the bytes E2 82 41, a cut-off sequence before an A, the first visit covers E2 82 and the
      // second gets the A.
      ++p;
      while(p < text.end() && (static_cast<unsigned char>(*p) & 0xC0) == 0x80) ++p;
      // A visitor returns false to end the walk early, true to go on.
      if(!visit(c)) return;
   }
}

UCharDirection bidiClass(const Rml::Character c) { return u_charDirection(UChar32(c)); }

hb_unicode_general_category_t generalCategory(const Rml::Character c)
{
   return hb_unicode_general_category(hb_unicode_funcs_get_default(), hb_codepoint_t(c));
}

// The depth of isolates the walk is inside; a paragraph separator closes them all.
struct IsolateDepth {
   int depth = 0;

   // Changes the depth as well as testing it, so it must see each character once, in text order,
   // before a caller drops any. With a right-to-left isolate, a, pop, b, the depth goes 1, 1, 0, 0
   // and only b is outside.
   bool outside(const UCharDirection d)   // false for the isolate marks and separators themselves
   {
      switch(d)
      {
         case U_LEFT_TO_RIGHT_ISOLATE: case U_RIGHT_TO_LEFT_ISOLATE: case U_FIRST_STRONG_ISOLATE: ++depth; return false;
         // A pop without an opener must not take the depth below 0, or the text after it would no
         // longer count as outside.
         case U_POP_DIRECTIONAL_ISOLATE: depth = std::max(depth - 1, 0); return false;
         case U_BLOCK_SEPARATOR: depth = 0; return false;
         default: return depth == 0;
      }
   }
};

// Arabic letters have a bidi class of their own, apart from the other right-to-left letters.
bool isStrong(const UCharDirection d) { return d == U_LEFT_TO_RIGHT || d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC; }

// Characters that may not begin a line. ASCII marks are included because one CJK neighbour is
// enough for the rule to apply: U+4E00 followed by an exclamation mark stays together.
constexpr char32_t NO_BREAK_BEFORE[76] = {
   0x3001, 0x3002, 0xFF0C, 0xFF0E, 0x30FB, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF01, 0x309B, 0x309C, 0x30FD, 0x30FE, 0x309D,
   0x309E, 0x3005, 0x30FC, 0xFF09, 0xFF3D, 0xFF5D, 0x300D, 0x300F, 0x3011, 0x3015, 0x3009, 0x300B, 0x3019, 0x3017,
   0x301F, 0x2019, 0x201D, 0xFF60, 0x00BB, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087,
   0x308E, 0x3095, 0x3096, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30F5,
   0x30F6, 0x2010, 0x301C, 0xFF5E, 0x2026, 0x2025, 0x203C, 0x2047, 0x2048, 0x2049, 0x0029, 0x005D, 0x007D, 0x002C,
   0x002E, 0x003A, 0x003B, 0x003F, 0x0021, 0x0025,
};

// Opening brackets and quotes, which may not end a line.
constexpr char32_t NO_BREAK_AFTER[19] = {
   0xFF08, 0xFF3B, 0xFF5B, 0x300C, 0x300E, 0x3010, 0x3014, 0x3008, 0x300A, 0x3018, 0x3016, 0x301D, 0x2018, 0x201C,
   0xFF5F, 0x00AB, 0x0028, 0x005B, 0x007B,
};

template<size_t N> bool listed(const char32_t (&list)[N], const Rml::Character c)
{
   return std::find(std::begin(list), std::end(list), char32_t(c)) != std::end(list);
}

// The cluster continuations at or above U+0300.
bool extendsAboveCombiningMarks(const char32_t c)
{
   // The two joiners are format characters and U+0E33 and U+0EB3 are letters by category, so the
   // category test below would miss them.
   if(c == 0x200C || c == 0x200D || c == 0x0E33 || c == 0x0EB3 || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF)) return true;
   const hb_unicode_general_category_t category = generalCategory(Rml::Character(c));
   return category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK || category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK ||
          category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK;
}

bool isListedVirama(const char32_t c)
{
   return c == 0x094D || c == 0x09CD || c == 0x0ACD || c == 0x0B4D || c == 0x0C4D || c == 0x0D4D;
}

} // namespace

uint8_t FirstStrongDirection(const Rml::StringView text)
{
   uint8_t direction = TEXT_AUTO;
   IsolateDepth isolates;
   forEachCharacter(text, [&](const Rml::Character c) {
      const UCharDirection d = bidiClass(c);
      // The depth test comes first because it also has to count the isolate marks, which are not
      // strong themselves.
      if(!isolates.outside(d) || !isStrong(d)) return true;
      direction = d == U_LEFT_TO_RIGHT ? TEXT_LTR : TEXT_RTL;
      return false;
   });
   return direction;
}

bool IsNumberOnlyText(const Rml::StringView text)
{
   bool number = false, strong = false;
   IsolateDepth isolates;
   forEachCharacter(text, [&](const Rml::Character c) {
      const UCharDirection d = bidiClass(c);
      if(!isolates.outside(d)) return true;
      if(isStrong(d)) strong = true;
      if(d == U_EUROPEAN_NUMBER || d == U_ARABIC_NUMBER) number = true;
      // One strong character settles the answer, so the walk stops there. Digits alone give true;
      // empty text, or digits found only inside an isolate, give false.
      return !strong;
   });
   return number && !strong;
}

// Isolates are not skipped here: a Hebrew letter inside one still counts. Arabic digits alone do
// not, as their class is not among those tested.
bool ContainsRightToLeft(const Rml::StringView text)
{
   for(const char *p = text.begin(); p < text.end(); ++p)
   {
      const unsigned char lead = static_cast<unsigned char>(*p);
      // U+0580 is encoded as D6 80, so smaller bytes cannot start anything right to left and cost
      // no ICU lookup. For U+05D0, bytes D7 90, D7 is decoded and 90 is passed over.
      if(lead < 0xD6 || (lead & 0xC0) != 0xC0) continue;   // below U+0580, or not a lead byte
      const UCharDirection d = bidiClass(Rml::StringUtilities::ToCharacter(p, text.end()));
      if(d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC || d == U_RIGHT_TO_LEFT_ISOLATE || d == U_RIGHT_TO_LEFT_EMBEDDING ||
         d == U_RIGHT_TO_LEFT_OVERRIDE)
         return true;
   }
   return false;
}

bool IsCJKCharacter(const Rml::Character character)
{
   const char32_t c = char32_t(character);
   // Fullwidth forms end at U+FF60, so halfwidth katakana is not counted, and neither are Hangul
   // syllables from U+AC00.
   return (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0x3000 && c <= 0x312F) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF) ||
          (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
          (c >= 0x20000 && c <= 0x3FFFF);
}

bool CanBreakBetweenCJK(const Rml::Character previous, const Rml::Character current)
{
   // One CJK side is enough, so a break between a Latin letter and an ideograph is possible.
   if(!IsCJKCharacter(previous) && !IsCJKCharacter(current)) return false;
   for(const Rml::Character c : {previous, current})
      if(c == Rml::Character(0x20) || c == Rml::Character::Null) return false;
   // This range counts as CJK above but is not in NO_BREAK_BEFORE, so it needs its own test.
   if(char32_t(current) >= 0x31F0 && char32_t(current) <= 0x31FF) return false;   // small katakana
   // The order of the arguments matters: U+4E00 then U+3002 gives false, U+3002 then U+4E00 gives
   // true.
   return !listed(NO_BREAK_BEFORE, current) && !listed(NO_BREAK_AFTER, previous);
}

// There are no combining marks below U+0300, so plain Latin text skips the category lookup.
bool ExtendsCluster(const Rml::Character c) { return char32_t(c) >= 0x300 && extendsAboveCombiningMarks(char32_t(c)); }

bool JoinsCluster(const Rml::Character previous, const Rml::Character current)
{
   // Masking off the low seven bits gives the start of a 128-character block: U+094D and U+0915
   // both give U+0900 and join, while U+0995 gives U+0980 and does not.
   const char32_t p = char32_t(previous), c = char32_t(current);
   if(c >= 0x300 && extendsAboveCombiningMarks(c)) return true;
   // A consonant after a virama of its own block forms a conjunct with the one before.
   if(isListedVirama(p) && (p & ~char32_t(0x7F)) == (c & ~char32_t(0x7F))) return generalCategory(current) == HB_UNICODE_GENERAL_CATEGORY_OTHER_LETTER;
   return false;
}

bool IsScriptWithoutSpaces(const Rml::Character character)
{
   const char32_t c = char32_t(character);
   // Whole blocks are tested, so the digits and signs in them count as well as the letters.
   return (c >= 0x0E00 && c <= 0x0EFF) || (c >= 0x1000 && c <= 0x109F) || (c >= 0x1780 && c <= 0x17FF) || (c >= 0x19E0 && c <= 0x19FF) ||
          (c >= 0xA9E0 && c <= 0xA9FF) || (c >= 0xAA60 && c <= 0xAA7F);
}

void SetLineBreakCallback(const LineBreakCallback callback) { lineBreakCallback = callback; }

LineBreakCallback GetLineBreakCallback() { return lineBreakCallback; }

} // namespace TG
