// GIRT: the ray-tracing scene's record and tables, its change notes, the predicates, the full
// clear, the acceleration-structure builds with the startup proof, and the coverage line.
#include "Graphics/Lighting/GI.h"

#include "Application/Seams.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/DeviceFault.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/RenderingScope.h"
#include "Graphics/Display/SubmitWorker.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Gpu/MeshVtxLayout.h"
#include "Graphics/Gpu/Staging.h"
#include "Graphics/Image/Image.h"
#include "Mesh/MeshGeometry.h"
#include "Mesh/MeshRender.h"
#include "Misc/Log.h"
#include "Misc/Number.h"
#include "Misc/Text.h"
#include "Misc/Time.h"
#include "Platform/Platform.h"

#include <cstring>

namespace TG {

// GirtBuilds gathers build counts and fallback reasons as the build code below runs, and
// logCoverage reads them back into its text line. GirtCoverage is read there too, and its
// auto-build timing figures are reset after each line.
GIRTClass         GIRT;
GirtBuildStats    GirtBuilds;
GirtCoverageStats GirtCoverage;
// Optional callback that stays null until something sets it. removeAreaInstance calls it first,
// whether or not a scene is active.
void (*GIRTAreaRemovalHook)(const void *owner) = nullptr;

namespace {

// Scans from the end, so when several entries match, the one added last wins. An empty table gives
// -1, and callers test for >= 0 or < 0 because index 0 is a valid hit.
template<typename T> Int FindLast(const Memc<T> &table, const auto &match)
{
   for(Int i = table.elms(); --i >= 0;) if(match(table[i])) return i;
   return -1;
}

} // namespace

// ---- change notes ----

void GIRTClass::noteBufferChange(const VkGpuBuffer *buffer)
{
   // sceneActive is tested twice on purpose. The first test spares the lock while no scene exists.
   // The second one decides, because fullClear may have switched the scene off while this thread
   // waited for the lock.
   if(!buffer || !sceneActive) return;
   const ScopedSyncLock guard(lock);
   if(!sceneActive) return;
   // A textured instance that reads this buffer dirties the scene, but this alone does not queue
   // the buffer. It must also be watched or be a BLAS source to pass the test further down.
   if(FindLast(texturedInstances, [&](const GirtTexturedInstance &t) { return t.vertexBuffer == buffer || t.indexBuffer == buffer; }) >= 0)
      sceneDirty = 1;
   // A watched buffer dirties the scene as well as being queued. A buffer that is merely the
   // vertex or index source of a static or dynamic BLAS sets buffersChanged and is queued, while
   // sceneDirty stays as it was.
   const Bool watched = FindLast(watchedBuffers, [&](const VkGpuBuffer *b) { return b == buffer; }) >= 0;
   const Bool source = watched
      || FindLast(blasTable, [&](const GirtMeshBlas &b) { return b.vertexSource == buffer || b.indexSource == buffer; }) >= 0
      || FindLast(dynamicBlasTable, [&](const GirtDynamicBlas &b) { return b.vertexSource == buffer || b.indexSource == buffer; }) >= 0;
   if(!source) return;
   if(watched) sceneDirty = 1;
   buffersChanged = 1;
   // Each buffer is queued once however often it changes. Three notes for one buffer leave a
   // single entry in changedBuffers.
   if(FindLast(changedBuffers, [&](const VkGpuBuffer *b) { return b == buffer; }) < 0) changedBuffers.add(buffer);
}

void GIRTClass::noteImageChange(const Image *image, VkImageView oldView, VkImageView newView, Byte bindlessReplaced)
{
   if(!image || oldView == newView || !sceneActive) return;
   const ScopedSyncLock guard(lock);
   if(!sceneActive) return;
   // A null old view matches an instance that uses this image through whichever view. The watched
   // list below is stricter and needs the stored view to equal oldView exactly.
   if(FindLast(texturedInstances, [&](const GirtTexturedInstance &t) { return t.image == image && (!oldView || t.view == oldView); }) >= 0)
      sceneDirty = 1;
   if(FindLast(watchedViews, [&](const GirtImageView &w) { return w.image == image && w.view == oldView; }) >= 0) sceneDirty = 1;
   // The change is queued even when no instance or watched view matched, and repeats are kept. The
   // entries therefore hold the full sequence, for example A to B followed by B to C.
   viewChanges.add(GirtViewChange{image, oldView, newView, bindlessReplaced});
}

void GIRTClass::noteMeshRelease(const MeshRender *render)
{
   if(!render || !sceneActive) return;
   const ScopedSyncLock guard(lock);
   if(!sceneActive) return;
   if(FindLast(texturedInstances, [&](const GirtTexturedInstance &t) { return t.render == render; }) >= 0) sceneDirty = 1;
   // Queued whether or not a textured instance used the mesh; the search above only decides if the
   // scene turns dirty.
   releasedMeshes.add(render);
}

void GIRTClass::noteImageRelease(const Image *image, VkImageView view)
{
   // Unlike noteImageChange, a release needs a real view, and both tests compare image and view
   // together. Releasing one view of an image leaves users of its other views undisturbed.
   if(!image || !view || !sceneActive) return;
   const ScopedSyncLock guard(lock);
   if(!sceneActive) return;
   if(FindLast(texturedInstances, [&](const GirtTexturedInstance &t) { return t.image == image && t.view == view; }) >= 0
   || FindLast(watchedViews, [&](const GirtImageView &w) { return w.image == image && w.view == view; }) >= 0)
      sceneDirty = 1;
   releasedImages.add(GirtImageView{image, view});
}

void GIRTClass::removeAreaInstance(const void *owner, Int)
{
   // The hook runs before the scene test and outside the lock, so it hears about every removal.
   // Moving it under the lock would have it run while the change notes are blocked.
   if(GIRTAreaRemovalHook) GIRTAreaRemovalHook(owner);
   if(!sceneActive) return;
   const ScopedSyncLock guard(lock);
   if(!sceneActive) return;
   const Int i = FindLast(sceneSources, [&](const GirtSceneSource &s) { return s.kind == GirtSourceWorldArea && s.owner == owner; });
   if(i < 0) return;
   // The structure is copied to the released list before the source entry goes, since the entry is
   // where it is read from. One call removes at most one matching source, the last one in the
   // table.
   releasedStructures.add(sceneSources[i].structure);
   sceneSources.remove(i, false);
}

// ---- predicates ----

Bool GIRTClass::shadingReady()const
{
   // shadingReady needs a built, clean scene that is not the startup proof, with a scene buffer
   // large enough for its instances. With 3 instances, sceneBytes must be at least 3 *
   // GirtInstanceSceneBytes. The product is formed in 64 bits so that a large count cannot wrap
   // and pass the test.
   const GirtScene &s = scene;
   return VkDeviceCaps.rayTracing && s.built && !sceneDirty && !s.proofOwned && s.tlas && s.instanceCount > 0 && s.sceneBuffer
       && s.sceneBytes >= GirtInstanceSceneBytes && ULong(s.sceneBytes) >= ULong(GirtInstanceSceneBytes) * s.instanceCount;
}

Bool GIRTClass::sceneComplete()const
{
   // Builds on shadingReady, then asks for a finished shadow build and no known gap. Dynamic
   // content counts against completeness only if it is present and not asserted, so a purely
   // static scene passes without dynamicAsserted.
   return shadingReady() && scene.shadowBuildComplete && !knownIncomplete && (!scene.dynamicContent || scene.dynamicAsserted);
}

Bool GIRTClass::shadowComplete()const { return scene.shadowAsserted && sceneComplete(); }

// ---- the full clear ----

void GIRTClass::clearLookup()
{
   // The map is swapped with a fresh one instead of being cleared in place, so the old nodes and
   // bucket array are freed when the local leaves scope. The swap also carries the load factor of
   // 1 across, which keeps the small starting table at no more than one entry per bucket on
   // average.
   lookup.del();
   std::unordered_map<ULong, Int> fresh(8);
   fresh.max_load_factor(1.0f);
   lookupIndex.swap(fresh);
}

void GIRTClass::destroyBlas(GirtBlas &blas)
{
   // The structure goes before the buffer that stores it. The handles and address are nulled even
   // without a device, so a second call on the same record does nothing. The source addresses and
   // counts in the record are left as they were.
   if(blas.structure && VkLogicalDevice) vkDestroyAccelerationStructureKHR(VkLogicalDevice, blas.structure, nullptr);
   blas.structure = VK_NULL_HANDLE;
   destroyBufferNow(blas.buffer, blas.memory);
   blas.deviceAddress = 0;
}

// GpuLock is left on every path: a refused breadcrumb or a failed drain ends the clear early and
// must not leave the display locked.
void GIRTClass::fullClear()
{
   SeamCalled("GIRT.fullClear");
   UntrackImage(scene.sceneImage);
   scene.sceneImage.del();
   scene.sceneImageWord = 0;
   // The line is forced out before the tables are emptied, so its BLAS count and flags describe
   // the scene that is about to go.
   logCoverage(scene, true);

   // GpuLock is taken before the scene lock and held until the function returns. It may not be
   // initialised yet, and then the clear runs without it.
   const Bool gpuLock = D.GpuLock.initialised();
   if(gpuLock) D.GpuLock.lock();
   struct Leave { Bool held; ~Leave() { if(held) D.GpuLock.unlock(); } } leave{gpuLock};

   lock.lock();
   // Once this is zero, the change notes return early, both those that arrive later and those
   // already waiting for the lock. The lists they fill are emptied within the same locked section,
   // so no note can slip in between and survive the clear.
   sceneActive = 0;
   buffersChanged = 0;
   instanceRecords.del();
   releasedMeshes.del();
   releasedStructures.del();
   releasedImages.del();
   viewChanges.del();
   changedBuffers.del();
   sceneSources.del();
   clearLookup();
   records72a.del();
   texturedInstances.del();
   records16a.del();
   watchedViews.del();
   watchedBuffers.del();
   sceneDirty = knownIncomplete = 0;
   std::memset(builderFlags, 0, sizeof builderFlags - 1); // the last one goes with the device objects
   builderValues[0] = builderValues[1] = builderValues[2] = 0;
   lock.unlock();
   builderValues[3] = 0;
   // Cleared before the device work, which can still fail. Whatever happens below, shadingReady
   // reports false from here on.
   scene.built = scene.proofOwned = scene.shadowBuildComplete = 0;

   if(!VkLogicalDevice)
   {
      // no device to destroy with: the wrapper objects whose Vulkan buffer is gone are freed
      for(Int i = 0; i < dynamicBlasTable.elms(); i++)
         for(GirtDynamicBlasHalf &half : dynamicBlasTable[i].halves)
            if(half.output && !half.output->buffer) { delete half.output; half.output = nullptr; }
      for(Int i = 0; i < outputBuffers.elms(); i++)
         for(GirtOutputHalf &half : outputBuffers[i].halves)
            if(half.buffer && !half.buffer->buffer) { delete half.buffer; half.buffer = nullptr; }
      dynamicBlasTable.del();
      outputBuffers.del();
      scene.instanceCount = 0;
      scene.shadowAsserted = scene.dynamicAsserted = scene.shadowBuildComplete = scene.built = scene.proofOwned = 0;
      return;
   }
   // If the drain or the idle wait fails, the GPU may still be using these objects, so nothing is
   // destroyed. The handles stay in their fields and tables, where a later clear can still reach
   // them.
   if(!VkSubmitWorker.drain("ray-tracing full clear")) return;
   if(!VkCheckedDeviceWaitIdle("ray-tracing-full-clear/vkDeviceWaitIdle")) return;

   // Structures are destroyed ahead of the buffers below, because each one lives inside the
   // storage of its buffer.
   for(VkAccelerationStructureKHR *s : {&scene.tlas, &scene.blas, &scene.replacementTlas})
      if(*s) { vkDestroyAccelerationStructureKHR(VkLogicalDevice, *s, nullptr); *s = VK_NULL_HANDLE; }
   // The order here is the index order of scene.memories: entry i is destroyed together with
   // memories[i]. Adding or moving a buffer means changing the memory index to match, or a buffer
   // would be paired with another one's memory.
   VkBuffer *const buffers[8] = {&scene.tlasBuffer, &scene.blasBuffer, &scene.instanceBuffer, &scene.furtherBuffers[0],
                                 &scene.furtherBuffers[1], &scene.furtherBuffers[2], &scene.furtherBuffers[3], &scene.sceneBuffer};
   for(Int i = 0; i < 8; i++) destroyBufferNow(*buffers[i], scene.memories[i]);
   scene.sceneBytes = scene.instanceCount = scene.reserved = 0;

   for(Int i = 0; i < blasTable.elms(); i++) destroyBlas(blasTable[i].blas);
   blasTable.del();
   records64.del();
   records16b.del();
   records112.del();
   records120.del();
   sceneTextureViews.del();

   for(Int i = 0; i < dynamicBlasTable.elms(); i++)
      for(GirtDynamicBlasHalf &half : dynamicBlasTable[i].halves)
      {
         // A half that does not own its BLAS leaves that structure alone, but its output buffer is
         // destroyed in either case.
         if(half.owned) destroyBlas(half.blas);
         VkDestroyBuffer(half.output);
      }
   dynamicBlasTable.del();

   records72b.del();
   records48.del();
   for(Int i = 0; i < outputBuffers.elms(); i++)
      for(GirtOutputHalf &half : outputBuffers[i].halves) VkDestroyBuffer(half.buffer);
   outputBuffers.del();
   instanceRecordsB.del();

   builderFlags[sizeof builderFlags - 1] = 0;
   scene.shadowAsserted = scene.dynamicAsserted = scene.shadowBuildComplete = scene.built = scene.proofOwned = 0;
}

// ---- fallback reasons and fault injection ----

void GirtBuildStats::reject(const UInt code, CChar8 *const reason)
{
   // The latest rejection overwrites the code and the reason, while the table keeps a running
   // count per text. Rejecting "blas_no_tris" twice and "blas_pos_half" once leaves counts of 2
   // and 1, with "blas_pos_half" as the current reason.
   fallbackCode = code;
   fallbackReason = reason;
   for(Int i = reasons.elms(); --i >= 0;)
      if(Equal(reasons[i].text.data(), reason, true)) { reasons[i].count++; return; }
   // When the table is full, a new reason is no longer counted, though it still becomes the
   // current one. Reasons already listed keep counting.
   if(reasons.elms() < GirtMaxReasons)
   {
      GirtReason &r = reasons.New();
      r.text = reason;
      r.count = 1;
   }
}

Bool GirtFaultInjected(CChar8 *const word)
{
   // Plain substring search, with the variable read on every call. A value of "map,command" makes
   // both the instance upload in buildTLAS and the one-shot path in submitBuild fail, which
   // exercises their clean-up code.
   CChar8 *const text = Platform::GetEnv("TG_GIRT_FAULT_INJECT");
   return text && std::strstr(text, word);
}

// ---- buffers ----

Bool GIRTClass::createBuffer(const ULong size, const UInt usage, const UInt memoryFlags, VkBuffer &buffer, VkDeviceMemory &memory)
{
   // Both outputs are nulled before the first possible failure, so a caller may pass them to
   // destroyBufferNow whatever the result.
   buffer = VK_NULL_HANDLE;
   memory = VK_NULL_HANDLE;
   if(!VkLogicalDevice || !size || GirtFaultInjected("buffer")) return false;
   VkBufferCreateInfo info = VkInfo<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
   info.size = size;
   info.usage = usage;
   info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
   if(vkCreateBuffer(VkLogicalDevice, &info, nullptr, &buffer) != VK_SUCCESS) { buffer = VK_NULL_HANDLE; return false; }

   VkMemoryRequirements need{};
   vkGetBufferMemoryRequirements(VkLogicalDevice, buffer, &need);
   VkPhysicalDeviceMemoryProperties types{};
   vkGetPhysicalDeviceMemoryProperties(VkPhysicalDeviceHandle, &types);
   Int type = -1;
   // Takes the first memory type that the buffer allows and that has all the requested property
   // flags; additional flags are accepted. If nothing fits, type stays -1 and control falls
   // through to the clean-up.
   for(UInt i = 0; need.size && i < types.memoryTypeCount; i++)
      if((need.memoryTypeBits >> i & 1) && (types.memoryTypes[i].propertyFlags & memoryFlags) == memoryFlags) { type = Int(i); break; }
   if(type >= 0)
   {
      VkMemoryAllocateFlagsInfo flags = VkInfo<VkMemoryAllocateFlagsInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO);
      // Vulkan requires this allocation flag for memory bound to a buffer with device-address
      // usage. Without it bufferAddress could not validly be called on the buffers made here.
      flags.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
      VkMemoryAllocateInfo alloc = VkInfo<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO, &flags);
      alloc.allocationSize = need.size;
      alloc.memoryTypeIndex = UInt(type);
      if(vkAllocateMemory(VkLogicalDevice, &alloc, nullptr, &memory) != VK_SUCCESS) memory = VK_NULL_HANDLE;
      else if(vkBindBufferMemory(VkLogicalDevice, buffer, memory, 0) == VK_SUCCESS) return true;
   }
   // Reached when no type fits, or when the allocation or the bind fails. A memory handle that is
   // still null is skipped, so one call covers all three cases.
   destroyBufferNow(buffer, memory);
   return false;
}

