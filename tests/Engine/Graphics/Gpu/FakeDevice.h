/*
 * Replaces the global Vulkan entry points with functions that record their arguments and hand out
 * invented handles. The constructor saves pointers, globals and caps in Saved, installs the fakes,
 * wraps them in DeviceCalls and makes an allocator on top; the destructor takes this down and
 * restores what was saved. The TG_FAKES list drives saving, installing and restoring, so an entry
 * added there takes part in all three. Records are static because a Vulkan entry point receives no
 * fixture object, so only one FakeDevice may be alive at a time.
 */
#pragma once
// A Vulkan device that exists only in the test process, for the device features lavapipe lacks
// (mesh shaders, acceleration structures, ray queries, 64-bit atomics). While a FakeDevice is alive:
//   - VkLogicalDevice, VkPhysicalDeviceHandle, VkInstanceHandle and VkGraphicsQueue hold fake
//     handles, and the VkDeviceCaps fields given to it (meshShader, rayTracing, shaderInt64Atomics,
//     bufferDeviceAddress) are forced;
//   - every entry point of DeviceCalls.h's list, and the physical-device queries, are fakes: each
//     object gets a distinct handle, its create info is recorded (records below), and destruction
//     removes it; descriptor sets go with their pool; fences are always signalled, submissions and
//     idle waits succeed at once, and the listed commands (vkCmd...) are only counted;
//   - device memory is host memory, so VkAllocator (gpualloc, made over the fakes through the
//     get-proc-address functions below) and VkCreateBuffer run on it; mapped pointers are real;
//   - a DeviceCalls wrapper (`calls`) counts every call and fails the n-th call of a name on request.
// The limits come from `limits` (a table of plausible values; set fields before the FakeDevice is made
// when the allocator must see them). `live()` lists what was never destroyed. The destructor
// destroys the allocator and puts every entry point, global and cap back as it found them.
#include "Graphics/Display/Device.h"
#include "Graphics/Display/FrameSlots.h"

#include "Engine/Graphics/Gpu/DeviceCalls.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace TG::Fixture {

// Limits not named here stay zero. Tests change the static copy in FakeDevice::limits, and the
// destructor fills that copy from here again.
inline VkPhysicalDeviceLimits FakeDeviceLimits()
{
   VkPhysicalDeviceLimits l{};               // a desktop part's figures
   l.maxImageDimension2D = 16384;
   l.maxUniformBufferRange = 65536;
   l.maxStorageBufferRange = 1u << 30;
   l.maxPushConstantsSize = 256;
   l.bufferImageGranularity = 1024;
   l.minUniformBufferOffsetAlignment = 64;
   l.minStorageBufferOffsetAlignment = 16;
   l.nonCoherentAtomSize = 64;
   l.maxSamplerAnisotropy = 16;
   l.maxDescriptorSetUniformBuffersDynamic = 15;
   l.maxDescriptorSetStorageBuffersDynamic = 16;
   l.maxBoundDescriptorSets = 8;
   l.maxComputeWorkGroupCount[0] = l.maxComputeWorkGroupCount[1] = l.maxComputeWorkGroupCount[2] = 65535;
   // One nanosecond a tick, so timestamp differences read directly as nanoseconds.
   l.timestampPeriod = 1;
   return l;
}

// bufferDeviceAddress does double duty: it sets the cap and also decides whether the allocator is
// made with its device-address flag.
struct FakeCaps { bool meshShader = false, rayTracing = false, shaderInt64Atomics = false, bufferDeviceAddress = true; };

// Handles are the keys of the maps below. Everything recorded is static; an instance itself holds
// only the call counter's pointer and the saved state.
struct FakeDevice {
   // What was asked for, by handle.
   struct SetLayout      { std::vector<VkDescriptorSetLayoutBinding> bindings; VkDescriptorSetLayoutCreateFlags flags = 0; };
   // Lists are copied into vectors because a create info's arrays belong to the caller and need
   // not outlive the call.
   struct PipelineLayout { std::vector<VkDescriptorSetLayout> sets; std::vector<VkPushConstantRange> pushConstants; };
   // allocated counts the sets currently out of the pool and is checked against maxSets. The sizes
   // per descriptor type are recorded but do not limit allocation.
   struct Pool           { VkDescriptorPoolCreateFlags flags = 0; uint32_t maxSets = 0; std::vector<VkDescriptorPoolSize> sizes; uint32_t allocated = 0; };
   struct Set            { VkDescriptorPool pool; VkDescriptorSetLayout layout; };
   // One record stands for one VkWriteDescriptorSet, whatever its count: for an array write,
   // buffer, offset and range are those of the first element. Without buffer info they are null
   // and 0.
   struct Write          { VkDescriptorSet set; uint32_t binding, element, count; VkDescriptorType type; VkBuffer buffer; VkDeviceSize offset, range; };
   struct Module         { std::vector<uint32_t> code; };
   // The defaults below remain when a create info leaves the matching state pointer null, so a
   // test should check a value that differs from the default to know that the state was really
   // given.
   struct Pipeline {
      bool compute = false;
      VkPipelineLayout layout = VK_NULL_HANDLE;
      VkPipelineCache cache = VK_NULL_HANDLE;
      std::vector<std::pair<VkShaderStageFlagBits, VkShaderModule>> stages; // entry points are checked to be "main"
      bool mainEntries = true;
      // graphics only
      std::vector<VkFormat> colourFormats;
      VkFormat depthFormat = VK_FORMAT_UNDEFINED, stencilFormat = VK_FORMAT_UNDEFINED;
      // blendAttachments counts the attachments, but blending and writeMask are combined over all
      // of them: one blended attachment makes blending true, and writeMask is the union of the
      // channel masks.
      uint32_t viewMask = 0, blendAttachments = 0, viewports = 0, scissors = 0;
      bool hasVertexInput = false, depthTest = false, depthWrite = false, blending = false;
      VkColorComponentFlags writeMask = 0;
      VkCompareOp depthCompare = VK_COMPARE_OP_NEVER;
      VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
      VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
      VkPolygonMode polygonMode = VK_POLYGON_MODE_FILL;
      VkCullModeFlags cullMode = 0;
      VkFrontFace frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
      bool depthBias = false;
      float lineWidth = 0;
      std::vector<VkDynamicState> dynamicStates;
   };
   // memory, offset and address stay at zero until the buffer is bound, so an address of 0 marks
   // an unbound buffer.
   struct Buffer { VkDeviceSize size = 0; VkBufferUsageFlags usage = 0; VkDeviceMemory memory = VK_NULL_HANDLE; VkDeviceSize offset = 0; VkDeviceAddress address = 0; };
   struct Memory { std::unique_ptr<uint8_t, void (*)(void *)> bytes{nullptr, &std::free}; VkDeviceSize size = 0; uint32_t flags = 0; }; // calloc: pages appear as touched
   struct Object { std::string kind; };    // "VkBuffer", "VkPipeline", ...

