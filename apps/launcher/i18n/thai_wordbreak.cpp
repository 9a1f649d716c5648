/*
 * Finds places to break lines inside Thai text, which is written without spaces between words.
 * loadWords turns a word list into a sorted array with an index by first character; findBreaks
 * then cuts a text into runs of Thai code points, and segmentRun divides each run into dictionary
 * words and unknown stretches at the lowest cost. Results are byte offsets appended to the
 * caller's vector. Words must be loaded first, as an empty list yields no breaks. The hook at the
 * end serves callers through the one shared instance.
 */
#include "i18n/thai_wordbreak.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {
constexpr std::size_t MaxPieceCodePoints = 20;  // longer pieces are split at a valid boundary
constexpr char32_t ThaiFirst = ThaiWordBreaker::ThaiFirst;
constexpr std::size_t ThaiBlockSize = ThaiWordBreaker::ThaiBlockSize;
constexpr std::int32_t Infinite = std::numeric_limits<std::int32_t>::max();

bool isThai(const char32_t c) { return c >= ThaiFirst && c < ThaiFirst + ThaiBlockSize; }
// Vowels, tone marks and signs that belong to what precedes them, so no break may come before one.
bool isFollowingVowel(const char32_t c) { return (c >= 0x0E2F && c <= 0x0E3A) || (c >= 0x0E45 && c <= 0x0E4E); }
// Vowels written ahead of their consonant, so no break may come after one.
bool isLeadingVowel(const char32_t c) { return c >= 0x0E40 && c <= 0x0E44; }
bool isContinuation(const unsigned char b) { return (b & 0xC0) == 0x80; }

// Orders the ways to split a run: fewer unknown code points win first, then fewer pieces. {0, 5}
// therefore beats {1, 1}. The default is infinite, meaning not reached yet.
struct Cost {
   std::int32_t unknown = Infinite;  // code points outside dictionary words
   std::int32_t pieces  = Infinite;
   bool operator<(const Cost &o)const { return unknown != o.unknown ? unknown < o.unknown : pieces < o.pieces; }
   bool infinite()const { return unknown == Infinite; }
};

struct Cell {                        // best way to reach a position, and where it came from
   Cost cost;
   std::int32_t from = -1;
   bool fromUnknown = false;
};

void relax(Cell &cell, const Cost cost, const std::int32_t from, const bool fromUnknown) {
   if (!(cost < cell.cost)) return;  // strict: the first found of equal costs stays
   cell = {cost, from, fromUnknown};
}

std::string_view trimmedLine(std::string_view line) {
   static constexpr std::string_view Bom = "\xEF\xBB\xBF";
   // The byte order mark has to go before the blanks, or a first line starting with one would fail
   // the Thai test.
   if (line.substr(0, Bom.size()) == Bom) line.remove_prefix(Bom.size());
   while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
   while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' || line.back() == '\n'))
      line.remove_suffix(1);
   return line;
}

// True for an empty line as well, so the caller tests for that first. A malformed byte is decoded
// as its own small value, which is not Thai, and rejects the line.
bool isThaiWord(const std::string_view line) {
   for (std::size_t pos = 0; pos < line.size();) {
      const Utf8Step step = decodeUtf8At(line, pos);
      if (!isThai(step.codePoint)) return false;
      pos = step.next;
   }
   return true;
}

