// PhysMtrl::load, without the physics SDK (the state every program here runs in), then its
// values checked against the ranges the loader promises.
#include "Physics/PhysMtrl.h"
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

// PhysMtrl::load opens a file: it lies in memory, one per process, removed at exit.
struct MaterialFile {
   std::string path = "/dev/shm/fuzz_physics_material_load." + std::to_string(getpid());
  ~MaterialFile() { std::remove(path.c_str()); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   static MaterialFile file;
   std::ofstream(file.path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(data), std::streamsize(size));
   PhysMtrl m;
   m.load(Str(file.path.c_str()));
   const Bool inRange = m.bounciness >= 0 && m.bounciness <= 1 && m.frictionStatic >= 0 && m.frictionDynamic >= 0
                     && m.density >= 0 && m.dampingLinear >= 0 && m.dampingAngular >= 0 && !m.pxMaterial;
   if(!inRange) std::abort();
   return 0;
}