void GIRTClass::destroyBufferNow(VkBuffer &buffer, VkDeviceMemory &memory)
{
   if(VkLogicalDevice)
   {
      if(buffer) vkDestroyBuffer(VkLogicalDevice, buffer, nullptr);
      if(memory) vkFreeMemory(VkLogicalDevice, memory, nullptr);
   }
   buffer = VK_NULL_HANDLE;
   memory = VK_NULL_HANDLE;
}

// The slot's retirement destroys the raw-buffer entries (a null structure, the buffer and its memory).
void GIRTClass::deferDestroyBuffer(VkBuffer buffer, VkDeviceMemory memory)
{
   // For buffers that recorded GPU work may still use. The shutdown flag is tested again under the
   // deletion lock, since it may be set while waiting for it. During shutdown nothing is queued
   // and the buffer is destroyed at once.
   if(!buffer && !memory) return;
   if(!VkShuttingDown)
   {
      const ScopedSyncLock guard(VkDeferredDeletionLock);
      if(!VkShuttingDown)
      {
         VkDeferredAccelerationStructures[VkDeletionSlot].add(VkDeferredAccelerationStructure{VK_NULL_HANDLE, buffer, memory});
         return;
      }
   }
   destroyBufferNow(buffer, memory);
}

ULong GIRTClass::bufferAddress(VkBuffer buffer)
{
   if(!buffer || !VkLogicalDevice) return 0;
   VkBufferDeviceAddressInfo info = VkInfo<VkBufferDeviceAddressInfo>(VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO);
   info.buffer = buffer;
   return vkGetBufferDeviceAddress(VkLogicalDevice, &info);
}

