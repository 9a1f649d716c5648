#pragma once
// The device-fault report: one ASCII JSON document per device fault, schema
// "tallgrim.vulkan.device_fault/3", with the fault, the device, its memory, the breadcrumbs and
// the flight recorder. Writing never blocks on the deferred-deletion lock.
#include "Graphics/Display/DeviceFault.h"
#include "Memory/Memc.h"
#include "Misc/Base.h"
#include "Misc/Str.h"

namespace TG {

struct VkMemorySnapshot {
   struct Heap {
      UInt  index = 0, flags = 0;
      Bool  deviceLocal = false;
      ULong size = 0, budget = 0, usage = 0, blockBytes = 0, allocationBytes = 0;
      UInt  blocks = 0, allocations = 0;
   };
   Bool  available = false, budgetExtension = false;
   ULong usage = 0, budget = 0, blockBytes = 0, allocationBytes = 0; // device-local totals
   UInt  blocks = 0, allocations = 0;
   Int   deferredImages = -1, deferredBuffers = -1;
   Memc<Heap> heaps;

   void capture();
   void del() { heaps.del(); }
};

Str  VkDeviceFaultPath();
Str8 VkWriteJsonText(CChar8 *text);        // sanitised, then quoted and escaped
Str  VkWriteDeviceFaultReport(const Str &path, VkResult result, const Str8 &context, Int slot, Int image,
                              const VkDeviceFaultCapture &capture, const VkDeviceIdentity &identity,
                              const VkMemorySnapshot &memory, Bool selfTest); // the path written, empty when writing failed

} // namespace TG
