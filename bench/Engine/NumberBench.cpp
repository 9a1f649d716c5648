// Number parsing and formatting against the standard library, side by side.
#include <benchmark/benchmark.h>

#include "Misc/Number.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace TG;

namespace {

// The values 0 to 2 are the indexes into the samples of SampleTexts; a new form needs another slot
// there.
enum class Form { Integers, Decimals, Exponents };

struct Texts {
   std::vector<std::string> text;
   std::vector<size_t>      length;
};

const Texts &SampleTexts(Form form)
{
   static Texts samples[3];
   Texts &s = samples[int(form)];
   // An empty list marks a form not built yet; later calls return the same 1024 texts, so all the
   // parsers read identical input.
   if(!s.text.empty()) return s;
   std::mt19937_64 random(7);
   const auto digits = [&](std::string &t, int n) { for(int i = 0; i < n; i++) t += char('0' + random() % 10); };
   for(int k = 0; k < 1024; k++)
   {
      std::string t;
      // About a quarter of the texts are negative.
      if(random() % 4 == 0) t += '-';
      switch(form)
      {
         // At most 18 digits, so each value fits a signed 64-bit integer, whose limit has 19.
         // Leading zeros can occur.
         case Form::Integers: digits(t, 1 + int(random() % 18)); break;
         case Form::Decimals: digits(t, 1 + int(random() % 6)); t += '.'; digits(t, 1 + int(random() % 8)); break;
         case Form::Exponents:
            digits(t, 1); t += '.'; digits(t, 1 + int(random() % 16));
            // The exponent is 0 to 299 with either sign, so with one digit before the point the
            // values stay below the largest double, about 1.8e308.
            t += 'e'; if(random() % 2) t += '-'; t += std::to_string(random() % 300);
            break;
      }
      s.text.push_back(t);
      s.length.push_back(t.size());
   }
   return s;
}

void ParseNumberBench(benchmark::State &state, Form form)
{
   const Texts &s = SampleTexts(form);
   for(auto _ : state)
      for(const std::string &t : s.text)
      {
         CalcValue v;
         benchmark::DoNotOptimize(ParseNumber(t.c_str(), v, true));
         benchmark::DoNotOptimize(v.i);
      }
   state.SetItemsProcessed(state.iterations() * Long(s.text.size()));
}

void FromCharsBench(benchmark::State &state, Form form)
{
   const Texts &s = SampleTexts(form);
   for(auto _ : state)
      for(size_t k = 0; k < s.text.size(); k++)
      {
         // from_chars takes an end pointer instead of stopping at a zero byte; the stored lengths
         // spare a strlen in the timed loop.
         const char *t = s.text[k].c_str();
         // from_chars picks its parser by the type of v, so integers go through long long and the
         // other forms through double.
         if(form == Form::Integers)
         {
            long long v = 0;
            benchmark::DoNotOptimize(std::from_chars(t, t + s.length[k], v).ptr);
            benchmark::DoNotOptimize(v);
         }
         else
         {
            double v = 0;
            benchmark::DoNotOptimize(std::from_chars(t, t + s.length[k], v).ptr);
            benchmark::DoNotOptimize(v);
         }
      }
   state.SetItemsProcessed(state.iterations() * Long(s.text.size()));
}

void StrtodBench(benchmark::State &state, Form form)
{
   const Texts &s = SampleTexts(form);
   for(auto _ : state)
      for(const std::string &t : s.text)
      {
         char *end;
         // The integer texts are parsed as doubles here too, unlike in FromCharsBench.
         benchmark::DoNotOptimize(std::strtod(t.c_str(), &end));
         benchmark::DoNotOptimize(end);
      }
   state.SetItemsProcessed(state.iterations() * Long(s.text.size()));
}

BENCHMARK_CAPTURE(ParseNumberBench, Integers, Form::Integers);
BENCHMARK_CAPTURE(FromCharsBench, Integers, Form::Integers);
BENCHMARK_CAPTURE(StrtodBench, Integers, Form::Integers);
BENCHMARK_CAPTURE(ParseNumberBench, Decimals, Form::Decimals);
BENCHMARK_CAPTURE(FromCharsBench, Decimals, Form::Decimals);
BENCHMARK_CAPTURE(StrtodBench, Decimals, Form::Decimals);
BENCHMARK_CAPTURE(ParseNumberBench, Exponents, Form::Exponents);
BENCHMARK_CAPTURE(FromCharsBench, Exponents, Form::Exponents);
BENCHMARK_CAPTURE(StrtodBench, Exponents, Form::Exponents);

const std::vector<Long> &SampleIntegers()
{
   static std::vector<Long> v;
   if(v.empty())
   {
      std::mt19937_64 random(11);
      // The shift by 0 to 62 bits spreads the numbers over many lengths instead of leaving nearly
      // all of them at 18 or 19 digits. Each third one, k = 0, 3, 6 and so on, has its sign
      // flipped.
      for(int k = 0; k < 1024; k++) v.push_back(Long(random() >> (random() % 63)) * (k % 3 ? 1 : -1));
   }
   return v;
}

const std::vector<Dbl> &SampleDoubles()
{
   static std::vector<Dbl> v;
   if(v.empty())
   {
      std::mt19937_64 random(13);
      std::uniform_real_distribution<Dbl> d(-100000.0, 100000.0);
      for(int k = 0; k < 1024; k++) v.push_back(d(random));
   }
   return v;
}

void IntToTextBench(benchmark::State &state)
{
   NumberText t;
   for(auto _ : state)
      for(const Long v : SampleIntegers()) benchmark::DoNotOptimize(IntToText(v, t));
   // 1024 is the number of samples built above; it has to change with them, or the items per
   // second are wrong.
   state.SetItemsProcessed(state.iterations() * 1024);
}

void IntToCharsBench(benchmark::State &state)
{
   // A signed 64-bit number takes at most 20 characters with its sign, so to_chars can't run out
   // of room.
   char t[32];
   for(auto _ : state)
      for(const Long v : SampleIntegers())
      {
         benchmark::DoNotOptimize(std::to_chars(t, t + sizeof(t), v).ptr);
         // DoNotOptimize covers only the returned pointer; this makes the compiler treat the
         // characters in t as read, so their writes stay.
         benchmark::ClobberMemory();
      }
   state.SetItemsProcessed(state.iterations() * 1024);
}

void DoubleToTextBench(benchmark::State &state)
{
   const Int precision = Int(state.range(0));
   NumberText t;
   for(auto _ : state)
      for(const Dbl v : SampleDoubles()) benchmark::DoNotOptimize(DoubleToText(v, t, precision));
   state.SetItemsProcessed(state.iterations() * 1024);
}

void DoubleToCharsBench(benchmark::State &state)
{
   const int precision = int(state.range(0));
   // Values within 100000 take at most 17 characters at 9 decimals: sign, six digits, point and
   // nine more.
   char t[64];
   for(auto _ : state)
      for(const Dbl v : SampleDoubles())
      {
         benchmark::DoNotOptimize(std::to_chars(t, t + sizeof(t), v, std::chars_format::fixed, precision).ptr);
         benchmark::ClobberMemory();
      }
   state.SetItemsProcessed(state.iterations() * 1024);
}

BENCHMARK(IntToTextBench);
BENCHMARK(IntToCharsBench);
// 3 and 9 are the decimals, given to both formatters so that the rows compare like with like.
BENCHMARK(DoubleToTextBench)->Arg(3)->Arg(9);
BENCHMARK(DoubleToCharsBench)->Arg(3)->Arg(9);

} // namespace