namespace {

VkPhysicalDevice ScratchAlignmentDevice = VK_NULL_HANDLE;
ULong            ScratchAlignment = 0;

// The acceleration-structure properties exist only on a device with acceleration structures:
// chaining them elsewhere is invalid usage, so such a device has no alignment (and no scratch).
ULong ScratchAlignmentOf()
{
   if(!VkDeviceCaps.rayTracing || !VkPhysicalDeviceHandle) return 0;
   // The cache belongs to one physical device, so a different handle forces a new query. A result
   // of 0 is not treated as cached and is queried again next time.
   if(ScratchAlignment && ScratchAlignmentDevice == VkPhysicalDeviceHandle) return ScratchAlignment;
   VkPhysicalDeviceAccelerationStructurePropertiesKHR accel =
      VkInfo<VkPhysicalDeviceAccelerationStructurePropertiesKHR>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_PROPERTIES_KHR);
   VkPhysicalDeviceProperties2 properties = VkInfo<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &accel);
   vkGetPhysicalDeviceProperties2(VkPhysicalDeviceHandle, &properties);
   const ULong a = accel.minAccelerationStructureScratchOffsetAlignment;
   // The rounding in createScratch uses a - 1 as a bit mask, which works only for powers of two.
   // For 256, a & (a - 1) is 0 and the value is kept; for 192 it is 128, and the alignment becomes
   // 0, which makes createScratch refuse.
   ScratchAlignment = a && !(a & (a - 1)) ? a : 0;
   ScratchAlignmentDevice = VkPhysicalDeviceHandle;
   return ScratchAlignment;
}

