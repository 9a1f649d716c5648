// Descriptor set layouts, the per-slot pools and their growth, on lavapipe.
#include "Graphics/Display/Device.h"
#include "Graphics/Display/DeviceSettings.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/Descriptors.h"

#include "Engine/Graphics/Display/LogLines.h"
#include "Engine/Graphics/Gpu/EngineDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace TG {
namespace {

// Lavapipe hands out sets beyond a pool's maxSets; this holds each pool to it, as drivers may.
struct PoolLimits {
   // Keyed by pool handle. It is static because the replacement entry points below are plain
   // functions with no object to reach, and the constructor clears it so that pools of an earlier
   // test are not counted.
   static inline std::map<VkDescriptorPool, std::pair<UInt, UInt>> pools; // used, most
   // Saves whatever the entry points hold at this moment, so they must already be loaded. The
   // members serve the destructor and Real() serves the static replacements, which forward through
   // it.
   PoolLimits() : _create(vkCreateDescriptorPool), _reset(vkResetDescriptorPool), _allocate(vkAllocateDescriptorSets)
   {
      pools.clear();
      Real() = {_create, _reset, _allocate};
      vkCreateDescriptorPool = &Create;
      vkResetDescriptorPool = &Reset;
      vkAllocateDescriptorSets = &Allocate;
   }
  ~PoolLimits()
   {
      vkCreateDescriptorPool = _create;
      vkResetDescriptorPool = _reset;
      vkAllocateDescriptorSets = _allocate;
   }

private:
   struct Calls { PFN_vkCreateDescriptorPool create; PFN_vkResetDescriptorPool reset; PFN_vkAllocateDescriptorSets allocate; };
   static Calls &Real() { static Calls c{}; return c; }
   static VkResult VKAPI_CALL Create(VkDevice d, const VkDescriptorPoolCreateInfo *info, const VkAllocationCallbacks *a, VkDescriptorPool *pool)
   {
      const VkResult r = Real().create(d, info, a, pool);
      // Only a successful call leaves a usable handle in *pool, so a failed one is not recorded.
      if(r == VK_SUCCESS) pools[*pool] = {0, info->maxSets};
      return r;
   }
   static VkResult VKAPI_CALL Reset(VkDevice d, VkDescriptorPool pool, VkDescriptorPoolResetFlags flags)
   {
      // A reset gives back every set of the pool at once: the used count returns to 0 and the
      // limit stays.
      pools[pool].first = 0;
      return Real().reset(d, pool, flags);
   }
   static VkResult VKAPI_CALL Allocate(VkDevice d, const VkDescriptorSetAllocateInfo *info, VkDescriptorSet *sets)
   {
      auto &p = pools[info->descriptorPool];
      // Refused before the driver sees the call, and the used count is left alone. With a limit of
      // 64 and 64 used, one more set makes 65 > 64 and fails.
      if(p.first + info->descriptorSetCount > p.second) return VK_ERROR_OUT_OF_POOL_MEMORY;
      p.first += info->descriptorSetCount;
      return Real().allocate(d, info, sets);
   }
   PFN_vkCreateDescriptorPool   _create;
   PFN_vkResetDescriptorPool    _reset;
   PFN_vkAllocateDescriptorSets _allocate;
};

// Both slots' main pools made from the settings in the environment.
class Descriptors : public Fixture::EngineDevice {
protected:
   std::optional<PoolLimits> limits;       // after the device loaded its entry points
   // The limits go in before the pools are made, otherwise Create would not see them and Allocate
   // would find no limit for their handles. The variables need to be set only while
   // VkCreateFrameDescriptorPools runs. The two recorded pools are the main pools, one for each
   // slot.
   void pools(const char *sets, const char *max)
   {
      limits.emplace();
      setenv("TG_VK_DESC_SETS", sets, 1);
      setenv("TG_VK_DESC_POOLS_MAX", max, 1);
      VkCreateFrameDescriptorPools();
      unsetenv("TG_VK_DESC_SETS");
      unsetenv("TG_VK_DESC_POOLS_MAX");
      // The tests allocate from slot 0 and then read VkFrameSlotStates[0], so the current slot is
      // fixed here.
      VkFrameSlot = 0;
      ASSERT_EQ(VkDescriptorSetsPerPool, UInt(atoi(sets)));
      ASSERT_EQ(PoolLimits::pools.size(), 2u);
   }
   void TearDown() override
   {
      // Descriptor objects go before the base fixture tears down, because Vulkan requires a
      // device's child objects to be destroyed before the device. The counters are global and
      // would otherwise carry into the next test.
      VkDestroyDescriptorObjects();
      VkDescriptorCounters = {};
      limits.reset();
      EngineDevice::TearDown();
   }
   static VkDescriptorSetLayout uniforms(UInt count) // the layout of one uniform binding of count buffers
   {
      VkBindingList list;
      list.add(VkDescriptorSetLayoutBinding{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, count, VK_SHADER_STAGE_VERTEX_BIT, nullptr});
      return VkGetSetLayout(list);
   }
   // n sets of the layout from the current slot; the result of the last allocation.
   static VkResult allocate(Int n, VkDescriptorSetLayout layout)
   {
      VkResult r = VK_SUCCESS;
      // Stops at the first failure, so a later success cannot hide it. With n of 0 the result is
      // VK_SUCCESS.
      for(Int i = 0; i < n && r == VK_SUCCESS; i++)
      {
         VkDescriptorSetAllocateInfo info = vkInfo<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
         info.descriptorSetCount = 1;
         info.pSetLayouts = &layout;
         VkDescriptorSet set = VK_NULL_HANDLE;
         r = VkAllocDescriptorSet(info, &set);
      }
      return r;
   }
};

TEST_F(Descriptors, anExhaustedSlotGrowsOnceAndReusesItsOverflowPoolNextFrame)
{
   pools("64", "64");
   const VkDescriptorSetLayout layout = uniforms(1);
   ASSERT_NE(layout, VK_NULL_HANDLE);
   {
      Fixture::LogLines log;
      // The main pool holds 64 sets, so the 65th is refused by PoolLimits and has to come from a
      // new overflow pool. The caller still sees success, and the growth is logged once.
      EXPECT_EQ(allocate(65, layout), VK_SUCCESS);
      EXPECT_EQ(log.all(), (std::vector<std::string>{"Vulkan descriptor pool: frame slot 0 grew to 2 pools of 64 sets"}));
   }
   // Stands for the slot's next frame. Both of its pools must be emptied here: 65 sets then fit
   // again as 64 + 1 without a third pool, which the empty log confirms.
   VkResetDescriptorPools(0);
   Fixture::LogLines log;
   EXPECT_EQ(allocate(65, layout), VK_SUCCESS);
   EXPECT_TRUE(log.all().empty());
   EXPECT_EQ(VkFrameSlotStates[0].overflowPools.elms(), 1);
   // The cursor has moved on from the main pool to the overflow pool for the 65th set.
   EXPECT_EQ(VkFrameSlotStates[0].poolCursor, 1);
   // Still 1 after two frames that both overflowed: it counts pools created, not frames that
   // needed one. Slot 1 allocated nothing and has not grown.
   EXPECT_EQ(VkDescriptorCounters.overflowPools, 1u);
   EXPECT_EQ(VkFrameSlotStates[1].overflowPools.elms(), 0);
}

TEST_F(Descriptors, withoutOverflowPoolsTheExhaustedAllocationReturnsItsResult)
{
   // A maximum of 0 forbids overflow pools, so the 65th set has nowhere to go and the pool's own
   // error reaches the caller.
   pools("64", "0");
   const VkDescriptorSetLayout layout = uniforms(1);
   EXPECT_EQ(allocate(64, layout), VK_SUCCESS);
   EXPECT_EQ(allocate(1, layout), VK_ERROR_OUT_OF_POOL_MEMORY);
   EXPECT_EQ(VkFrameSlotStates[0].overflowPools.elms(), 0);
}

TEST_F(Descriptors, listsThatDifferOnlyInImmutableSamplersShareALayout)
{
   pools("64", "64");
   VkSampler made[2] = {};
   for(VkSampler &s : made) s = sampler();
   // The index into this table is the binding number minus 144: 145 gives 1, 146 gives 2 and 152
   // gives 8. Binding 147 maps to 3, which is left unset.
   VkBuiltinSamplers[1] = made[0];         // "SamplerPoint", 145
   VkBuiltinSamplers[2] = made[1];         // "SamplerLinearClamp", 146: never baked
   VkBuiltinSamplers[8] = made[1];         // "SamplerMaximum", 152
   VkBindingList list;
   for(const UInt binding : {145u, 146u, 147u, 152u})
      list.add(VkDescriptorSetLayoutBinding{binding, VK_DESCRIPTOR_TYPE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr});
   list.add(VkDescriptorSetLayoutBinding{148, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr});
   // The baked bindings point into this array, so it has to outlive every use of the list while
   // those pointers are set.
   VkSampler baked[VkBuiltinSamplerCount];
   VkDescriptorSetLayout plain = VK_NULL_HANDLE, immutable = VK_NULL_HANDLE;
   VkBakeLogReset();                       // an earlier case of this process may have written the line
   {
      Fixture::LogLines log;
      VkBakeImmutableSamplers(list, baked);
      // The two are bindings 145 and 152. Binding 146 has a sampler but is left out, and 147 has
      // none.
      EXPECT_EQ(log.all(), (std::vector<std::string>{"Vulkan immutable samplers: 2/9 baked into set layouts"}));
      immutable = VkGetSetLayout(list);
   }
   EXPECT_EQ(list[0].pImmutableSamplers, &baked[1]);
   EXPECT_EQ(list[1].pImmutableSamplers, nullptr);
   EXPECT_EQ(list[2].pImmutableSamplers, nullptr); // no sampler exists for it
   EXPECT_EQ(list[3].pImmutableSamplers, &baked[8]);
   EXPECT_EQ(list[4].pImmutableSamplers, nullptr); // not a sampler
   // With the pointers cleared, the list differs from the one looked up before only in its
   // immutable samplers. The lookup must ignore them and return the layout already made.
   for(Int i = 0; i < list.elms(); i++) list[i].pImmutableSamplers = nullptr;
   plain = VkGetSetLayout(list);
   EXPECT_EQ(plain, immutable);
   // The descriptor count, in contrast, does tell two layouts apart.
   EXPECT_NE(uniforms(2), uniforms(1));
   const VkBindingList empty;
   EXPECT_EQ(VkGetSetLayout(empty), VkGetSetLayout(empty));
   {
      Fixture::LogLines log;
      VkBakeImmutableSamplers(list, baked);
      EXPECT_TRUE(log.all().empty());      // once per process
   }
   // The layouts go before the samplers baked into them, which Vulkan requires to stay alive as
   // long as the layout is in use. TearDown calls this function again, so it has to cope with
   // having nothing left to destroy.
   VkDestroyDescriptorObjects();
   // The table is global, so the handles are cleared to keep later tests from picking up destroyed
   // samplers.
   for(VkSampler &s : VkBuiltinSamplers) s = VK_NULL_HANDLE;
   for(VkSampler s : made) vkDestroySampler(VkLogicalDevice, s, nullptr);
}

TEST(DescriptorPoolDescription, sevenSizesWithoutRayTracingAndTheStructureWithIt)
{
   const UInt saved = VkDescriptorSetsPerPool;
   VkDescriptorSetsPerPool = 100;
   // Room for the eighth size, which is returned only with ray tracing.
   VkDescriptorPoolSize sizes[8];
   ASSERT_EQ(VkDescriptorPoolSizes(sizes), 7u);
   const UInt perSet[8] = {64, 64, 4, 4, 80, 16, 16, 1};
   // Checks all eight entries although the call returned 7: the last one is filled in either way,
   // and ray tracing only changes the returned count. Each count is the per-set number times the
   // sets per pool, for example 80 * 100 = 8000.
   for(Int i = 0; i < 8; i++) EXPECT_EQ(sizes[i].descriptorCount, perSet[i] * 100) << i;
   EXPECT_EQ(sizes[7].type, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR);
   VkDeviceCaps.rayTracing = true;
   EXPECT_EQ(VkDescriptorPoolSizes(sizes), 8u);
   VkDeviceCaps.rayTracing = false;
   VkDescriptorSetsPerPool = saved;
}

TEST(DescriptorPoolStats, theLineNamesOverflowAndExhaustionOnlyWhenTheyHappened)
{
   const UInt saved = VkDescriptorSetsPerPool;
   VkDescriptorSetsPerPool = 64;
   // A session without a peak logs nothing. In the last case the first counter, 2, becomes the
   // overflow pools, the third, 140, the peak, and the fourth, 3, the times exhausted. The peak
   // may exceed 64 because overflow pools add to the main one.
   const struct { VkDescriptorCountersRecord counters; const char *line; } cases[] = {
      {{0, 0, 0, 0}, nullptr},
      {{0, 0, 12, 0}, "Vulkan descriptor pool session peak: 12/64 sets per frame"},
      {{2, 0, 140, 3}, "Vulkan descriptor pool session peak: 140/64 sets per frame, 2 overflow pool(s) created [POOL EXHAUSTED 3 times — increase VkDescPool_MaxSetsPerFrame in VkCreateDescriptorPools]"},
   };
   for(const auto &c : cases)
   {
      Fixture::LogLines log;
      VkDescriptorCounters = c.counters;
      VkLogDescriptorPoolStats();
      EXPECT_EQ(log.all(), c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
   }
   VkDescriptorCounters = {};
   VkDescriptorSetsPerPool = saved;
}

} // namespace
} // namespace TG
