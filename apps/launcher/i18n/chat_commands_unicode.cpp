/*
 * Decodes UTF-8 strictly, normalises to NFC, lower-cases, and tells which script an allowed letter
 * belongs to. Normalising runs in three dependent steps: full decomposition, sorting of combining
 * marks, then recomposition. Hangul is computed, while other characters go through sorted tables
 * searched by halving. The functions share no mutable state; the decoder alone reports errors, and
 * its callers must check that flag before using the result.
 */
#include "i18n/chat_commands_unicode.h"

#include "i18n/unicode_tables.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <utility>

namespace {
// Hangul syllables compose and decompose arithmetically rather than through the tables.
constexpr char32_t SBase = 0xAC00, LBase = 0x1100, VBase = 0x1161, TBase = 0x11A7;
// NCount is 588 syllables per leading consonant and SCount is 11172, so the last syllable is
// U+D7A3. TBase lies one before the first trailing consonant, which leaves trailing index 0 to
// mean none.
constexpr char32_t LCount = 19, VCount = 21, TCount = 28, NCount = VCount * TCount, SCount = LCount * NCount;

// A tag of 0x20A holds class 2 and script 0x0A. The lookup below needs ranges that are sorted and
// do not overlap.
struct LetterRange { char32_t first, last; std::uint16_t tag; };  // tag: class in the high byte, script low

// Allowed letters of command names, sorted by code point.
constexpr LetterRange Letters[] = {
   {0x0041, 0x005A, 0x101}, {0x0061, 0x007A, 0x101}, {0x00C0, 0x00D6, 0x101}, {0x00D8, 0x00F6, 0x101},
   {0x00F8, 0x0131, 0x101}, {0x0134, 0x013E, 0x101}, {0x0141, 0x0148, 0x101}, {0x014A, 0x017E, 0x101},
   {0x0180, 0x01BF, 0x101}, {0x01CD, 0x01F0, 0x101}, {0x01F4, 0x024F, 0x101}, {0x0370, 0x0373, 0x102},
   {0x0376, 0x0377, 0x102}, {0x037B, 0x037D, 0x102}, {0x037F, 0x037F, 0x102}, {0x0386, 0x0386, 0x102},
   {0x0388, 0x038A, 0x102}, {0x038C, 0x038C, 0x102}, {0x038E, 0x03A1, 0x102}, {0x03A3, 0x03CF, 0x102},
   {0x03D7, 0x03E1, 0x102}, {0x03F3, 0x03F3, 0x102}, {0x03F7, 0x03F8, 0x102}, {0x03FA, 0x03FF, 0x102},
   {0x0400, 0x0481, 0x103}, {0x048A, 0x052F, 0x103}, {0x0620, 0x063F, 0x10B}, {0x0641, 0x064A, 0x10B},
   {0x066E, 0x066F, 0x10B}, {0x0671, 0x0674, 0x10B}, {0x0679, 0x06D3, 0x10B}, {0x06D5, 0x06D5, 0x10B},
   {0x06EE, 0x06EF, 0x10B}, {0x06FA, 0x06FC, 0x10B}, {0x06FF, 0x06FF, 0x10B}, {0x0750, 0x077F, 0x10B},
   {0x08A0, 0x08C8, 0x10B}, {0x0900, 0x0902, 0x20A}, {0x0903, 0x0903, 0x50A}, {0x0904, 0x0939, 0x10A},
   {0x093A, 0x093A, 0x20A}, {0x093B, 0x093B, 0x50A}, {0x093C, 0x093C, 0x20A}, {0x093E, 0x0940, 0x50A},
   {0x0941, 0x0948, 0x20A}, {0x0949, 0x094C, 0x50A}, {0x094D, 0x094D, 0x20A}, {0x094E, 0x094F, 0x50A},
   {0x0955, 0x0957, 0x20A}, {0x0960, 0x0961, 0x10A}, {0x0962, 0x0963, 0x20A}, {0x0972, 0x097F, 0x10A},
   {0x0981, 0x0981, 0x20C}, {0x0982, 0x0983, 0x50C}, {0x0985, 0x098C, 0x10C}, {0x098F, 0x0990, 0x10C},
   {0x0993, 0x09A8, 0x10C}, {0x09AA, 0x09B0, 0x10C}, {0x09B2, 0x09B2, 0x10C}, {0x09B6, 0x09B9, 0x10C},
   {0x09BC, 0x09BC, 0x20C}, {0x09BE, 0x09C0, 0x50C}, {0x09C1, 0x09C4, 0x20C}, {0x09C7, 0x09C8, 0x50C},
   {0x09CB, 0x09CC, 0x50C}, {0x09CD, 0x09CD, 0x20C}, {0x09CE, 0x09CE, 0x10C}, {0x09D7, 0x09D7, 0x50C},
   {0x09E0, 0x09E1, 0x10C}, {0x09E2, 0x09E3, 0x20C}, {0x09F0, 0x09F1, 0x10C}, {0x0B82, 0x0B82, 0x20D},
   {0x0B83, 0x0B83, 0x10D}, {0x0B85, 0x0B8A, 0x10D}, {0x0B8E, 0x0B90, 0x10D}, {0x0B92, 0x0B95, 0x10D},
   {0x0B99, 0x0B9A, 0x10D}, {0x0B9C, 0x0B9C, 0x10D}, {0x0B9E, 0x0B9F, 0x10D}, {0x0BA3, 0x0BA4, 0x10D},
   {0x0BA8, 0x0BAA, 0x10D}, {0x0BAE, 0x0BB9, 0x10D}, {0x0BBE, 0x0BBF, 0x50D}, {0x0BC0, 0x0BC0, 0x20D},
   {0x0BC1, 0x0BC2, 0x50D}, {0x0BC6, 0x0BC8, 0x50D}, {0x0BCA, 0x0BCC, 0x50D}, {0x0BCD, 0x0BCD, 0x20D},
   {0x0BD7, 0x0BD7, 0x50D}, {0x0E01, 0x0E2E, 0x109}, {0x0E30, 0x0E30, 0x109}, {0x0E31, 0x0E31, 0x209},
   {0x0E32, 0x0E33, 0x109}, {0x0E34, 0x0E39, 0x209}, {0x0E40, 0x0E45, 0x109}, {0x0E47, 0x0E4D, 0x209},
   {0x1E00, 0x1E99, 0x101}, {0x1E9C, 0x1EFF, 0x101}, {0x1F00, 0x1F15, 0x102}, {0x1F18, 0x1F1D, 0x102},
   {0x1F20, 0x1F45, 0x102}, {0x1F48, 0x1F4D, 0x102}, {0x1F50, 0x1F57, 0x102}, {0x1F59, 0x1F59, 0x102},
   {0x1F5B, 0x1F5B, 0x102}, {0x1F5D, 0x1F5D, 0x102}, {0x1F5F, 0x1F70, 0x102}, {0x1F72, 0x1F72, 0x102},
   {0x1F74, 0x1F74, 0x102}, {0x1F76, 0x1F76, 0x102}, {0x1F78, 0x1F78, 0x102}, {0x1F7A, 0x1F7A, 0x102},
   {0x1F7C, 0x1F7C, 0x102}, {0x1F80, 0x1F87, 0x102}, {0x1F90, 0x1F97, 0x102}, {0x1FA0, 0x1FA7, 0x102},
   {0x1FB0, 0x1FB4, 0x102}, {0x1FB6, 0x1FBA, 0x102}, {0x1FC2, 0x1FC4, 0x102}, {0x1FC6, 0x1FC8, 0x102},
   {0x1FCA, 0x1FCA, 0x102}, {0x1FD0, 0x1FD2, 0x102}, {0x1FD6, 0x1FDA, 0x102}, {0x1FE0, 0x1FE2, 0x102},
   {0x1FE4, 0x1FEA, 0x102}, {0x1FEC, 0x1FEC, 0x102}, {0x1FF2, 0x1FF4, 0x102}, {0x1FF6, 0x1FF8, 0x102},
   {0x1FFA, 0x1FFA, 0x102}, {0x3005, 0x3005, 0x404}, {0x3041, 0x3096, 0x305}, {0x309D, 0x309E, 0x405},
   {0x30A1, 0x30FA, 0x306}, {0x30FC, 0x30FC, 0x407}, {0x30FD, 0x30FE, 0x406}, {0x31F0, 0x31FF, 0x306},
   {0x3400, 0x4DBF, 0x304}, {0x4E00, 0x9FFF, 0x304}, {0xAC00, 0xD7A3, 0x308}, {0xFA0E, 0xFA0F, 0x304},
   {0xFA11, 0xFA11, 0x304}, {0xFA13, 0xFA14, 0x304}, {0xFA1F, 0xFA1F, 0x304}, {0xFA21, 0xFA21, 0x304},
   {0xFA23, 0xFA24, 0x304}, {0xFA27, 0xFA29, 0x304},
};

bool isSyllable(const char32_t c) { return c >= SBase && c < SBase + SCount; }

// Needs a table sorted by ascending cp. The result points into the table, or is null when the code
// point has no entry.
template <class T>
const T *findByCodePoint(const std::span<const T> table, const char32_t cp) {
   const auto it =
      std::lower_bound(table.begin(), table.end(), cp, [](const T &e, const char32_t c) { return e.cp < c; });
   return it != table.end() && it->cp == cp ? &*it : nullptr;
}

// Finds the first range starting after c; the one before it is the only range that can hold c. A
// code point before the first range or in a gap has class 0, meaning a starter.
std::uint8_t combiningClass(const char32_t c) {
   const std::span<const CombiningClassRange> ranges = combiningClassRanges();
   const auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                                    [](const char32_t v, const CombiningClassRange &r) { return v < r.first; });
   if (it == ranges.begin()) return 0;
   const CombiningClassRange &r = *std::prev(it);
   return c <= r.last ? r.ccc : 0;
}

