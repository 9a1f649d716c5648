// parseCatalogText, parseLanguageList, and loadCatalogBundle with readBundleCatalogs.
#include "i18n/catalogs.h"
#include "i18n/languages.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The bundle readers open a file: it lies in memory, one per process, removed at exit.
struct BundleFile {
   // The process id in the name keeps fuzzers running side by side from overwriting each other's
   // bundle.
   std::string path = "/dev/shm/fuzz_catalogs." + std::to_string(getpid()) + ".bundle";
  ~BundleFile() { std::remove(path.c_str()); }
};

} // namespace

// The first byte picks the reader.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   if(size < 1) return 0;
   // Borrows the input without copying; it is not null-terminated, and a one-byte input gives an
   // empty text.
   const std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
   std::string error;
   // A first byte of 5 gives 5 % 3 = 2, the bundle case.
   switch(data[0] % 3)
   {
      case 0:
      {
         LanguageCatalog catalog;
         std::vector<std::string> duplicates;
         parseCatalogText(catalog, text, &error, &duplicates);
         break;
      }
      case 1:
      {
         std::vector<LanguageInfo> languages;
         std::string defaultLanguage;
         parseLanguageList(text, languages, defaultLanguage, &error);
         break;
      }
      case 2:
      {
         static BundleFile file;
         // The unnamed stream is destroyed at the end of this statement, which flushes and closes
         // the file before the loader opens it; truncation drops the tail of a longer earlier
         // input.
         std::ofstream(file.path, std::ios::binary | std::ios::trunc).write(text.data(), std::streamsize(text.size()));
         std::vector<BundleEntry> entries;
         std::vector<BundleMember> members;
         // Members are read only after the entries load, from the same path, so the file must stay
         // unchanged between the two calls.
         if(loadCatalogBundle(file.path, entries, &error)) readBundleCatalogs(file.path, members, &error);
         break;
      }
   }
   return 0;
}
