// ShaderCache::readEntry over any bytes, keyed by the key the bytes carry so that inputs reach the
// records behind it. A damaged entry is a miss; a crash, a sanitizer report or an allocation
// driven by a count the bytes do not back is a finding.
#include "File/File.h"
#include "Graphics/Shader/ShaderCache.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace TG;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   ShaderCacheKey key;
   if(size >= 24) std::memcpy(key.bytes, data + 8, 16);
   File f(data, Long(size));
   ShaderCompiler::SubShader stage;
   ShaderCache::readEntry(f, key, stage);
   return 0;
}