   // Descriptor sets and command buffers get handles but no entry here, since they go with their
   // pools.
   static inline std::map<uint64_t, Object>         objects;     // every live object
   static inline std::map<uint64_t, SetLayout>      setLayouts;
   static inline std::map<uint64_t, PipelineLayout> pipelineLayouts;
   static inline std::map<uint64_t, Pool>           pools;
   static inline std::map<uint64_t, Set>            sets;        // live sets
   // Destroying or resetting a pool does not remove its writes; the list grows until the
   // FakeDevice is destroyed.
   static inline std::vector<Write>                 writes;      // every descriptor write, in call order
   static inline std::map<uint64_t, Module>         modules;
   static inline std::map<uint64_t, Pipeline>       pipelines;
   static inline std::map<uint64_t, VkSamplerCreateInfo> samplers;
   static inline std::map<uint64_t, Buffer>         buffers;
   static inline std::map<uint64_t, Memory>         memories;
   static inline std::map<uint64_t, VkImageCreateInfo> images;
   static inline VkPhysicalDeviceLimits             limits = FakeDeviceLimits();
   static constexpr VkMemoryPropertyFlags           CoherentMemory = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
   // Taking the coherent bit out makes the allocator pass flush requests on to the device, where
   // they land in flushes; for coherent memory it skips them.
   static inline VkMemoryPropertyFlags              memoryFlags = CoherentMemory; // the one memory type's; set before the device is made
   static inline std::vector<VkMappedMemoryRange>   flushes;     // every range flushed, in call order

   // A plain view of the wrapper that Saved owns; valid from the end of construction until the
   // destructor.
   DeviceCalls *calls = nullptr;           // counts every call of the fakes

   explicit FakeDevice(FakeCaps caps = {});
  ~FakeDevice();
   // A copy would share the saved state and restore the globals twice, so copying is ruled out.
   FakeDevice(const FakeDevice &) = delete;
   FakeDevice &operator=(const FakeDevice &) = delete;

   static std::vector<std::string> live(); // "kind #handle" of every object not destroyed; sets go with their pools, and
                                           // device memory is the allocator's (its blocks may stay until it goes)
   template<typename H> static uint64_t key(H h) { return uint64_t(reinterpret_cast<uintptr_t>(h)); }
   // Looks only in objects, so it is false for a descriptor set even while that is allocated; look
   // in sets for those.
   template<typename H> static bool alive(H h) { return objects.count(key(h)) != 0; }
   // kind must be spelled exactly as it was passed to Make, for example "VkBuffer".
   static size_t count(const std::string &kind) { size_t n = 0; for(const auto &o : objects) n += o.second.kind == kind; return n; }
   static VkPhysicalDeviceLimits DefaultLimits() { return FakeDeviceLimits(); }

private:
   // Only declared here because its fields are generated from TG_FAKES further down. The
   // destructor is defined after it, as unique_ptr needs the complete type to delete it.
   struct Saved;
   std::unique_ptr<Saved> _saved;
};

// ---------------------------------------------------------------------------------------------

