// UTF-8 conversion against iconv and against a plain per-unit loop.
#include <benchmark/benchmark.h>

#include "Misc/Str.h"
#include "Misc/Text.h"

#include <iconv.h>
#include <string>
#include <vector>

using namespace TG;

namespace {

enum class Script { Ascii, Latin1, CjkEmoji };

// Whole sentences are appended until there are at least 4096 units, so a surrogate pair is never
// cut. The Ascii sentence has 56 units, so 74 copies make 4144.
std::u16string SampleUnits(Script script)
{
   std::u16string one;
   switch(script)
   {
      case Script::Ascii: one = u"The quick brown fox jumps over the lazy dog 0123456789. "; break;
      case Script::Latin1: one = u"Za\u00BF\u00F3\u0142\u0107 g\u0119\u015Bl\u0105 ja\u017A\u0144, caf\u00E9 na\u00EFve \u00FCber "; break;
      case Script::CjkEmoji: one = u"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8 \U0001F600\U0001F680 \uD55C\uAD6D\uC5B4 "; break;
   }
   std::u16string s;
   while(s.size() < 4096) s += one;
   return s;
}

// The Script value is the index, so the array must have as many places as the enum has values. The
// strings are static, so the returned reference stays valid for the whole run.
const Str &SampleStr(Script script)
{
   static Str samples[3];
   Str &s = samples[int(script)];
   // Zero length means not built yet, which works because SampleUnits never returns an empty
   // string.
   if(!s.length()) s = SampleUnits(script).c_str();
   return s;
}

const Str8 &SampleUtf8(Script script)
{
   static Str8 samples[3];
   Str8 &s = samples[int(script)];
   // Made from the UTF-16 sample, so both directions convert the same text.
   if(!s.length()) s = ToUTF8(SampleStr(script));
   return s;
}

// The straightforward conversions, one unit or one sequence per step.
size_t PlainToUtf8(const char16_t *u, size_t n, unsigned char *d)
{
   // The caller must provide three bytes per unit: a single unit needs at most three, and a
   // surrogate pair needs four for its two units. No terminating zero is written.
   unsigned char *const start = d;
   for(size_t i = 0; i < n; i++)
   {
      unsigned c = u[i];
      if(c < 0x80) *d++ = (unsigned char)c;
      else if(c < 0x800) { *d++ = (unsigned char)(0xC0 | c >> 6); *d++ = (unsigned char)(0x80 | (c & 0x3F)); }
      else if(c >= 0xD800 && c < 0xDC00 && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000)
      {
         // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98
         // 80. The ++i consumes the low half, so the loop does not meet it again.
         c = 0x10000 + ((c - 0xD800) << 10) + (u[++i] - 0xDC00);
         *d++ = (unsigned char)(0xF0 | c >> 18); *d++ = (unsigned char)(0x80 | (c >> 12 & 0x3F));
         *d++ = (unsigned char)(0x80 | (c >> 6 & 0x3F)); *d++ = (unsigned char)(0x80 | (c & 0x3F));
      }
      else { *d++ = (unsigned char)(0xE0 | c >> 12); *d++ = (unsigned char)(0x80 | (c >> 6 & 0x3F)); *d++ = (unsigned char)(0x80 | (c & 0x3F)); }
   }
   return size_t(d - start);
}

// The input must be well-formed UTF-8 that ends in a zero byte: the lead byte alone decides how
// many bytes are read, and the zero is the only stop.
size_t PlainFromUtf8(const unsigned char *s, char16_t *d)
{
   char16_t *const start = d;
   while(*s)
   {
      const unsigned b = *s;
      if(b < 0x80) { *d++ = char16_t(b); s++; }
      else if(b < 0xE0) { *d++ = char16_t((b & 0x1F) << 6 | (s[1] & 0x3F)); s += 2; }
      else if(b < 0xF0) { *d++ = char16_t((b & 0x0F) << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F)); s += 3; }
      else
      {
         // The reverse of the pair above: F0 9F 98 80 gives 0x1F600, less 0x10000 is 0xF600, whose
         // upper bits 0x3D make D83D and whose lower ten bits 0x200 make DE00.
         const unsigned cp = (b & 0x07) << 18 | (s[1] & 0x3F) << 12 | (s[2] & 0x3F) << 6 | (s[3] & 0x3F);
         *d++ = char16_t(0xD800 + ((cp - 0x10000) >> 10));
         *d++ = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
         s += 4;
      }
   }
   return size_t(d - start);
}

