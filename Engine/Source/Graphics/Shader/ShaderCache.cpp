#include "Graphics/Shader/ShaderCache.h"

namespace TG {

std::atomic<Bool> ShaderCache::initialized{false};
Bool              ShaderCache::enabled = false;
SyncLock          ShaderCache::statsLock;
Int               ShaderCache::hits          = 0;
Int               ShaderCache::misses        = 0;
Int               ShaderCache::stores        = 0;
Int               ShaderCache::writeFailures = 0;

void ShaderCache::setup() { initialized.store(true, std::memory_order_release); }

} // namespace TG
