// The launcher's message rendering against the plainest possible lookup: one hash map probe and a
// substitution of the same arguments into the same template.
#include "i18n/messages.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int FillerKeys = 2000;
const char *const Template = "{player} fetched {count} files from {realm}";

// The language code is part of each filler key, so no filler text is shared between the catalogs
// of the chain.
LanguageCatalog filledCatalog(const std::string &code)
{
   LanguageCatalog catalog;
   catalog.code = code;
   for(int i = 0; i < FillerKeys; i++)
      catalog.texts.emplace("launcher.filler." + code + "." + std::to_string(i), "Filler text " + std::to_string(i));
   return catalog;
}

// de (current) -> fr -> en (default); "current" lives in de, "fallback" only in en.
void installChain()
{
   std::vector<LanguageCatalog> chain = {filledCatalog("de"), filledCatalog("fr"), filledCatalog("en")};
   // Catalog keys end in a plural suffix while renderKey passes the bare key, so the count
   // argument has to pick the form: 42 is "other" in German, 1 would be "one".
   chain[0].texts.emplace("launcher.bench.current_one", "{player} fetched one file from {realm}");
   chain[0].texts.emplace("launcher.bench.current_other", Template);
   chain[2].texts.emplace("launcher.bench.fallback_other", Template);
   LanguageInfo german;
   german.code = "de";
   german.name = "Deutsch";
   installCatalogs(german, std::move(chain));
}

I18nMessage benchMessage(const char *key)
{
   I18nMessage message(key);
   message.argText("player", "Anna").argText("realm", "Varnhollow").argNumber("count", 42);
   return message;
}

void renderKey(benchmark::State &state, const char *key)
{
   // The catalogs are global state: they are installed before the timed loop and replaced by an
   // empty set after it, so one benchmark's chain does not stay for the next.
   installChain();
   const I18nMessage message = benchMessage(key);
   for(auto _ : state) benchmark::DoNotOptimize(translateMessage(message));
   installCatalogs(LanguageInfo(), {});
}

void BM_TranslateMessageCurrentLanguage(benchmark::State &state) { renderKey(state, "launcher.bench.current"); }
void BM_TranslateMessageDefaultLanguage(benchmark::State &state) { renderKey(state, "launcher.bench.fallback"); }

struct PlainArg {
   std::string name, text;
};

// Copies the text byte by byte and replaces a placeholder when its name matches an argument. For
// "{player} fetched", pos 0 finds the brace at 7, compares the 6 bytes from 1, appends "Anna" and
// goes on at 8.
std::string substitute(const std::string &text, const std::vector<PlainArg> &args)
{
   std::string out;
   // The bench template has 43 bytes and renders to 37, so this one reservation is enough.
   out.reserve(text.size() + 16);
   for(std::size_t pos = 0; pos < text.size();)
   {
      const std::size_t close = text[pos] == '{' ? text.find('}', pos) : std::string::npos;
      const PlainArg *found = nullptr;
      if(close != std::string::npos)
         for(const PlainArg &arg : args)
            if(text.compare(pos + 1, close - pos - 1, arg.name) == 0) { found = &arg; break; }
      // An unknown name or an unclosed brace is kept as literal text; moving on by one byte
      // guarantees the loop ends.
      if(!found) { out += text[pos++]; continue; }
      out += found->text;
      pos = close + 1;
   }
   return out;
}

void BM_PlainMapAndSubstitution(benchmark::State &state)
{
   std::unordered_map<std::string, std::string> table;
   for(int i = 0; i < FillerKeys; i++) table.emplace("launcher.filler.de." + std::to_string(i), "Filler text");
   table.emplace("launcher.bench.current_other", Template);
   const std::string key = "launcher.bench.current_other";
   const std::int64_t count = 42;
   for(auto _ : state)
   {
      // A 64-bit integer needs at most 20 characters with its sign, so to_chars cannot run out of
      // room. It writes no terminator, hence the string built from the range below.
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, count).ptr;
      const std::vector<PlainArg> args = {{"player", "Anna"}, {"realm", "Varnhollow"}, {"count", std::string(digits, end)}};
      benchmark::DoNotOptimize(substitute(table.find(key)->second, args));
   }
}

} // namespace

BENCHMARK(BM_PlainMapAndSubstitution);
BENCHMARK(BM_TranslateMessageCurrentLanguage);
BENCHMARK(BM_TranslateMessageDefaultLanguage);

BENCHMARK_MAIN();
