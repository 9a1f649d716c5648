// Simple case mappings of the Latin, Greek, Cyrillic and Armenian letters the interface shows, and
// the process-wide Turkic casing flag set from the interface language.
#include "TextHelpers.h"

namespace TG {

namespace {

// Maps single code points between capital and small letters by range arithmetic, and appends the
// results to strings as UTF-8. The two Character functions ignore language; the two Append
// functions add what depends on this flag or needs more than one letter. SetTextLanguage therefore
// has to run before text is appended, and does not alter strings already made.
bool turkicCasing = false;

bool in(const char32_t c, const char32_t first, const char32_t last) { return c >= first && c <= last; }
bool even(const char32_t c) { return (c & 1) == 0; }

// Pairs laid out as capital then small letter on neighbouring code points: the range and whether
// its capitals stand on even code points.
struct PairedRange {
   char32_t first, last;
   bool     capitalEven;
};
// The gaps are deliberate: U+0138, U+0149 and U+0178 have no neighbouring partner, and parity
// flips after the first two. U+0100 is an even capital with small letter U+0101; U+0139 is an odd
// one with U+013A.
constexpr PairedRange PAIRED[] = {
   {0x0100, 0x0137, true},  {0x0139, 0x0148, false}, {0x014A, 0x0177, true},  {0x0179, 0x017E, false},
   {0x01CD, 0x01DC, false}, {0x01DE, 0x01EF, true},  {0x01F8, 0x01FF, true},  {0x0200, 0x021F, true},
   {0x0222, 0x0233, true},  {0x0460, 0x0481, true},  {0x048A, 0x04BF, true},  {0x04C1, 0x04CE, false},
   {0x04D0, 0x052F, true},  {0x1E00, 0x1E95, true},  {0x1EA0, 0x1EFF, true},
};

// The paired range the code point lies in, or null; the Greek and Cyrillic rules stand between
// the Latin Extended pairs and the later ones, and no range overlaps them.
const PairedRange *pairedRangeOf(const char32_t c)
{
   for(const PairedRange &r : PAIRED) if(in(c, r.first, r.last)) return &r;
   return nullptr;
}

} // namespace

Rml::Character CharacterToLower(const Rml::Character character)
{
   const char32_t c = char32_t(character);
   if(in(c, 0x41, 0x5A)) return Rml::Character(c + 0x20);
   if(c < 0x80) return character;
   // U+00D7, the multiplication sign, sits among the capitals but is no letter; U+00F7 is left out
   // of the upper mapping likewise.
   if(in(c, 0xC0, 0xDE) && c != 0xD7) return Rml::Character(c + 0x20);
   if(c < 0x100) return character;
   // Must precede the paired ranges: U+0130 lies in the first one and would become U+0131.
   if(c == 0x130) return Rml::Character(0x69);
   if(c == 0x178) return Rml::Character(0xFF);
   // A code point in a paired range is settled here: a capital moves up by one and a small letter
   // returns unchanged.
   if(const PairedRange *r = pairedRangeOf(c)) return (even(c) == r->capitalEven) ? Rml::Character(c + 1) : character;
   if(c == 0x1A0 || c == 0x1AF) return Rml::Character(c + 1);
   if(c == 0x18E) return Rml::Character(0x1DD);
   if(c == 0x386) return Rml::Character(0x3AC);
   if(in(c, 0x388, 0x38A)) return Rml::Character(c + 0x25);
   if(c == 0x38C) return Rml::Character(0x3CC);
   if(in(c, 0x38E, 0x38F)) return Rml::Character(c + 0x3F);
   // The range is split around U+03A2, which is no letter; its small counterpart by offset,
   // U+03C2, is the final sigma.
   if(in(c, 0x391, 0x3A1) || in(c, 0x3A3, 0x3AB)) return Rml::Character(c + 0x20);
   if(in(c, 0x400, 0x40F)) return Rml::Character(c + 0x50);
   if(in(c, 0x410, 0x42F)) return Rml::Character(c + 0x20);
   if(c == 0x4C0) return Rml::Character(0x4CF);
   if(in(c, 0x531, 0x556)) return Rml::Character(c + 0x30);
   if(c == 0x1E9E) return Rml::Character(0xDF);
   if(in(c, 0xFF21, 0xFF3A)) return Rml::Character(c + 0x20);
   return character;
}

Rml::Character CharacterToUpper(const Rml::Character character)
{
   const char32_t c = char32_t(character);
   if(in(c, 0x61, 0x7A)) return Rml::Character(c - 0x20);
   if(c < 0x80) return character;
   // The micro sign becomes Greek capital mu, which lowers to U+03BC, so the round trip does not
   // restore it.
   if(c == 0xB5) return Rml::Character(0x39C);
   if(in(c, 0xE0, 0xFE) && c != 0xF7) return Rml::Character(c - 0x20);
   if(c == 0xFF) return Rml::Character(0x178);
   if(c < 0x100) return character;
   // Must precede the paired ranges, which would turn U+0131 into U+0130.
   if(c == 0x131) return Rml::Character(0x49);
   if(c == 0x17F) return Rml::Character(0x53);
   if(const PairedRange *r = pairedRangeOf(c)) return (even(c) != r->capitalEven) ? Rml::Character(c - 1) : character;
   if(c == 0x1A1 || c == 0x1B0) return Rml::Character(c - 1);
   if(c == 0x1DD) return Rml::Character(0x18E);
   if(c == 0x3AC) return Rml::Character(0x386);
   if(in(c, 0x3AD, 0x3AF)) return Rml::Character(c - 0x25);
   if(in(c, 0x3B1, 0x3C1) || in(c, 0x3C3, 0x3CB)) return Rml::Character(c - 0x20);
   // Both small sigmas share one capital, and lowering it gives U+03C3, never the final form.
   if(c == 0x3C2) return Rml::Character(0x3A3);
   if(c == 0x3CC) return Rml::Character(0x38C);
   if(in(c, 0x3CD, 0x3CE)) return Rml::Character(c - 0x3F);
   if(in(c, 0x430, 0x44F)) return Rml::Character(c - 0x20);
   if(in(c, 0x450, 0x45F)) return Rml::Character(c - 0x50);
   if(c == 0x4CF) return Rml::Character(0x4C0);
   if(in(c, 0x561, 0x586)) return Rml::Character(c - 0x30);
   if(in(c, 0xFF41, 0xFF5A)) return Rml::Character(c - 0x20);
   return character;
}

void AppendLowerCase(Rml::String &out, const Rml::Character c)
{
   const bool dotlessI = turkicCasing && c == Rml::Character(0x49);
   out += Rml::StringUtilities::ToUTF8(dotlessI ? Rml::Character(0x131) : CharacterToLower(c));
}

void AppendUpperCase(Rml::String &out, const Rml::Character c)
{
   // Sharp s becomes two letters, which CharacterToUpper cannot return; that function leaves it
   // unchanged.
   if(c == Rml::Character(0xDF))
   {
      out += "SS";
      return;
   }
   const bool dottedI = turkicCasing && c == Rml::Character(0x69);
   out += Rml::StringUtilities::ToUTF8(dottedI ? Rml::Character(0x130) : CharacterToUpper(c));
}

bool IsTurkicCasing() { return turkicCasing; }

void SetTextLanguage(const Rml::String &tag)
{
   // Without a separator the whole tag is taken. "tr-TR" and "TR" both give "tr" once lowered,
   // while any other primary part, or an empty tag, turns the flag off.
   Rml::String primary = tag.substr(0, tag.find_first_of("-_"));
   for(char &c : primary) if(c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
   turkicCasing = primary == "tr" || primary == "az";
}

} // namespace TG
