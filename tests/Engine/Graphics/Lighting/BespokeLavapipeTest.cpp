// The bespoke features lavapipe can run, with validation on: grass refused by the missing mesh
// shaders, GPU skinning with its two attempts, GPU culling with its Hi-Z objects and its shut-down.
// Every device call passes a counting wrapper (the allocator's too), which also fails calls on request.
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Gpu/PipelineProfile.h"
#include "Graphics/Gpu/Placeholders.h"
#include "Graphics/Gpu/ResourceTracker.h"
#include "Graphics/Lighting/Bespoke.h"
#include "Graphics/Pixel/ImageType.h"
#include "Graphics/Renderer/ImageRT.h"

#include "Engine/Graphics/Gpu/DeviceCalls.h"
#include "Engine/Graphics/Gpu/EngineGlobals.h"
#include "Engine/Graphics/Display/LogLines.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace TG {
namespace {

using Fixture::DeviceCalls;
using Fixture::LogLines;

int TrackedBuffers(const char *origin)
{
   int n = 0;
   for(Int i = 0; i < VkResourceTracker.buffers.elms(); i++)
      n += VkResourceTracker.buffers[i].origin && !std::strcmp(VkResourceTracker.buffers[i].origin, origin);
   return n;
}

// The index of the first line starting with prefix, -1 for none.
int LineIndex(const std::vector<std::string> &lines, const std::string &prefix)
{
   for(size_t i = 0; i < lines.size(); i++)
      if(lines[i].rfind(prefix, 0) == 0) return int(i);
   return -1;
}

class BespokeLavapipe : public GpuTest {
protected:
   void SetUp() override
   {
      GpuTest::SetUp();
      if(HasFatalFailure()) return;
      savedCaps = VkDeviceCaps;
      savedFrame = VkFrameNumber;
      VkDeviceCaps = {};
      VkDeviceCaps.bufferDeviceAddress = true;
      DeviceCalls::real = gpu.getDeviceProcAddr;
      ASSERT_TRUE(Fixture::AdoptTestDevice(gpu, &DeviceCalls::Procs, VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT));
      ImageTypeUsageFill(gpu.physicalDevice);
   }
   void TearDown() override
   {
      GpuCull.shut();
      ShutBespokeFeatures();
      VkDestroyDummyResources();
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      Fixture::ReleaseTestDevice();
      VkDeviceCaps = savedCaps;
      VkFrameNumber = savedFrame;
      GpuTest::TearDown();
   }
   VkDeviceCapsBytes savedCaps;
   Int savedFrame = 0;
};

TEST_F(BespokeLavapipe, grassIsRefusedWithoutMeshShadersAndTouchesNothing)
{
   DeviceCalls calls;
   const UInt formats[4] = {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R16G16_SFLOAT};
   EXPECT_FALSE(GpuGrass.createResources());
   EXPECT_FALSE(GpuGrass.createResources());
   EXPECT_EQ(GpuGrass.getPipeline(4, formats, VK_FORMAT_D32_SFLOAT, 1), VK_NULL_HANDLE);
   EXPECT_EQ(calls.total(), 0);
   EXPECT_EQ(GrassPipelines.elms(), 0);
}

TEST_F(BespokeLavapipe, skinningMakesItsRecordsOnceAndReleasesThemAll)
{
   LogLines log;
   ASSERT_TRUE(SkinDeform.createResources());
   for(const SkinMeshRecord &r : SkinDeform.records)
   {
      ASSERT_NE(r.paletteAddress, 0u);
      ASSERT_NE(r.set, VK_NULL_HANDLE);
      ASSERT_NE(r.params->mapped, nullptr);
   }
   EXPECT_EQ(TrackedBuffers("SkinParams"), SkinMeshRecords);
   EXPECT_EQ(TrackedBuffers("SkinPalette"), SkinMeshRecords);
   EXPECT_TRUE(log.has("SkinDeform: Vulkan GPU-skinning compute resources created"));
   EXPECT_EQ(log.starting("Vulkan bespoke pipeline creation: phase=initialization, name=\"Bespoke/SkinDeform\", result=0, time-us=").empty(), false);

   {
      DeviceCalls calls;
      EXPECT_TRUE(SkinDeform.createResources());
      EXPECT_EQ(calls.total(), 0);
   }
   SkinDeform.release();
   EXPECT_EQ(TrackedBuffers("SkinParams"), 0);
   EXPECT_EQ(TrackedBuffers("SkinPalette"), 0);
   EXPECT_EQ(SkinDeform.pipeline, VK_NULL_HANDLE);
   EXPECT_EQ(SkinDeform.records[SkinMeshRecords - 1].params, nullptr);
   // what the test device still holds at its destruction is reported by the validation layer
}

TEST_F(BespokeLavapipe, skinningTriesTwiceAFrameApartThenGivesUpUntilTheAttemptsAreCleared)
{
   LogLines log;
   DeviceCalls calls;
   VkFrameNumber = 10;
   calls.failNth("vkCreateDescriptorPool");
   EXPECT_FALSE(SkinDeform.createResources());
   EXPECT_TRUE(log.has("SkinDeform: Vulkan initialization failed at descriptor-pool (attempt 1/2); retrying next frame"));
   EXPECT_EQ(SkinDeform.setLayout, VK_NULL_HANDLE);
   EXPECT_EQ(SkinDeform.pipelineLayout, VK_NULL_HANDLE);
   EXPECT_EQ(SkinDeform.retryFrame, 11);

   calls.reset();
   EXPECT_FALSE(SkinDeform.createResources()) << "the same frame is too early";
   EXPECT_EQ(calls.total(), 0);

   VkFrameNumber = 11;
   calls.failNth("vkCreateComputePipelines");
   EXPECT_FALSE(SkinDeform.createResources());
   EXPECT_GT(calls.count("vkCreateBuffer"), 2 * SkinMeshRecords - 1) << "the second attempt got as far as the pipeline";
   EXPECT_TRUE(log.has("SkinDeform: Vulkan initialization failed at compute-pipeline after 2 attempts; using classic skinning until Vulkan device recreation"));
   EXPECT_EQ(TrackedBuffers("SkinParams"), 0);
   EXPECT_EQ(TrackedBuffers("SkinPalette"), 0);
   EXPECT_EQ(SkinDeform.module, VK_NULL_HANDLE);
   EXPECT_EQ(SkinDeform.pool, VK_NULL_HANDLE);

   calls.reset();
   VkFrameNumber = 500;
   EXPECT_FALSE(SkinDeform.createResources());
   EXPECT_EQ(calls.total(), 0);

   SkinDeform.clearAttempts();             // as the bespoke shut-down does for a new device
   calls.failNth("vkCreateDescriptorSetLayout");
   EXPECT_FALSE(SkinDeform.createResources());
   EXPECT_TRUE(log.has("SkinDeform: Vulkan initialization failed at descriptor-set-layout (attempt 1/2); retrying next frame"));
   VkFrameNumber = 501;
   EXPECT_TRUE(SkinDeform.createResources());
}

TEST_F(BespokeLavapipe, cullingReportsBothPipelinesThenLogsItsLine)
{
   LogLines log;
   ASSERT_TRUE(GpuCull.createResources());
   const std::vector<std::string> lines = log.all();
   const int cull = LineIndex(lines, "Vulkan bespoke pipeline creation: phase=initialization, name=\"Bespoke/GpuCull\", result=0, time-us=");
   const int hiz = LineIndex(lines, "Vulkan bespoke pipeline creation: phase=initialization, name=\"Bespoke/HiZBuild\", result=0, time-us=");
   const int done = LineIndex(lines, "GpuCull: Vulkan cull+indirect resources created (multi-layer, Hi-Z, shadows)");
   ASSERT_GE(cull, 0);
   EXPECT_GT(hiz, cull);
   EXPECT_GT(done, hiz);
   EXPECT_EQ(TrackedBuffers("GpuCull UBO"), 2);
   EXPECT_EQ(GpuCull.slotTags[0], -1);
   EXPECT_EQ(GpuCull.slotTags[1], -1);
   DeviceCalls calls;
   EXPECT_TRUE(GpuCull.createResources());
   EXPECT_EQ(calls.total(), 0);
}

TEST_F(BespokeLavapipe, aFailedHiZPipelineKeepsWhatWasMadeUntilShutAndIsNotRetried)
{
   DeviceCalls calls;
   calls.failNth("vkCreateComputePipelines", 2);
   EXPECT_FALSE(GpuCull.createResources());
   EXPECT_NE(GpuCull.pipeline, VK_NULL_HANDLE);
   EXPECT_EQ(GpuCull.hizPipeline, VK_NULL_HANDLE);
   EXPECT_NE(GpuCull.ubos[0], nullptr);
   EXPECT_NE(GpuCull.ubos[1], nullptr);
   calls.reset();
   EXPECT_FALSE(GpuCull.createResources());
   EXPECT_EQ(calls.total(), 0);

   GpuCull.shut();
   EXPECT_EQ(GpuCull.pipeline, VK_NULL_HANDLE);
   EXPECT_EQ(GpuCull.hizModule, VK_NULL_HANDLE);
   EXPECT_EQ(TrackedBuffers("GpuCull UBO"), 0);
   EXPECT_EQ(calls.count("vkDestroyPipeline"), 1);
   EXPECT_TRUE(GpuCull.createResources()) << "the shut-down starts the device over";
}

TEST_F(BespokeLavapipe, shutWithNothingOfTheCullingCodeDestroysOnlyTheCreatedObjects)
{
   ASSERT_TRUE(GpuCull.createResources());
   const ULong generation = GpuCull.meshGeneration;
   DeviceCalls calls;
   GpuCull.shut();
   for(const char *name : {"vkDestroyPipeline", "vkDestroyShaderModule", "vkDestroyDescriptorPool", "vkDestroyPipelineLayout", "vkDestroyDescriptorSetLayout", "vkDestroyBuffer"})
      EXPECT_EQ(calls.count(name), 2) << name;
   EXPECT_EQ(calls.count("vkDestroyImageView"), 0);
   EXPECT_EQ(calls.count("vkFreeDescriptorSets"), 0);
   EXPECT_EQ(GpuCull.meshGeneration, generation);
   EXPECT_EQ(GpuCull.rebuild, 1);
   EXPECT_FALSE(GpuCull.created);
   EXPECT_FALSE(GpuCull.attempted);
}

TEST_F(BespokeLavapipe, shutEmptiesTheMeshRecordsAndAdvancesTheGenerationOnlyForAStaleOne)
{
   struct Case { ULong before; Byte currents[2]; ULong after; };
   const Case cases[] = {
      {7, {1, 1}, 7},                      // all current
      {7, {1, 0}, 8},                      // one stale: once, not per record
      {7, {0, 0}, 8},
      {ULONG_MAX, {0, 1}, 1},              // 0 is skipped at the wrap
   };
   for(const Case &c : cases)
   {
      GpuCull.meshGeneration = c.before;
      for(const Byte current : c.currents)
      {
         GpuCullMeshRecord &m = GpuCullMeshes.New();
         m.current = current;
         m.buffers[0][1] = VkCreateBuffer(64, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, false, nullptr, "cull mesh");
         m.buffers[3][0] = VkCreateBuffer(64, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, false, nullptr, "cull mesh");
      }
      GpuCullBatchRecord &b = GpuCullBatches.New();
      b.buffers[2] = VkCreateBuffer(64, VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT, false, nullptr, "cull batch");
      GpuCull.shared[1] = VkCreateBuffer(64, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, false, nullptr, "cull shared");
      GpuCullValues.add(5);
      GpuCullSlotListsA[0].add(1);
      GpuCullSlotListsB[1].add(2);
      GpuCullEntries.New();
      GpuCullViewRecord &owned = GpuCullViews.New();
      owned.owner = &owned;
      std::memset(owned.reference, 0x5A, sizeof(owned.reference));
      owned.valid = true; owned.state = 3; owned.index = 4; owned.counter = 9;
      GpuCullViewRecord &free = GpuCullViews.New();
      free.index = 12;
      GpuCull.stats[13] = 99;
      GpuCull.slotTags[0] = 40;

      GpuCull.shut();
      EXPECT_EQ(GpuCull.meshGeneration, c.after) << c.before << " " << int(c.currents[0]) << int(c.currents[1]);
      EXPECT_EQ(GpuCullMeshes.elms(), 0);
      EXPECT_EQ(TrackedBuffers("cull mesh"), 0);
      EXPECT_EQ(TrackedBuffers("cull batch"), 0);
      EXPECT_EQ(TrackedBuffers("cull shared"), 0);
      EXPECT_EQ(GpuCullBatches.elms() + GpuCullValues.elms() + GpuCullEntries.elms() + GpuCullSlotListsA[0].elms() + GpuCullSlotListsB[1].elms(), 0);
      ASSERT_EQ(GpuCullViews.elms(), 2) << "view records are reset, not removed";
      const GpuCullViewRecord &v = GpuCullViews[0];
      EXPECT_EQ(std::memcmp(v.history[0], v.reference, 48), 0);
      EXPECT_EQ(std::memcmp(v.history[1], v.reference, 48), 0);
      EXPECT_FALSE(v.valid);
      EXPECT_EQ(v.state, 256);
      EXPECT_EQ(v.index, -1);
      EXPECT_EQ(v.counter, 0u);
      EXPECT_EQ(GpuCullViews[1].index, 12) << "a record without an owner stays as it is";
      EXPECT_EQ(GpuCull.stats[13], 0u);
      EXPECT_EQ(GpuCull.slotTags[0], -1);
      GpuCullViews.clear();
   }
}

TEST_F(BespokeLavapipe, shutFreesThePyramidsViewsAndSetsAndDeletesItsImage)
{
   ASSERT_TRUE(GpuCull.createResources());
   ASSERT_TRUE(GpuCullHiZ.ensureRT(4096, 1, IMAGE_F32, IMAGE_RT, HiZMaxLevels));
   ASSERT_EQ(Int(GpuCullHiZ.mips), HiZMaxLevels);
   for(Int level = 0; level < HiZMaxLevels; level++)
   {
      VkImageViewCreateInfo view = vkInfo<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
      view.image = GpuCullHiZ.vkImage;
      view.viewType = VK_IMAGE_VIEW_TYPE_2D;
      view.format = VK_FORMAT_R32_SFLOAT;
      view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, UInt(level), 1, 0, 1};
      ASSERT_EQ(vkCreateImageView(VkLogicalDevice, &view, nullptr, &GpuCull.hizViews[level]), VK_SUCCESS);
      VkDescriptorSetAllocateInfo alloc = vkInfo<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
      alloc.descriptorPool = GpuCull.hizPool;
      alloc.descriptorSetCount = 1;
      alloc.pSetLayouts = &GpuCull.hizSetLayout;
      ASSERT_EQ(vkAllocateDescriptorSets(VkLogicalDevice, &alloc, &GpuCull.hizSets[level]), VK_SUCCESS) << "the pool holds one set a level";
   }
   GpuCull.hizWidth = 4096;
   GpuCull.hizHeight = 1;

