/*
 * Compares, searches, folds and converts text by looking each UTF-16 unit or 8-bit character up in
 * shared tables of sort weights, case pairs and flags. The tables are filled once under a mutex by
 * the first call that needs them and are then read without a lock, so a function must run
 * EnsureTables before it touches one. Equal weights are what makes a comparison ignore case;
 * case-sensitive ones run the same templates on the raw values. An 8-bit character is taken as the
 * unit with the same number, and only FromUTF8 and ToUTF8 treat bytes as UTF-8. Null text counts
 * as empty in the pointer functions.
 */
#include "Misc/Text.h"

#include "Application/Error.h"
#include "Memory/Mem.h"
#include "Misc/Str.h"
#include "Platform/Unicode.h"

#include <atomic>
#include <clocale>
#include <cstring>
#include <mutex>
#include <type_traits>

namespace TG {
namespace {

// Indexed by the unit itself, so no lookup needs a range check. Until the build they hold zeros,
// and a weight read too early would make all units look equal.
constinit UShort OrderTable [65536];
constinit UShort OrderTable8[256];
constinit Char   LowerTable [65536];
constinit Char   UpperTable [65536];
constinit UShort FlagTable  [65536];
// Set (release) once every table is whole; the first text call of any thread builds them.
constinit std::atomic<Bool> TablesReady{false};
// Constant initialisation makes the flag and the mutex usable by text calls that run from other
// files' static constructors.
constinit std::mutex        TablesBuild;

constexpr CChar8 Empty8[1] = {0};
constexpr CChar  Empty16[1] = {0};

// Units sharing a weight, in ascending weight from 0; a single unit is given twice.
struct OrderGroup { UShort a, b; };
// The position in the list is the weight: '0' has 37, "A" and "a" share 47, the accented forms of
// a follow, and "B" and "b" share 71. Inserting a group therefore moves all later weights.
constexpr OrderGroup OrderList[] = {
   {0x0000, 0x0000}, {0x000D, 0x000D}, {0x000A, 0x000A}, {0x002F, 0x002F}, {0x005C, 0x005C}, {0x007C, 0x007C},
   {0x002E, 0x002E}, {0x002C, 0x002C}, {0x0021, 0x0021}, {0x0040, 0x0040}, {0x0023, 0x0023}, {0x0024, 0x0024},
   {0x0025, 0x0025}, {0x005E, 0x005E}, {0x0026, 0x0026}, {0x002A, 0x002A}, {0x0028, 0x0028}, {0x0029, 0x0029},
   {0x005B, 0x005B}, {0x005D, 0x005D}, {0x007B, 0x007B}, {0x007D, 0x007D}, {0x003C, 0x003C}, {0x003E, 0x003E},
   {0x007E, 0x007E}, {0x002D, 0x002D}, {0x002B, 0x002B}, {0x003D, 0x003D}, {0x003B, 0x003B}, {0x003A, 0x003A},
   {0x0060, 0x0060}, {0x0027, 0x0027}, {0x0022, 0x0022}, {0x003F, 0x003F}, {0x0020, 0x0020}, {0x0009, 0x0009},
   {0x005F, 0x005F}, {0x0030, 0x0030}, {0x0031, 0x0031}, {0x0032, 0x0032}, {0x0033, 0x0033}, {0x0034, 0x0034},
   {0x0035, 0x0035}, {0x0036, 0x0036}, {0x0037, 0x0037}, {0x0038, 0x0038}, {0x0039, 0x0039}, {0x0041, 0x0061},
   {0x0104, 0x0105}, {0x00C0, 0x00E0}, {0x00C1, 0x00E1}, {0x0100, 0x0101}, {0x00C2, 0x00E2}, {0x1EA6, 0x1EA7},
   {0x1EA4, 0x1EA5}, {0x1EAA, 0x1EAB}, {0x1EA8, 0x1EA9}, {0x0102, 0x0103}, {0x1EB0, 0x1EB1}, {0x1EAE, 0x1EAF},
   {0x1EB4, 0x1EB5}, {0x1EB2, 0x1EB3}, {0x1EB6, 0x1EB7}, {0x00C3, 0x00E3}, {0x00C4, 0x00E4}, {0x00C5, 0x00E5},
   {0x1EA2, 0x1EA3}, {0x1EA0, 0x1EA1}, {0x1EAC, 0x1EAD}, {0x00C6, 0x00E6}, {0x018F, 0x0259}, {0x0042, 0x0062},
   {0x0043, 0x0063}, {0x0106, 0x0107}, {0x010C, 0x010D}, {0x010A, 0x010B}, {0x00C7, 0x00E7}, {0x0044, 0x0064},
   {0x010E, 0x010F}, {0x0110, 0x0111}, {0x00D0, 0x00F0}, {0x1E0C, 0x1E0D}, {0x1E10, 0x1E11}, {0x0045, 0x0065},
   {0x0118, 0x0119}, {0x00C8, 0x00E8}, {0x00C9, 0x00E9}, {0x0112, 0x0113}, {0x00CA, 0x00EA}, {0x1EC0, 0x1EC1},
   {0x1EBE, 0x1EBF}, {0x1EC4, 0x1EC5}, {0x1EC2, 0x1EC3}, {0x1EC6, 0x1EC7}, {0x011A, 0x011B}, {0x1EBC, 0x1EBD},
   {0x00CB, 0x00EB}, {0x0116, 0x0117}, {0x1EBA, 0x1EBB}, {0x1EB8, 0x1EB9}, {0x0046, 0x0066}, {0x0047, 0x0067},
   {0x011E, 0x011F}, {0x0120, 0x0121}, {0x0048, 0x0068}, {0x0126, 0x0127}, {0x1E28, 0x1E29}, {0x1E24, 0x1E25},
   {0x1E96, 0x1E96}, {0x0049, 0x0069}, {0x00CC, 0x00EC}, {0x00CD, 0x00ED}, {0x012A, 0x012B}, {0x00CE, 0x00EE},
   {0x012C, 0x012D}, {0x0128, 0x0129}, {0x00CF, 0x00EF}, {0x1E2E, 0x1E2F}, {0x1EC8, 0x1EC9}, {0x0131, 0x0131},
   {0x0130, 0x0130}, {0x1ECA, 0x1ECB}, {0x004A, 0x006A}, {0x004B, 0x006B}, {0x0136, 0x0137}, {0x004C, 0x006C},
   {0x013D, 0x013E}, {0x0141, 0x0142}, {0x013B, 0x013C}, {0x004D, 0x006D}, {0x004E, 0x006E}, {0x0143, 0x0144},
   {0x0147, 0x0148}, {0x00D1, 0x00F1}, {0x1E44, 0x1E45}, {0x1E46, 0x1E47}, {0x004F, 0x006F}, {0x00D2, 0x00F2},
   {0x00D3, 0x00F3}, {0x0150, 0x0151}, {0x014C, 0x014D}, {0x00D4, 0x00F4}, {0x1ED2, 0x1ED3}, {0x1ED0, 0x1ED1},
   {0x1ED6, 0x1ED7}, {0x1ED4, 0x1ED5}, {0x1ED8, 0x1ED9}, {0x014E, 0x014F}, {0x00D5, 0x00F5}, {0x00D6, 0x00F6},
   {0x1ECE, 0x1ECF}, {0x01A0, 0x01A1}, {0x1EDC, 0x1EDD}, {0x1EDA, 0x1EDB}, {0x1EE0, 0x1EE1}, {0x1EDE, 0x1EDF},
   {0x1EE2, 0x1EE3}, {0x1ECC, 0x1ECD}, {0x00D8, 0x00F8}, {0x0152, 0x0153}, {0x0050, 0x0070}, {0x0051, 0x0071},
   {0x0052, 0x0072}, {0x0154, 0x0155}, {0x0158, 0x0159}, {0x1E5E, 0x1E5F}, {0x0053, 0x0073}, {0x015A, 0x015B},
   {0x0160, 0x0161}, {0x015E, 0x015F}, {0x1E62, 0x1E63}, {0x00DF, 0x1E9E}, {0x0054, 0x0074}, {0x0164, 0x0165},
   {0x0162, 0x0163}, {0x1E6C, 0x1E6D}, {0x1E6E, 0x1E6F}, {0x0055, 0x0075}, {0x00D9, 0x00F9}, {0x00DA, 0x00FA},
   {0x016A, 0x016B}, {0x00DB, 0x00FB}, {0x016C, 0x016D}, {0x0168, 0x0169}, {0x00DC, 0x00FC}, {0x016E, 0x016F},
   {0x1EE6, 0x1EE7}, {0x01AF, 0x01B0}, {0x1EEA, 0x1EEB}, {0x1EE8, 0x1EE9}, {0x1EEE, 0x1EEF}, {0x1EEC, 0x1EED},
   {0x1EF0, 0x1EF1}, {0x1EE4, 0x1EE5}, {0x0172, 0x0173}, {0x0056, 0x0076}, {0x0057, 0x0077}, {0x0174, 0x0175},
   {0x0058, 0x0078}, {0x0059, 0x0079}, {0x1EF2, 0x1EF3}, {0x00DD, 0x00FD}, {0x1EF8, 0x1EF9}, {0x00FF, 0x0178},
   {0x1EF6, 0x1EF7}, {0x1EF4, 0x1EF5}, {0x005A, 0x007A}, {0x017B, 0x017C}, {0x0179, 0x017A}, {0x017D, 0x017E},
   {0x1E94, 0x1E95}
};
constexpr Int ListedWeights = Int(sizeof(OrderList) / sizeof(OrderList[0]));
// The list fills weights 0 to 210, and BuildWeights numbers the remaining units from 211. A group
// added or lost by mistake stops the build here.
static_assert(ListedWeights == 211);

// Both ends are included. Ranges may overlap, since BuildFlags adds flags together: '0' collects
// the binary, decimal and hexadecimal digit flags from three rows.
struct FlagRange { UShort first, last, flags; };
constexpr FlagRange HandSetFlags[] = {
   {'0', '1', CHARF_DIG2},
   {'0', '9', CHARF_DIG10 | CHARF_DIG16}, {'A', 'F', CHARF_DIG16}, {'a', 'f', CHARF_DIG16},
   {0x0021, 0x002F, CHARF_SIGN}, {0x003A, 0x0040, CHARF_SIGN}, {0x005B, 0x0060, CHARF_SIGN}, {0x007B, 0x007E, CHARF_SIGN},
   {0x00A7, 0x00A7, CHARF_SIGN}, {0x00AB, 0x00AB, CHARF_SIGN}, {0x00B1, 0x00B1, CHARF_SIGN}, {0x00BB, 0x00BB, CHARF_SIGN},
   {0x00D7, 0x00D7, CHARF_SIGN}, {0x00F7, 0x00F7, CHARF_SIGN}, {0x2013, 0x2014, CHARF_SIGN}, {0x2018, 0x201F, CHARF_SIGN},
   {0x2022, 0x2022, CHARF_SIGN}, {0x2026, 0x2026, CHARF_SIGN}, {0x2030, 0x2030, CHARF_SIGN}, {0x2039, 0x203A, CHARF_SIGN},
   {'_', '_', CHARF_UNDER},
   {0x0009, 0x0009, CHARF_SPACE}, {0x0020, 0x0020, CHARF_SPACE}, {0x00A0, 0x00A0, CHARF_SPACE | CHARF_NBSP}, {0x3000, 0x3000, CHARF_SPACE},
   {0x00A9, 0x00A9, CHARF_SIGN2}, {0x00AE, 0x00AE, CHARF_SIGN2}, {0x00B0, 0x00B0, CHARF_SIGN2}, {0x00B2, 0x00B3, CHARF_SIGN2},
   {0x2122, 0x2122, CHARF_SIGN2}, {0x2190, 0x2195, CHARF_SIGN2}, {0x2605, 0x2605, CHARF_SIGN2}, {0x2620, 0x2620, CHARF_SIGN2},
   {0x2622, 0x2623, CHARF_SIGN2}, {0x263A, 0x263A, CHARF_SIGN2}, {0x2640, 0x2640, CHARF_SIGN2}, {0x2642, 0x2642, CHARF_SIGN2},
   {0x0E31, 0x0E31, CHARF_COMBINING | CHARF_STACK}, {0x0E34, 0x0E37, CHARF_COMBINING | CHARF_STACK},
   {0x0E38, 0x0E3A, CHARF_COMBINING}, {0x0E47, 0x0E4E, CHARF_COMBINING | CHARF_STACK},
   {0xD800, 0xDBFF, CHARF_HIGH_SURR}, {0xDC00, 0xDFFF, CHARF_LOW_SURR},
};

void BuildTables();
// The acquire load pairs with the release store made after the fill, so a thread that sees true
// also sees complete tables. Afterwards a call costs one load.
inline void EnsureTables() { if(!TablesReady.load(std::memory_order_acquire)) BuildTables(); }

// These lookups do not check that the tables exist; the calling function has to. The Byte cast
// keeps characters from 0x80 from becoming negative indices where char is signed.
inline UShort Weight  (Char  c) { return OrderTable [c]; }
inline UShort Weight8 (Char8 c) { return OrderTable8[Byte(c)]; }
inline UShort Flag8   (Char8 c) { return FlagTable  [Byte(c)]; }
// Used in place of the weights for case-sensitive work. They need no tables and, like the weights,
// give 0 for the terminator only.
inline UShort Value   (Char  c) { return c; }
inline UShort Value8  (Char8 c) { return Byte(c); }
inline UShort FlagWide(Char  c) { return FlagTable  [c]; }

inline CChar8 *OrEmpty(CChar8 *t) { return t ? t : Empty8; }
inline CChar  *OrEmpty(CChar  *t) { return t ? t : Empty16; }

template<typename U> Int Length(const U *t)
{
   Int n = 0;
   if(t) while(t[n]) n++;
   return n;
}

// Three-way walk up to the first difference; only U+0000 has weight 0, so equal weights at a
// terminator mean both texts ended.
template<typename A, typename B, typename WA, typename WB> Int CompareBy(const A *a, const B *b, WA wa, WB wb)
{
   // From here on null behaves as an empty text, so it equals "" and sorts before anything longer.
   a = OrEmpty(a);
   b = OrEmpty(b);
   for(;; a++, b++)
   {
      // The two sides may differ in width, so each has its own lookup. "a" against "AB" gives 47
      // and 47, then 0 for the terminator against 71, hence -1.
      const UShort x = wa(*a), y = wb(*b);
      if(x != y) return x < y ? -1 : 1;
      if(!*a) return 0;
   }
}

template<typename A, typename WA, typename WB> Bool StartsBy(const A *t, CChar8 *start, WA wt, WB ws, UShort wholeWord, UShort (*flag)(A))
{
   // An empty or null start matches everything, even a null text, so this test must come before
   // the one for t.
   if(!start || !*start) return true;
   if(!t) return false;
   Int i = 0;
   // A text shorter than the start ends the loop by itself: its terminator has weight 0, which no
   // character of the start has.
   for(; start[i]; i++) if(wt(t[i]) != ws(start[i])) return false;
   // wholeWord is a mask of flags; 0 turns the check off. The match fails only when the start's
   // last character and the next one of the text are both in the mask. With letters in it, "cat"
   // starts "cat-food" but not "category". The start is not empty here, so i - 1 is valid.
   return !wholeWord || !(Flag8(start[i - 1]) & wholeWord) || !(flag(t[i]) & wholeWord);
}

inline Bool IsSeparator(UInt c) { return c == '/' || c == '\\'; }

// The rest points into the caller's path and is valid only as long as that is. When there is no
// match it is the whole path, so a caller can use it without asking.
template<typename U> struct PathMatch {
   Bool     match;
   const U *rest;   // what follows the start in the path; null when nothing does
};

// Walks path and start together; "/" and "\\" match each other and the start must end at a
// component boundary of the path.
template<typename P, typename S, typename WP, typename WS> PathMatch<P> MatchPathStart(const P *path, const S *start, WP wp, WS ws)
{
   // An empty start matches any path, null included, and removes nothing.
   if(!start || !*start) return {true, path};
   if(!path) return {false, path};
   const P *const whole = path;
   Bool lastSeparator = false;
   for(;; path++, start++)
   {
      // Both units are widened without a sign, so 8-bit characters from 0x80 compare properly with
      // the separators.
      const UInt p = UInt(std::make_unsigned_t<P>(*path)), s = UInt(std::make_unsigned_t<S>(*start));
      const Bool pathSeparator = IsSeparator(p), startSeparator = IsSeparator(s);
      if(wp(*path) == ws(*start))
      {
         // Both texts ended together, so nothing follows.
         if(!p) return {true, nullptr};
         lastSeparator = pathSeparator;
         continue;
      }
      // The two slashes have different weights and do not pass the comparison above, so they are
      // paired here.
      if(pathSeparator && startSeparator) { lastSeparator = true; continue; }
      // The start ended just before a separator: "data/x" with "data" leaves "x".
      if(pathSeparator && !s) return {true, path + 1};
      // A single trailing separator on the start is forgiven: "data" matches "data/".
      if(!p && startSeparator && !start[1]) return {true, nullptr};
      // The start ended with its own separator, so the path already stands at the next component:
      // "data/x" with "data/" leaves "x". Without lastSeparator, "database" would pass for "data".
      if(!s && lastSeparator) return {true, path};
      return {false, whole};
   }
}

// Sequences of text with the same weights as word, with the word's letter or digit ends not
// glued to letters or digits of the text.
Bool ContainsWordN(CChar8 *t, CChar8 *word, Int n)
{
   // The word is given with a length because ContainsAnyWord passes slices of a list that have no
   // terminator of their own. An empty word is found in any text, null included.
   if(n <= 0) return true;
   if(!t || !*t) return false;
   constexpr UShort boundary = CHARF_ALPHA | CHARF_DIG10;
   // An end of the word that is neither letter nor digit needs no boundary, so "c++" may be
   // followed directly by a letter.
   const Bool firstInClass = Flag8(word[0]) & boundary, lastInClass = Flag8(word[n - 1]) & boundary;
   const UShort first = Weight8(word[0]);
   for(Int i = 0; t[i]; i++)
   {
      if(Weight8(t[i]) != first) continue;
      // The word has no zero among its n characters, so the text's terminator always mismatches
      // and the comparison cannot run past it.
      Int j = 1;
      while(j < n && Weight8(t[i + j]) == Weight8(word[j])) j++;
      if(j < n) continue;
      if(!firstInClass && !lastInClass) return true;
      // All n characters matched, so t[i + n] is at worst the terminator, which is neither letter
      // nor digit.
      const Bool before = i > 0 && (Flag8(t[i - 1]) & boundary), after = Flag8(t[i + n]) & boundary;
      // A glued match does not end the search. For "cat" in "concat cat" the match at 3 is refused
      // for the 'n' before it, and the one at 7 is accepted.
      if((!firstInClass || !before) && (!lastInClass || !after)) return true;
   }
   return false;
}

// A Str of the first n units of t (n > 0), with no slack.
Str Prefix(CChar *t, Int n)
{
   // Fills the Str's buffer directly, so the terminator and the length have to be set by hand
   // after the copy.
   Str out;
   out.reserve(n);
   std::memcpy(out._d, t, size_t(n) * sizeof(Char));
   out._d[n] = 0;
   out._length = n;
   return out;
}

// Listed units get their position in OrderList, the others follow in code order. Case is ignored
// only for listed pairs: Greek or Cyrillic capitals and small letters are not in the list and keep
// different weights.
void BuildWeights()
{
   constexpr UShort unset = 0xFFFF; // above every weight given (65374 is the last)
   for(auto &w : OrderTable) w = unset;
   for(Int w = 0; w < ListedWeights; w++)
   {
      OrderTable[OrderList[w].a] = UShort(w);
      OrderTable[OrderList[w].b] = UShort(w);
   }
   UShort next = ListedWeights;
   // Starts at 1 because U+0000 must keep weight 0 to itself; the walks rely on that to find the
   // end. U+0001 gets 211, U+0008 gets 218 and U+000B gets 219, as the two between are listed.
   for(UInt c = 1; c < 65536; c++) if(OrderTable[c] == unset) OrderTable[c] = next++;
   // Must come last, since it copies the finished weights of the first 256 units.
   for(UInt c = 0; c < 256; c++) OrderTable8[c] = OrderTable[c];
}

// Reads LowerTable, so the case tables must be complete first. The flags are added with OR, which
// is why the table is cleared before a fill.
void BuildFlags(const Bool *letter)
{
   for(auto &f : FlagTable) f = 0;
   for(const FlagRange &r : HandSetFlags)
      for(UInt c = r.first; c <= r.last; c++) FlagTable[c] |= r.flags;
   for(UInt c = 0; c < 65536; c++)
   {
      UShort f = FlagTable[c];
      if(letter[c]) f |= CHARF_ALPHA;
      // A unit counts as upper case when it has a different lower-case form.
      if(LowerTable[c] != c) f |= CHARF_UP;
      // The underscore is marked as a non-letter whatever the platform's letter data says.
      if(!(f & CHARF_ALPHA) || c == '_') f |= CHARF_NON_LETTER;
      if((c >= 0x0700 && c <= 0x1DFF) || c >= 0x2000) f |= CHARF_COMPLEX;
      FlagTable[c] = f;
   }
}

// A terminator is not a continuation byte. The decoders test the bytes in order and stop at the
// first failure, so a sequence cut off by the end of the text is never read beyond it.
inline Bool ContinuationByte(Byte b) { return (b & 0xC0) == 0x80; }

// Decodes one sequence starting at a byte >= 0x80; returns its length, 0 when the text ends there.
Int DecodeSequence(const Byte *s, Char *&d)
{
   const Byte lead = s[0];
   // A continuation byte without a lead ends the text.
   if(lead < 0xC0) return 0;
   if(!ContinuationByte(s[1])) return 0;
   if(lead < 0xE0)
   {
      const UInt u = UInt(lead & 0x1F) << 6 | (s[1] & 0x3F);
      // A sequence that decodes to zero ends the text, as a zero unit inside would be taken for
      // the terminator. A longer form than the value needs becomes '?': 0xC1 0x81 decodes to 0x41,
      // below 0x80.
      if(!u) return 0;
      *d++ = u < 0x80 ? Char('?') : Char(u);
      return 2;
   }
   if(!ContinuationByte(s[2])) return 0;
   if(lead < 0xF0)
   {
      const UInt u = UInt(lead & 0x0F) << 12 | UInt(s[1] & 0x3F) << 6 | (s[2] & 0x3F);
      if(!u) return 0;
      *d++ = u < 0x800 ? Char('?') : Char(u); // encoded surrogates pass: lone ones round-trip
      return 3;
   }
   if(!ContinuationByte(s[3])) return 0;
   // Leads from 0xF8 belong to no valid sequence; with three continuation bytes they are consumed
   // as one '?'.
   if(lead >= 0xF8)
   {
      *d++ = '?';
      return 4;
   }
   const UInt cp = UInt(lead & 0x07) << 18 | UInt(s[1] & 0x3F) << 12 | UInt(s[2] & 0x3F) << 6 | (s[3] & 0x3F);
   if(!cp) return 0;
   // Values that fit a shorter form or exceed U+10FFFF become '?'. Others are split into a
   // surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give 0xD83D and whose
   // lower ten bits 0x200 give 0xDE00.
   if(cp < 0x10000 || cp > 0x10FFFF) *d++ = '?';
   else
   {
      *d++ = Char(0xD800 + ((cp - 0x10000) >> 10));
      *d++ = Char(0xDC00 + ((cp - 0x10000) & 0x3FF));
   }
   return 4;
}

inline Bool HighSurrogate(Char c) { return c >= 0xD800 && c <= 0xDBFF; }
inline Bool LowSurrogate (Char c) { return c >= 0xDC00 && c <= 0xDFFF; }


// One byte per unit, one more from 0x80, another from 0x800; a surrogate pair counts 3 + 3
// that way but takes 4. u[n] is the terminator, so looking one unit ahead stays inside.
Long UTF8Length(CChar *u, Int n)
{
   // Counted in 64 bits, because three bytes for each unit can exceed what an Int holds.
   Long bytes = n;
   for(Int i = 0; i < n; i++)
   {
      const UInt c = u[i];
      // The 2 is taken off at the high unit of a pair, leaving 1 for it and 3 for the low one. An
      // unpaired surrogate keeps its 3, which agrees with EncodeUTF8.
      bytes += Int(c >= 0x80) + Int(c >= 0x800) - 2 * (Int((c & 0xFC00) == 0xD800) & Int((u[i + 1] & 0xFC00) == 0xDC00));
   }
   return bytes;
}

// Collects the bits of all units and tests once at the end; any unit from 0x80 leaves a bit at or
// above 0x80 set.
Bool AllAscii(CChar *u, Int n)
{
   UInt any = 0;
   for(Int i = 0; i < n; i++) any |= u[i];
   return any < 0x80;
}

// A high surrogate joins only a following low one; alone it takes the three-byte form.
// Returns the end of what it wrote.
Byte *EncodeUTF8(CChar *u, Int n, Byte *d)
{
   // The caller provides the room: up to three bytes a unit. No terminator is written.
   CChar *const end = u + n;
   while(u < end)
   {
      UInt c = *u++;
      if(c < 0x80) { *d++ = Byte(c); continue; }
      // The test against end comes before the look at the next unit. 0xD83D and 0xDE00 join to
      // 0x3D << 10 | 0x200, and with 0x10000 added that is 0x1F600.
      if(HighSurrogate(Char(c)) && u < end && LowSurrogate(*u)) c = ((c - 0xD800) << 10 | (*u++ - 0xDC00u)) + 0x10000;
      d += UTF8Bytes(c, d);
   }
   return d;
}

void SetProcessLocale()
{
   // LC_ALL replaces every category, so the numeric one has to be set after it.
   std::setlocale(LC_ALL, "");
   std::setlocale(LC_NUMERIC, "C"); // "." stays the decimal point of the C runtime's number texts
}

// The tables depend on no locale (the case data comes from a private neutral one), so they are
// the same whenever they are built: the first text call builds them, not the process's start. The
// process locale is still set before main, while no other thread exists.
const struct TextLocaleAtStart { TextLocaleAtStart() { SetProcessLocale(); } } TextLocaleAtStartUp;

// Runs with TablesBuild held by both callers, which also protects the static array. Nothing called
// from here may go through EnsureTables: on a first fill the flag is still false, and taking the
// mutex a second time on one thread is not allowed.
void FillTables()
{
   static Bool letter[65536];
   Platform::FillUnicodeCharData(LowerTable, UpperTable, letter);
   // Set after the platform's data, which would overwrite it, and before BuildFlags, which then
   // marks U+1E9E as upper case. The pair shares a weight in OrderList too.
   LowerTable[0x1E9E] = 0x00DF; // capital sharp s
   UpperTable[0x00DF] = 0x1E9E;
   BuildWeights();
   BuildFlags(letter);
}

// Several threads may arrive together; the first one fills and the others find the flag set once
// they get the mutex. The relaxed load is enough because the mutex already orders it after the
// fill.
void BuildTables()
{
   const std::lock_guard<std::mutex> guard(TablesBuild);
   if(TablesReady.load(std::memory_order_relaxed)) return;
   FillTables();
   TablesReady.store(true, std::memory_order_release);
}

} // namespace

/******************************************************************************/
// tables
/******************************************************************************/
void InitTextTables()
{
   // Unlike the first text call, this sets the locale again and fills the tables even when they
   // are ready.
   SetProcessLocale();
   const std::lock_guard<std::mutex> guard(TablesBuild);
   FillTables();
   TablesReady.store(true, std::memory_order_release);
}

UShort CharOrder (Char  c) { EnsureTables(); return Weight(c); }
UShort CharOrder8(Char8 c) { EnsureTables(); return Weight8(c); }
UShort CharFlag  (Char  c) { EnsureTables(); return FlagTable[c]; }
Char   CaseDown  (Char  c) { EnsureTables(); return LowerTable[c]; }
Char   CaseUp    (Char  c) { EnsureTables(); return UpperTable[c]; }

/******************************************************************************/
// comparison
/******************************************************************************/
Int Compare(CChar8 *a, CChar8 *b, Bool caseSensitive)
{
   // Raw values need no tables, so a case-sensitive comparison does not cause the build.
   if(caseSensitive) return CompareBy(a, b, Value8, Value8);
   EnsureTables();
   return CompareBy(a, b, Weight8, Weight8);
}

// The 8-bit side is not decoded as UTF-8: the byte 0xE9 equals U+00E9.
Int Compare(CChar *a, CChar8 *b, Bool caseSensitive)
{
   if(caseSensitive) return CompareBy(a, b, Value, Value8);
   EnsureTables();
   return CompareBy(a, b, Weight, Weight8);
}

// Compares raw bytes and so tells case apart, whereas Equal for two Str8 ignores it.
Int Compare(const Str8 &a, const Str8 &b)
{
   // Including the terminator of the shorter text settles prefixes: "ab" against "abc" compares
   // three bytes, 0 against 'c', and gives -1. For an empty text it is the single byte that
   // OrEmpty can supply.
   const Int n = (a.length() < b.length() ? a.length() : b.length()) + 1; // a terminator included
   const Int r = std::memcmp(OrEmpty(a.data()), OrEmpty(b.data()), size_t(n));
   return r < 0 ? -1 : r > 0;
}

Bool Equal(CChar8 *a, CChar8 *b, Bool caseSensitive) { return !Compare(a, b, caseSensitive); }

// Weights are compared unit by unit, so texts of different length cannot be equal and are refused
// before any lookup.
Bool Equal(const Str &a, const Str &b)
{
   if(a.length() != b.length()) return false;
   EnsureTables();
   for(Int i = 0; i < a.length(); i++) if(Weight(a.data()[i]) != Weight(b.data()[i])) return false;
   return true;
}

Bool Equal(const Str8 &a, CChar8 *b) { return !Compare(a.data(), b, false); }

Bool Equal(const Str8 &a, const Str8 &b)
{
   if(a.length() != b.length()) return false;
   EnsureTables();
   for(Int i = 0; i < a.length(); i++) if(Weight8(a.data()[i]) != Weight8(b.data()[i])) return false;
   return true;
}

// Ignores case, like Equal below the operators' != form.
Bool operator==(const Str &a, CChar8 *b) { return !Compare(a.data(), b, false); }
Bool operator!=(const Str &a, const Str &b) { return !Equal(a, b); }

/******************************************************************************/
// starts, ends and paths
/******************************************************************************/
Bool NonEmpty(CChar *t) { return t && *t; }

Bool Starts(CChar8 *t, CChar8 *start, Bool caseSensitive, UShort wholeWord)
{
   // Needed for the case-sensitive branch too, since the whole-word check reads the flag table.
   EnsureTables();
   return caseSensitive ? StartsBy(t, start, Value8, Value8, wholeWord, Flag8)
                        : StartsBy(t, start, Weight8, Weight8, wholeWord, Flag8);
}

Bool Starts(CChar *t, CChar8 *start, Bool caseSensitive, UShort wholeWord)
{
   EnsureTables();
   return caseSensitive ? StartsBy(t, start, Value, Value8, wholeWord, FlagWide)
                        : StartsBy(t, start, Weight, Weight8, wholeWord, FlagWide);
}

Bool Ends(CChar8 *t, CChar8 *end, Bool caseSensitive)
{
   const Int lt = Length(t), le = Length(end);
   // The length test keeps the offset from going negative. For "report.TXT" and ".txt" the
   // comparison starts at 10 - 4 = 6 and runs to both terminators; an empty end always matches.
   return lt >= le && !Compare(OrEmpty(t) + (lt - le), end, caseSensitive);
}

Bool StartsPath(CChar8 *path, CChar8 *start)
{
   EnsureTables();
   return MatchPathStart(path, start, Weight8, Weight8).match;
}

Bool StartsPath(CChar *path, CChar *start)
{
   EnsureTables();
   return MatchPathStart(path, start, Weight, Weight).match;
}

// Returns a pointer into path, not a copy: path itself when it does not begin with start, and null
// when both end together.
CChar *SkipStartPath(CChar *path, CChar *start)
{
   EnsureTables();
   return MatchPathStart(path, start, Weight, Weight).rest;
}

// Ignores case, and unlike SkipStartPath it asks for no component boundary: "database" without
// "data" is "base".
Str SkipStart(const Str &t, const Str &start)
{
   const Int n = start.length();
   if(!n || t.length() < n) return t;
   EnsureTables();
   for(Int i = 0; i < n; i++) if(Weight(t.data()[i]) != Weight(start.data()[i])) return t;
   return Str(t.data() + n);
}

Str SkipEnd(const Str &t, const Str &end)
{
   // keep is the length left after removal; a negative one means the end is longer than the text.
   // "File.TXT" without ".txt" keeps 8 - 4 = 4 units, "File".
   const Int n = end.length(), keep = t.length() - n;
   if(!n || keep < 0) return t;
   EnsureTables();
   for(Int i = 0; i < n; i++) if(Weight(t.data()[keep + i]) != Weight(end.data()[i])) return t;
   // Prefix needs at least one unit, so a text removed completely is returned as an empty Str
   // instead.
   return keep ? Prefix(t.data(), keep) : Str();
}

/******************************************************************************/
// words
/******************************************************************************/
Bool ContainsWord(CChar8 *t, CChar8 *word)
{
   EnsureTables();
   return ContainsWordN(t, word, Length(word));
}

// Words are separated by spaces only and are tested in place, by pointer and length.
Bool ContainsAnyWord(CChar8 *t, CChar8 *list)
{
   EnsureTables();
   list = OrEmpty(list);
   Bool anyWord = false;
   for(;;)
   {
      while(*list == ' ') list++;
      // The end of the list is reached only when no word was found. A list that held no word at
      // all counts as a match, the way an empty word does.
      if(!*list) return !anyWord;
      Int n = 0;
      while(list[n] && list[n] != ' ') n++;
      if(ContainsWordN(t, list, n)) return true;
      anyWord = true;
      list += n;
   }
}

/******************************************************************************/
// copies
/******************************************************************************/
Str UnixPath(const Str &s)
{
   // One unit replaces one unit, so length and terminator of the copy stay as they are.
   Str out(s);
   for(Int i = 0; i < out.length(); i++) if(out._d[i] == '\\') out._d[i] = '/';
   return out;
}

// The case table maps one unit to one unit, so the text can be changed in place without growing.
Str LowerCase(const Str &s)
{
   EnsureTables();
   Str out(s);
   for(Int i = 0; i < out.length(); i++) out._d[i] = LowerTable[out._d[i]];
   return out;
}

/******************************************************************************/
// UTF-8
/******************************************************************************/
Str FromUTF8(CChar8 *t)
{
   const size_t bytes = t ? std::strlen(t) : 0;
   if(!bytes) return Str();
   // The limit leaves one place for the terminator: 2147483646 + 1 is the largest Int.
   if(bytes > 2147483646) FatalExit("Str size too big");
   Str out;
   out.reserve(Int(bytes)); // never more units than bytes
   const Byte *s = reinterpret_cast<const Byte *>(t);
   const Byte *const end = s + bytes;
   Char *d = out._d;
   while(s < end)
   {
      const Byte lead = *s;
      if(lead < 0x80)
      {
         ULong w;
         // The length test keeps the eight-byte read inside the text, and memcpy permits any
         // alignment. A set top bit in any byte of w means a non-ASCII byte is among them.
         if(end - s >= 8 && (std::memcpy(&w, s, 8), !(w & 0x8080808080808080ull))) // an ASCII run, eight at a time
         {
            for(Int k = 0; k < 8; k++) d[k] = s[k];
            s += 8;
            d += 8;
            continue;
         }
         *d++ = lead;
         s++;
         continue;
      }
      // the common well-formed two- and three-byte forms inline, the rest decoded in full
      if(Byte(lead - 0xC2) < 0xE0 - 0xC2 && ContinuationByte(s[1]))
      {
         *d++ = Char((lead & 0x1F) << 6 | (s[1] & 0x3F));
         s += 2;
         continue;
      }
      // The subtraction wraps for leads below the range, so one comparison covers 0xE1 to 0xEF, as
      // above for 0xC2 to 0xDF. Leads 0xC0, 0xC1 and 0xE0 can begin overlong forms and are left to
      // DecodeSequence. 0xE2 0x82 0xAC gives 0x20AC.
      if(Byte(lead - 0xE1) < 0xF0 - 0xE1 && ContinuationByte(s[1]) && ContinuationByte(s[2]))
      {
         *d++ = Char((lead & 0x0F) << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F));
         s += 3;
         continue;
      }
      const Int used = DecodeSequence(s, d);
      // A malformed sequence ends the conversion; what was decoded before it is kept and the rest
      // is dropped.
      if(!used) break;
      s += used;
   }
   // The units were written straight into the buffer, so the length is taken from how far d has
   // moved.
   out._length = Int(d - out._d);
   *d = 0;
   return out;
}

