/*
 * Carries the driver's pipeline cache from one run to the next through a file. Loading reads the
 * file into memory and creates the cache from it, retrying with an empty one when creation fails.
 * Saving asks the driver for its bytes and replaces the file. A failure in either direction is not
 * fatal: the program goes on without the cache or without the saved file.
 */
#include "Graphics/Display/DriverCache.h"

#include "Application/Application.h"
#include "File/File.h"
#include "File/FileSystem.h"
#include "Graphics/Display/Device.h"
#include "Misc/Log.h"
#include "Misc/Path.h"
#include "Misc/Str.h"

namespace TG {

Str VkDriverCachePath() { return PathDirectory(App.exe) + "/vulkan_pipeline.cache"; }

void ReadDriverCache(const Str &path, DriverCacheFile &cache)
{
   // Both fields are reset first, so a reused structure keeps nothing from an earlier read.
   cache.present = false;
   cache.data.del();
   File f;
   if(!f.readStd(path)) return;
   cache.present = true;
   const Long size = f.size();
   // Checked before allocating, which also keeps the size within Int. Exactly 67108864 bytes is
   // still accepted.
   if(size > VkDriverCacheLimit)
   {
      LogLine("Vulkan: ignoring oversized/invalid driver pipeline cache");
      return;
   }
   if(size <= 0) return;
   cache.data.setNumDiscard(Int(size));
   // A short read discards everything, so a truncated cache is not handed to the driver.
   if(!f.get(cache.data.data(), Int(size))) cache.data.del();
}

namespace {

VkResult CreateCache(const DriverCacheFile &cache, Bool withData)
{
   VkPipelineCacheCreateInfo info = VkInfo<VkPipelineCacheCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO);
   if(withData)
   {
      info.initialDataSize = size_t(cache.data.elms());
      info.pInitialData = cache.data.data();
   }
   return vkCreatePipelineCache(VkLogicalDevice, &info, nullptr, &VkDriverPipelineCache);
}

} // namespace

void VkLoadDriverCache()
{
   DriverCacheFile cache;
   ReadDriverCache(VkDriverCachePath(), cache);
   const Bool withData = cache.data.elms() > 0;
   VkResult r = CreateCache(cache, withData);
   // Taken before the empty retry, whose success must not count. It means only that creation
   // succeeded with the data; a driver may succeed and still ignore data it finds incompatible.
   const Bool accepted = withData && r == VK_SUCCESS;
   if(r != VK_SUCCESS && withData)
   {
      LogLine(Str("Vulkan: driver pipeline cache rejected (") + Int(r) + "), retrying empty");
      r = CreateCache(cache, false);
   }
   if(r != VK_SUCCESS)
   {
      // The null handle also makes VkSaveDriverCache return at once.
      VkDriverPipelineCache = VK_NULL_HANDLE;
      LogLine(Str("Vulkan: failed to create pipeline cache (") + Int(r) + "); continuing without it");
   }
   LogLine(Str("Vulkan driver pipeline cache: file-present=") + (cache.present ? "1" : "0") + ", accepted=" + (accepted ? "1" : "0") +
           ", bytes=" + cache.data.elms());
}

void VkSaveDriverCache()
{
   if(!VkLogicalDevice || !VkDriverPipelineCache) return;
   size_t size = 0;
   if(vkGetPipelineCacheData(VkLogicalDevice, VkDriverPipelineCache, &size, nullptr) != VK_SUCCESS || !size || Long(size) > VkDriverCacheLimit) return;
   Mems<Byte> data;
   data.setNumDiscard(Int(size));
   // The second call updates the size to what was written. If the cache grew in between, the
   // result is VK_INCOMPLETE and nothing is saved.
   if(vkGetPipelineCacheData(VkLogicalDevice, VkDriverPipelineCache, &size, data.data()) != VK_SUCCESS || !size) return;
   File f;
   // The data is put into a memory file and rewound, so that the overwrite copies it from the
   // start.
   if(!f.writeMem(Long(size)) || !f.put(data.data(), Int(size)) || !f.setPos(0)) return;
   if(!SafeOverwrite(f, VkDriverCachePath(), nullptr, nullptr, ProcessOverwriteSuffix()))
      LogLine("Vulkan: failed to atomically save the driver pipeline cache");
}

} // namespace TG