void decompose(const char32_t c, CodePoints &out) {
   if (isSyllable(c)) {
      // For U+D55C, s is 10588: 10588 / 588 gives leading index 18, the remainder 4 gives vowel
      // index 0, and 10588 % 28 gives trailing index 4. The result is U+1112 U+1161 U+11AB.
      const char32_t s = c - SBase;
      out.push_back(LBase + s / NCount);
      out.push_back(VBase + (s % NCount) / TCount);
      if (s % TCount != 0) out.push_back(TBase + s % TCount);
      return;
   }
   const CanonicalDecomposition *const d = findByCodePoint(canonicalDecompositions(), c);
   if (d == nullptr) { out.push_back(c); return; }
   // The parts may decompose further, so both are followed down: U+1EA4 gives U+00C2 U+0301, and
   // then U+0041 U+0302 U+0301. A second of 0 marks a mapping to a single code point.
   decompose(d->first, out);
   if (d->second != 0) decompose(d->second, out);
}

// Stable sort of every run of non-starters by combining class.
void orderCanonically(CodePoints &text) {
   auto runStart = text.begin();
   while (runStart != text.end()) {
      runStart = std::find_if(runStart, text.end(), [](const char32_t c) { return combiningClass(c) != 0; });
      const auto runEnd = std::find_if(runStart, text.end(), [](const char32_t c) { return combiningClass(c) == 0; });
      // The sort must be stable, because the relative order of marks with the same class is
      // significant. Starters bound the runs and never move.
      std::stable_sort(runStart, runEnd,
                       [](const char32_t a, const char32_t b) { return combiningClass(a) < combiningClass(b); });
      runStart = runEnd;
   }
}