constexpr UInt AddressUsage = VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;

} // namespace

void GIRTClass::forgetScratchAlignment() { ScratchAlignment = 0; ScratchAlignmentDevice = VK_NULL_HANDLE; }

Bool GIRTClass::createScratch(const ULong size, VkBuffer &buffer, VkDeviceMemory &memory, ULong &alignedAddress)
{
   buffer = VK_NULL_HANDLE;
   memory = VK_NULL_HANDLE;
   alignedAddress = 0;
   const ULong a = ScratchAlignmentOf();
   // Besides a zero size or a missing alignment, this refuses a size that would wrap once the
   // padding is added.
   if(!size || !a || size > ~ULong(0) - (a - 1)) return false;
   // Allocates a - 1 spare bytes so that an aligned start always fits. With an alignment of 256
   // and a size of 1000, the buffer has 1255 bytes. If its address is 0x1010, the aligned start is
   // 0x1100, 240 bytes in, which leaves 1015 bytes for the 1000 needed.
   if(!createBuffer(size + a - 1, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | AddressUsage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, buffer, memory)) return false;
   const ULong e = bufferAddress(buffer);
   if(e && e <= ~ULong(0) - (a - 1))
   {
      const ULong aligned = (e + a - 1) & ~(a - 1);
      if(aligned - e <= a - 1) { alignedAddress = aligned; return true; }
   }
   destroyBufferNow(buffer, memory);
   return false;
}

Bool GIRTClass::bufferSpan(const VkGpuBuffer *const buffer, const UInt offset, const ULong minLength, GirtBufferSpan &span)
{
   span = {};
   // The size is a signed value, so an offset above the signed range is refused before the
   // comparison. An offset equal to the size passes here but gives length 0, which the last line
   // rejects.
   if(!buffer || !buffer->buffer || buffer->size < 1 || Int(offset) < 0 || offset > UInt(buffer->size)) return false;
   const ULong length = ULong(buffer->size) - offset;
   if(length < minLength) return false;
   // a buffer made without device-address usage has no address to ask for
   const ULong base = buffer->usage & VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT ? bufferAddress(buffer->buffer) : 0;
   if(!base || base > ~ULong(0) - offset) return false;
   // Records the buffer's id and current version beside the address, so a BLAS built from the span
   // can remember which contents it came from. The span may already be filled when the final test
   // fails, so callers must go by the return value.
   span = {buffer, base + offset, UInt(length), buffer->id, buffer->version.load()};
   return span.buffer && span.address && span.length && span.id;
}

// ---- builds ----

namespace {

constexpr UInt StructureUsage = VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR | AddressUsage;

// The address is valid as soon as the structure has been created, before it is built. An instance
// refers to its BLAS through this value.
ULong StructureAddress(VkAccelerationStructureKHR structure)
{
   VkAccelerationStructureDeviceAddressInfoKHR info =
      VkInfo<VkAccelerationStructureDeviceAddressInfoKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_DEVICE_ADDRESS_INFO_KHR);
   info.accelerationStructure = structure;
   return vkGetAccelerationStructureDeviceAddressKHR(VkLogicalDevice, &info);
}

// Storage and structure of one build; on failure nothing is left.
Bool CreateStructure(const ULong size, const VkAccelerationStructureTypeKHR type, VkAccelerationStructureKHR &structure, VkBuffer &buffer, VkDeviceMemory &memory)
{
   structure = VK_NULL_HANDLE;
   if(!GIRTClass::createBuffer(size, StructureUsage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, buffer, memory)) return false;
   if(!GirtFaultInjected("acceleration_structure"))
   {
      VkAccelerationStructureCreateInfoKHR info = VkInfo<VkAccelerationStructureCreateInfoKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR);
      info.buffer = buffer;
      info.size = size;
      info.type = type;
      if(vkCreateAccelerationStructureKHR(VkLogicalDevice, &info, nullptr, &structure) == VK_SUCCESS) return true;
   }
   structure = VK_NULL_HANDLE;
   GIRTClass::destroyBufferNow(buffer, memory);
   return false;
}

void DestroyStructure(VkAccelerationStructureKHR &structure, VkBuffer &buffer, VkDeviceMemory &memory)
{
   if(structure && VkLogicalDevice) vkDestroyAccelerationStructureKHR(VkLogicalDevice, structure, nullptr);
   structure = VK_NULL_HANDLE;
   GIRTClass::destroyBufferNow(buffer, memory);
}

Bool AsyncPathLogged = false, AsyncFallbackLogged = false;

} // namespace

