// Thai word breaking against libthai's th_brk on the same dictionary and corpus: the Thai
// translations of the message catalogs installed on this machine.
#include "i18n/thai_wordbreak.h"

#include <benchmark/benchmark.h>
#include <thai/thwbrk.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {
constexpr const char *CatalogFolder = "/usr/share/locale/th/LC_MESSAGES";

// A file that cannot be opened gives an empty string, which addTranslations then rejects for lack
// of the magic number.
std::string readFile(const std::filesystem::path &path) {
   std::ifstream in(path, std::ios::binary);
   std::ostringstream all;
   all << in.rdbuf();
   return all.str();
}

// Reads in the machine's own byte order; memcpy allows any alignment. An offset past the end gives
// 0 instead of a read out of bounds.
std::uint32_t u32At(const std::string &b, const std::size_t at) {
   std::uint32_t v = 0;
   if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
   return v;
}

bool hasThai(const std::string &s) {
   for (std::size_t pos = 0; pos < s.size();) {
      const Utf8Step step = decodeUtf8At(s, pos);
      if (step.codePoint >= 0x0E00 && step.codePoint <= 0x0E7F) return true;
      pos = step.next;
   }
   return false;
}

// The translated strings of one little-endian .mo catalog; plural forms are separate texts.
void addTranslations(const std::string &mo, std::vector<std::string> &out) {
   // The magic number of gettext catalogs; one in the opposite byte order reads differently and is
   // skipped.
   if (u32At(mo, 0) != 0x950412DEu) return;
   // The header holds the number of strings at byte 8 and the offset of the translations' table at
   // 16.
   const std::uint32_t count = u32At(mo, 8), table = u32At(mo, 16);
   for (std::uint32_t i = 0; i < count; ++i) {
      // A table row is 8 bytes, length then offset: with the table at 1000, row 3 has its length
      // at 1024 and its offset at 1028.
      const std::uint32_t len = u32At(mo, table + 8 * i), off = u32At(mo, table + 8 * i + 4);
      // Widened before adding so the sum cannot wrap at 32 bits. A bad row ends this catalog, but
      // the texts already taken from it stay.
      if (static_cast<std::size_t>(off) + len > mo.size()) return;
      std::string_view all(mo.data() + off, len);
      // Plural forms are separated by zero bytes. For "ab\0c" the parts start at 0 and 3, then
      // start becomes 5, past the size of 4, and the loop ends.
      for (std::size_t start = 0; start <= all.size();) {
         const std::size_t nul = std::min(all.find('\0', start), all.size());
         std::string text(all.substr(start, nul - start));
         if (hasThai(text)) out.push_back(std::move(text));
         start = nul + 1;
      }
   }
}

// The three vectors run in parallel: index n is the same text in each. For a text, wide and byteOf
// have equal length, one more than its code points, for the terminator and the end offset.
struct Corpus {
   std::vector<std::string> texts;
   std::vector<std::vector<thwchar_t>> wide;       // the same texts for th_brk, zero-terminated
   std::vector<std::vector<std::int32_t>> byteOf;  // code-point index to byte offset, per text
   std::int64_t bytes = 0;
   int words = 0;
};

// The first call also loads the dictionary into the shared ThaiWordBreaker, so it must come before
// any findBreaks.
const Corpus &corpus() {
   static const Corpus c = [] {
      Corpus c;
      c.words = ThaiWordBreaker::instance().loadWords(readFile(THAI_WORDS));
      std::vector<std::filesystem::path> files;
      std::error_code ec;
      // With the error code given, a missing folder yields an empty range instead of an exception,
      // and the benchmarks then skip.
      for (const auto &e : std::filesystem::directory_iterator(CatalogFolder, ec))
         if (e.path().extension() == ".mo") files.push_back(e.path());
      // Directory order is unspecified; sorting keeps the order of the texts stable between runs.
      std::sort(files.begin(), files.end());
      for (const auto &f : files) addTranslations(readFile(f), c.texts);
      for (const std::string &t : c.texts) {
         std::vector<thwchar_t> w;
         std::vector<std::int32_t> b;
         // A Thai letter takes 3 bytes in UTF-8, so one followed by "a" gives the offsets 0 and 3,
         // then 4 for the end.
         for (std::size_t pos = 0; pos < t.size();) {
            const Utf8Step step = decodeUtf8At(t, pos);
            w.push_back(static_cast<thwchar_t>(step.codePoint));
            b.push_back(static_cast<std::int32_t>(pos));
            pos = step.next;
         }
         b.push_back(static_cast<std::int32_t>(t.size()));
         w.push_back(0);
         c.wide.push_back(std::move(w));
         c.byteOf.push_back(std::move(b));
         c.bytes += static_cast<std::int64_t>(t.size());
      }
      return c;
   }();
   return c;
}