// Lookup within [lo, hi), which must hold every word beginning with the prefix and nothing that
// sorts before them; all of them share the prefix's first skip bytes, so only the bytes after
// those are compared. Both ends narrow to exactly the words beginning with the prefix: extending
// the prefix then searches only those.
int lookupIn(const std::vector<std::string_view> &words, const std::string_view prefix, std::size_t &lo,
             std::size_t &hi, const std::size_t skip) {
   const std::string_view rest = prefix.substr(skip);
   if (rest.size() == 3) {  // one more Thai code point: its three bytes as one number, no memcmp
      // A word of the range that ends at skip has no bytes there and sorts first, as 0 does.
      const auto at = [skip](const std::string_view w) -> std::uint32_t {
         if (w.size() < skip + 3) return 0;
         // The first byte goes highest, so comparing the numbers gives the same order as comparing
         // the bytes, which the binary search relies on.
         return std::uint32_t(static_cast<unsigned char>(w[skip])) << 16
              | std::uint32_t(static_cast<unsigned char>(w[skip + 1])) << 8 | static_cast<unsigned char>(w[skip + 2]);
      };
      const std::uint32_t want = at(prefix.substr(0, skip + 3)) | 0x1000000;  // above 0 even for a zero byte
      const auto key = [&at](const std::string_view w) { const std::uint32_t k = at(w); return k ? k | 0x1000000 : 0; };
      const auto first = std::partition_point(words.begin() + static_cast<std::ptrdiff_t>(lo),
                                              words.begin() + static_cast<std::ptrdiff_t>(hi),
                                              [&](const std::string_view w) { return key(w) < want; });
      const auto last = std::partition_point(first, words.begin() + static_cast<std::ptrdiff_t>(hi),
                                             [&](const std::string_view w) { return key(w) == want; });
      lo = static_cast<std::size_t>(first - words.begin());
      hi = static_cast<std::size_t>(last - words.begin());
      if (first == last) return 0;
      // A word equal to the prefix sorts before its extensions, so checking the first one is
      // enough. The result is 2 when the prefix is itself a word, 1 when it only begins longer
      // ones, and 0 when nothing matches.
      return first->size() == prefix.size() ? 2 : 1;
   }
   const auto first = std::lower_bound(words.begin() + static_cast<std::ptrdiff_t>(lo),
                                       words.begin() + static_cast<std::ptrdiff_t>(hi), rest,
                                       [skip](const std::string_view w, const std::string_view r) { return w.substr(skip) < r; });
   // Each word is cut to the length of rest before comparing, so all extensions of the prefix
   // compare equal and stay in the range.
   const auto last = std::partition_point(first, words.begin() + static_cast<std::ptrdiff_t>(hi),
                                          [skip, rest](const std::string_view w) { return w.substr(skip, rest.size()) <= rest; });
   lo = static_cast<std::size_t>(first - words.begin());
   hi = static_cast<std::size_t>(last - words.begin());
   if (first == last) return 0;
   return first->size() == prefix.size() ? 2 : 1;
}

std::string utf8Of(const char32_t thai) {  // a Thai-block code point as its three bytes
   return {static_cast<char>(0xE0), static_cast<char>(0x80 | ((thai >> 6) & 0x3F)),
           static_cast<char>(0x80 | (thai & 0x3F))};
}
}

// Working memory for one run. findBreaks fills cps and offsets, and segmentRun rebuilds the other
// vectors from them.
struct ThaiWordBreaker::RunScratch {
   std::vector<char32_t>     cps;
   std::vector<std::int32_t> offsets;    // byte offset of each code point, then the run's end
   std::vector<bool>         valid;      // boundary allowed before each position
   std::vector<std::size_t>  nextValid;  // first valid boundary after each position
   std::vector<std::size_t>  wordEnds;   // dictionary words starting at the current position end here
   std::vector<Cell>         W, U;       // reached by ending a word / an unknown stretch
};

// Decodes one code point and tells where the next starts: E0 B8 81 gives U+0E01 and a step of 3
// bytes. A stray, truncated or badly continued lead byte is returned as its own value with a step
// of 1, so a loop over the text always moves forward. At or past the end the code point is 0.
Utf8Step decodeUtf8At(const std::string_view text, const std::size_t pos) {
   if (pos >= text.size()) return {0, pos + 1};
   const unsigned char lead = static_cast<unsigned char>(text[pos]);
   if (lead < 0x80) return {lead, pos + 1};
   int extra = 0;
   char32_t cp = 0;
   if ((lead & 0xE0) == 0xC0) { extra = 1; cp = lead & 0x1F; }
   else if ((lead & 0xF0) == 0xE0) { extra = 2; cp = lead & 0x0F; }
   else if ((lead & 0xF8) == 0xF0) { extra = 3; cp = lead & 0x07; }
   else return {lead, pos + 1};
   if (pos + static_cast<std::size_t>(extra) >= text.size()) return {lead, pos + 1};  // truncated
   for (int i = 1; i <= extra; ++i) {
      const unsigned char b = static_cast<unsigned char>(text[pos + static_cast<std::size_t>(i)]);
      if (!isContinuation(b)) return {lead, pos + 1};
      cp = (cp << 6) | (b & 0x3F);
   }
   return {cp, pos + 1 + static_cast<std::size_t>(extra)};
}

ThaiWordBreaker &ThaiWordBreaker::instance() {
   static ThaiWordBreaker breaker;
   return breaker;
}