// Returns 0 when the two do not combine. Hangul builds up in two calls: U+1112 and U+1161 give
// U+D558, which then takes U+11AB to become U+D55C.
char32_t composePair(const char32_t a, const char32_t b) {
   if (a >= LBase && a < LBase + LCount && b >= VBase && b < VBase + VCount)
      return SBase + ((a - LBase) * VCount + (b - VBase)) * TCount;
   // Only a syllable without a trailing consonant can take one, hence the remainder test; b must
   // lie above TBase because index 0 stands for none.
   if (isSyllable(a) && (a - SBase) % TCount == 0 && b > TBase && b < TBase + TCount) return a + (b - TBase);
   const std::span<const PrimaryComposite> pairs = primaryComposites();
   const auto before = [](const PrimaryComposite &p, const std::pair<char32_t, char32_t> &k) {
      return p.first != k.first ? p.first < k.first : p.second < k.second;
   };
   // The table has to be sorted by first and then second, the same order the comparison uses.
   const auto it = std::lower_bound(pairs.begin(), pairs.end(), std::pair{a, b}, before);
   return it != pairs.end() && it->first == a && it->second == b ? it->composite : 0;
}

// Expects canonically ordered input and merges each code point into the last starter where it can.
// U+0061 U+0323 U+0302 first becomes U+1EA1 with U+0302 still to come, then U+1EAD.
CodePoints compose(const CodePoints &decomposed) {
   CodePoints out;
   std::ptrdiff_t starter = -1;  // index in out of the last starter, -1 before the first
   std::uint8_t lastClass = 0;   // class of the last code point kept in out
   for (const char32_t c : decomposed) {
      const std::uint8_t cc = combiningClass(c);
      if (starter >= 0) {
         const bool adjacent = static_cast<std::size_t>(starter) + 1 == out.size();
         // A kept mark blocks later ones of the same or a lower class. If a mark of class 230
         // stayed behind the starter, another of class 230 cannot jump over it.
         const bool unblocked = adjacent || (lastClass != 0 && lastClass < cc);
         const char32_t composite = unblocked ? composePair(out[static_cast<std::size_t>(starter)], c) : 0;
         if (composite != 0) {
            out[static_cast<std::size_t>(starter)] = composite;
            // The merged code point was not added to out, so lastClass must keep describing the
            // last one that was.
            continue;
         }
      }
      if (cc == 0) starter = static_cast<std::ptrdiff_t>(out.size());
      out.push_back(c);
      lastClass = cc;
   }
   return out;
}

