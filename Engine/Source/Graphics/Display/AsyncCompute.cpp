/*
 * Decides from environment variables and the device's queue families whether compute work may use
 * its own queue, and makes images shareable between both families when it may.
 * VkAsyncComputeRequested() is the master switch behind the active and pass checks. The other
 * switches are mostly read once per process, while the master switch is read afresh after
 * VkAsyncComputeShutdown(), which also destroys the synchronisation objects and resets the shared
 * state.
 */
#include "Graphics/Display/AsyncCompute.h"

#include "Graphics/Display/Device.h"
#include "Misc/Log.h"
#include "Misc/Number.h"
#include "Misc/Str.h"
#include "Misc/Text.h"
#include "Platform/Platform.h"

#include <string>

namespace TG {

std::atomic<Bool>  VkConcurrentScope{false};
std::atomic<ULong> VkConcurrentImageCount{0};
VkAsyncComputeWaitState VkAsyncComputeWait;
VkSemaphore        VkAsyncComputeSemaphore = VK_NULL_HANDLE;
VkFence            VkAsyncComputeFences[2][VkAsyncSlotObjects];
Bool               VkAsyncComputeFencePending[2][VkAsyncSlotObjects];
VkQueryPool        VkAsyncComputeQueryPools[2][VkAsyncSlotObjects];
std::atomic<Dbl>   VkAsyncSubmitCostMs{0};
VkAsyncFogPolicyState VkAsyncFogPolicy;

namespace {

std::atomic<SByte> ComputeSwitch{-1};      // -1: not read since the last teardown

// An unset variable and one whose text converts to 0 both count as off.
Bool On(CChar8 *name) { CChar8 *v = Platform::GetEnv(name); return v && TextToInt(v) != 0; }
Bool Is(CChar8 *name, CChar8 *text) { CChar8 *v = Platform::GetEnv(name); return v && Equal(v, text); }

} // namespace

Bool VkAsyncComputeRequested()
{
   // Working on a local copy keeps the result at 0 or 1 even if a teardown sets ComputeSwitch back
   // to -1 in between.
   SByte cached = ComputeSwitch;
   if(cached < 0) { cached = On("TG_VK_ASYNC_COMPUTE"); ComputeSwitch = cached; }
   return cached;
}

Bool VkAsyncComputeActive()
{
   // A compute family equal to the graphics family doesn't count, and -1 stands for no family at
   // all.
   return VkAsyncComputeRequested() && VkTimelineSemaphore && VkComputeFamily != -1 && VkComputeFamily != VkGraphicsFamily;
}

Bool VkAsyncPassTokensSelectFog(CChar8 *list)
{
   if(!list) return false;
   const std::string text = list;
   size_t at = 0;
   while(at < text.size())
   {
      // Each separator ends a token, so "shadow, fog" splits into "shadow", an empty token and
      // "fog"; the empty one is skipped and the last one matches.
      const size_t end = text.find_first_of("\t ,;|", at);
      const std::string token = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
      for(CChar8 *name : {"fog", "volfog", "volumetric-fog", "all"})
         if(!token.empty() && Equal(token.c_str(), name)) return true;
      if(end == std::string::npos) break;
      at = end + 1;
   }
   return false;
}

Bool VkAsyncPassesEnabled()
{
   // The list is parsed and logged once per process. The master switch is tested outside the
   // static, because its answer can change after a teardown.
   static const Bool fog = [] {
      const Bool selected = VkAsyncPassTokensSelectFog(Platform::GetEnv("TG_VK_ASYNC_PASSES"));
      if(selected) LogLine(Str("[AsyncCompute] scheduled pass batches enabled: fog"));
      return selected;
   }();
   return fog && VkAsyncComputeRequested();
}

Bool VkAsyncFogForce() { static const Bool on = On("TG_VK_ASYNC_FOG_FORCE"); return on; }

Bool VkAsyncFogForceQualified()
{
   // Forcing counts only with both profile switches on and one of two complete combinations of
   // benchmark switch, workload and mode; a single differing value gives false.
   static const Bool qualified = [] {
      if(!VkAsyncFogForce() || !On("TG_VK_RG_PROFILE") || !On("TG_VK_RG_PROFILE_AUTO_EXIT")) return false;
      return (On("TG_RG_BENCH") && Is("TG_VK_RG_PROFILE_WORKLOAD", "weather-fog") && Is("TG_VK_RG_PROFILE_MODE", "G1L1-fog-async"))
          || (On("TG_VOLFOG_TUT_CLUSTER_STRESS") && Is("TG_VK_RG_PROFILE_WORKLOAD", "volfog-cluster-stress") && Is("TG_VK_RG_PROFILE_MODE", "clustered-async"));
   }();
   return qualified;
}

Bool VkAsyncFogForceEffective()
{
   const Bool qualified = VkAsyncFogForceQualified();
   static std::atomic<Bool> logged{false};
   // exchange() comes last in the condition, so it runs only when forcing is ignored, and just the
   // first such call logs.
   if(VkAsyncFogForce() && !qualified && !logged.exchange(true))
      LogLine(Str("[AsyncCompute][fog] TG_VK_ASYNC_FOG_FORCE ignored outside an exact qualification route row"));
   return qualified;
}

Bool VkAsyncDebug() { static const Bool on = On("TG_VK_ASYNC_DEBUG"); return on; }

void VkSetConcurrentScope(Bool scope) { VkConcurrentScope = scope; }

const UInt *VkGraphicsComputeFamilies()
{
   thread_local UInt families[2];           // a create info points here until its object is made
   families[0] = UInt(VkGraphicsFamily);
   families[1] = UInt(VkComputeFamily);
   return families;
}

Bool VkApplyAsyncConcurrentSharing(VkImageCreateInfo &info)
{
   if(!VkAsyncComputeActive()) return false;
   const Bool scoped = VkConcurrentScope;
   static const Bool profiling = On("TG_VK_RG_PROFILE");
   // Outside a concurrent scope an image is shared only when the fog batch is enabled during
   // profiling; otherwise the create info stays untouched.
   if(!scoped && !(VkAsyncPassesEnabled() && profiling)) return false;
   VkShareGraphicsAndCompute(info);
   const ULong count = ++VkConcurrentImageCount;
   // Logs images 1 to 4, then 256, 512 and so on, which keeps a long run from flooding the log.
   if(VkAsyncDebug() && (count <= 4 || count % 256 == 0))
      LogLine(Str("[AsyncCompute] images created VK_SHARING_MODE_CONCURRENT: ") + count + " (scoped=" + (scoped ? "yes" : "no") + ") - each one loses DCC/HTILE compression");
   return true;
}

void VkArmAsyncComputeWait()
{
   VkAsyncComputeWaitState &wait = VkAsyncComputeWait;
   // A lastSignalled of 0 means there is nothing to wait for. An armed wait only moves forward:
   // armed at 7 with 9 signalled it becomes 9, and a lower value leaves it at 7.
   if(!wait.lastSignalled || !VkAsyncComputeSemaphore) return;
   if(!wait.armed || wait.lastSignalled > wait.value) wait.value = wait.lastSignalled;
   wait.stageMask |= 0x880;
   wait.armed = true;
}

Dbl VkAsyncExtraSubmitCostMs() { return 3 * VkAsyncSubmitCostMs.load(); }

void VkAsyncComputeShutdown()
{
   // Handles can only be destroyed through a live device. Nothing here waits for the GPU, so its
   // work with these objects must have ended before the call.
   if(VkLogicalDevice)
   {
      for(Int slot = 1; slot >= 0; slot--)
         for(Int i = VkAsyncSlotObjects - 1; i >= 0; i--)
         {
            if(VkAsyncComputeQueryPools[slot][i]) vkDestroyQueryPool(VkLogicalDevice, VkAsyncComputeQueryPools[slot][i], nullptr);
            if(VkAsyncComputeFences[slot][i]) vkDestroyFence(VkLogicalDevice, VkAsyncComputeFences[slot][i], nullptr);
            // Cleared handles let a second shutdown pass over this slot instead of destroying it
            // twice.
            VkAsyncComputeQueryPools[slot][i] = VK_NULL_HANDLE;
            VkAsyncComputeFences[slot][i] = VK_NULL_HANDLE;
            VkAsyncComputeFencePending[slot][i] = false;
         }
      if(VkAsyncComputeSemaphore) vkDestroySemaphore(VkLogicalDevice, VkAsyncComputeSemaphore, nullptr);
      VkAsyncComputeSemaphore = VK_NULL_HANDLE;
   }
   // The plain state is reset even without a device, so the next display starts with no armed
   // wait, a zero image count and no measured costs.
   VkAsyncComputeWait = {};
   VkConcurrentImageCount = 0;
   VkAsyncSubmitCostMs = 0;
   VkAsyncFogPolicy = {};
   ComputeSwitch = -1;
}

} // namespace TG
