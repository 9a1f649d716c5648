// The pipeline manifest's reader over any bytes; whatever it accepts must hold only valid records,
// and writing them again must give a file the reader takes back with as many records.
#include "Graphics/Gpu/PipelineProfile.h"
#include "Misc/Str.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace TG;

namespace {

struct ManifestFiles {                     // the reader opens a file: they lie in memory, one pair per process
   std::string path = "/dev/shm/fuzz_pso_manifest." + std::to_string(getpid());
   std::string again = path + ".again";
  ~ManifestFiles() { std::remove(path.c_str()); std::remove(again.c_str()); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   static ManifestFiles files;
   std::ofstream(files.path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(data), std::streamsize(size));
   Memc<VkPsoRecord> records;
   const Bool read = VkPsoReadManifest(Str(files.path.c_str()), records);
   if(!read && records.elms()) std::abort();
   if(!read || !records.elms()) return 0;
   for(Int i = 0; i < records.elms(); i++)
      if(!VkPsoRecord::valid(records[i]) || records[i].critical > 1) std::abort();
   const Int count = records.elms();
   Memc<VkPsoRecord> back;
   if(!VkPsoWriteManifest(Str(files.again.c_str()), records) || !VkPsoReadManifest(Str(files.again.c_str()), back) || back.elms() != count)
      std::abort();
   return 0;
}