Bool GIRTClass::buildTrianglesBLAS(const ULong vertexAddress, const UInt vertexBytes, const UInt stride, const UInt vertexCount,
                                   const ULong indexAddress, const UInt indexBytes, const UInt triangleCount, const Bool bit16, GirtBlas &out,
                                   const ULong vertexId, const UInt vertexGeneration, const ULong indexId, const UInt indexGeneration)
{
   // A position is three 32-bit floats, 12 bytes, so a smaller stride or buffer cannot hold even
   // one vertex.
   if(!vertexAddress || !indexAddress || vertexBytes <= 11 || stride <= 11 || !vertexCount || !indexBytes || !triangleCount) return false;
   // The last vertex needs only its 12 position bytes, not a full stride. For 100 vertices at
   // stride 32, the minimum is 32 * 99 + 12 = 3180 bytes.
   if(ULong(vertexBytes) < ULong(stride) * (vertexCount - 1) + 12) return false;
   // Three indices per triangle take 6 bytes at 16 bits and 12 bytes at 32 bits, so 100 triangles
   // need 600 or 1200 bytes.
   if(ULong(indexBytes) < ULong(triangleCount) * (bit16 ? 6 : 12)) return false;
   if(!VkLogicalDevice) return false;

   VkAccelerationStructureGeometryKHR geometry = VkInfo<VkAccelerationStructureGeometryKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR);
   geometry.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
   // Opaque geometry is accepted without an any-hit shader or a candidate check in a ray query, so
   // a cut-out texture has no effect on triangles built here unless the trace overrides the flag.
   geometry.flags = VK_GEOMETRY_OPAQUE_BIT_KHR;
   VkAccelerationStructureGeometryTrianglesDataKHR &t = geometry.geometry.triangles;
   t = VkInfo<VkAccelerationStructureGeometryTrianglesDataKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR);
   t.vertexFormat = VK_FORMAT_R32G32B32_SFLOAT;
   t.vertexData.deviceAddress = vertexAddress;
   t.vertexStride = stride;
   // Vulkan wants the highest vertex index here, not the count. The test for zero vertices above
   // keeps the subtraction from wrapping.
   t.maxVertex = vertexCount - 1;
   t.indexType = bit16 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32;
   t.indexData.deviceAddress = indexAddress;
   VkAccelerationStructureBuildGeometryInfoKHR info = VkInfo<VkAccelerationStructureBuildGeometryInfoKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR);
   info.type = VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
   info.flags = VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
   info.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
   info.geometryCount = 1;
   info.pGeometries = &geometry;

   VkAccelerationStructureBuildSizesInfoKHR sizes = VkInfo<VkAccelerationStructureBuildSizesInfoKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR);
   // The size query needs the geometry description and the triangle count but not the scratch or
   // destination, which are filled in once these sizes have been used to create them.
   vkGetAccelerationStructureBuildSizesKHR(VkLogicalDevice, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &info, &triangleCount, &sizes);
   if(!sizes.accelerationStructureSize || !sizes.buildScratchSize) return false;

   GirtBlas blas;
   if(!CreateStructure(sizes.accelerationStructureSize, VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR, blas.structure, blas.buffer, blas.memory)) return false;
   VkBuffer scratch = VK_NULL_HANDLE;
   VkDeviceMemory scratchMemory = VK_NULL_HANDLE;
   ULong scratchAddress = 0;
   // On failure the scratch handles are null again, so the shared failure branch can pass them to
   // destroyBufferNow safely.
   Bool ok = createScratch(sizes.buildScratchSize, scratch, scratchMemory, scratchAddress);
   if(ok)
   {
      info.scratchData.deviceAddress = scratchAddress;
      info.dstAccelerationStructure = blas.structure;
      blas.deviceAddress = StructureAddress(blas.structure);
      VkAccelerationStructureBuildRangeInfoKHR range{};
      range.primitiveCount = triangleCount;
      ok = submitBuild(info, range, scratch, scratchMemory); // the scratch is its own from here
      // submitBuild has destroyed the scratch or queued it for destruction, even if it failed.
      // Dropping the handles keeps the failure branch from freeing it a second time.
      scratch = VK_NULL_HANDLE;
      scratchMemory = VK_NULL_HANDLE;
   }
   if(!ok)
   {
      DestroyStructure(blas.structure, blas.buffer, blas.memory);
      blas.deviceAddress = 0;
      destroyBufferNow(scratch, scratchMemory);
      return false;
   }
   GirtBuilds.blasBuilds++;
   // Keeps the source addresses, ids, generations and layout with the structure, so the result can
   // be matched against the buffers it was built from. The record is copied to out only on
   // success; a failed build leaves the caller's old record untouched.
   blas.vertexAddress = vertexAddress;
   blas.indexAddress = indexAddress;
   blas.triangleCount = triangleCount;
   blas.vertexId = vertexId;
   blas.indexId = indexId;
   blas.vertexGeneration = vertexGeneration;
   blas.indexGeneration = indexGeneration;
   blas.bit16 = bit16;
   blas.vertexBytes = vertexBytes;
   blas.indexBytes = indexBytes;
   blas.stride = stride;
   blas.vertexCount = vertexCount;
   blas.state[0] = blas.state[1] = 0;
   out = blas;
   return true;
}

Bool GIRT_BuildMeshBLAS(const MeshRender &render, GirtBlas &out)
{
   CChar8 *reason = nullptr;
   GirtBufferSpan vertices;
   const VkGpuBuffer *const index = render.ib.gpu();
   const UInt indexSize = render.ib.bit16() ? 2 : 4;
   // The tests run in order and the first failure names the reason. Half-float and snorm16
   // positions are refused because buildTrianglesBLAS always declares three 32-bit floats per
   // position.
   if(render.triCount <= 0 || render.vb.vtxs() <= 0) reason = "blas_no_tris";
   else if(render.compression & COMPRESS_POS_HALF) reason = "blas_pos_half";
   else if(render.compression & COMPRESS_POS_SNORM16) reason = "blas_pos_ssn";
   else if(!(render.components & VERTEX_POSITION)) reason = "blas_no_pos";
   else if(!GIRTClass::bufferSpan(render.vb.gpu(), 0, 12, vertices) || !index || !index->buffer || index->size < Int(indexSize)
        || !(index->usage & VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT) || !GIRTClass::bufferAddress(index->buffer) || !index->id)
      reason = "blas_no_buffer_span";
   if(reason)
   {
      GirtBuilds.reject(GirtFallbackMeshBlas, reason);
      return false;
   }
   // The vertex span starts at offset 0, so the position has to be the first element of each
   // vertex. The index test above asks for just one index; the full length is checked in the
   // callee, and a failure there returns false without recording a reason.
   return GIRTClass::buildTrianglesBLAS(vertices.address, vertices.length, UInt(render.vb.vtxSize()), UInt(render.vb.vtxs()),
                                        GIRTClass::bufferAddress(index->buffer), UInt(index->size), UInt(render.triCount), render.ib.bit16(), out,
                                        vertices.id, vertices.generation, index->id, index->version.load());
}

