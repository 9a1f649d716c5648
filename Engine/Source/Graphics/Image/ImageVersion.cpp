#include "Graphics/Image/Image.h"

#include "Memory/Map.h"
#include "Misc/Sync.h"

#include <atomic>
#include <cstdint>
#include <new>

namespace TG {

namespace {

Int CompareAddress(const CPtr &a, const CPtr &b)
{
   const uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
   return x < y ? -1 : x > y;
}

// Entries are never removed: an address a new image reuses keeps its entry and gets newer numbers.
struct ImageVersionRegistryClass {
   SyncLock                                   outer; // around every access, before the map's own lock
   LockedMap<CPtr, ULong, CompareAddress>     map;
};

// Made on first use by whichever thread asks first; images are released until the process ends,
// after static destructors have begun, so it is never destroyed.
ImageVersionRegistryClass &ImageVersionRegistry()
{
   alignas(ImageVersionRegistryClass) static Byte storage[sizeof(ImageVersionRegistryClass)];
   static ImageVersionRegistryClass *const registry = new(storage) ImageVersionRegistryClass;
   return *registry;
}

std::atomic<ULong> VersionSequence{0};     // versions are its values after the increase: the first is 1
std::atomic<Bool>  VersionAsked{false};    // until set, nothing is watched and a bump is one test

} // namespace

ULong ImageVersionGet(const Image &image)
{
   VersionAsked.store(true, std::memory_order_release);
   ImageVersionRegistryClass &registry = ImageVersionRegistry();
   const ScopedSyncLock outer(registry.outer);
   const CPtr key = &image;
   {
      const ScopedSyncLock hold(registry.map.lock);
      if(const ULong *const known = registry.map.find(key)) return *known;
   }
   const ULong version = ++VersionSequence;
   *registry.map.lockedGet(key) = version;
   return version;
}

Image &ImageVersionBump(Image &image)
{
   if(!VersionAsked.load(std::memory_order_acquire)) return image;
   ImageVersionRegistryClass &registry = ImageVersionRegistry();
   const ScopedSyncLock outer(registry.outer);
   const ScopedSyncLock hold(registry.map.lock);
   if(ULong *const known = registry.map.find(&image)) *known = ++VersionSequence;
   return image;
}

} // namespace TG