void SetBytes(benchmark::State &state, Script script)
{
   // Both directions count the UTF-16 size, two bytes per unit, so their rates can be compared
   // directly. Ascii counts 8288 bytes per iteration although its UTF-8 form has 4144.
   state.SetBytesProcessed(state.iterations() * Long(SampleStr(script).length()) * 2);
}

void ToUTF8Bench(benchmark::State &state, Script script)
{
   const Str &s = SampleStr(script);
   // The whole call is timed, including producing its result, while the two references write into
   // a buffer made before the loop.
   for(auto _ : state) benchmark::DoNotOptimize(ToUTF8(s).data());
   SetBytes(state, script);
}

void ToUTF8PlainLoop(benchmark::State &state, Script script)
{
   const Str &s = SampleStr(script);
   std::vector<unsigned char> out(size_t(s.length()) * 3 + 1);
   for(auto _ : state)
   {
      benchmark::DoNotOptimize(PlainToUtf8(s.data(), size_t(s.length()), out.data()));
      // Makes the compiler treat the buffer as read, so the stores into it cannot be dropped.
      benchmark::ClobberMemory();
   }
   SetBytes(state, script);
}

void ToUTF8Iconv(benchmark::State &state, Script script)
{
   const Str &s = SampleStr(script);
   std::vector<char> out(size_t(s.length()) * 3 + 1);
   // Naming the byte order keeps a byte order mark out of the conversion; the units in memory must
   // be little-endian to match.
   iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
   for(auto _ : state)
   {
      // iconv moves both pointers and lowers both counts as it works, so all four are set afresh
      // in each iteration. The const_cast only satisfies its signature.
      char *in = reinterpret_cast<char *>(const_cast<Char *>(s.data())), *o = out.data();
      size_t inLeft = size_t(s.length()) * 2, outLeft = out.size();
      benchmark::DoNotOptimize(iconv(cd, &in, &inLeft, &o, &outLeft));
      benchmark::ClobberMemory();
   }
   iconv_close(cd);
   SetBytes(state, script);
}

void FromUTF8Bench(benchmark::State &state, Script script)
{
   const Str8 &s = SampleUtf8(script);
   for(auto _ : state) benchmark::DoNotOptimize(FromUTF8(s.data()).data());
   SetBytes(state, script);
}

void FromUTF8PlainLoop(benchmark::State &state, Script script)
{
   const Str8 &s = SampleUtf8(script);
   // One unit per input byte is enough: no sequence yields more units than it has bytes, and a
   // four-byte one yields two.
   std::vector<char16_t> out(size_t(s.length()) + 1);
   for(auto _ : state)
   {
      benchmark::DoNotOptimize(PlainFromUtf8(reinterpret_cast<const unsigned char *>(s.data()), out.data()));
      benchmark::ClobberMemory();
   }
   SetBytes(state, script);
}

void FromUTF8Iconv(benchmark::State &state, Script script)
{
   const Str8 &s = SampleUtf8(script);
   std::vector<char> out(size_t(s.length()) * 2 + 2);
   iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
   for(auto _ : state)
   {
      char *in = const_cast<char *>(s.data()), *o = out.data();
      size_t inLeft = size_t(s.length()), outLeft = out.size();
      benchmark::DoNotOptimize(iconv(cd, &in, &inLeft, &o, &outLeft));
      benchmark::ClobberMemory();
   }
   iconv_close(cd);
   SetBytes(state, script);
}

// The last line has no semicolon, so each use below supplies it.
#define UTF8_BENCH(f) \
   BENCHMARK_CAPTURE(f, Ascii, Script::Ascii); \
   BENCHMARK_CAPTURE(f, Latin1, Script::Latin1); \
   BENCHMARK_CAPTURE(f, CjkEmoji, Script::CjkEmoji)

UTF8_BENCH(ToUTF8Bench);
UTF8_BENCH(ToUTF8PlainLoop);
UTF8_BENCH(ToUTF8Iconv);
UTF8_BENCH(FromUTF8Bench);
UTF8_BENCH(FromUTF8PlainLoop);
UTF8_BENCH(FromUTF8Iconv);

} // namespace
