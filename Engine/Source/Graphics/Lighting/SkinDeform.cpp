// GPU skinning's objects: one set layout, 1024 per-mesh records with their parameter and palette
// buffers and pre-written sets, the module and the compute pipeline. Two attempts per device, the
// second no earlier than the next frame; a failed attempt leaves nothing behind.
#include "Graphics/Lighting/Bespoke.h"

#include "Graphics/Display/Device.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Lighting/BespokeObjects.h"
#include "Graphics/Lighting/BespokePrograms.h"
#include "Misc/Log.h"
#include "Misc/Str.h"

namespace TG {

SkinDeformClass SkinDeform;

namespace {

constexpr Int SkinAttempts = 2;
constexpr Int ParamBytes = 96, PaletteBytes = 12288;

// Valid only for a buffer created with the shader-device-address usage. Of a record's two buffers
// only the palette has it; the parameters are reached through the descriptor set.
VkDeviceAddress AddressOf(const VkGpuBuffer &b)
{
   VkBufferDeviceAddressInfo info = VkInfo<VkBufferDeviceAddressInfo>(VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO);
   info.buffer = b.buffer;
   return vkGetBufferDeviceAddress(VkLogicalDevice, &info);
}

} // namespace

Bool SkinDeformClass::createResources()
{
   if(created) return true;
   if(!VkLogicalDevice) return false;
   if(attempts >= SkinAttempts) return false;
   // A failure in frame 100 stores 101: further calls in frame 100 stop here, and the first one in
   // frame 101 makes the second attempt.
   if(attempts == 1 && VkFrameNumber < retryFrame) return false;
   // Counted before the first Vulkan object is made, so a failure at whichever step uses up an
   // attempt and fail() sees the new count.
   attempts++;

   const VkDescriptorType uniform = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
   if(!BespokeSetLayout(setLayout, &uniform, 1, VK_SHADER_STAGE_COMPUTE_BIT)) return fail("descriptor-set-layout");
   if(!BespokePipelineLayout(pipelineLayout, &setLayout, 1)) return fail("pipeline-layout");
   // Exactly one set and one uniform descriptor per record; another binding in the layout needs
   // more descriptors here too.
   const VkDescriptorPoolSize size{uniform, SkinMeshRecords};
   if(!BespokePool(pool, SkinMeshRecords, &size, 1)) return fail("descriptor-pool");
   for(SkinMeshRecord &r : records)
   {
      r.params = VkCreateBuffer(ParamBytes, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, true, nullptr, "SkinParams");
      r.palette = r.params ? VkCreateBuffer(PaletteBytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT, true, nullptr, "SkinPalette") : nullptr;
      // Null params skip the palette above and end here as well. A buffer without a CPU mapping
      // counts as a failed one.
      if(!r.params || !r.palette || !r.params->mapped || !r.palette->mapped) return fail("upload-buffer");
      r.paletteAddress = AddressOf(*r.palette);
      if(!BespokeAllocSet(r.set, pool, setLayout)) return fail("descriptor-set");
      // Written once: the set refers to the buffer, not its contents, so new parameters in the
      // mapped memory need no further descriptor write.
      BespokeWriteBuffer(r.set, 0, uniform, r.params->buffer, 0, ParamBytes);
   }
   module = BespokeModule(SkinDeformProgram);
   if(!module) return fail("shader-module");
   if(!BespokeComputePipeline(pipeline, module, pipelineLayout, "Bespoke/SkinDeform")) return fail("compute-pipeline");
   retryFrame = 0;
   created = true;
   LogLine("SkinDeform: Vulkan GPU-skinning compute resources created");
   return true;
}

// Returns false so that a failing step can leave createResources in one statement. release()
// accepts a half-built state and keeps the attempt count, which picks the message: 1 announces a
// retry, 2 gives up.
Bool SkinDeformClass::fail(CChar8 *step)
{
   release();
   retryFrame = VkFrameNumber + 1;
   if(attempts >= SkinAttempts)
      LogLine(Str("SkinDeform: Vulkan initialization failed at ") + step + " after " + attempts + " attempts; using classic skinning until Vulkan device recreation");
   else
      LogLine(Str("SkinDeform: Vulkan initialization failed at ") + step + " (attempt " + attempts + "/" + SkinAttempts + "); retrying next frame");
   return false;
}

void SkinDeformClass::release()
{
   BespokeDestroy(pipeline);
   BespokeDestroy(module);
   BespokeDestroy(pool);
   BespokeDestroy(pipelineLayout);
   BespokeDestroy(setLayout);
   for(SkinMeshRecord &r : records)
   {
      VkDestroyBuffer(r.params);           // untracked, then destroyed with its allocation
      VkDestroyBuffer(r.palette);
      r.paletteAddress = 0;
      r.set = VK_NULL_HANDLE;              // went with the pool
   }
   created = false;
}

// Separate from release(), which fail() also calls: clearing the count there would allow endless
// retries.
void SkinDeformClass::clearAttempts() { attempts = retryFrame = 0; }

} // namespace TG
