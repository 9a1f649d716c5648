/*
 * Takes the pipeline layer down in two stages and frees pipeline handles. VkPreShutdown brings the
 * submit worker and the pipeline worker to rest, waits for the device and empties both frame
 * slots. VkDestroyPipelineObjects writes the profiles out before it clears them and the pipeline
 * cache. Both stages stop the pipeline worker, because the first returns early when there is no
 * device or the wait fails; a repeated stop finds no thread left and returns.
 */
#include "Graphics/Gpu/PipelineLayer.h"

#include "Graphics/Display/CommandHooks.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/DeviceFault.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/RenderingScope.h"
#include "Graphics/Display/SubmitWorker.h"
#include "Graphics/Gpu/Descriptors.h"
#include "Graphics/Gpu/PipelineCache.h"
#include "Graphics/Gpu/PipelineWorker.h"
#include "Graphics/Gpu/Staging.h"
#include "Graphics/Lighting/GI.h"
#include "Graphics/RenderGraph/RenderGraph.h"

#include <algorithm>

namespace TG {

// Destroys only handles whose owns bit is set, and none without a device. Handles and owns are
// cleared either way, so a second call destroys nothing.
void VkPipelineObjects::release()
{
   if(VkLogicalDevice)
   {
      if((owns & OWNS_PIPELINE) && pipeline) vkDestroyPipeline(VkLogicalDevice, pipeline, nullptr);
      if((owns & OWNS_LAYOUT) && layout) vkDestroyPipelineLayout(VkLogicalDevice, layout, nullptr);
      if((owns & OWNS_SET_LAYOUT) && setLayout) vkDestroyDescriptorSetLayout(VkLogicalDevice, setLayout, nullptr);
      if(owns & OWNS_MODULES)
         for(UInt i = 0; i < std::min(moduleCount, 8u); i++)
            if(modules[i]) vkDestroyShaderModule(VkLogicalDevice, modules[i], nullptr);
   }
   pipeline = VK_NULL_HANDLE;
   layout = VK_NULL_HANDLE;
   setLayout = VK_NULL_HANDLE;
   std::fill(std::begin(modules), std::end(modules), VkShaderModule(VK_NULL_HANDLE));
   moduleCount = owns = 0;
   released = 1;
}

void VkPreShutdown()
{
   if(!VkLogicalDevice) return;
   const ScopedSyncLock guard(D.GpuLock);
   VkSubmitWorker.stop();
   VkFlushPendingUploads();
   // After a failed wait the GPU may still be using the slots and pools, so they are left as they
   // are.
   if(!VkCheckedDeviceWaitIdle("pre-shutdown/vkDeviceWaitIdle")) return;
   VkSubmitWorker.retireSlot(1);
   VkSubmitWorker.retireSlot(0);
   VkPsoWorker.stop();
   GI.unlinkShaderParams();
   GIRT.fullClear();
   VkRetireFrameSlot(0);
   VkRetireFrameSlot(1);
   VkResetDescriptorPools(1);
   VkResetDescriptorPools(0);
   if(VkFrameCommandPool) vkResetCommandPool(VkLogicalDevice, VkFrameCommandPool, 0);
   VkRenderingActive = VkCommandRecording = false; // its command buffers were just reset
   VkRenderingScope.clear();
   VkRGCommandEnd();                       // a pass or scope still open is reported before the device goes
   if(VkTransferCommandPool) vkResetCommandPool(VkLogicalDevice, VkTransferCommandPool, 0);
   for(Int slot : {1, 0})
   {
      VkFrameSlotState &state = VkFrameSlotStates[slot];
      state.uploadOpen = false;
      for(Int i = state.pendingStaging.elms() - 1; i >= 0; i--) VkStagingPool::release(state.pendingStaging[i]);
      state.pendingStaging.clear();
      state.touched.clear();
   }
   BlendTraceInvalidate();
}

void VkDestroyPipelineObjects()
{
   VkPsoWorker.stop();
   VkFrameNumber = 0;
   // Saving comes before VkPsoClearProfiles, which empties the warm and export lists.
   VkPsoSaveWarm();
   VkPsoExportManifest();
   VkPsoClearProfiles();
   VkBindlessDestroy();
   {
      const ScopedSyncLock guard(VkPsoLock);
      VkPsoCache.clear();
   }
   VkDestroyDescriptorObjects();
}

} // namespace TG
