// GPU grass and the ray-traced passes on the fake device (lavapipe has neither mesh shaders nor
// acceleration structures): what they ask the device for, their caches and failures, and that their
// releases leave nothing.
#include "Graphics/Display/Device.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Lighting/Bespoke.h"
#include "Graphics/Lighting/BespokePrograms.h"

#include "Engine/Graphics/Display/LogLines.h"
#include "Engine/Graphics/Gpu/FakeDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace TG {
namespace {

using Fixture::FakeDevice;
using Fixture::LogLines;

bool SameCode(VkShaderModule module, const BespokeProgram &program)
{
   const auto m = FakeDevice::modules.find(FakeDevice::key(module));
   return m != FakeDevice::modules.end() && m->second.code == std::vector<uint32_t>(program.words, program.words + program.bytes / 4);
}

std::vector<VkDescriptorType> TypesOf(VkDescriptorSetLayout layout)
{
   std::vector<VkDescriptorType> out;
   for(const auto &b : FakeDevice::setLayouts.at(FakeDevice::key(layout)).bindings) out.push_back(b.descriptorType);
   return out;
}

// One fake device at a time; whatever a case made is released while its device is still there.
class BespokeFake : public ::testing::Test {
protected:
   FakeDevice &open(Fixture::FakeCaps caps = {})
   {
      close();
      fake = std::make_unique<FakeDevice>(caps);
      return *fake;
   }
   void close()
   {
      if(!fake) return;
      GpuGrass.shut();
      RtReflect.release();
      RtShadow.release();
      SkinDeform.release();
      SkinDeform.clearAttempts();
      CloudShadowCombine.release();
      fake.reset();
   }
   void TearDown() override { close(); }
   std::unique_ptr<FakeDevice> fake;
};

struct StrideCase { uint32_t alignment, atom; VkDeviceSize stride; };

TEST_F(BespokeFake, grassMakesItsSlotsAtTheDevicesStride)
{
   for(const StrideCase c : {StrideCase{256, 64, 1536}, StrideCase{0, 0, 1376}, StrideCase{64, 256, 1536}, StrideCase{16, 4, 1376}})
   {
      close();                             // the limits go back to the table's with a device
      FakeDevice::limits.minUniformBufferOffsetAlignment = c.alignment;
      FakeDevice::limits.nonCoherentAtomSize = c.atom;
      open({.meshShader = true});
      LogLines log;
      ASSERT_TRUE(GpuGrass.createResources());
      EXPECT_EQ(GpuGrass.stride, c.stride);
      EXPECT_TRUE(log.has("GpuGrass: Vulkan mesh-shader grass resources created (draw-slots/frame=64)"));
      int writes = 0;
      for(const GrassFrameSlot &slot : GpuGrass.frames)
      {
         ASSERT_NE(slot.mapped, nullptr);
         EXPECT_EQ(FakeDevice::buffers.at(FakeDevice::key(slot.buffer)).size, 64 * c.stride);
         EXPECT_EQ(FakeDevice::buffers.at(FakeDevice::key(slot.buffer)).usage & VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, VkBufferUsageFlags(VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT));
         for(int j = 0; j < GrassDrawSlots; j++)
            for(const FakeDevice::Write &w : FakeDevice::writes)
               if(w.set == slot.sets[j])
               {
                  writes++;
                  EXPECT_EQ(w.binding, 0u);
                  EXPECT_EQ(w.type, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
                  EXPECT_EQ(w.buffer, slot.buffer);
                  EXPECT_EQ(w.offset, VkDeviceSize(j) * c.stride);
                  EXPECT_EQ(w.range, 1376u);
               }
      }
      EXPECT_EQ(writes, 128);
      GpuGrass.shut();
      EXPECT_TRUE(FakeDevice::live().empty());
   }
   EXPECT_EQ(GrassDrawStride(256, 64), 1536u);
}

TEST_F(BespokeFake, grassRecordsItsLayoutPoolAndSampler)
{
   FakeDevice &device = open({.meshShader = true});
   ASSERT_TRUE(GpuGrass.createResources());
   const FakeDevice::SetLayout &layout = FakeDevice::setLayouts.at(FakeDevice::key(GpuGrass.setLayout));
   ASSERT_EQ(layout.bindings.size(), 6u);
   const VkDescriptorType expected[6] = {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_DESCRIPTOR_TYPE_SAMPLER,
                                         VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE};
   for(uint32_t i = 0; i < 6; i++)
   {
      EXPECT_EQ(layout.bindings[i].binding, i);
      EXPECT_EQ(layout.bindings[i].descriptorType, expected[i]);
      EXPECT_EQ(layout.bindings[i].descriptorCount, 1u);
      EXPECT_EQ(layout.bindings[i].stageFlags, VkShaderStageFlags(VK_SHADER_STAGE_TASK_BIT_EXT | VK_SHADER_STAGE_MESH_BIT_EXT));
   }
   const FakeDevice::PipelineLayout &pipelineLayout = FakeDevice::pipelineLayouts.at(FakeDevice::key(GpuGrass.pipelineLayout));
   EXPECT_EQ(pipelineLayout.sets, std::vector<VkDescriptorSetLayout>{GpuGrass.setLayout});
   EXPECT_TRUE(pipelineLayout.pushConstants.empty());

   const FakeDevice::Pool &pool = FakeDevice::pools.at(FakeDevice::key(GpuGrass.pool));
   EXPECT_EQ(pool.maxSets, 128u);
   EXPECT_EQ(pool.allocated, 128u);
   ASSERT_EQ(pool.sizes.size(), 3u);
   EXPECT_EQ(pool.sizes[0].type, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER); EXPECT_EQ(pool.sizes[0].descriptorCount, 128u);
   EXPECT_EQ(pool.sizes[1].type, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);  EXPECT_EQ(pool.sizes[1].descriptorCount, 512u);
   EXPECT_EQ(pool.sizes[2].type, VK_DESCRIPTOR_TYPE_SAMPLER);        EXPECT_EQ(pool.sizes[2].descriptorCount, 128u);

   const VkSamplerCreateInfo &s = FakeDevice::samplers.at(FakeDevice::key(GpuGrass.sampler));
   EXPECT_EQ(s.magFilter, VK_FILTER_LINEAR);
   EXPECT_EQ(s.minFilter, VK_FILTER_LINEAR);
   EXPECT_EQ(s.mipmapMode, VK_SAMPLER_MIPMAP_MODE_NEAREST);
   for(const VkSamplerAddressMode m : {s.addressModeU, s.addressModeV, s.addressModeW}) EXPECT_EQ(m, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
   EXPECT_FALSE(s.anisotropyEnable);
   EXPECT_FALSE(s.compareEnable);
   EXPECT_EQ(s.minLod, 0.0f);
   EXPECT_EQ(s.maxLod, 0.25f);

   const BespokeProgram *programs[4] = {&GrassTaskProgram, &GrassMeshProgram, &GrassFragmentProgram, &GrassMotionFragmentProgram};
   for(int i = 0; i < 4; i++) EXPECT_TRUE(SameCode(GpuGrass.modules[i], *programs[i])) << i;

   device.calls->reset();
   EXPECT_TRUE(GpuGrass.createResources());
   EXPECT_EQ(device.calls->total(), 0);
}

TEST_F(BespokeFake, grassWithoutMeshShadersOrWithAFailureStaysRefused)
{
   FakeDevice &plain = open();
   EXPECT_FALSE(GpuGrass.createResources());
   EXPECT_EQ(plain.calls->total(), 0);
   FakeDevice &device = open({.meshShader = true});
   LogLines log;
   device.calls->failNth("vkAllocateDescriptorSets", 70);
   EXPECT_FALSE(GpuGrass.createResources());
   EXPECT_NE(GpuGrass.frames[1].buffer, VK_NULL_HANDLE) << "what was made stays until the release";
   EXPECT_EQ(GpuGrass.modules[0], VK_NULL_HANDLE);
   device.calls->reset();
   EXPECT_FALSE(GpuGrass.createResources());
   EXPECT_EQ(device.calls->total(), 0);
   GpuGrass.shut();
   EXPECT_TRUE(FakeDevice::live().empty());
   EXPECT_EQ(log.count("GpuGrass: Vulkan resource summary"), 0u);
   EXPECT_TRUE(GpuGrass.createResources()) << "the release starts over";
}

TEST_F(BespokeFake, grassPipelinesAreCachedByTheirMeaningfulKey)
{
   FakeDevice &device = open({.meshShader = true});
   ASSERT_TRUE(GpuGrass.createResources());
   LogLines log;
   const UInt formats[4] = {VK_FORMAT_R8G8B8A8_SRGB, VK_FORMAT_A2B10G10R10_UNORM_PACK32, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R16G16_SFLOAT};
   UInt other[4] = {formats[0], formats[1], formats[2], VK_FORMAT_R32_UINT};

   const VkPipeline three = GpuGrass.getPipeline(3, formats, VK_FORMAT_D32_SFLOAT, 1);
   ASSERT_NE(three, VK_NULL_HANDLE);
   EXPECT_TRUE(log.has("GpuGrass: pipeline created (color_count=3 motion=0 samples=1)"));
   device.calls->reset();
   EXPECT_EQ(GpuGrass.getPipeline(3, formats, VK_FORMAT_D32_SFLOAT, 1), three);
   EXPECT_EQ(GpuGrass.getPipeline(3, other, VK_FORMAT_D32_SFLOAT, 1), three) << "the fourth format is beyond the count";
   EXPECT_EQ(device.calls->total(), 0);

   const VkPipeline four = GpuGrass.getPipeline(4, formats, VK_FORMAT_D32_SFLOAT, 1);
   ASSERT_NE(four, VK_NULL_HANDLE);
   EXPECT_NE(four, three);
   EXPECT_NE(GpuGrass.getPipeline(4, other, VK_FORMAT_D32_SFLOAT, 1), four);
   EXPECT_NE(GpuGrass.getPipeline(3, formats, VK_FORMAT_D32_SFLOAT, 4), three);
   EXPECT_EQ(GrassPipelines.elms(), 4);
   EXPECT_FALSE(log.starting("Vulkan bespoke pipeline creation: phase=initialization, name=\"Bespoke/GrassGraphics/colors-4/motion-1/samples-1\", result=0").empty());
   EXPECT_FALSE(log.starting("Vulkan bespoke pipeline creation: phase=initialization, name=\"Bespoke/GrassGraphics/colors-3/motion-0/samples-4\", result=0").empty());

   const FakeDevice::Pipeline &p4 = FakeDevice::pipelines.at(FakeDevice::key(four));
   ASSERT_EQ(p4.stages.size(), 3u);
   EXPECT_EQ(p4.stages[0], std::make_pair(VK_SHADER_STAGE_TASK_BIT_EXT, GpuGrass.modules[0]));
   EXPECT_EQ(p4.stages[1], std::make_pair(VK_SHADER_STAGE_MESH_BIT_EXT, GpuGrass.modules[1]));
   EXPECT_EQ(p4.stages[2], std::make_pair(VK_SHADER_STAGE_FRAGMENT_BIT, GpuGrass.modules[3])) << "four targets take the motion fragment";
   EXPECT_EQ(FakeDevice::pipelines.at(FakeDevice::key(three)).stages[2].second, GpuGrass.modules[2]);
   EXPECT_TRUE(p4.mainEntries);
   EXPECT_FALSE(p4.hasVertexInput);
   EXPECT_EQ(p4.topology, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST);
   EXPECT_EQ(p4.viewports, 1u);
   EXPECT_EQ(p4.scissors, 1u);
   EXPECT_EQ(p4.polygonMode, VK_POLYGON_MODE_FILL);
   EXPECT_EQ(p4.cullMode, VkCullModeFlags(VK_CULL_MODE_NONE));
   EXPECT_EQ(p4.frontFace, VK_FRONT_FACE_COUNTER_CLOCKWISE);
   EXPECT_FALSE(p4.depthBias);
   EXPECT_EQ(p4.lineWidth, 1.0f);
   EXPECT_EQ(p4.samples, VK_SAMPLE_COUNT_1_BIT);
   EXPECT_TRUE(p4.depthTest);
   EXPECT_TRUE(p4.depthWrite);
   EXPECT_EQ(p4.depthCompare, VK_COMPARE_OP_GREATER);
   EXPECT_EQ(p4.blendAttachments, 4u);
   EXPECT_FALSE(p4.blending);
   EXPECT_EQ(p4.writeMask, VkColorComponentFlags(0xF));
   EXPECT_EQ(p4.dynamicStates, (std::vector<VkDynamicState>{VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR, VK_DYNAMIC_STATE_BLEND_CONSTANTS}));
   EXPECT_EQ(p4.colourFormats, (std::vector<VkFormat>{VkFormat(formats[0]), VkFormat(formats[1]), VkFormat(formats[2]), VkFormat(formats[3])}));
   EXPECT_EQ(p4.depthFormat, VK_FORMAT_D32_SFLOAT);
   EXPECT_EQ(p4.stencilFormat, VK_FORMAT_UNDEFINED);
   EXPECT_EQ(p4.viewMask, 0u);
   EXPECT_EQ(p4.layout, GpuGrass.pipelineLayout);

   const FakeDevice::Pipeline &noDepth = FakeDevice::pipelines.at(FakeDevice::key(GpuGrass.getPipeline(3, formats, 0, 1)));
   EXPECT_FALSE(noDepth.depthTest);
   EXPECT_FALSE(noDepth.depthWrite);
   EXPECT_EQ(noDepth.depthFormat, VK_FORMAT_UNDEFINED);
}

TEST_F(BespokeFake, aFailedGrassPipelineIsNotCachedAndFiveColoursAreRefused)
{
   FakeDevice &device = open({.meshShader = true});
   ASSERT_TRUE(GpuGrass.createResources());
   LogLines log;
   const UInt formats[5] = {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R16G16_SFLOAT, VK_FORMAT_R8_UNORM};
   device.calls->failNth("vkCreateGraphicsPipelines");
   EXPECT_EQ(GpuGrass.getPipeline(4, formats, VK_FORMAT_D32_SFLOAT, 1), VK_NULL_HANDLE);
   EXPECT_TRUE(log.has("GpuGrass: vkCreateGraphicsPipelines failed"));
   EXPECT_FALSE(log.starting("Vulkan bespoke pipeline creation: phase=initialization, name=\"Bespoke/GrassGraphics/colors-4/motion-1/samples-1\", result=-2").empty());
   EXPECT_EQ(GrassPipelines.elms(), 0);
   EXPECT_NE(GpuGrass.getPipeline(4, formats, VK_FORMAT_D32_SFLOAT, 1), VK_NULL_HANDLE) << "the next call tries again";
   EXPECT_EQ(GrassPipelines.elms(), 1);

   device.calls->reset();
   EXPECT_EQ(GpuGrass.getPipeline(5, formats, VK_FORMAT_D32_SFLOAT, 1), VK_NULL_HANDLE);
   EXPECT_EQ(device.calls->total(), 0);
   EXPECT_EQ(GrassPipelines.elms(), 1);
}

TEST_F(BespokeFake, grassReleasePrintsItsSummaryOnlyWithCountsAndLeavesNothing)
{
   const UInt formats[3] = {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM};
   struct Case { ULong draws, skips; const char *line; };
   for(const Case c : {Case{0, 0, nullptr}, Case{12, 0, "GpuGrass: Vulkan resource summary draws=12 peak-draws/frame=0 capacity-skips=0 invalid-skips=0"},
                       Case{0, 3, "GpuGrass: Vulkan resource summary draws=0 peak-draws/frame=0 capacity-skips=3 invalid-skips=0"}})
   {
      open({.meshShader = true});
      ASSERT_TRUE(GpuGrass.createResources());
      ASSERT_NE(GpuGrass.getPipeline(3, formats, VK_FORMAT_D32_SFLOAT, 1), VK_NULL_HANDLE);
      GpuGrass.draws = c.draws;
      GpuGrass.capacitySkips = c.skips;
      GpuGrass.slotDraws[1] = 5;
      LogLines log;
      GpuGrass.shut();
      EXPECT_EQ(log.count("GpuGrass: Vulkan resource summary"), c.line ? 1u : 0u);
      if(c.line) { EXPECT_TRUE(log.has(c.line)); }
      EXPECT_TRUE(FakeDevice::live().empty()) << FakeDevice::live().front();
      EXPECT_EQ(GrassPipelines.elms(), 0);
      EXPECT_FALSE(GpuGrass.created || GpuGrass.attempted);
      EXPECT_EQ(GpuGrass.draws + GpuGrass.capacitySkips + GpuGrass.slotDraws[1] + GpuGrass.stride, 0u);
   }
}

// A bindless table for the time of a case: a layout of the fake device and a set handle.
struct FakeBindlessTable {
   FakeBindlessTable()
   {
      const VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 4096, VK_SHADER_STAGE_ALL, nullptr};
      VkDescriptorSetLayoutCreateInfo info = VkInfo<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
      info.bindingCount = 1;
      info.pBindings = &binding;
      vkCreateDescriptorSetLayout(VkLogicalDevice, &info, nullptr, &VkBindlessLayout);
      VkBindlessSet = reinterpret_cast<VkDescriptorSet>(uintptr_t(0xB1000));
      VkBindlessEnabled = true;
   }
  ~FakeBindlessTable()
   {
      vkDestroyDescriptorSetLayout(VkLogicalDevice, VkBindlessLayout, nullptr);
      VkBindlessLayout = VK_NULL_HANDLE;
      VkBindlessSet = VK_NULL_HANDLE;
      VkBindlessEnabled = false;
   }
};

TEST_F(BespokeFake, rayTracingWithoutTheBindlessTableIsTheOpaqueVariant)
{
   open({.rayTracing = true});
   LogLines log;
   ASSERT_TRUE(RtReflect.createResources());
   ASSERT_TRUE(RtShadow.createResources());
   EXPECT_FALSE(RtReflect.bindless || RtShadow.bindless);
   EXPECT_EQ(FakeDevice::pipelineLayouts.at(FakeDevice::key(RtReflect.pipelineLayout)).sets.size(), 1u);
   EXPECT_EQ(FakeDevice::pipelineLayouts.at(FakeDevice::key(RtShadow.pipelineLayout)).sets.size(), 1u);
   EXPECT_TRUE(SameCode(RtReflect.module, RtReflectProgram));
   EXPECT_TRUE(SameCode(RtShadow.module, RtShadowProgram));
   EXPECT_TRUE(SameCode(RtShadow.filterModule, RtShadowFilterProgram));
   EXPECT_TRUE(log.has("RtReflect: Vulkan reflection-trace compute resources created (hit-materials=legacy-opaque)"));
   EXPECT_TRUE(log.has("RtShadow: Vulkan sun-shadow-trace compute resources created (hit-materials=legacy-opaque)"));
   EXPECT_EQ(RtShadow.sampler, VK_NULL_HANDLE);
   EXPECT_EQ(TypesOf(RtShadow.setLayout).back(), VK_DESCRIPTOR_TYPE_SAMPLER) << "the layout keeps its sampler binding";
   for(const char *name : {"Bespoke/RtReflect", "Bespoke/RtShadow", "Bespoke/RtShadowFilter"})
      EXPECT_FALSE(log.starting(std::string("Vulkan bespoke pipeline creation: phase=initialization, name=\"") + name + "\", result=0").empty()) << name;

   // what the tracing code finds
   const FakeDevice::SetLayout &reflect = FakeDevice::setLayouts.at(FakeDevice::key(RtReflect.setLayout));
   ASSERT_EQ(reflect.bindings.size(), 15u);
   EXPECT_EQ(reflect.bindings[0].descriptorType, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR);
   EXPECT_EQ(reflect.bindings[7].descriptorCount, 64u);
   EXPECT_EQ(reflect.bindings[14].descriptorType, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE);
   EXPECT_EQ(FakeDevice::pools.at(FakeDevice::key(RtReflect.pool)).sizes[1].descriptorCount, 2240u);
   EXPECT_EQ(FakeDevice::pools.at(FakeDevice::key(RtReflect.pool)).allocated, 32u);
   EXPECT_EQ(FakeDevice::pools.at(FakeDevice::key(RtShadow.filterPool)).allocated, 32u);
   EXPECT_EQ(TypesOf(RtShadow.filterSetLayout), (std::vector<VkDescriptorType>{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE,
             VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE}));
   EXPECT_EQ(FakeDevice::buffers.at(FakeDevice::key(RtReflect.records[31].buffer->buffer)).size, 256u);
   EXPECT_EQ(FakeDevice::buffers.at(FakeDevice::key(RtShadow.records[0].buffer->buffer)).size, 144u);
   const VkSamplerCreateInfo &clamp = FakeDevice::samplers.at(FakeDevice::key(RtReflect.clampSampler));
   EXPECT_EQ(clamp.addressModeU, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
   EXPECT_EQ(clamp.mipmapMode, VK_SAMPLER_MIPMAP_MODE_LINEAR);
   EXPECT_EQ(clamp.maxLod, 1000.0f);
   EXPECT_EQ(FakeDevice::samplers.at(FakeDevice::key(RtReflect.repeatSampler)).addressModeW, VK_SAMPLER_ADDRESS_MODE_REPEAT);

   RtReflect.release();
   RtShadow.release();
   EXPECT_TRUE(FakeDevice::live().empty()) << FakeDevice::live().front();
   EXPECT_FALSE(RtReflect.attempted || RtShadow.attempted || RtReflect.created || RtShadow.created);
}

TEST_F(BespokeFake, rayTracingWithTheBindlessTableAlphaTestsThroughASecondSet)
{
   open({.rayTracing = true});
   LogLines log;
   {
      FakeBindlessTable table;
      ASSERT_TRUE(RtReflect.createResources());
      ASSERT_TRUE(RtShadow.createResources());
      EXPECT_EQ(FakeDevice::pipelineLayouts.at(FakeDevice::key(RtReflect.pipelineLayout)).sets,
                (std::vector<VkDescriptorSetLayout>{RtReflect.setLayout, VkBindlessLayout}));
      EXPECT_EQ(FakeDevice::pipelineLayouts.at(FakeDevice::key(RtShadow.pipelineLayout)).sets.size(), 2u);
      EXPECT_EQ(FakeDevice::pipelineLayouts.at(FakeDevice::key(RtShadow.filterPipelineLayout)).sets.size(), 1u);
   }
   EXPECT_TRUE(RtReflect.bindless && RtShadow.bindless) << "the variant stays as made";
   EXPECT_TRUE(SameCode(RtReflect.module, RtReflectBindlessProgram));
   EXPECT_TRUE(SameCode(RtShadow.module, RtShadowBindlessProgram));
   EXPECT_NE(RtShadow.sampler, VK_NULL_HANDLE);
   EXPECT_TRUE(log.has("RtReflect: Vulkan reflection-trace compute resources created (hit-materials=bindless-alpha)"));
   EXPECT_TRUE(log.has("RtShadow: Vulkan sun-shadow-trace compute resources created (hit-materials=bindless-alpha)"));
   RtReflect.release();
   RtShadow.release();
   EXPECT_TRUE(FakeDevice::live().empty()) << FakeDevice::live().front();
}

TEST_F(BespokeFake, aFailedReflectionBufferKeepsTheFirstSixteenUntilTheRelease)
{
   FakeDevice &device = open({.rayTracing = true});
   LogLines log;
   device.calls->failNth("vkCreateBuffer", 17);
   EXPECT_FALSE(RtReflect.createResources());
   EXPECT_EQ(log.count("RtReflect:"), 0u);
   for(int i = 0; i < 16; i++)
   {
      EXPECT_NE(RtReflect.records[i].buffer, nullptr) << i;
      EXPECT_NE(RtReflect.records[i].set, VK_NULL_HANDLE) << i;
   }
   EXPECT_EQ(RtReflect.records[16].buffer, nullptr);
   EXPECT_EQ(RtReflect.records[16].set, VK_NULL_HANDLE);
   EXPECT_EQ(FakeDevice::count("VkBuffer"), 16u);
   EXPECT_EQ(RtReflect.repeatSampler, VK_NULL_HANDLE);

   device.calls->reset();
   EXPECT_FALSE(RtReflect.createResources());
   EXPECT_EQ(device.calls->total(), 0);
   RtReflect.release();
   EXPECT_TRUE(FakeDevice::live().empty()) << FakeDevice::live().front();
}

TEST_F(BespokeFake, rayTracingWithoutADeviceIsFalseUntilTheRelease)
{
   EXPECT_FALSE(RtReflect.createResources());
   EXPECT_FALSE(RtShadow.createResources());
   open({.rayTracing = true});
   EXPECT_FALSE(RtReflect.createResources()) << "attempted on no device";
   RtReflect.release();
   RtShadow.release();
   EXPECT_TRUE(RtReflect.createResources());
   EXPECT_TRUE(RtShadow.createResources());
}

TEST_F(BespokeFake, theBespokeShutDownReleasesEveryFeatureSoANewDeviceStartsOver)
{
   FakeDevice &device = open({.meshShader = true, .rayTracing = true});
   LogLines log;
   const UInt formats[3] = {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM};
   ASSERT_TRUE(GpuGrass.createResources());
   device.calls->failNth("vkCreateGraphicsPipelines");
   EXPECT_EQ(GpuGrass.getPipeline(3, formats, 0, 1), VK_NULL_HANDLE);
   ASSERT_TRUE(RtReflect.createResources());
   ASSERT_TRUE(RtShadow.createResources());
   VkFrameNumber = 3;
   device.calls->failNth("vkCreateShaderModule");
   EXPECT_FALSE(SkinDeform.createResources());
   VkFrameNumber = 4;
   device.calls->failNth("vkCreateShaderModule");
   EXPECT_FALSE(SkinDeform.createResources());
   EXPECT_TRUE(log.has("SkinDeform: Vulkan initialization failed at shader-module after 2 attempts; using classic skinning until Vulkan device recreation"));

   const VkDevice fakeDevice = VkLogicalDevice;
   VkLogicalDevice = VK_NULL_HANDLE;
   ShutBespokeFeatures();                   // without a device: nothing, flags as they were
   VkLogicalDevice = fakeDevice;
   EXPECT_TRUE(GpuGrass.attempted && RtReflect.created && RtShadow.created);
   EXPECT_EQ(SkinDeform.attempts, 2);

   ShutBespokeFeatures();
   EXPECT_TRUE(FakeDevice::live().empty()) << FakeDevice::live().front();
   EXPECT_EQ(log.count("GpuGrass: Vulkan resource summary"), 0u) << "no draws were counted";
   EXPECT_EQ(GrassPipelines.elms(), 0);
   EXPECT_FALSE(GpuGrass.attempted || RtReflect.attempted || RtShadow.attempted);
   EXPECT_EQ(SkinDeform.attempts + SkinDeform.retryFrame, 0);

   FakeDevice &next = open({.meshShader = true, .rayTracing = true});
   EXPECT_TRUE(GpuGrass.createResources());
   EXPECT_TRUE(RtReflect.createResources());
   VkFrameNumber = 5;
   next.calls->failNth("vkCreateShaderModule");
   EXPECT_FALSE(SkinDeform.createResources());
   EXPECT_TRUE(log.has("SkinDeform: Vulkan initialization failed at shader-module (attempt 1/2); retrying next frame")) << "a new device's first attempt";
   VkFrameNumber = 6;
   EXPECT_TRUE(SkinDeform.createResources()) << "and its second";
   ShutBespokeFeatures();
   EXPECT_TRUE(FakeDevice::live().empty()) << FakeDevice::live().front();
   VkFrameNumber = 0;
}

// What the shut-down must destroy, by kind: every object made once is destroyed once.
struct KindCalls { const char *kind; std::vector<const char *> creates; const char *destroy; };
const KindCalls Kinds[] = {
   {"pipeline", {"vkCreateGraphicsPipelines", "vkCreateComputePipelines"}, "vkDestroyPipeline"},
   {"module", {"vkCreateShaderModule"}, "vkDestroyShaderModule"},
   {"set layout", {"vkCreateDescriptorSetLayout"}, "vkDestroyDescriptorSetLayout"},
   {"pipeline layout", {"vkCreatePipelineLayout"}, "vkDestroyPipelineLayout"},
   {"pool", {"vkCreateDescriptorPool"}, "vkDestroyDescriptorPool"},
   {"sampler", {"vkCreateSampler"}, "vkDestroySampler"},
   {"buffer", {"vkCreateBuffer"}, "vkDestroyBuffer"},
};

TEST_F(BespokeFake, theBespokeShutDownDestroysEachHandleOnceAndNullsIt)
{
   FakeDevice &device = open({.meshShader = true, .rayTracing = true});
   const UInt formats[3] = {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM};
   device.calls->reset();
   ASSERT_TRUE(GpuGrass.createResources());
   ASSERT_NE(GpuGrass.getPipeline(3, formats, VK_FORMAT_D32_SFLOAT, 1), VK_NULL_HANDLE);
   ASSERT_TRUE(RtReflect.createResources());
   ASSERT_TRUE(RtShadow.createResources());
   ASSERT_TRUE(CloudShadowCombine.createResources());
   std::vector<int> made;
   for(const KindCalls &k : Kinds)
   {
      int n = 0;
      for(const char *c : k.creates) n += device.calls->count(c);
      made.push_back(n);
   }
   ASSERT_EQ(made[0], 5) << "grass, reflections, shadow trace and filter, combine";
   GpuGrass.draws = 7;                      // as the drawing code would count them
   GpuGrass.slotDraws[0] = 3;
   GpuGrass.frameBytes[2] = 1;

   LogLines log;
   device.calls->reset();
   ShutBespokeFeatures();
   for(size_t i = 0; i < std::size(Kinds); i++) EXPECT_EQ(device.calls->count(Kinds[i].destroy), made[i]) << Kinds[i].kind;
   EXPECT_TRUE(FakeDevice::live().empty()) << FakeDevice::live().front();
   EXPECT_EQ(log.count("GpuGrass: Vulkan resource summary draws=7 "), 1u);
   EXPECT_EQ(GpuGrass.draws + GpuGrass.slotDraws[0] + GpuGrass.frameBytes[2], 0u);

   // every handle null and every feature never attempted
   EXPECT_EQ(GpuGrass.setLayout, VK_NULL_HANDLE);
   EXPECT_EQ(GpuGrass.pipelineLayout, VK_NULL_HANDLE);
   EXPECT_EQ(GpuGrass.pool, VK_NULL_HANDLE);
   EXPECT_EQ(GpuGrass.sampler, VK_NULL_HANDLE);
   for(VkShaderModule m : GpuGrass.modules) EXPECT_EQ(m, VK_NULL_HANDLE);
   for(const GrassFrameSlot &slot : GpuGrass.frames)
   {
      EXPECT_EQ(slot.buffer, VK_NULL_HANDLE);
      EXPECT_EQ(slot.allocation, nullptr);
      EXPECT_EQ(slot.sets[0], VK_NULL_HANDLE);
   }
   for(const RtReflectRecord &r : RtReflect.records) EXPECT_TRUE(!r.buffer && !r.set);
   EXPECT_TRUE(!RtReflect.setLayout && !RtReflect.pipelineLayout && !RtReflect.pool && !RtReflect.repeatSampler && !RtReflect.clampSampler &&
               !RtReflect.module && !RtReflect.pipeline);
   for(const RtShadowRecord &r : RtShadow.records) EXPECT_TRUE(!r.buffer && !r.traceSet && !r.filterSet);
   EXPECT_TRUE(!RtShadow.setLayout && !RtShadow.filterSetLayout && !RtShadow.pipelineLayout && !RtShadow.filterPipelineLayout && !RtShadow.pool &&
               !RtShadow.filterPool && !RtShadow.sampler && !RtShadow.module && !RtShadow.filterModule && !RtShadow.pipeline && !RtShadow.filterPipeline);
   const CloudShadowCombineClass &c = CloudShadowCombine;
   for(const CloudShadowRecord &r : c.records) EXPECT_TRUE(!r.params && !r.set);
   EXPECT_TRUE(!c.setLayout && !c.pipelineLayout && !c.pool && !c.module && !c.pipeline);
   EXPECT_FALSE(GpuGrass.attempted || RtReflect.attempted || RtShadow.attempted || c.attempted);
   EXPECT_FALSE(GpuGrass.created || RtReflect.created || RtShadow.created || c.created);

   // a second shut-down finds nothing to destroy and no draws to report
   device.calls->reset();
   ShutBespokeFeatures();
   EXPECT_EQ(device.calls->total(), 0);
   EXPECT_EQ(log.count("GpuGrass: Vulkan resource summary"), 1u);
}

} // namespace
} // namespace TG