// One breaker for the whole program, never deleted; the null path selects libthai's default
// dictionary.
ThBrk *libthai() {
   static ThBrk *const brk = th_brk_new(nullptr);
   return brk;
}

// Turns th_brk's code-point positions into byte offsets, the unit findBreaks reports. The caller
// owns pos so its room is reused from text to text.
std::vector<std::int32_t> libthaiBreaks(const Corpus &c, const std::size_t n, std::vector<int> &pos) {
   const std::vector<thwchar_t> &w = c.wide[n];
   pos.resize(w.size());
   const int found = th_brk_wc_find_breaks(libthai(), w.data(), pos.data(), pos.size());
   std::vector<std::int32_t> out;
   for (int i = 0; i < found; ++i)
      out.push_back(c.byteOf[n][static_cast<std::size_t>(pos[static_cast<std::size_t>(i)])]);
   return out;
}

// The last element of wide is the terminator, so the end of the text counts as not Thai.
bool isThaiAt(const Corpus &c, const std::size_t n, const std::size_t cp) {
   return cp < c.wide[n].size() - 1 && c.wide[n][cp] >= 0x0E00 && c.wide[n][cp] <= 0x0E7F;
}

// F-measure of our breaks against th_brk's, over breaks strictly inside Thai runs (the only
// places ours reports; th_brk also breaks at spaces and script changes).
double agreement(const Corpus &c) {
   std::int64_t both = 0, oursCount = 0, theirsCount = 0;
   std::vector<int> pos;
   for (std::size_t n = 0; n < c.texts.size(); ++n) {
      std::vector<std::int32_t> ours;
      ThaiWordBreaker::instance().findBreaks(c.texts[n].data(), c.texts[n].size(), ours);
      const std::set<std::int32_t> mine(ours.begin(), ours.end());
      std::set<std::int32_t> theirs;
      const std::vector<std::int32_t> &byteOf = c.byteOf[n];
      for (const std::int32_t b : libthaiBreaks(c, n, pos)) {
         // Goes back from byte offset to code-point index. The offsets rise strictly and b was
         // taken from them, so the search hits it exactly.
         const auto cp = static_cast<std::size_t>(std::lower_bound(byteOf.begin(), byteOf.end(), b) - byteOf.begin());
         if (cp > 0 && isThaiAt(c, n, cp) && isThaiAt(c, n, cp - 1)) theirs.insert(b);
      }
      for (const std::int32_t b : mine) both += theirs.count(b);
      oursCount += static_cast<std::int64_t>(mine.size());
      theirsCount += static_cast<std::int64_t>(theirs.size());
   }
   // Without breaks on one side, precision or recall would divide by zero.
   if (oursCount == 0 || theirsCount == 0) return 0.0;
   const double precision = static_cast<double>(both) / static_cast<double>(oursCount);
   const double recall = static_cast<double>(both) / static_cast<double>(theirsCount);
   // With 80 breaks in common, 100 of ours and 160 of theirs, precision is 0.8, recall 0.5 and the
   // result about 0.62.
   return precision + recall > 0 ? 2 * precision * recall / (precision + recall) : 0.0;
}

void ThaiWordBreakerFindBreaks(benchmark::State &state) {
   const Corpus &c = corpus();
   if (c.texts.empty() || c.words == 0) { state.SkipWithError("no Thai corpus or dictionary"); return; }
   std::vector<std::int32_t> out;
   for (auto _ : state) {
      for (const std::string &t : c.texts) {
         out.clear();
         ThaiWordBreaker::instance().findBreaks(t.data(), t.size(), out);
         benchmark::DoNotOptimize(out.data());
      }
   }
   state.SetBytesProcessed(state.iterations() * c.bytes);
   // Computed after the timed loop, so the comparison with libthai does not count towards the
   // time.
   state.counters["f_measure"] = agreement(c);
   state.counters["texts"] = static_cast<double>(c.texts.size());
}
BENCHMARK(ThaiWordBreakerFindBreaks)->Unit(benchmark::kMillisecond);

void LibthaiFindBreaks(benchmark::State &state) {
   const Corpus &c = corpus();
   if (c.texts.empty()) { state.SkipWithError("no Thai corpus"); return; }
   std::vector<int> pos;
   for (auto _ : state) {
      // The texts were widened in corpus(), so decoding is not timed here; the rate still uses
      // their UTF-8 bytes, which keeps it comparable with the other benchmark.
      for (const std::vector<thwchar_t> &w : c.wide) {
         pos.resize(w.size());
         benchmark::DoNotOptimize(th_brk_wc_find_breaks(libthai(), w.data(), pos.data(), pos.size()));
      }
   }
   state.SetBytesProcessed(state.iterations() * c.bytes);
}
BENCHMARK(LibthaiFindBreaks)->Unit(benchmark::kMillisecond);
}
