// The launcher's JSON reader on a manifest-shaped document of about 4 MiB, against nlohmann-json
// and simdjson's DOM parser on the same bytes.
#include <benchmark/benchmark.h>

#include "shell/json.h"

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <cstdio>
#include <random>
#include <string>

namespace {

// One entry per line as the signed-build maker writes them, up to just below the 4 MiB limit.
std::string manifestDocument()
{
   // The fixed seed and plain modulo, in place of a library distribution, give the same document
   // on every run and with every standard library.
   std::mt19937 random(17);
   const char *const components[] = {"base", "tex-high", "tex-medium", "voice-de", "voice-en"};
   std::string text = "{\n  \"schemaVersion\": 1,\n  \"buildId\": \"2026.12.22-1\",\n  \"clientVersion\": \"1.4.2\",\n"
                      "  \"minLauncherVersion\": \"0.12.0\",\n  \"platform\": \"windows\",\n  \"tree\": [\n";
   std::string line;
   for(int i = 0; ; i++)
   {
      char sha[65];
      for(int k = 0; k < 64; k++) sha[k] = "0123456789abcdef"[random() % 16];
      sha[64] = 0;
      const unsigned size = random() % 50000000;
      const unsigned zsize = size / 3 + random() % 1000;
      // 64 tiles share a region, so entry 130 is region-2/tile-130. Entry 0 and every seventh
      // after it get an accented UTF-8 name, so the parsers also meet multi-byte text.
      line = "    {\"path\": \"Bin/world/region-" + std::to_string(i / 64) + "/tile-" + std::to_string(i) +
             (i % 7 ? ".pak" : " \xC3\xA9t\xC3\xA9.dat") + "\", \"sha256\": \"" + sha + "\", \"size\": " + std::to_string(size) +
             ", \"zsize\": " + std::to_string(zsize) + ", \"component\": \"" + components[i % 5] + "\", \"exec\": " +
             (i % 11 ? "false" : "true") + "}";
      // Checked before the separator is added, so an entry that does not fit leaves no trailing
      // comma. The 16 covers that separator (2 bytes) and the closing brackets (7 bytes), which
      // keeps the finished text under the limit.
      if(text.size() + line.size() + 16 > 4194304 - 64) break;
      if(i) text += ",\n";
      text += line;
   }
   return text + "\n  ]\n}\n";
}

const std::string &document()
{
   // Built on the first call and kept, so the parsers read identical bytes and setThroughput can
   // ask for the size cheaply.
   static const std::string text = manifestDocument();
   return text;
}

void setThroughput(benchmark::State &state) { state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(document().size())); }

void parseJsonReader(benchmark::State &state)
{
   const std::string &text = document();
   for(auto _ : state)
   {
      // Declared inside the loop, so building and freeing the tree are both part of the time.
      JsonValue value;
      std::string error;
      if(!parseJson(text, value, &error)) state.SkipWithError(error.c_str());
      benchmark::DoNotOptimize(value);
   }
   setThroughput(state);
}
BENCHMARK(parseJsonReader)->Unit(benchmark::kMillisecond);

void parseNlohmann(benchmark::State &state)
{
   const std::string &text = document();
   for(auto _ : state)
   {
      nlohmann::json value = nlohmann::json::parse(text);
      benchmark::DoNotOptimize(value);
   }
   setThroughput(state);
}
BENCHMARK(parseNlohmann)->Unit(benchmark::kMillisecond);

void parseSimdjsonDom(benchmark::State &state)
{
   // simdjson reads a little past the end of its input, so it needs this padded copy, made once
   // outside the timing.
   const simdjson::padded_string text(document());
   // Kept across iterations so its buffers are reused; an element points into them and is valid
   // only until the next parse.
   simdjson::dom::parser parser;
   for(auto _ : state)
   {
      simdjson::dom::element value;
      if(parser.parse(text).get(value)) state.SkipWithError("simdjson refused the document");
      benchmark::DoNotOptimize(value);
   }
   setThroughput(state);
}
BENCHMARK(parseSimdjsonDom)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