int ThaiWordBreaker::loadWords(const std::string_view dictionary) {
   // The old views point into text, so they are dropped before it is overwritten.
   words.clear();
   text.assign(dictionary);   // the words point into this copy
   const std::string_view all(text);
   words.reserve(static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n')) + 1);
   longest = 0;
   std::size_t start = 0;
   while (start < all.size()) {
      const std::size_t lf = all.find('\n', start);
      const std::size_t end = lf == std::string_view::npos ? all.size() : lf;
      const std::string_view line = trimmedLine(all.substr(start, end - start));
      start = end + 1;
      // Blank lines, lines starting with "#" and lines holding anything but Thai are skipped. A
      // word with a space or a Latin letter inside is therefore not loaded.
      if (line.empty() || line.front() == '#' || !isThaiWord(line)) continue;
      words.emplace_back(line);
      // In bytes, as segmentRun compares it with byte lengths to stop extending a candidate.
      longest = std::max(longest, line.size());
   }
   // The order is by bytes, which the binary searches need and which also puts duplicates side by
   // side for unique.
   if (!std::is_sorted(words.begin(), words.end())) std::sort(words.begin(), words.end()); // the built list comes sorted
   words.erase(std::unique(words.begin(), words.end()), words.end());
   // Words beginning with the k-th character of the block occupy [firstLetterStart[k],
   // firstLetterStart[k + 1]). The extra last entry closes the range of the final character, and a
   // character without words gets an empty range.
   for (std::size_t k = 0; k < ThaiBlockSize; ++k)
      firstLetterStart[k] = static_cast<std::size_t>(
         std::lower_bound(words.begin(), words.end(), utf8Of(ThaiFirst + static_cast<char32_t>(k))) - words.begin());
   firstLetterStart[ThaiBlockSize] = words.size();
   return static_cast<int>(words.size());
}

int ThaiWordBreaker::lookup(const std::string_view prefix)const {
   std::size_t lo = 0, hi = words.size();
   return lookupIn(words, prefix, lo, hi, 0);
}

// Appends to out and keeps what is already there. The offsets count bytes from the start of text,
// ascend within a call, and lie strictly inside a Thai run; the ends of a run are not reported.
void ThaiWordBreaker::findBreaks(const char *text, const std::size_t length, std::vector<std::int32_t> &out)const {
   // Offsets are 32-bit: a longer text gets no extra breaks rather than wrong ones.
   if (words.empty() || length == 0 || length > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
      return;
   const std::string_view t(text, length);
   thread_local RunScratch run;  // kept across calls: its vectors keep their capacity
   for (std::size_t pos = 0; pos < length;) {
      Utf8Step step = decodeUtf8At(t, pos);
      if (!isThai(step.codePoint)) { pos = step.next; continue; }
      run.cps.clear();
      run.offsets.clear();
      // Collects the whole run. On leaving, pos is at the first code point after it, or at the end
      // of the text.
      while (isThai(step.codePoint)) {
         run.cps.push_back(step.codePoint);
         run.offsets.push_back(static_cast<std::int32_t>(pos));
         pos = step.next;
         if (pos >= length) break;
         step = decodeUtf8At(t, pos);
      }
      // A single code point has no inner position to break at.
      if (run.cps.size() < 2) continue;
      run.offsets.push_back(static_cast<std::int32_t>(pos));  // end of the run
      segmentRun(run, text, out);
   }
}

void ThaiWordBreaker::segmentRun(RunScratch &run, const char *text, std::vector<std::int32_t> &out)const {
   const std::vector<char32_t> &c = run.cps;
   const std::vector<std::int32_t> &o = run.offsets;
   const std::size_t m = c.size();
   std::vector<bool> &valid = run.valid;
   valid.assign(m + 1, true);
   // A position is barred when the code point after it leans back or the one before it leans
   // forward. In the sequence 0E40 0E01 0E32 both inner positions are barred, so it stays
   // together. Positions 0 and m remain valid.
   for (std::size_t p = 1; p < m; ++p) valid[p] = !isFollowingVowel(c[p]) && !isLeadingVowel(c[p - 1]);
   std::vector<std::size_t> &nextValid = run.nextValid;
   nextValid.assign(m + 1, m);
   // Filled from the back, so each entry can reuse the one after it. As m is valid, every position
   // before it has a next boundary.
   for (std::size_t p = m; p-- > 0;) nextValid[p] = valid[p + 1] ? p + 1 : nextValid[p + 1];

   // Each position has two best costs: W when the last piece is a dictionary word, U when it is an
   // unknown stretch. They must be kept apart because lengthening an unknown stretch adds no
   // piece, while starting one does, so the dearer of the two can still lead to the cheaper whole.
   std::vector<Cell> &W = run.W, &U = run.U;
   W.assign(m + 1, Cell{});
   U.assign(m + 1, Cell{});
   W[0].cost = {0, 0};
   std::vector<std::size_t> &wordEnds = run.wordEnds;
   for (std::size_t i = 0; i < m; ++i) {
      if (W[i].cost.infinite() && U[i].cost.infinite()) continue;
      wordEnds.clear();
      const std::size_t letter = c[i] - ThaiFirst;
      // Starts from the words sharing the first character; each longer prefix then searches only
      // what the previous lookup left.
      std::size_t lo = firstLetterStart[letter], hi = firstLetterStart[letter + 1], shared = 0;
      for (std::size_t j = i + 1; j <= m; ++j) {
         const std::size_t bytes = static_cast<std::size_t>(o[j] - o[i]);
         if (bytes > longest) break;
         const int found = lookupIn(words, std::string_view(text + o[i], bytes), lo, hi, shared);
         // If no word begins with this prefix, none can begin with a longer one.
         if (found == 0) break;
         shared = bytes;
         // A word that would end at a barred position is not used, even though the dictionary has
         // it.
         if (found == 2 && valid[j]) wordEnds.push_back(j);
      }
      const auto from = static_cast<std::int32_t>(i);
      const std::size_t l = nextValid[i];
      for (const bool fromUnknown : {false, true}) {
         const Cost cost = (fromUnknown ? U : W)[i].cost;
         if (cost.infinite()) continue;
         for (const std::size_t j : wordEnds) relax(W[j], {cost.unknown, cost.pieces + 1}, from, fromUnknown);
         // Skipping to the next valid boundary is possible from any reached position, so the end
         // of the run is always reached, even if no word matches. Take 5 code points with all
         // positions valid, where only the first 3 form a word: W[3] is {0, 1}, U[4] is {1, 2} and
         // U[5] is {2, 2}, which gives one break, at 3.
         const Cost stretch{cost.unknown + static_cast<std::int32_t>(l - i), cost.pieces + (fromUnknown ? 0 : 1)};
         relax(U[l], stretch, from, fromUnknown);
      }
   }

   std::vector<std::size_t> bounds{m};
   // On equal cost the path ending in a word is taken.
   bool inUnknown = U[m].cost < W[m].cost;
   // Walks back from the end of the run. Each cell names the earlier position and, through
   // fromUnknown, the table to read there; from is always smaller than p, so the walk ends at 0.
   for (std::size_t p = m; p > 0;) {
      const Cell &cell = (inUnknown ? U : W)[p];
      const auto q = static_cast<std::size_t>(cell.from);
      if (q > 0 && !(inUnknown && cell.fromUnknown)) bounds.push_back(q);  // adjacent unknown stretches merge
      p = q;
      inUnknown = cell.fromUnknown;
   }
   bounds.push_back(0);
   std::reverse(bounds.begin(), bounds.end());

   for (std::size_t n = 0; n + 1 < bounds.size(); ++n) {
      std::size_t a = bounds[n];
      const std::size_t b = bounds[n + 1];
      // A long piece is cut at the last valid position within the limit: 45 code points with all
      // positions valid are cut after 20 and 40. If there is none, the first valid one beyond the
      // limit is taken, and without that the piece stays whole.
      while (b - a > MaxPieceCodePoints) {
         std::size_t s = 0;
         for (std::size_t p = a + MaxPieceCodePoints; p > a && s == 0; --p)
            if (valid[p]) s = p;
         for (std::size_t p = a + MaxPieceCodePoints; p < b && s == 0; ++p)
            if (valid[p]) s = p;
         if (s == 0) break;
         out.push_back(o[s]);
         a = s;
      }
      // The last bound is the end of the run and is left out.
      if (b < m) out.push_back(o[b]);
   }
}

// Expects begin <= end, as the difference is converted to an unsigned length. The offsets added to
// out are relative to begin.
void thaiWordBreakHook(const char *begin, const char *end, std::vector<std::int32_t> &out) {
   ThaiWordBreaker::instance().findBreaks(begin, static_cast<std::size_t>(end - begin), out);
}
