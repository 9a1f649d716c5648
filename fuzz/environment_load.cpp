// Environment::read over a memory File: every block of every version, the obsolete skips and the
// string counts. The images stay named only: looking them up is the "Image" cache's business.
#include "File/File.h"
#include "Graphics/Gpu/Environment.h"

#include <cstddef>
#include <cstdint>

using namespace TG;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   File f(data, Long(size));
   Environment e;
   EnvironmentImageNames names;
   if(!e.read(f, names)) e.reset();
   return 0;
}
