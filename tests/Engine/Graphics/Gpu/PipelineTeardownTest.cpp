// Bringing the pipeline layer to rest: the compute-pipeline record's release and the pre-shutdown
// quiescing on lavapipe.
#include "Graphics/Display/Device.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/Swapchain.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Gpu/PipelineLayer.h"
#include "Graphics/Gpu/Staging.h"
#include "Graphics/Gpu/VertexBuffer.h"

#include "Engine/Graphics/Gpu/EngineDevice.h"
#include "Engine/Graphics/Gpu/Recorders.h"

#include <gtest/gtest.h>

#include <cstring>

namespace TG {
namespace {

struct ModuleDestroys {                    // shader-module destruction counted, never passed on
   static inline int count = 0;
   ModuleDestroys() : _real(vkDestroyShaderModule) { count = 0; vkDestroyShaderModule = &Count; }
  ~ModuleDestroys() { vkDestroyShaderModule = _real; }
private:
   static void VKAPI_CALL Count(VkDevice, VkShaderModule, const VkAllocationCallbacks *) { count++; }
   PFN_vkDestroyShaderModule _real;
};

TEST(PipelineObjects, releaseDestroysAtMostEightOwnedModulesAndClearsTheRecord)
{
   const ModuleDestroys destroys;
   VkLogicalDevice = reinterpret_cast<VkDevice>(uintptr_t(1)); // only the counted entry point is reached
   VkPipelineObjects record;
   for(Int i = 0; i < 8; i++) record.modules[i] = reinterpret_cast<VkShaderModule>(uintptr_t(0x100 + i));
   record.moduleCount = 12;
   record.owns = VkPipelineObjects::OWNS_MODULES;
   record.release();
   VkLogicalDevice = VK_NULL_HANDLE;
   EXPECT_EQ(ModuleDestroys::count, 8);
   EXPECT_EQ(record.moduleCount, 0u);
   EXPECT_EQ(record.owns, 0u);
   EXPECT_EQ(record.modules[0], VK_NULL_HANDLE);
   EXPECT_EQ(record.released, 1);

   VkPipelineObjects unowned;              // without a device only the record is cleared
   unowned.modules[0] = reinterpret_cast<VkShaderModule>(uintptr_t(0x200));
   unowned.moduleCount = 1;
   unowned.owns = VkPipelineObjects::OWNS_MODULES;
   unowned.release();
   EXPECT_EQ(ModuleDestroys::count, 8);
   EXPECT_EQ(unowned.released, 1);
}

class PreShutdown : public Fixture::EngineFrame {
protected:
   void TearDown() override
   {
      VkShuttingDown = false;
      EngineFrame::TearDown();
   }
};

TEST_F(PreShutdown, pendingUploadsArriveAndASecondCallFindsNothingToDo)
{
   IndBuf ib;
   ASSERT_TRUE(ib.create(16, false, false));
   Byte *const p = ib.lock(BUF_LOCK_WRITE);
   ASSERT_NE(p, nullptr);
   std::memset(p, 0x3C, 64);
   ib.unlock();                            // recorded in the frame's upload command buffer
   ASSERT_TRUE(VkFrameSlotStates[0].uploadOpen);
   VkPreShutdown();
   EXPECT_FALSE(VkFrameSlotStates[0].uploadOpen);
   EXPECT_EQ(VkFrameSlotStates[0].pendingStaging.elms(), 0);
   EXPECT_TRUE(VkShuttingDown);            // the pipeline worker refuses requests from now on
   const Fixture::SubmitCounter submits;
   VkPreShutdown();
   EXPECT_EQ(Fixture::SubmitCounter::count, 0);
   VkShuttingDown = false;                 // reading back needs a transfer again
   const Byte *const read = ib.lock(BUF_LOCK_READ);
   ASSERT_NE(read, nullptr);
   EXPECT_EQ(read[63], 0x3C);
   ib.unlock();
   ib.del();
}

} // namespace
} // namespace TG