Bool GIRTClass::buildTLAS(const VkAccelerationStructureInstanceKHR *const instances, const UInt count, VkAccelerationStructureKHR &tlas,
                          VkBuffer &tlasBuffer, VkDeviceMemory &tlasMemory, VkBuffer &instanceBuffer, VkDeviceMemory &instanceMemory)
{
   tlas = VK_NULL_HANDLE;
   tlasBuffer = instanceBuffer = VK_NULL_HANDLE;
   tlasMemory = instanceMemory = VK_NULL_HANDLE;
   // The upper bound is exclusive: a count equal to GirtMaxTlasInstances is refused.
   if(!instances || !count || count >= GirtMaxTlasInstances || !VkLogicalDevice) return false;
   const ULong bytes = ULong(count) * sizeof(VkAccelerationStructureInstanceKHR);
   // The memory is host-visible so the CPU can write the instances, and coherent so the copy below
   // needs no explicit flush. An instance record takes 64 bytes, so 3 instances need 192. On
   // success this buffer is handed to the caller and not freed here.
   if(!createBuffer(bytes, VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR | AddressUsage,
                    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, instanceBuffer, instanceMemory))
      return false;
   Bool ok = false;
   if(!GirtFaultInjected("map"))
   {
      void *mapped = nullptr;
      if(vkMapMemory(VkLogicalDevice, instanceMemory, 0, VK_WHOLE_SIZE, 0, &mapped) == VK_SUCCESS && mapped)
      {
         std::memcpy(mapped, instances, bytes);
         vkUnmapMemory(VkLogicalDevice, instanceMemory);
         ok = true;
      }
   }
   const ULong instanceAddress = ok ? bufferAddress(instanceBuffer) : 0;
   // A failed mapping and a missing address both end up here as 0, and the else branch then turns
   // ok off even if the copy had worked.
   if(instanceAddress)
   {
      VkAccelerationStructureGeometryKHR geometry = VkInfo<VkAccelerationStructureGeometryKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR);
      geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
      geometry.geometry.instances = VkInfo<VkAccelerationStructureGeometryInstancesDataKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR);
      geometry.geometry.instances.arrayOfPointers = VK_FALSE;
      geometry.geometry.instances.data.deviceAddress = instanceAddress;
      VkAccelerationStructureBuildGeometryInfoKHR info = VkInfo<VkAccelerationStructureBuildGeometryInfoKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR);
      info.type = VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR;
      // The update flag has to be given at the first build, or the structure could not be refitted
      // later with a build in update mode.
      info.flags = VK_BUILD_ACCELERATION_STRUCTURE_ALLOW_UPDATE_BIT_KHR | VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
      info.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
      info.geometryCount = 1;
      info.pGeometries = &geometry;
      VkAccelerationStructureBuildSizesInfoKHR sizes = VkInfo<VkAccelerationStructureBuildSizesInfoKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR);
      vkGetAccelerationStructureBuildSizesKHR(VkLogicalDevice, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &info, &count, &sizes);
      // Each step runs only if the ones before it succeeded. Scratch needs no clean-up here:
      // createScratch frees its own on failure, and submitBuild takes it over otherwise.
      ok = sizes.accelerationStructureSize && sizes.buildScratchSize
        && CreateStructure(sizes.accelerationStructureSize, VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR, tlas, tlasBuffer, tlasMemory);
      VkBuffer scratch = VK_NULL_HANDLE;
      VkDeviceMemory scratchMemory = VK_NULL_HANDLE;
      ULong scratchAddress = 0;
      ok = ok && createScratch(sizes.buildScratchSize, scratch, scratchMemory, scratchAddress);
      if(ok)
      {
         info.scratchData.deviceAddress = scratchAddress;
         info.dstAccelerationStructure = tlas;
         VkAccelerationStructureBuildRangeInfoKHR range{};
         range.primitiveCount = count;
         ok = submitBuild(info, range, scratch, scratchMemory);
      }
   }
   else ok = false;
   if(ok) { GirtBuilds.tlasBuilds++; return true; }
   // One clean-up serves every failure after the instance buffer was made, because the outputs
   // were nulled at the start and a null handle is skipped.
   DestroyStructure(tlas, tlasBuffer, tlasMemory);
   destroyBufferNow(instanceBuffer, instanceMemory);
   return false;
}

