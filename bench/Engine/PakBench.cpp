// Lookups in the merged tree of the pak set against a std::map keyed by the full path, ordered
// by the same case-insensitive sort weights: 10^5 files in three levels of folders.
#include <benchmark/benchmark.h>

#include "File/PakSet.h"
#include "Misc/Str.h"
#include "Misc/Text.h"
#include "PakWriter.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace TG;

namespace {

constexpr int Folders = 50, Subfolders = 40, Files = 50; // 100000 files

// Two paths that differ only in case compare as equal here, so they would share one key in the
// map.
struct WeightLess {
   bool operator()(const std::u16string &a, const std::u16string &b)const { return ComparePakName(a.c_str(), b.c_str()) < 0; }
};

struct Corpus {
   std::vector<Str>                                       queries;   // every file once, shuffled
   std::map<std::u16string, const PakEntry *, WeightLess> byPath;
};

// FilePath(3, 7, 12) gives "Folder3/Sub7/file_12.dat"; each triple gives a different path, so no
// map key repeats.
std::string FilePath(int f, int s, int n)
{
   std::string path = "Folder";
   path.append(std::to_string(f)).append("/Sub").append(std::to_string(s)).append("/file_").append(std::to_string(n)).append(".dat");
   return path;
}

// The pak is written once and mounted; the map holds the same entries.
const Corpus &TheCorpus()
{
   // A non-empty query list marks the corpus as built, so the pak is written and mounted by the
   // first bench to ask and later calls return at once.
   static Corpus corpus;
   if(!corpus.queries.empty()) return corpus;
   std::vector<PakWriter::Item> items;
   for(int f = 0; f < Folders; f++)
      for(int s = 0; s < Subfolders; s++)
         for(int n = 0; n < Files; n++)
         {
            PakWriter::Item item;
            item.path = FilePath(f, s, n);
            // One byte per file is enough, since the benches look names up and never read the
            // data.
            item.data = {std::uint8_t(n)};
            items.push_back(std::move(item));
         }
   const std::string file = (std::filesystem::temp_directory_path() / "tg-pak-bench.pak").string();
   std::string error;
   if(!PakWriter::Write(file, items, {}, error) || !Paks.add(Str(file.c_str()))) std::abort();
   std::filesystem::remove(file);
   for(const PakWriter::Item &item : items)
   {
      const Str path(item.path.c_str());
      corpus.queries.push_back(path);
      // The map stores the entry pointer that the pak set itself returns, so both sides lead to
      // the same entries. The result of find is used unchecked because every path was just written
      // to the mounted pak.
      corpus.byPath.emplace(std::u16string(path.data(), size_t(path.length())), Paks.find(path)->entry);
   }
   // The fixed seed repeats the same order in every run, and the shuffle keeps consecutive queries
   // from walking one folder after another.
   std::shuffle(corpus.queries.begin(), corpus.queries.end(), std::mt19937(7));
   return corpus;
}

void BM_PakSetFind(benchmark::State &state)
{
   const Corpus &c = TheCorpus();
   size_t i = 0;
   for(auto _ : state)
   {
      benchmark::DoNotOptimize(Paks.find(c.queries[i]));
      // Wrapping by comparison keeps a division out of the timed loop.
      if(++i == c.queries.size()) i = 0;
   }
}
BENCHMARK(BM_PakSetFind);

void BM_PakSetFindLocked(benchmark::State &state) // as opening by name does it
{
   const Corpus &c = TheCorpus();
   size_t i = 0;
   for(auto _ : state)
   {
      // The guard is taken and released once per lookup, so the gap to BM_PakSetFind is the cost
      // of the lock with no other thread competing.
      ScopedSyncLock guard(Paks.lock);
      benchmark::DoNotOptimize(Paks.find(c.queries[i]));
      if(++i == c.queries.size()) i = 0;
   }
}
BENCHMARK(BM_PakSetFindLocked);

void BM_MapFindFullPath(benchmark::State &state)
{
   const Corpus &c = TheCorpus();
   // The keys are converted ahead of the loop, so the map is not charged for building strings.
   std::vector<std::u16string> keys;
   for(const Str &q : c.queries) keys.emplace_back(q.data(), size_t(q.length()));
   size_t i = 0;
   for(auto _ : state)
   {
      benchmark::DoNotOptimize(c.byPath.find(keys[i]));
      if(++i == keys.size()) i = 0;
   }
}
BENCHMARK(BM_MapFindFullPath);

} // namespace
