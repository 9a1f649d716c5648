#pragma once
// The driver's own pipeline cache, kept beside the executable between runs as the driver's opaque
// bytes: read when the device is made, written back just before the cache is destroyed.
#include "Memory/Mems.h"
#include "Misc/Base.h"

namespace TG {

struct Str;

constexpr Long VkDriverCacheLimit = 64LL << 20; // bytes, on reading and on writing

struct DriverCacheFile {
   Bool       present = false;             // the file opened
   Mems<Byte> data;                        // empty for a missing, empty, oversized or short-read file
};

Str             VkDriverCachePath();       // the executable's folder + "/vulkan_pipeline.cache"
void            ReadDriverCache  (const Str &path, DriverCacheFile &cache); // logs an oversized file
void            VkLoadDriverCache();       // VkDriverPipelineCache made from the file, and the summary line
void            VkSaveDriverCache();       // the cache's data written atomically; nothing without a device or cache

} // namespace TG
