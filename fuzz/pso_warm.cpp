// The warm profile's reader over any bytes, for the device the seed files were written on
// (tools/make_pso_fixtures.py); whatever it accepts must hold only valid, distinct states.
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

struct WarmFile {                          // the reader opens a file: it lies in memory, one per process
   std::string path = "/dev/shm/fuzz_pso_warm." + std::to_string(getpid());
  ~WarmFile() { std::remove(path.c_str()); }
};

VkPsoDeviceIdentity SeedIdentity()
{
   VkPsoDeviceIdentity d;
   d.vendorID = 0x10005;
   d.deviceID = 0xBEEF;
   d.driverVersion = 0x5A5A0001;
   d.apiVersion = 0x00403000;
   for(int i = 0; i < 16; i++) d.pipelineCacheUUID[i] = Byte(0x30 + i);
   return d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   static WarmFile file;
   static const VkPsoDeviceIdentity identity = SeedIdentity();
   std::ofstream(file.path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(data), std::streamsize(size));
   Memc<VkPsoState> states;
   const VK_PSO_WARM_READ result = VkPsoWarmReadFile(Str(file.path.c_str()), identity, states);
   if(result != VK_PSO_WARM_OK && states.elms()) std::abort();
   if(states.elms() > VkPsoMaxRecords) std::abort();
   for(Int i = 0; i < states.elms(); i++)
   {
      if(!VkPsoState::valid(states[i], false)) std::abort();
      for(Int j = 0; j < i; j++)
         if(VkPsoState::equal(states[i], states[j])) std::abort();
   }
   return 0;
}