Str8 ToUTF8(const Str &s)
{
   const Int n = s.length();
   if(!n) return Str8();
   Str8 out;
   // ASCII takes one byte a unit, so the size is known exactly, and n + 1 copies the terminator as
   // well.
   if(AllAscii(s.data(), n))
   {
      out.reserve(n);
      Copy16To8(out._d, s.data(), n + 1);
      out._length = n;
      return out;
   }
   // Encoding into the bound of three bytes per unit and fitting the buffer afterwards is
   // cheaper than counting first; only texts too long for that bound are counted.
   const Long bound = Long(n) * 3;
   // The bound holds up to 715827882 units, which times 3 is exactly 2147483646. Longer texts get
   // their true size from UTF8Length and may still fit.
   const Long bytes = bound <= 2147483646 ? bound : UTF8Length(s.data(), n);
   if(bytes > 2147483646) FatalExit("Str size too big");
   out.reserve(Int(bytes));
   const Int written = Int(EncodeUTF8(s.data(), n, reinterpret_cast<Byte *>(out._d)) - reinterpret_cast<Byte *>(out._d));
   // Fits the buffer to the bytes written plus a terminator: a single U+00E9 has a bound of 3 but
   // writes 2. The terminator goes in afterwards, because only the written bytes are asked to be
   // kept.
   out.reallocate(written + 1, written);
   out._d[written] = 0;
   out._length = written;
   return out;
}

} // namespace TG
