// Enum::load, then both lookups of every element.
#include "Game/Enum.h"
#include "Misc/Str.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

using namespace TG;

namespace {

// Enum::load opens a file: it lies in memory, one per process, removed at exit.
struct EnumFile {
   std::string path = "/dev/shm/fuzz_enum_load." + std::to_string(getpid());
  ~EnumFile() { std::remove(path.c_str()); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   static EnumFile file;
   std::ofstream(file.path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(data), std::streamsize(size));
   Enum e;
   if(e.load(Str(file.path.c_str())))
      for(Int i = 0; i < e.elms.elms(); i++)
      {
         e.find(Str(e.elms[i].name).data());
         e.find(e.elms[i].id);
      }
   return 0;
}