Bool GIRTClass::submitBuild(const VkAccelerationStructureBuildGeometryInfoKHR &info, const VkAccelerationStructureBuildRangeInfoKHR &range,
                            VkBuffer scratch, VkDeviceMemory scratchMemory)
{
   const VkAccelerationStructureBuildRangeInfoKHR *const ranges[] = {&range};
   // The build joins the current frame's command buffer if async builds are on and one is being
   // recorded. In that case true means recorded, not finished, so the sources and the new
   // structure must stay alive until the frame has run. Without such a command buffer, the build
   // is submitted alone and waited for. Both paths dispose of the scratch.
   if(VkAsyncAsBuild && VkLogicalDevice && VkCurrentCommandBuffer)
   {
      const VkCommandBuffer cb = VkCurrentCommandBuffer;
      // Acceleration-structure builds may not be recorded inside a rendering scope, so an open one
      // is ended first.
      if(VkRenderingActive) VkEndRendering();
      VkMemoryBarrier2 barrier = VkInfo<VkMemoryBarrier2>(VK_STRUCTURE_TYPE_MEMORY_BARRIER_2);
      VkDependencyInfo dependency = VkInfo<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
      dependency.memoryBarrierCount = 1;
      dependency.pMemoryBarriers = &barrier;
      // An update reads the earlier structure and may write over it, so it has to wait for
      // previous builds and for shaders still tracing it. A fresh build skips this barrier.
      if(info.mode == VK_BUILD_ACCELERATION_STRUCTURE_MODE_UPDATE_KHR)
      {
         barrier.srcStageMask = VK_PIPELINE_STAGE_2_ACCELERATION_STRUCTURE_BUILD_BIT_KHR | VK_PIPELINE_STAGE_2_RAY_TRACING_SHADER_BIT_KHR | VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;
         barrier.srcAccessMask = VK_ACCESS_2_ACCELERATION_STRUCTURE_READ_BIT_KHR | VK_ACCESS_2_ACCELERATION_STRUCTURE_WRITE_BIT_KHR;
         barrier.dstStageMask = VK_PIPELINE_STAGE_2_ACCELERATION_STRUCTURE_BUILD_BIT_KHR;
         barrier.dstAccessMask = VK_ACCESS_2_ACCELERATION_STRUCTURE_READ_BIT_KHR | VK_ACCESS_2_ACCELERATION_STRUCTURE_WRITE_BIT_KHR;
         vkCmdPipelineBarrier2(cb, &dependency);
      }
      vkCmdBuildAccelerationStructuresKHR(cb, 1, &info, ranges);
      // The same barrier object is reused with all four masks replaced. It makes the finished
      // build visible to later builds, such as a TLAS that reads a new BLAS, and to compute
      // shaders.
      barrier.srcStageMask = VK_PIPELINE_STAGE_2_ACCELERATION_STRUCTURE_BUILD_BIT_KHR;
      barrier.srcAccessMask = VK_ACCESS_2_ACCELERATION_STRUCTURE_WRITE_BIT_KHR;
      barrier.dstStageMask = VK_PIPELINE_STAGE_2_ACCELERATION_STRUCTURE_BUILD_BIT_KHR | VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;
      barrier.dstAccessMask = VK_ACCESS_2_ACCELERATION_STRUCTURE_READ_BIT_KHR;
      vkCmdPipelineBarrier2(cb, &dependency);
      if(!AsyncPathLogged) { AsyncPathLogged = true; LogLine("[GIRT] async AS-build path ACTIVE (frame-CB record, no per-rebuild queue stall)"); }
      // The GPU has not run the build yet, so the scratch goes to the deferred list and must not
      // be freed here.
      deferDestroyBuffer(scratch, scratchMemory);
      return true;
   }
   // Warns once per run that the build will stall the queue even though async was asked for.
   if(VkAsyncAsBuild && !AsyncFallbackLogged)
   {
      AsyncFallbackLogged = true;
      LogLine("[GIRT] WARNING: async build requested but no active frame CB -> synchronous fallback (stall NOT removed)");
   }

   Bool ok = false;
   if(VkLogicalDevice && VkFrameCommandPool && !GirtFaultInjected("command"))
   {
      VkCommandBufferAllocateInfo alloc = VkInfo<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
      alloc.commandPool = VkFrameCommandPool;
      alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
      alloc.commandBufferCount = 1;
      VkCommandBuffer cb = VK_NULL_HANDLE;
      if(vkAllocateCommandBuffers(VkLogicalDevice, &alloc, &cb) == VK_SUCCESS && cb)
      {
         VkCommandBufferBeginInfo begin = VkInfo<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
         begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
         if(vkBeginCommandBuffer(cb, &begin) == VK_SUCCESS)
         {
            vkCmdBuildAccelerationStructuresKHR(cb, 1, &info, ranges);
            // no frame submission may reach the graphics queue from the end of recording until it is idle
            const Bool gpuLock = D.GpuLock.initialised();
            if(gpuLock) D.GpuLock.lock();
            // The submit worker is drained first, so work it already holds reaches the queue
            // before this build. If the recording or the drain fails, nothing is submitted and ok
            // stays false.
            if(vkEndCommandBuffer(cb) == VK_SUCCESS && VkSubmitWorker.drain("ray-tracing one-shot build"))
            {
               VkSubmitInfo submit = VkInfo<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
               submit.commandBufferCount = 1;
               submit.pCommandBuffers = &cb;
               // Waiting for the queue makes the structure ready on return, and it is what allows
               // the command buffer and the scratch to be freed straight afterwards.
               ok = VkCheckedQueueSubmit(submit, VK_NULL_HANDLE, "ray-tracing-one-shot/vkQueueSubmit", -1, -1)
                 && VkCheckedQueueWaitIdle("ray-tracing-one-shot/vkQueueWaitIdle", -1, -1);
            }
            vkFreeCommandBuffers(VkLogicalDevice, VkFrameCommandPool, 1, &cb);
            if(gpuLock) D.GpuLock.unlock();
         }
         else vkFreeCommandBuffers(VkLogicalDevice, VkFrameCommandPool, 1, &cb);
      }
   }
   // Also runs when no command buffer could be allocated or begun, so the caller is rid of the
   // scratch in every case.
   destroyBufferNow(scratch, scratchMemory);
   return ok;
}

Bool GIRTClass::buildStartupProof()
{
   // Builds a small real scene to show that both structure levels work on this device. It refuses
   // to run over a scene that is already built, whose handles it would overwrite.
   if(scene.built || !VkDeviceCaps.rayTracing) return false;
   MeshGeometry geometry;
   MeshRender render;
   geometry.createBall(Ball{Vec(0, 0, 0), 1}, 0, -1);
   const Bool made = render.create(geometry, 0);
   geometry.del();
   // The ball's vertex and index data must reach the GPU before the build reads them.
   if(made) VkFlushPendingUploads();
   GirtBlas blas;
   if(!made || !GIRT_BuildMeshBLAS(render, blas))
   {
      LogLine("[GIRT] P1b: GIRT_BuildMeshBLAS failed (no indexed tris / no device address)");
      return false; // the render goes with the scope
   }
   LogLine(Str("[GIRT] P1b: built BLAS from a real Ball mesh (") + blas.triangleCount + " tris, " + blas.vertexCount + " vtx, stride " + blas.stride + ")");

   VkAccelerationStructureInstanceKHR instances[3] = {};
   // The balls have radius 1 and sit 1.8 apart, so neighbours overlap by 0.2: the left one spans
   // -2.8 to -0.8 and the middle one -1 to 1.
   const Flt xs[3] = {-1.8f, 0.0f, 1.8f};
   for(UInt i = 0; i < 3; i++)
   {
      VkAccelerationStructureInstanceKHR &x = instances[i];
      // The array starts zeroed, so the diagonal alone gives an identity rotation. The transform
      // is a row-major 3x4 matrix, and column 3 of row 0 is the x translation.
      x.transform.matrix[0][0] = x.transform.matrix[1][1] = x.transform.matrix[2][2] = 1.0f;
      x.transform.matrix[0][3] = xs[i];
      x.instanceCustomIndex = i;
      // With all eight mask bits set, every ray with a non-zero cull mask can hit the instance.
      x.mask = 0xFF;
      x.instanceShaderBindingTableRecordOffset = 0;
      x.flags = VK_GEOMETRY_INSTANCE_TRIANGLE_FACING_CULL_DISABLE_BIT_KHR;
      x.accelerationStructureReference = blas.deviceAddress;
   }
   VkAccelerationStructureKHR tlas;
   VkBuffer tlasBuffer, instanceBuffer;
   VkDeviceMemory tlasMemory, instanceMemory;
   if(!buildTLAS(instances, 3, tlas, tlasBuffer, tlasMemory, instanceBuffer, instanceMemory))
   {
      // The BLAS is still held by the local record at this point and has to be destroyed by hand.
      // buildTLAS has already cleaned up after itself.
      destroyBlas(blas);
      GirtBuilds.reject(GirtFallbackProofTlas, "proof_tlas_build");
      LogLine("[GIRT] P1c multi-instance TLAS build failed; RT remains disabled");
      return false;
   }
   GirtScene &s = scene;
   s.furtherBuffers[0] = s.furtherBuffers[1] = VK_NULL_HANDLE;
   s.memories[GIRT_MEM_FURTHER] = s.memories[GIRT_MEM_FURTHER + 1] = VK_NULL_HANDLE;
   // Ownership moves from the locals into the scene record, whose handles fullClear destroys. Each
   // memory must go into the slot that matches its buffer there.
   s.blas = blas.structure;
   s.blasBuffer = blas.buffer;
   s.memories[GIRT_MEM_BLAS] = blas.memory;
   s.tlas = tlas;
   s.tlasBuffer = tlasBuffer;
   s.memories[GIRT_MEM_TLAS] = tlasMemory;
   s.instanceBuffer = instanceBuffer;
   s.memories[GIRT_MEM_INSTANCES] = instanceMemory;
   s.instanceCount = 3;
   // proofOwned marks the scene as the test balls, which keeps shadingReady false although built
   // is set and the dirty flag is cleared below.
   s.built = s.proofOwned = 1;
   s.bumpTlasGeneration();
   sceneDirty = 0;
   LogLine(Str("[GIRT] built TLAS with ") + 3 + u" instance(s) \u2014 ray-query acceleration structure ready");
   return true;
}