bool isContinuation(const unsigned char b) { return (b & 0xC0) == 0x80; }
}

// On error the code points decoded so far are returned, so a partial result is possible. Example:
// C3 A9 gives 3 from the lead byte, shifted by 6 and joined with 0x29, which is U+00E9.
CodePoints utf8ToCodePoints(const std::string_view utf8, bool &error) {
   error = false;
   CodePoints out;
   for (std::size_t i = 0; i < utf8.size();) {
      const unsigned char lead = static_cast<unsigned char>(utf8[i]);
      std::size_t extra = 0;
      char32_t cp = lead, min = 0;
      if (lead < 0x80) { out.push_back(lead); ++i; continue; }
      // C0 and C1 could only begin overlong forms, and F5 upwards would exceed U+10FFFF, so these
      // leads fall through to the error branch along with stray continuation bytes.
      if (lead >= 0xC2 && lead <= 0xDF) { extra = 1; cp = lead & 0x1F; min = 0x80; }
      else if (lead >= 0xE0 && lead <= 0xEF) { extra = 2; cp = lead & 0x0F; min = 0x800; }
      else if (lead >= 0xF0 && lead <= 0xF4) { extra = 3; cp = lead & 0x07; min = 0x10000; }
      else { error = true; return out; }
      if (i + extra >= utf8.size()) { error = true; return out; }  // truncated
      for (std::size_t k = 1; k <= extra; ++k) {
         const unsigned char b = static_cast<unsigned char>(utf8[i + k]);
         if (!isContinuation(b)) { error = true; return out; }
         cp = (cp << 6) | (b & 0x3F);
      }
      // min catches overlong forms: E0 80 80 decodes to 0, below 0x800. Surrogates and values
      // above U+10FFFF can still come out of well-shaped sequences and are refused here.
      if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { error = true; return out; }
      out.push_back(cp);
      i += extra + 1;
   }
   return out;
}

CodePoints normalizeNfc(const CodePoints &text) {
   CodePoints decomposed;
   for (const char32_t c : text) decompose(c, decomposed);
   // Ordering must come between the two other steps: it needs the marks that decomposition
   // exposes, and compose judges blocking by their sorted classes.
   orderCanonically(decomposed);
   return compose(decomposed);
}

// One code point may become two, so the result can be longer than the input: U+0130 maps to U+0069
// U+0307. Neighbouring characters are not considered, and a code point without a mapping is
// copied.
CodePoints toLowerFull(const CodePoints &text) {
   CodePoints out;
   for (const char32_t c : text) {
      const LowerCaseMapping *const m = findByCodePoint(lowerCaseMappings(), c);
      if (m == nullptr) { out.push_back(c); continue; }
      out.push_back(m->first);
      if (m->second != 0) out.push_back(m->second);
   }
   return out;
}

// U+00D7 lies between two Latin ranges: the candidate ends at U+00D6, so the answer is 0. U+00E9
// falls in a range tagged 0x101 and gives script 1. The class byte is dropped, so combining marks
// in the table count as allowed too.
std::uint8_t commandLetterScript(const char32_t cp) {
   const auto it = std::upper_bound(std::begin(Letters), std::end(Letters), cp,
                                    [](const char32_t c, const LetterRange &r) { return c < r.first; });
   if (it == std::begin(Letters)) return 0;
   const LetterRange &r = *std::prev(it);
   return cp <= r.last ? static_cast<std::uint8_t>(r.tag & 0xFF) : 0;
}
