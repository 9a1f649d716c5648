// The meshlet renderer and the virtual shadow map's feedback objects on lavapipe, validation on:
// meshlets refused by the missing mesh shaders and the scene resolve by the missing bindless table,
// the tile buffers, the VSM slots, pipelines, failure and release, and the read-back barrier in a
// recorded frame.
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Gpu/ResourceTracker.h"
#include "Graphics/Lighting/Bespoke.h"
#include "Graphics/Lighting/Meshlet.h"
#include "Graphics/Lighting/Vsm.h"

#include "Engine/Graphics/Display/FrameRecording.h"
#include "Engine/Graphics/Display/LogLines.h"
#include "Engine/Graphics/Gpu/DeviceCalls.h"
#include "Engine/Graphics/Gpu/EngineGlobals.h"
#include "Engine/Graphics/Gpu/Recorders.h"

#include <gtest/gtest.h>

#include <cstring>

namespace TG {
namespace {

using Fixture::DeviceCalls;
using Fixture::LogLines;

// Checks how the meshlet renderer and the shadow map's feedback objects create, refuse, keep and
// release their resources on a real device whose advertised features are cut down. DeviceCalls
// counts and fails Vulkan calls, which is how a test proves that a refusal or a second creation
// reaches the device not at all. The pattern is create, look at handles and counts, then release
// and create again or look for leftovers. GpuMeshlet, VSM and VkDeviceCaps are globals, so SetUp
// saves and narrows the caps, and TearDown frees the objects before the device and restores the
// caps last.
class MeshletVsmLavapipe : public GpuTest {
protected:
   void SetUp() override
   {
      GpuTest::SetUp();
      if(HasFatalFailure()) return;
      savedCaps = VkDeviceCaps;
      savedMaxTexSize = D.maxTexSize;
      // Cleared and then given buffer addresses only, so the refusals do not depend on what the
      // driver happens to offer.
      VkDeviceCaps = {};
      VkDeviceCaps.bufferDeviceAddress = true;
      DeviceCalls::real = gpu.getDeviceProcAddr;
      ASSERT_TRUE(Fixture::AdoptTestDevice(gpu, &DeviceCalls::Procs, 0));
   }
   void TearDown() override
   {
      // Both releases destroy objects of the adopted device, so they come before it is given back.
      VSM.release();
      GpuMeshlet.releaseResources();
      Fixture::ReleaseTestDevice();
      VkDeviceCaps = savedCaps;
      D.maxTexSize = savedMaxTexSize;
      GpuTest::TearDown();
   }
   VkDeviceCapsBytes savedCaps;
   Int savedMaxTexSize = 0;
};

TEST_F(MeshletVsmLavapipe, meshletsAreRefusedWithoutMeshShadersAndTheSceneResolveWithoutBindless)
{
   DeviceCalls calls;
   const UInt formats[4] = {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R16G16_SFLOAT};
   EXPECT_FALSE(GpuMeshlet.createResources());
   // The refusal comes from the caps alone, before any call to the device.
   EXPECT_EQ(calls.total(), 0);
   EXPECT_FALSE(GpuMeshlet.createResources());
   EXPECT_EQ(GpuMeshlet.getPipeline(4, formats, VK_FORMAT_D32_SFLOAT, 1, false, 0, false), VK_NULL_HANDLE);
   EXPECT_FALSE(GpuMeshlet.createSceneResolve());
   EXPECT_FALSE(GpuMeshlet.createSceneResolve()) << "the attempt is not repeated";
   EXPECT_EQ(calls.total(), 0);
   // A refused pipeline leaves no entry behind in the cache.
   EXPECT_EQ(MeshletPipelines.elms(), 0);
}

TEST_F(MeshletVsmLavapipe, aTileBufferHoldsSixtyFourRecordsAndIsKept)
{
   ASSERT_TRUE(GpuMeshlet.ensureTileBuffer(0));
   // A copy, not a reference: the later comparisons need the old handle and id even if the second
   // call were to replace the buffer.
   const MeshletMappedBuffer first = GpuMeshlet.scene[0].tiles;
   EXPECT_NE(first.buffer, VK_NULL_HANDLE);
   EXPECT_NE(first.mapped, nullptr);
   EXPECT_NE(first.id, 0u);
   EXPECT_EQ(first.capacity, 64);
   VmaAllocationInfo info{};
   vmaGetAllocationInfo(VkAllocator, first.allocation, &info);
   // 64 * 240 = 15360 bytes. The allocator may round up, so the size is a lower bound.
   EXPECT_GE(info.size, 64u * 240u);
   std::memset(first.mapped, 0xAB, 64 * 240); // the whole size is writable

   DeviceCalls calls;
   ASSERT_TRUE(GpuMeshlet.ensureTileBuffer(0));
   EXPECT_EQ(calls.total(), 0);
   EXPECT_EQ(GpuMeshlet.scene[0].tiles.buffer, first.buffer);
   EXPECT_EQ(GpuMeshlet.scene[0].tiles.id, first.id);

   ASSERT_TRUE(GpuMeshlet.ensureTileBuffer(1));
   EXPECT_NE(GpuMeshlet.scene[1].tiles.id, first.id);
   // There is one tile buffer per parity, 0 or 1; an index outside that must be refused before it
   // is used on the scene array.
   for(const Int parity : {2, -1}) EXPECT_FALSE(GpuMeshlet.ensureTileBuffer(parity)) << parity;
}

TEST_F(MeshletVsmLavapipe, vsmMakesThreeZeroedSlotsItsPipelinesAndItsLine)
{
   LogLines log;
   // The atlas size follows the device's texture limit, so it is fixed here to make the logged
   // numbers below hold on any driver. In them 1296 is 36 * 36, and 4608 / 36 gives 128 texels a
   // side for each slot.
   D.maxTexSize = 16384;
   ASSERT_TRUE(VSM.createResources());
   for(const VsmFeedbackSlot &slot : VsmFeedbackSlots)
   {
      ASSERT_NE(slot.pageDemand, nullptr);
      ASSERT_NE(slot.pages, nullptr);
      ASSERT_NE(slot.constants, nullptr);
      EXPECT_NE(slot.set, VK_NULL_HANDLE);
      EXPECT_EQ(slot.pageDemand->size, 12288);
      EXPECT_EQ(slot.pages->size, 393216);
      EXPECT_EQ(slot.constants->size, 288);
      const Byte *demand = static_cast<const Byte *>(slot.pageDemand->mapped);
      // Counted in one sum so that a failure gives a single line and not one for each of 12288
      // bytes.
      Int nonZero = 0;
      for(Int i = 0; i < 12288; i++) nonZero += demand[i] != 0;
      EXPECT_EQ(nonZero, 0);
   }
   EXPECT_NE(VSM.requestPipeline, VK_NULL_HANDLE);
   EXPECT_NE(VSM.maskPipeline, VK_NULL_HANDLE);
   EXPECT_FALSE(log.starting("Vulkan bespoke pipeline creation: phase=initialization, name=\"Bespoke/VSMRequest\", result=0").empty());
   EXPECT_FALSE(log.starting("Vulkan bespoke pipeline creation: phase=initialization, name=\"Bespoke/VSMMask\", result=0").empty());
   EXPECT_TRUE(log.has("VSM: feedback/mask resources created (1296 physical page slots in 4608^2 atlas, up to 6 clipmap levels of 128^2 pages)"));

   DeviceCalls calls;
   EXPECT_TRUE(VSM.createResources());
   EXPECT_EQ(calls.total(), 0);
   VSM.release();
   EXPECT_GE(calls.count("vkDestroyPipeline"), 2);
   for(const VsmFeedbackSlot &slot : VsmFeedbackSlots)
   {
      EXPECT_EQ(slot.pageDemand, nullptr);
      EXPECT_EQ(slot.pages, nullptr);
      EXPECT_EQ(slot.constants, nullptr);
      EXPECT_EQ(slot.set, VK_NULL_HANDLE);
      EXPECT_EQ(slot.index, 0);
   }
   EXPECT_EQ(VSM.pool, VK_NULL_HANDLE);
   // A release must clear this as well as the handles, or the next creation would be taken for a
   // repeat and not run.
   EXPECT_FALSE(VSM.attempted);
   EXPECT_FALSE(VSM.created);
}

// The request pipeline is created first and the mask pipeline second, so failing the second call
// leaves a half-made set. The shader modules are needed only during creation and both must go even
// on failure, while the finished pipeline and the slots wait for the release.
TEST_F(MeshletVsmLavapipe, aFailedMaskPipelineDropsBothModulesAndKeepsTheRequestPipeline)
{
   DeviceCalls calls;
   calls.failNth("vkCreateComputePipelines", 2);
   EXPECT_FALSE(VSM.createResources());
   EXPECT_EQ(calls.count("vkCreateShaderModule"), 2);
   EXPECT_EQ(calls.count("vkDestroyShaderModule"), 2);
   EXPECT_NE(VSM.requestPipeline, VK_NULL_HANDLE);
   EXPECT_EQ(VSM.maskPipeline, VK_NULL_HANDLE);
   EXPECT_NE(VsmFeedbackSlots[0].pageDemand, nullptr) << "what was made stays until the release";

   calls.reset();
   // The failed attempt is remembered: the answer is false again with no device call, until a
   // release clears it.
   EXPECT_FALSE(VSM.createResources());
   EXPECT_EQ(calls.total(), 0);
   VSM.release();
   // Just the request pipeline; the mask pipeline is null and there is nothing to destroy.
   EXPECT_EQ(calls.count("vkDestroyPipeline"), 1);
   EXPECT_EQ(VSM.requestPipeline, VK_NULL_HANDLE);
}

TEST_F(MeshletVsmLavapipe, theBespokeShutDownReleasesTheFeedbackSoANewDeviceStartsOver)
{
   ASSERT_TRUE(VSM.createResources());
   ShutBespokeFeatures();
   EXPECT_FALSE(VSM.attempted);
   EXPECT_EQ(VSM.maskPipeline, VK_NULL_HANDLE);
   EXPECT_EQ(VsmFeedbackSlots[2].pageDemand, nullptr);
   // Looks for a leaked buffer by the origin text that the tracker keeps. The origin can be null,
   // so it is tested before strncmp reads it.
   for(Int i = 0; i < VkResourceTracker.buffers.elms(); i++)
      EXPECT_FALSE(VkResourceTracker.buffers[i].origin && !std::strncmp(VkResourceTracker.buffers[i].origin, "VSM ", 4)) << VkResourceTracker.buffers[i].origin;
   EXPECT_TRUE(VSM.createResources()) << "made again";
}

TEST_F(MeshletVsmLavapipe, theReadbackBarrierIsRecordedOnlyWithTheBufferInAnOpenFrame)
{
   // The read-back buffer is made by hand because createResources is refused without mesh shaders.
   // It is placed straight into GpuMeshlet through the reference, so the barrier code finds it
   // there.
   VkBufferCreateInfo info = VkInfo<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
   info.size = 256;
   info.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
   VmaAllocationCreateInfo memory{};
   memory.usage = VMA_MEMORY_USAGE_AUTO;
   // With automatic memory usage VMA needs a host access flag before it will map the allocation.
   memory.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
   VmaAllocationInfo allocated{};
   MeshletMappedBuffer &readback = GpuMeshlet.vsmReadback;
   ASSERT_EQ(vmaCreateBuffer(VkAllocator, &info, &memory, &readback.buffer, &readback.allocation, &allocated), VK_SUCCESS);

   {
      Fixture::BarrierRecorder barriers;
      GpuMeshlet.vsmReadbackBarrier();     // no frame open
      EXPECT_TRUE(Fixture::BarrierRecorder::memory.empty());
   }
   Fixture::FrameRecording frame;
   frame.begin(gpu);
   {
      Fixture::BarrierRecorder barriers;   // forwarded: the validation layer sees it
      GpuMeshlet.vsmReadbackBarrier();
      ASSERT_EQ(Fixture::BarrierRecorder::memory.size(), 1u);
      EXPECT_TRUE(Fixture::BarrierRecorder::images.empty());
      const auto &m = Fixture::BarrierRecorder::memory[0];
      EXPECT_EQ(m.srcStages, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_2_TRANSFER_BIT) << "lavapipe has no task stage to name";
      EXPECT_EQ(m.srcAccess, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT);
      EXPECT_EQ(m.dstStages, VK_PIPELINE_STAGE_2_HOST_BIT);
      EXPECT_EQ(m.dstAccess, VK_ACCESS_2_HOST_READ_BIT);
   }
   {
      // The task stage is not valid on a device without mesh shaders, so this barrier is recorded
      // for the check but not passed on. The cap is raised only around the call.
      Fixture::BarrierRecorder barriers(false); // a mesh-shader device's mask: not for lavapipe's driver
      VkDeviceCaps.meshShader = true;
      GpuMeshlet.vsmReadbackBarrier();
      VkDeviceCaps.meshShader = false;
      ASSERT_EQ(Fixture::BarrierRecorder::memory.size(), 1u);
      EXPECT_EQ(Fixture::BarrierRecorder::memory[0].srcStages,
                VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_2_TRANSFER_BIT | VK_PIPELINE_STAGE_2_TASK_SHADER_BIT_EXT);
   }
   vmaDestroyBuffer(VkAllocator, readback.buffer, readback.allocation);
   // Emptied so that the next call finds no buffer and the release in TearDown does not destroy it
   // a second time.
   readback = MeshletMappedBuffer{};
   {
      Fixture::BarrierRecorder barriers;
      GpuMeshlet.vsmReadbackBarrier();     // a frame, but no read-back buffer
      EXPECT_TRUE(Fixture::BarrierRecorder::memory.empty());
   }
   frame.finish(gpu);
   // Leaves no finished command buffer behind as the current one for the code that runs next.
   VkCurrentCommandBuffer = VK_NULL_HANDLE;
}

} // namespace
} // namespace TG