// ---- the coverage line ----

namespace {

// These three values last for the whole process. The environment is read once for each setting, so
// changing a variable later has no effect.
Int   CoverageSwitch = -1;                 // -1 until read
Long  CoverageLastFrame = -1;
Int   CoverageCadence = 0;                 // 0 until read

CChar8 *Flag(const Bool on) { return on ? "1" : "0"; }

} // namespace

void GIRTClass::logCoverage(const GirtScene &s, const Bool force)
{
   if(CoverageSwitch < 0)
   {
      CChar8 *const text = Platform::GetEnv("TG_GIRT_COVERAGE_LOG");
      // An unset variable or one that parses to 0 turns the line off for good. Forcing does not
      // override this; it only skips the cadence.
      CoverageSwitch = text && TextToInt(text) != 0 ? 1 : 0;
   }
   if(!CoverageSwitch) return;
   const UInt frame = UInt(Time.frame);
   // The first line is always due, since the last frame is still -1. After that, an unforced call
   // has to wait out the cadence.
   if(!force && CoverageLastFrame >= 0)
   {
      if(!CoverageCadence)
      {
         CChar8 *const text = Platform::GetEnv("TG_GIRT_COVERAGE_CADENCE");
         const Int cadence = text ? TextToInt(text) : 60;
         // Defaults to 60 frames, and values below 1 become 1. This also keeps a stored cadence
         // from being 0, which means not read yet.
         CoverageCadence = cadence < 1 ? 1 : cadence;
      }
      // Unsigned subtraction gives the right distance even after the frame number wraps. With a
      // cadence of 60 and a last line at frame 100, frame 159 is skipped and frame 160 logs.
      if(frame - UInt(CoverageLastFrame) < UInt(CoverageCadence)) return;
   }
   CoverageLastFrame = frame;
   GirtCoverageStats &c = GirtCoverage;
   c.blasCount = UInt(blasTable.elms());
   // Averages the samples taken since the previous line; without samples it reports 0 instead of
   // dividing by zero.
   const Dbl average = c.autoBuildSamples ? c.autoBuildMsSum / c.autoBuildSamples : 0.0;
   const Bool buildComplete = VkDeviceCaps.rayTracing && s.built && !sceneDirty;

   Str line("[GIRT_COVERAGE]");
   line += " frame="; line += frame;
   line += " pending="; line += c.pending;
   line += " retained="; line += c.retained;
   line += " static_instances="; line += c.staticInstances;
   line += " dynamic_instances="; line += c.dynamicInstances;
   line += " textured_instances="; line += c.texturedInstances;
   line += " legacy_textured="; line += c.legacyTextured;
   line += " bindless_textured="; line += c.bindlessTextured;
   line += " alpha_instances="; line += c.alphaInstances;
   line += " gpu_scene_instances="; line += c.gpuSceneInstances;
   line += " skinned_instances="; line += c.skinnedInstances;
   line += " alpha_rejected="; line += c.alphaRejected;
   line += " unsupported_rejected="; line += c.unsupportedRejected;
   line += " capacity_dropped="; line += c.capacityDropped;
   line += " invalidated="; line += c.invalidated;
   line += " replaced="; line += c.replaced;
   line += " streamed_view_replacements="; line += c.streamedViewReplacements;
   line += " streamed_bindless_replacements="; line += c.streamedBindlessReplacements;
   line += " blas="; line += c.blasCount;
   line += " blas_builds="; line += GirtBuilds.blasBuilds;
   line += " blas_refits="; line += c.blasRefits;
   line += " tlas_generation="; line += s.tlasGeneration;
   line += " tlas_builds="; line += GirtBuilds.tlasBuilds;
   line += " tlas_updates="; line += c.tlasUpdates;
   line += " lifetime_invalidations="; line += c.lifetimeInvalidations;
   line += " build_complete="; line += Flag(buildComplete);
   line += " shadow_asserted="; line += Flag(s.shadowAsserted);
   line += " dynamic_asserted="; line += Flag(s.dynamicAsserted);
   // sceneComplete, shadingReady and shadowComplete read the member scene, while the neighbouring
   // flags come from s. The line is consistent as long as the caller passes that member, as
   // fullClear does.
   line += " scene_complete="; line += Flag(sceneComplete());
   line += " shading_ready="; line += Flag(shadingReady());
   line += " shadow_build_complete="; line += Flag(s.shadowBuildComplete);
   line += " known_incomplete="; line += Flag(knownIncomplete);
   line += " shadow_complete="; line += Flag(shadowComplete());
   line += " fallback_code="; line += GirtBuilds.fallbackCode;
   line += " fallback_reason="; line += GirtBuilds.fallbackReason.is() ? GirtBuilds.fallbackReason : Str8("none");
   line += " autobuild_ms_avg="; line += average;
   line += " autobuild_ms_max="; line += c.autoBuildMsMax;
   LogLine(line);
   // The timing figures start again after each printed line, so a peak is reported once. The build
   // counts and the reason counts keep running.
   c.autoBuildMsSum = c.autoBuildMsMax = 0;
   c.autoBuildSamples = 0;

   // The second line appears only once something has been rejected. It lists each reason as
   // text=count in the order of first occurrence, for example "blas_no_tris=2 blas_pos_half=1".
   if(!GirtBuilds.reasons.elms()) return;
   Str reasons("[GIRT_COVERAGE] reasons:");
   for(Int i = 0; i < GirtBuilds.reasons.elms(); i++)
   {
      reasons += " "; reasons += GirtBuilds.reasons[i].text; reasons += "="; reasons += GirtBuilds.reasons[i].count;
   }
   LogLine(reasons);
}

} // namespace TG