   Int images = 0, buffers = 0;
   ASSERT_TRUE(VkDeferredCounts(images, buffers));
   DeviceCalls calls;
   GpuCull.shut();
   EXPECT_EQ(calls.count("vkDestroyImageView"), HiZMaxLevels);
   EXPECT_EQ(calls.count("vkFreeDescriptorSets"), HiZMaxLevels);
   EXPECT_EQ(GpuCullHiZ.vkImage, nullptr);
   Int imagesAfter = 0;
   ASSERT_TRUE(VkDeferredCounts(imagesAfter, buffers));
   EXPECT_EQ(imagesAfter, images + 1) << "the pyramid goes with the frame slot, as every deleted image";
   EXPECT_EQ(GpuCull.hizWidth + GpuCull.hizHeight, 0u);
   for(Int level = 0; level < HiZMaxLevels; level++) EXPECT_EQ(GpuCull.hizViews[level], VK_NULL_HANDLE);
}

TEST_F(BespokeLavapipe, shutWithoutADeviceDoesNothing)
{
   ASSERT_TRUE(GpuCull.createResources());
   GpuCullMeshes.New().current = 0;
   const VkDevice device = VkLogicalDevice;
   VkLogicalDevice = VK_NULL_HANDLE;
   GpuCull.shut();
   VkLogicalDevice = device;
   EXPECT_EQ(GpuCullMeshes.elms(), 1);
   EXPECT_TRUE(GpuCull.created);
   EXPECT_NE(GpuCull.pipeline, VK_NULL_HANDLE);
   GpuCull.shut();
   EXPECT_EQ(GpuCullMeshes.elms(), 0);
}

} // namespace
} // namespace TG
