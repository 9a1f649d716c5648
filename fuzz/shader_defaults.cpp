// ShaderDefaultsCheck::parseFile over one source text, from an empty record each time.
#include "File/File.h"
#include "Graphics/Shader/ShaderDefaultsCheck.h"

#include <cstddef>
#include <cstdint>

using namespace TG;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   ShaderDefaultsCheck::declared.clear();
   ShaderDefaultsCheck::count = 0;
   File f(data, Long(size));
   ShaderDefaultsCheck::parseFile(f);
   return 0;
}