namespace FakeVk {

using D = FakeDevice;

// Starts at 0x10000 and moves on by 0x10 before use, so the first handle is 0x10010. The counter
// is not reset between devices, so a handle left over from an earlier test does not match a newer
// object.
inline uint64_t &NextHandle() { static uint64_t next = 0x10000; return next; }
// Indexing the map creates the entry, so an object counts as live from the moment its handle
// exists.
template<typename H> H Make(const char *kind) { const uint64_t h = NextHandle() += 0x10; D::objects[h].kind = kind; return reinterpret_cast<H>(uintptr_t(h)); }
// Removes the object from the live list only. Records such as those in pipelines or setLayouts
// stay readable after destruction unless the caller erases them too. A null handle matches no
// entry and is ignored, as Vulkan's destroy calls require.
template<typename H> void Drop(H h) { D::objects.erase(D::key(h)); }

inline VKAPI_ATTR void VKAPI_CALL PhysicalProperties(VkPhysicalDevice, VkPhysicalDeviceProperties *p)
{
   *p = {};
   p->apiVersion = VK_API_VERSION_1_3;
   p->deviceType = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
   std::strcpy(p->deviceName, "test device");
   // Read from the static at each query, but the allocator keeps what it saw when it was made;
   // later changes reach only code that asks again.
   p->limits = D::limits;
}
// Acceleration-structure builds as recorded (ray-tracing scene tests): the geometry and range of each.
struct AccelBuild {
   // One entry for each build info, not for each command: a single command that builds three
   // structures adds three.
   VkAccelerationStructureTypeKHR type; VkBuildAccelerationStructureFlagsKHR flags; VkBuildAccelerationStructureModeKHR mode;
   VkAccelerationStructureKHR destination; VkDeviceAddress scratch;
   VkAccelerationStructureGeometryKHR geometry;   // the first; pNext and pointers as given
   VkAccelerationStructureBuildRangeInfoKHR range; // the first
   VkCommandBuffer commandBuffer;
};
struct FakeAccel {
   // A test can raise this to check that scratch addresses are rounded up; it is reported through
   // PhysicalProperties2 and put back by Reset.
   static inline uint64_t scratchAlignment = 128; // minAccelerationStructureScratchOffsetAlignment
   static inline std::vector<AccelBuild> builds;
   static void Reset() { scratchAlignment = 128; builds.clear(); }
};
inline void FillAccelProperties(void *next)
{
   // Walks the caller's pNext chain and fills only the structure it knows. Others in the chain
   // keep whatever the caller put in them.
   for(auto *p = static_cast<VkBaseOutStructure *>(next); p; p = p->pNext)
      if(p->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_PROPERTIES_KHR)
         reinterpret_cast<VkPhysicalDeviceAccelerationStructurePropertiesKHR *>(p)->minAccelerationStructureScratchOffsetAlignment = uint32_t(FakeAccel::scratchAlignment);
}

// PhysicalProperties clears just the inner properties, so the pNext chain is still intact when it
// is walked afterwards.
inline VKAPI_ATTR void VKAPI_CALL PhysicalProperties2(VkPhysicalDevice d, VkPhysicalDeviceProperties2 *p) { PhysicalProperties(d, &p->properties); FillAccelProperties(p->pNext); }
inline VKAPI_ATTR void VKAPI_CALL MemoryProperties(VkPhysicalDevice, VkPhysicalDeviceMemoryProperties *p)
{
   *p = {};
   p->memoryTypeCount = 1;
   // There is a single memory type, in heap 0. The requirement fakes therefore report
   // memoryTypeBits as 1, the bit of type 0, and a second type would need those changed as well.
   p->memoryTypes[0] = {D::memoryFlags, 0};
   p->memoryHeapCount = 1;
   p->memoryHeaps[0] = {VkDeviceSize(4) << 30, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
}
inline VKAPI_ATTR void VKAPI_CALL MemoryProperties2(VkPhysicalDevice d, VkPhysicalDeviceMemoryProperties2 *p) { MemoryProperties(d, &p->memoryProperties); }

inline VKAPI_ATTR VkResult VKAPI_CALL CreateSetLayout(VkDevice, const VkDescriptorSetLayoutCreateInfo *info, const VkAllocationCallbacks *, VkDescriptorSetLayout *out)
{
   *out = Make<VkDescriptorSetLayout>("VkDescriptorSetLayout");
   D::SetLayout &l = D::setLayouts[D::key(*out)];
   l.flags = info->flags;
   // A count of zero with a null pointer gives an empty range, so layouts without bindings are
   // accepted.
   l.bindings.assign(info->pBindings, info->pBindings + info->bindingCount);
   // The samplers pointer leads to the caller's memory, so it is cleared rather than kept in the
   // copy.
   for(auto &b : l.bindings) b.pImmutableSamplers = nullptr;
   return VK_SUCCESS;
}
inline VKAPI_ATTR void VKAPI_CALL DestroySetLayout(VkDevice, VkDescriptorSetLayout h, const VkAllocationCallbacks *) { Drop(h); }
inline VKAPI_ATTR VkResult VKAPI_CALL CreatePipelineLayout(VkDevice, const VkPipelineLayoutCreateInfo *info, const VkAllocationCallbacks *, VkPipelineLayout *out)
{
   *out = Make<VkPipelineLayout>("VkPipelineLayout");
   D::PipelineLayout &l = D::pipelineLayouts[D::key(*out)];
   l.sets.assign(info->pSetLayouts, info->pSetLayouts + info->setLayoutCount);
   l.pushConstants.assign(info->pPushConstantRanges, info->pPushConstantRanges + info->pushConstantRangeCount);
   return VK_SUCCESS;
}
inline VKAPI_ATTR void VKAPI_CALL DestroyPipelineLayout(VkDevice, VkPipelineLayout h, const VkAllocationCallbacks *) { Drop(h); }
inline void DropSetsOf(VkDescriptorPool pool)
{
   // erase returns the following iterator, which lets the loop remove entries while it walks the
   // map.
   for(auto s = D::sets.begin(); s != D::sets.end();) s = s->second.pool == pool ? D::sets.erase(s) : std::next(s);
   // The count check keeps operator[] from creating a record for an unknown pool.
   if(D::pools.count(D::key(pool))) D::pools[D::key(pool)].allocated = 0;
}
inline VKAPI_ATTR VkResult VKAPI_CALL CreatePool(VkDevice, const VkDescriptorPoolCreateInfo *info, const VkAllocationCallbacks *, VkDescriptorPool *out)
{
   *out = Make<VkDescriptorPool>("VkDescriptorPool");
   D::Pool &p = D::pools[D::key(*out)];
   p.flags = info->flags;
   p.maxSets = info->maxSets;
   p.sizes.assign(info->pPoolSizes, info->pPoolSizes + info->poolSizeCount);
   return VK_SUCCESS;
}
// The sets go first, as freeing a pool frees what was allocated from it; nothing else would take
// them out of sets.
inline VKAPI_ATTR void VKAPI_CALL DestroyPool(VkDevice, VkDescriptorPool h, const VkAllocationCallbacks *) { DropSetsOf(h); Drop(h); }
inline VKAPI_ATTR VkResult VKAPI_CALL ResetPool(VkDevice, VkDescriptorPool h, VkDescriptorPoolResetFlags) { DropSetsOf(h); return VK_SUCCESS; }
inline VKAPI_ATTR VkResult VKAPI_CALL AllocateSets(VkDevice, const VkDescriptorSetAllocateInfo *info, VkDescriptorSet *out)
{
   const auto pool = D::pools.find(D::key(info->descriptorPool));
   // The whole request is refused before any set is made. With maxSets 4 and 3 allocated, asking
   // for 2 gives 5 > 4 and fails, leaving the count at 3.
   if(pool == D::pools.end() || pool->second.allocated + info->descriptorSetCount > pool->second.maxSets) return VK_ERROR_OUT_OF_POOL_MEMORY;
   for(uint32_t i = 0; i < info->descriptorSetCount; i++)
   {
      out[i] = reinterpret_cast<VkDescriptorSet>(uintptr_t(NextHandle() += 0x10));
      // Each set remembers its pool, which is how DropSetsOf finds it, and the layout at the same
      // index in the request.
      D::sets[D::key(out[i])] = {info->descriptorPool, info->pSetLayouts[i]};
   }
   pool->second.allocated += info->descriptorSetCount;
   return VK_SUCCESS;
}
inline VKAPI_ATTR VkResult VKAPI_CALL FreeSets(VkDevice, VkDescriptorPool pool, uint32_t n, const VkDescriptorSet *list)
{
   const auto p = D::pools.find(D::key(pool));
   if(p == D::pools.end() || !(p->second.flags & VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT)) return VK_ERROR_UNKNOWN; // a fault of the caller
   // Null entries are skipped, as Vulkan allows them. The counter falls only when erase really
   // removed a set, so freeing the same handle twice lowers it once.
   for(uint32_t i = 0; i < n; i++)
      if(list[i] && D::sets.erase(D::key(list[i]))) p->second.allocated--;
   return VK_SUCCESS;
}
// Only writes are recorded; descriptor copies are accepted and ignored.
inline VKAPI_ATTR void VKAPI_CALL UpdateSets(VkDevice, uint32_t n, const VkWriteDescriptorSet *w, uint32_t, const VkCopyDescriptorSet *)
{
   for(uint32_t i = 0; i < n; i++)
   {
      const VkDescriptorBufferInfo *b = w[i].pBufferInfo;
      D::writes.push_back({w[i].dstSet, w[i].dstBinding, w[i].dstArrayElement, w[i].descriptorCount, w[i].descriptorType,
                           b ? b->buffer : VK_NULL_HANDLE, b ? b->offset : 0, b ? b->range : 0});
   }
}
inline VKAPI_ATTR VkResult VKAPI_CALL CreateSampler(VkDevice, const VkSamplerCreateInfo *info, const VkAllocationCallbacks *, VkSampler *out)
{
   *out = Make<VkSampler>("VkSampler");
   D::samplers[D::key(*out)] = *info;
   return VK_SUCCESS;
}
inline VKAPI_ATTR void VKAPI_CALL DestroySampler(VkDevice, VkSampler h, const VkAllocationCallbacks *) { Drop(h); }
inline VKAPI_ATTR VkResult VKAPI_CALL CreateModule(VkDevice, const VkShaderModuleCreateInfo *info, const VkAllocationCallbacks *, VkShaderModule *out)
{
   *out = Make<VkShaderModule>("VkShaderModule");
   // codeSize is in bytes and the code in 32-bit words, so 20 bytes become 5 words.
   D::modules[D::key(*out)].code.assign(info->pCode, info->pCode + info->codeSize / 4);
   return VK_SUCCESS;
}
inline VKAPI_ATTR void VKAPI_CALL DestroyModule(VkDevice, VkShaderModule h, const VkAllocationCallbacks *) { Drop(h); }
// mainEntries starts true and is only ever cleared, so one stage with a null or different entry
// name marks the whole pipeline. strcmp gives nonzero when the names differ.
inline void RecordStage(D::Pipeline &p, const VkPipelineShaderStageCreateInfo &s)
{
   p.stages.push_back({s.stage, s.module});
   if(!s.pName || std::strcmp(s.pName, "main")) p.mainEntries = false;
}
inline VKAPI_ATTR VkResult VKAPI_CALL CreateCompute(VkDevice, VkPipelineCache cache, uint32_t n, const VkComputePipelineCreateInfo *info, const VkAllocationCallbacks *, VkPipeline *out)
{
   // A batch gives each pipeline its own handle and record; the cache is shared by the batch and
   // noted on each.
   for(uint32_t i = 0; i < n; i++)
   {
      out[i] = Make<VkPipeline>("VkPipeline");
      D::Pipeline &p = D::pipelines[D::key(out[i])];
      p.compute = true;
      p.layout = info[i].layout;
      p.cache = cache;
      RecordStage(p, info[i].stage);
   }
   return VK_SUCCESS;
}
inline VKAPI_ATTR VkResult VKAPI_CALL CreateGraphics(VkDevice, VkPipelineCache cache, uint32_t n, const VkGraphicsPipelineCreateInfo *info, const VkAllocationCallbacks *, VkPipeline *out)
{
   for(uint32_t i = 0; i < n; i++)
   {
      const VkGraphicsPipelineCreateInfo &g = info[i];
      out[i] = Make<VkPipeline>("VkPipeline");
      D::Pipeline &p = D::pipelines[D::key(out[i])];
      p.layout = g.layout;
      p.cache = cache;
      for(uint32_t s = 0; s < g.stageCount; s++) RecordStage(p, g.pStages[s]);
      // Only the pointer's presence is kept, which is enough to tell mesh pipelines, that need no
      // vertex input, from vertex ones.
      p.hasVertexInput = g.pVertexInputState != nullptr;
      if(g.pInputAssemblyState) p.topology = g.pInputAssemblyState->topology;
      if(g.pViewportState) { p.viewports = g.pViewportState->viewportCount; p.scissors = g.pViewportState->scissorCount; }
      if(const auto *r = g.pRasterizationState)
      {
         p.polygonMode = r->polygonMode; p.cullMode = r->cullMode; p.frontFace = r->frontFace;
         p.depthBias = r->depthBiasEnable; p.lineWidth = r->lineWidth;
      }
      if(g.pMultisampleState) p.samples = g.pMultisampleState->rasterizationSamples;
      if(const auto *d = g.pDepthStencilState) { p.depthTest = d->depthTestEnable; p.depthWrite = d->depthWriteEnable; p.depthCompare = d->depthCompareOp; }
      if(const auto *b = g.pColorBlendState)
      {
         p.blendAttachments = b->attachmentCount;
         // Masks are merged with OR: attachments with masks 0xF and 0 give 0xF, so a channel left
         // out of one attachment shows only if all of them leave it out.
         for(uint32_t a = 0; a < b->attachmentCount; a++) { p.blending |= bool(b->pAttachments[a].blendEnable); p.writeMask |= b->pAttachments[a].colorWriteMask; }
      }
      if(g.pDynamicState) p.dynamicStates.assign(g.pDynamicState->pDynamicStates, g.pDynamicState->pDynamicStates + g.pDynamicState->dynamicStateCount);
      // With dynamic rendering the attachment formats come in a chained structure instead of a
      // render pass. If it is absent, colourFormats stays empty and both other formats stay
      // undefined.
      for(const auto *next = static_cast<const VkBaseInStructure *>(g.pNext); next; next = next->pNext)
         if(next->sType == VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO)
         {
            const auto *r = reinterpret_cast<const VkPipelineRenderingCreateInfo *>(next);
            p.colourFormats.assign(r->pColorAttachmentFormats, r->pColorAttachmentFormats + r->colorAttachmentCount);
            p.depthFormat = r->depthAttachmentFormat; p.stencilFormat = r->stencilAttachmentFormat; p.viewMask = r->viewMask;
         }
   }
   return VK_SUCCESS;
}
inline VKAPI_ATTR void VKAPI_CALL DestroyPipeline(VkDevice, VkPipeline h, const VkAllocationCallbacks *) { Drop(h); }

// Rounds up by division, so the alignment need not be a power of two but must not be 0. For 300
// and 256: 555 / 256 = 2, giving 512; a multiple such as 512 stays as it is.
inline VkDeviceSize Align(VkDeviceSize v, VkDeviceSize a) { return (v + a - 1) / a * a; }
inline VKAPI_ATTR VkResult VKAPI_CALL CreateBuffer(VkDevice, const VkBufferCreateInfo *info, const VkAllocationCallbacks *, VkBuffer *out)
{
   *out = Make<VkBuffer>("VkBuffer");
   // Only size and usage are known yet; BindBuffer fills in the rest.
   D::buffers[D::key(*out)] = {info->size, info->usage};
   return VK_SUCCESS;
}
// Unlike pipelines and layouts, a buffer loses its record together with its handle, so tests must
// read size or usage before it is destroyed.
inline VKAPI_ATTR void VKAPI_CALL DestroyBuffer(VkDevice, VkBuffer h, const VkAllocationCallbacks *) { D::buffers.erase(D::key(h)); Drop(h); }
inline VKAPI_ATTR void VKAPI_CALL BufferRequirements(VkDevice, VkBuffer h, VkMemoryRequirements *r)
{
   // A 100-byte buffer asks for 256 bytes. The recorded size stays 100, so tests still see what
   // was requested.
   r->size = Align(D::buffers[D::key(h)].size, 256);
   r->alignment = 256;
   r->memoryTypeBits = 1;
}
inline VKAPI_ATTR void VKAPI_CALL BufferRequirements2(VkDevice d, const VkBufferMemoryRequirementsInfo2 *info, VkMemoryRequirements2 *r) { BufferRequirements(d, info->buffer, &r->memoryRequirements); }
inline VKAPI_ATTR VkResult VKAPI_CALL BindBuffer(VkDevice, VkBuffer h, VkDeviceMemory m, VkDeviceSize offset)
{
   D::Buffer &b = D::buffers[D::key(h)];
   b.memory = m;
   b.offset = offset;
   // Memory 0x10010 at offset 0x100 gives 0x100000000 + 0x10010000 + 0x100 = 0x110010100. The
   // address depends only on the memory handle and offset, and keeps the alignment of an offset up
   // to 0x1000.
   b.address = 0x100000000ull + D::key(m) * 0x1000 + offset; // distinct, stable, never 0
   return VK_SUCCESS;
}
inline VKAPI_ATTR VkResult VKAPI_CALL AllocateMemory(VkDevice, const VkMemoryAllocateInfo *info, const VkAllocationCallbacks *, VkDeviceMemory *out)
{
   *out = Make<VkDeviceMemory>("VkDeviceMemory");
   D::Memory &m = D::memories[D::key(*out)];
   m.size = info->allocationSize;
   // The block starts out zeroed, unlike real device memory, whose first contents are undefined.
   m.bytes.reset(static_cast<uint8_t *>(std::calloc(size_t(info->allocationSize), 1)));
   // On failure both entries are taken back and the output is null, so a failed allocation leaves
   // no object behind.
   if(!m.bytes) { D::memories.erase(D::key(*out)); Drop(*out); *out = VK_NULL_HANDLE; return VK_ERROR_OUT_OF_HOST_MEMORY; }
   // The flags arrive in a chained structure; they show whether the memory was asked for with
   // device addresses.
   for(const auto *next = static_cast<const VkBaseInStructure *>(info->pNext); next; next = next->pNext)
      if(next->sType == VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO) m.flags = reinterpret_cast<const VkMemoryAllocateFlagsInfo *>(next)->flags;
   return VK_SUCCESS;
}
// Erasing the record frees the host block, so pointers obtained by mapping it are dead from here
// on.
inline VKAPI_ATTR void VKAPI_CALL FreeMemory(VkDevice, VkDeviceMemory h, const VkAllocationCallbacks *) { D::memories.erase(D::key(h)); Drop(h); }
inline VKAPI_ATTR VkResult VKAPI_CALL MapMemory(VkDevice, VkDeviceMemory h, VkDeviceSize offset, VkDeviceSize, VkMemoryMapFlags, void **out)
{
   *out = D::memories[D::key(h)].bytes.get() + offset;
   return VK_SUCCESS;
}
inline VKAPI_ATTR void VKAPI_CALL UnmapMemory(VkDevice, VkDeviceMemory) {}
inline VKAPI_ATTR VkResult VKAPI_CALL FlushRanges(VkDevice, uint32_t n, const VkMappedMemoryRange *ranges)
{
   // Mapped memory and device memory are the same bytes here, so a flush has no effect other than
   // being recorded for the test to inspect.
   D::flushes.insert(D::flushes.end(), ranges, ranges + n);
   return VK_SUCCESS;
}
inline VKAPI_ATTR VkResult VKAPI_CALL InvalidateRanges(VkDevice, uint32_t, const VkMappedMemoryRange *) { return VK_SUCCESS; }
// Gives the address computed when the buffer was bound, so it must be asked for after binding;
// before that the answer is 0.
inline VKAPI_ATTR VkDeviceAddress VKAPI_CALL BufferAddress(VkDevice, const VkBufferDeviceAddressInfo *info) { return D::buffers[D::key(info->buffer)].address; }
inline VKAPI_ATTR VkResult VKAPI_CALL CreateImage(VkDevice, const VkImageCreateInfo *info, const VkAllocationCallbacks *, VkImage *out)
{
   *out = Make<VkImage>("VkImage");
   // The reference names the entry in the map, so the two lines below clear the caller's pointers
   // in the stored copy and leave the caller's own info untouched.
   VkImageCreateInfo &i = D::images[D::key(*out)] = *info;
   i.pNext = nullptr;
   i.pQueueFamilyIndices = nullptr;
   return VK_SUCCESS;
}
inline VKAPI_ATTR void VKAPI_CALL DestroyImage(VkDevice, VkImage h, const VkAllocationCallbacks *) { D::images.erase(D::key(h)); Drop(h); }
inline VKAPI_ATTR void VKAPI_CALL ImageRequirements(VkDevice, VkImage h, VkMemoryRequirements *r)
{
   const VkImageCreateInfo &i = D::images[D::key(h)];
   // A 4 x 4 image with one layer needs 4 * 4 * 16 * 2 = 512 bytes. The factor 2 covers a full mip
   // chain, whose smaller levels together take less than the first one.
   r->size = Align(VkDeviceSize(i.extent.width) * i.extent.height * i.extent.depth * i.arrayLayers * 16 * 2, 256); // generous: 16 bytes a texel, mips included
   r->alignment = 256;
   r->memoryTypeBits = 1;
}
inline VKAPI_ATTR void VKAPI_CALL ImageRequirements2(VkDevice d, const VkImageMemoryRequirementsInfo2 *info, VkMemoryRequirements2 *r) { ImageRequirements(d, info->image, &r->memoryRequirements); }
inline VKAPI_ATTR VkResult VKAPI_CALL BindImage(VkDevice, VkImage, VkDeviceMemory, VkDeviceSize) { return VK_SUCCESS; }
inline VKAPI_ATTR VkResult VKAPI_CALL CreateView(VkDevice, const VkImageViewCreateInfo *, const VkAllocationCallbacks *, VkImageView *out) { *out = Make<VkImageView>("VkImageView"); return VK_SUCCESS; }
inline VKAPI_ATTR void VKAPI_CALL DestroyView(VkDevice, VkImageView h, const VkAllocationCallbacks *) { Drop(h); }
inline VKAPI_ATTR VkResult VKAPI_CALL CreateAccel(VkDevice, const VkAccelerationStructureCreateInfoKHR *, const VkAllocationCallbacks *, VkAccelerationStructureKHR *out)
{
   *out = Make<VkAccelerationStructureKHR>("VkAccelerationStructureKHR");
   return VK_SUCCESS;
}
inline VKAPI_ATTR void VKAPI_CALL DestroyAccel(VkDevice, VkAccelerationStructureKHR h, const VkAllocationCallbacks *) { Drop(h); }
// Only the first geometry's primitive count is used, and a null list counts as one primitive. One
// primitive gives 128 + 256 = 384, rounded to 512; ten give 1536. The scratch sizes equal the
// structure size.
inline VKAPI_ATTR void VKAPI_CALL AccelSizes(VkDevice, VkAccelerationStructureBuildTypeKHR, const VkAccelerationStructureBuildGeometryInfoKHR *, const uint32_t *counts, VkAccelerationStructureBuildSizesInfoKHR *out)
{
   out->accelerationStructureSize = Align(VkDeviceSize(counts ? counts[0] : 1) * 128 + 256, 256);
   out->buildScratchSize = out->updateScratchSize = out->accelerationStructureSize;
}
// Derived from the handle alone, so a structure has its address from creation on, with no build
// needed.
inline VKAPI_ATTR VkDeviceAddress VKAPI_CALL AccelAddress(VkDevice, const VkAccelerationStructureDeviceAddressInfoKHR *info) { return 0x200000000ull + D::key(info->accelerationStructure); }
// The create flags are ignored: a fence made unsignalled still reports success from FenceStatus
// and WaitFences, so code that polls for completion goes ahead at once.
inline VKAPI_ATTR VkResult VKAPI_CALL CreateFence(VkDevice, const VkFenceCreateInfo *, const VkAllocationCallbacks *, VkFence *out) { *out = Make<VkFence>("VkFence"); return VK_SUCCESS; }
inline VKAPI_ATTR void VKAPI_CALL DestroyFence(VkDevice, VkFence h, const VkAllocationCallbacks *) { Drop(h); }
inline VKAPI_ATTR VkResult VKAPI_CALL WaitFences(VkDevice, uint32_t, const VkFence *, VkBool32, uint64_t) { return VK_SUCCESS; }
inline VKAPI_ATTR VkResult VKAPI_CALL ResetFences(VkDevice, uint32_t, const VkFence *) { return VK_SUCCESS; }
inline VKAPI_ATTR VkResult VKAPI_CALL FenceStatus(VkDevice, VkFence) { return VK_SUCCESS; }
inline VKAPI_ATTR VkResult VKAPI_CALL CreateCommandPool(VkDevice, const VkCommandPoolCreateInfo *, const VkAllocationCallbacks *, VkCommandPool *out) { *out = Make<VkCommandPool>("VkCommandPool"); return VK_SUCCESS; }
inline VKAPI_ATTR void VKAPI_CALL DestroyCommandPool(VkDevice, VkCommandPool h, const VkAllocationCallbacks *) { Drop(h); }
inline VKAPI_ATTR VkResult VKAPI_CALL AllocateCommandBuffers(VkDevice, const VkCommandBufferAllocateInfo *info, VkCommandBuffer *out)
{
   // The handles are distinct, which lets a recorded build be matched with its command buffer, but
   // they have no entry in objects and so do not appear in live().
   for(uint32_t i = 0; i < info->commandBufferCount; i++) out[i] = reinterpret_cast<VkCommandBuffer>(uintptr_t(NextHandle() += 0x10)); // go with their pool
   return VK_SUCCESS;
}
inline VKAPI_ATTR void VKAPI_CALL FreeCommandBuffers(VkDevice, VkCommandPool, uint32_t, const VkCommandBuffer *) {}
inline VKAPI_ATTR VkResult VKAPI_CALL BeginCommands(VkCommandBuffer, const VkCommandBufferBeginInfo *) { return VK_SUCCESS; }
inline VKAPI_ATTR VkResult VKAPI_CALL EndCommands(VkCommandBuffer) { return VK_SUCCESS; }
// Nothing runs and the fence is not touched; work counts as finished as soon as it is submitted.
inline VKAPI_ATTR VkResult VKAPI_CALL Submit(VkQueue, uint32_t, const VkSubmitInfo *, VkFence) { return VK_SUCCESS; }
inline VKAPI_ATTR VkResult VKAPI_CALL WaitIdle(VkDevice) { return VK_SUCCESS; }
inline VKAPI_ATTR VkResult VKAPI_CALL QueueWaitIdle(VkQueue) { return VK_SUCCESS; }
inline VKAPI_ATTR VkResult VKAPI_CALL CreateQueryPool(VkDevice, const VkQueryPoolCreateInfo *, const VkAllocationCallbacks *, VkQueryPool *out) { *out = Make<VkQueryPool>("VkQueryPool"); return VK_SUCCESS; }
inline VKAPI_ATTR void VKAPI_CALL DestroyQueryPool(VkDevice, VkQueryPool h, const VkAllocationCallbacks *) { Drop(h); }

// Commands are only counted (by the wrapper): the fake command buffers record nothing.
inline VKAPI_ATTR void VKAPI_CALL CmdBarrier(VkCommandBuffer, VkPipelineStageFlags, VkPipelineStageFlags, VkDependencyFlags, uint32_t, const VkMemoryBarrier *, uint32_t,
                                             const VkBufferMemoryBarrier *, uint32_t, const VkImageMemoryBarrier *) {}
inline VKAPI_ATTR void VKAPI_CALL CmdBarrier2(VkCommandBuffer, const VkDependencyInfo *) {}
inline VKAPI_ATTR void VKAPI_CALL CmdBindPipeline(VkCommandBuffer, VkPipelineBindPoint, VkPipeline) {}
inline VKAPI_ATTR void VKAPI_CALL CmdBindSets(VkCommandBuffer, VkPipelineBindPoint, VkPipelineLayout, uint32_t, uint32_t, const VkDescriptorSet *, uint32_t, const uint32_t *) {}
inline VKAPI_ATTR void VKAPI_CALL CmdPush(VkCommandBuffer, VkPipelineLayout, VkShaderStageFlags, uint32_t, uint32_t, const void *) {}
inline VKAPI_ATTR void VKAPI_CALL CmdDispatch(VkCommandBuffer, uint32_t, uint32_t, uint32_t) {}
inline VKAPI_ATTR void VKAPI_CALL CmdDispatchIndirect(VkCommandBuffer, VkBuffer, VkDeviceSize) {}
inline VKAPI_ATTR void VKAPI_CALL CmdCopyBuffer(VkCommandBuffer, VkBuffer, VkBuffer, uint32_t, const VkBufferCopy *) {}
inline VKAPI_ATTR void VKAPI_CALL CmdFillBuffer(VkCommandBuffer, VkBuffer, VkDeviceSize, VkDeviceSize, uint32_t) {}
// The one command that keeps its arguments as well as being counted. Each structure is recorded
// with its first geometry, or a zeroed one when it has none, and its first range.
inline VKAPI_ATTR void VKAPI_CALL CmdBuildAccel(VkCommandBuffer cb, uint32_t n, const VkAccelerationStructureBuildGeometryInfoKHR *infos, const VkAccelerationStructureBuildRangeInfoKHR *const *ranges)
{
   for(uint32_t i = 0; i < n; i++)
      FakeAccel::builds.push_back({infos[i].type, infos[i].flags, infos[i].mode, infos[i].dstAccelerationStructure, infos[i].scratchData.deviceAddress,
                                   infos[i].geometryCount ? infos[i].pGeometries[0] : VkAccelerationStructureGeometryKHR{}, ranges[i][0], cb});
}
inline VKAPI_ATTR void VKAPI_CALL CmdDrawMeshTasks(VkCommandBuffer, uint32_t, uint32_t, uint32_t) {}
inline VKAPI_ATTR void VKAPI_CALL CmdDrawMeshTasksIndirect(VkCommandBuffer, VkBuffer, VkDeviceSize, uint32_t, uint32_t) {}

// The fakes by entry-point name, in the list's order.
#define TG_FAKES(X) \
   X(vkCreateDescriptorSetLayout, CreateSetLayout) X(vkDestroyDescriptorSetLayout, DestroySetLayout)      \
   X(vkCreatePipelineLayout, CreatePipelineLayout) X(vkDestroyPipelineLayout, DestroyPipelineLayout)       \
   X(vkCreateDescriptorPool, CreatePool) X(vkDestroyDescriptorPool, DestroyPool)                          \
   X(vkResetDescriptorPool, ResetPool) X(vkAllocateDescriptorSets, AllocateSets)                          \
   X(vkFreeDescriptorSets, FreeSets) X(vkUpdateDescriptorSets, UpdateSets) X(vkCreateSampler, CreateSampler) \
   X(vkDestroySampler, DestroySampler) X(vkCreateShaderModule, CreateModule)                              \
   X(vkDestroyShaderModule, DestroyModule) X(vkCreateComputePipelines, CreateCompute)                     \
   X(vkCreateGraphicsPipelines, CreateGraphics) X(vkDestroyPipeline, DestroyPipeline)                     \
   X(vkCreateBuffer, CreateBuffer) X(vkDestroyBuffer, DestroyBuffer)                                      \
   X(vkGetBufferMemoryRequirements, BufferRequirements) X(vkGetBufferMemoryRequirements2, BufferRequirements2) \
   X(vkBindBufferMemory, BindBuffer) X(vkAllocateMemory, AllocateMemory) X(vkFreeMemory, FreeMemory)      \
   X(vkMapMemory, MapMemory) X(vkUnmapMemory, UnmapMemory) X(vkFlushMappedMemoryRanges, FlushRanges)     \
   X(vkInvalidateMappedMemoryRanges, InvalidateRanges) X(vkGetBufferDeviceAddress, BufferAddress)             \
   X(vkCreateImage, CreateImage) X(vkDestroyImage, DestroyImage)                                          \
   X(vkGetImageMemoryRequirements, ImageRequirements) X(vkGetImageMemoryRequirements2, ImageRequirements2) \
   X(vkBindImageMemory, BindImage) X(vkCreateImageView, CreateView) X(vkDestroyImageView, DestroyView)   \
   X(vkCreateAccelerationStructureKHR, CreateAccel) X(vkDestroyAccelerationStructureKHR, DestroyAccel)   \
   X(vkGetAccelerationStructureBuildSizesKHR, AccelSizes) X(vkGetAccelerationStructureDeviceAddressKHR, AccelAddress) \
   X(vkCreateFence, CreateFence) X(vkDestroyFence, DestroyFence) X(vkWaitForFences, WaitFences)           \
   X(vkResetFences, ResetFences) X(vkGetFenceStatus, FenceStatus) X(vkCreateCommandPool, CreateCommandPool) \
   X(vkDestroyCommandPool, DestroyCommandPool) X(vkAllocateCommandBuffers, AllocateCommandBuffers)       \
   X(vkFreeCommandBuffers, FreeCommandBuffers) X(vkBeginCommandBuffer, BeginCommands)                     \
   X(vkEndCommandBuffer, EndCommands) X(vkQueueSubmit, Submit) X(vkDeviceWaitIdle, WaitIdle)              \
   X(vkQueueWaitIdle, QueueWaitIdle) X(vkCreateQueryPool, CreateQueryPool) X(vkDestroyQueryPool, DestroyQueryPool) \
   X(vkCmdPipelineBarrier, CmdBarrier) X(vkCmdPipelineBarrier2, CmdBarrier2) X(vkCmdBindPipeline, CmdBindPipeline) \
   X(vkCmdBindDescriptorSets, CmdBindSets) X(vkCmdPushConstants, CmdPush) X(vkCmdDispatch, CmdDispatch)     \
   X(vkCmdDispatchIndirect, CmdDispatchIndirect) X(vkCmdCopyBuffer, CmdCopyBuffer) X(vkCmdFillBuffer, CmdFillBuffer) \
   X(vkCmdBuildAccelerationStructuresKHR, CmdBuildAccel) X(vkCmdDrawMeshTasksEXT, CmdDrawMeshTasks)         \
   X(vkCmdDrawMeshTasksIndirectEXT, CmdDrawMeshTasksIndirect)

// The allocator's get-proc-address pair: the wrapped volk entry points (counted), the physical-device queries.
inline VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL DeviceProcs(VkDevice, const char *name) { return DeviceCalls::Through(name); }
// Answers the instance-level lookups of the allocator and gives null for other names. Returning
// DeviceProcs for vkGetDeviceProcAddr keeps later device lookups on the counted fakes.
inline VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL InstanceProcs(VkInstance, const char *name)
{
   if(!std::strcmp(name, "vkGetPhysicalDeviceProperties")) return reinterpret_cast<PFN_vkVoidFunction>(&PhysicalProperties);
   if(!std::strcmp(name, "vkGetPhysicalDeviceMemoryProperties")) return reinterpret_cast<PFN_vkVoidFunction>(&MemoryProperties);
   if(!std::strcmp(name, "vkGetPhysicalDeviceMemoryProperties2")) return reinterpret_cast<PFN_vkVoidFunction>(&MemoryProperties2);
   if(!std::strcmp(name, "vkGetPhysicalDeviceProperties2")) return reinterpret_cast<PFN_vkVoidFunction>(&PhysicalProperties2);
   if(!std::strcmp(name, "vkGetDeviceProcAddr")) return reinterpret_cast<PFN_vkVoidFunction>(&DeviceProcs);
   return nullptr;
}

} // namespace FakeVk

// Holds what the constructor replaced, with one pointer field generated for each entry of
// TG_FAKES.
struct FakeDevice::Saved {
// The second macro argument is unused here; the list passes pairs, and TG_INSTALL is the expansion
// that needs the fake's name.
#define TG_SAVE_FIELD(f, fake) PFN_##f f = nullptr;
   TG_FAKES(TG_SAVE_FIELD)
#undef TG_SAVE_FIELD
   PFN_vkGetPhysicalDeviceProperties properties = nullptr;
   PFN_vkGetPhysicalDeviceProperties2 properties2 = nullptr;
   PFN_vkGetPhysicalDeviceMemoryProperties memory = nullptr;
   VkDeviceQueryCalls queries{};
   VkDeviceCapsBytes caps{};
   VkInstance instance = VK_NULL_HANDLE; VkPhysicalDevice physical = VK_NULL_HANDLE; VkDevice device = VK_NULL_HANDLE;
   VkQueue queue = VK_NULL_HANDLE; VmaAllocator allocator = nullptr;
   Int graphics = -1, present = -1, compute = -1;
   VkPipelineCache cache = VK_NULL_HANDLE;
   // Owned here rather than by the public member so that the destructor can choose when the
   // wrapper goes.
   std::unique_ptr<DeviceCalls> calls;
};

// The order matters: pointers and globals are saved before they are replaced, the fakes are in
// place before DeviceCalls wraps them, and the wrapper exists before the allocator looks its
// functions up through it.
inline FakeDevice::FakeDevice(FakeCaps caps) : _saved(new Saved)
{
   Saved &s = *_saved;
// Each expansion saves the current pointer and then overwrites it. The saved value may be null
// when no real device was loaded, and is put back as null.
#define TG_INSTALL(f, fake) s.f = f; f = &FakeVk::fake;
   TG_FAKES(TG_INSTALL)
#undef TG_INSTALL
   s.properties = vkGetPhysicalDeviceProperties; vkGetPhysicalDeviceProperties = &FakeVk::PhysicalProperties;
   s.properties2 = vkGetPhysicalDeviceProperties2; vkGetPhysicalDeviceProperties2 = &FakeVk::PhysicalProperties2;
   s.memory = vkGetPhysicalDeviceMemoryProperties; vkGetPhysicalDeviceMemoryProperties = &FakeVk::MemoryProperties;
   s.queries = VkDeviceQueries;
   VkDeviceQueries.properties = &FakeVk::PhysicalProperties2;
   VkDeviceQueries.memoryProperties = &FakeVk::MemoryProperties;
   // The whole structure is saved but only four fields are forced; the other caps keep the values
   // they had.
   s.caps = VkDeviceCaps;
   VkDeviceCaps.meshShader = caps.meshShader;
   VkDeviceCaps.rayTracing = caps.rayTracing;
   VkDeviceCaps.shaderInt64Atomics = caps.shaderInt64Atomics;
   VkDeviceCaps.bufferDeviceAddress = caps.bufferDeviceAddress;
   s.instance = VkInstanceHandle; s.physical = VkPhysicalDeviceHandle; s.device = VkLogicalDevice; s.queue = VkGraphicsQueue;
   s.allocator = VkAllocator; s.graphics = VkGraphicsFamily; s.present = VkPresentFamily; s.compute = VkComputeFamily;
   s.cache = VkDriverPipelineCache;
   // Fixed non-null values, so checks for a ready device pass. They point at nothing and may only
   // be given to the fakes.
   VkInstanceHandle = reinterpret_cast<VkInstance>(uintptr_t(0xF1000));
   VkPhysicalDeviceHandle = reinterpret_cast<VkPhysicalDevice>(uintptr_t(0xF2000));
   VkLogicalDevice = reinterpret_cast<VkDevice>(uintptr_t(0xF3000));
   VkGraphicsQueue = reinterpret_cast<VkQueue>(uintptr_t(0xF4000));
   VkGraphicsFamily = VkPresentFamily = VkComputeFamily = 0;
   // A pipeline cache made by a real driver means nothing to the fakes, so it is set aside until
   // the destructor.
   VkDriverPipelineCache = VK_NULL_HANDLE;
   s.calls.reset(new DeviceCalls);
   calls = s.calls.get();

   // A local is enough, as the allocator copies the function pointers while it is being made. With
   // just this pair given, it looks the others up by name.
   const VmaVulkanFunctions functions{&FakeVk::InstanceProcs, &FakeVk::DeviceProcs};
   VmaAllocatorCreateInfo info{};
   info.physicalDevice = VkPhysicalDeviceHandle;
   info.device = VkLogicalDevice;
   info.instance = VkInstanceHandle;
   info.pVulkanFunctions = &functions;
   info.vulkanApiVersion = VK_API_VERSION_1_3;
   // Without this flag the allocator would not ask for address-capable memory, and it must not be
   // set when the cap is off.
   if(caps.bufferDeviceAddress) info.flags |= VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT;
   // The previous allocator is already kept in s, so clearing the global does not lose it.
   VkAllocator = nullptr;
   vmaCreateAllocator(&info, &VkAllocator);
   calls->reset();                         // the allocator's own set-up is no call of the code under test
}

inline FakeDevice::~FakeDevice()
{
   Saved &s = *_saved;
   // Goes first, while the fakes are still installed: destroying the allocator frees its memory
   // blocks through the wrapped entry points.
   if(VkAllocator) vmaDestroyAllocator(VkAllocator);
   // The wrapper goes after the allocator that calls through it and before the entry points are
   // restored, so the saved pointers are written last.
   s.calls.reset();
   calls = nullptr;
#define TG_RESTORE(f, fake) f = s.f;
   TG_FAKES(TG_RESTORE)
#undef TG_RESTORE
   vkGetPhysicalDeviceProperties = s.properties;
   vkGetPhysicalDeviceProperties2 = s.properties2;
   vkGetPhysicalDeviceMemoryProperties = s.memory;
   VkDeviceQueries = s.queries;
   VkDeviceCaps = s.caps;
   VkInstanceHandle = s.instance; VkPhysicalDeviceHandle = s.physical; VkLogicalDevice = s.device; VkGraphicsQueue = s.queue;
   VkAllocator = s.allocator; VkGraphicsFamily = s.graphics; VkPresentFamily = s.present; VkComputeFamily = s.compute;
   VkDriverPipelineCache = s.cache;
   // Done after the allocator is gone, since its destruction still looks up memories. Clearing
   // that map also frees any host blocks left over.
   objects.clear(); setLayouts.clear(); pipelineLayouts.clear(); pools.clear(); sets.clear(); writes.clear();
   modules.clear(); pipelines.clear(); samplers.clear(); buffers.clear(); memories.clear(); images.clear();
   // Settings made for one test go back to their defaults, so a test that changes limits or
   // memoryFlags must do so before each FakeDevice it makes.
   limits = DefaultLimits();
   memoryFlags = CoherentMemory;
   flushes.clear();
   FakeVk::FakeAccel::Reset();
}

inline std::vector<std::string> FakeDevice::live()
{
   std::vector<std::string> out;
   // The map is sorted by handle and handles only grow, so leftovers are listed in order of
   // creation. The first object made in a process, if a buffer, would read "VkBuffer #65552", the
   // handle in decimal.
   for(const auto &o : objects)
      if(o.second.kind != "VkDeviceMemory") out.push_back(o.second.kind + " #" + std::to_string(o.first));
   return out;
}

} // namespace TG::Fixture
