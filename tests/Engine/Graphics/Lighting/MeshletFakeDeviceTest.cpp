// The meshlet renderer's device objects on the fake device with mesh shaders forced: the full and
// reduced layouts, the pool, sampler, counter buffer and draw slots, the modules and compute
// pipelines per device feature, every graphics pipeline mode, and the GPU Scene resolve.
#include "Graphics/Display/Device.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Lighting/BespokePrograms.h"
#include "Graphics/Lighting/Meshlet.h"
#include "Mesh/MeshRender.h"

#include "Engine/Graphics/Display/LogLines.h"
#include "Engine/Graphics/Gpu/FakeDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace TG {
namespace {

using Fixture::FakeDevice;
using Fixture::LogLines;

// Drives the global GpuMeshlet through creation, pipeline lookup, streaming and release on a fake
// device, then reads the device's records of layouts, pools, modules, pipelines, descriptor writes
// and flushes. Limits and memory flags are static and must be set before a device is opened;
// injected failures belong to an open device and are set after it. GpuMeshlet remembers a finished
// attempt, good or bad, so a new outcome needs a release first. The fixture does that in close(),
// which also checks that no device object is left alive.
constexpr VkShaderStageFlags F = VK_SHADER_STAGE_FRAGMENT_BIT, C = VK_SHADER_STAGE_COMPUTE_BIT, T = VK_SHADER_STAGE_TASK_BIT_EXT,
                             M = VK_SHADER_STAGE_MESH_BIT_EXT, V = VK_SHADER_STAGE_VERTEX_BIT;
constexpr VkDescriptorType UB = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, SB = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                           SI = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, SA = VK_DESCRIPTOR_TYPE_SAMPLER;

// A lookup with a count of n uses the first n of these. With all four, a G-buffer pipeline takes
// its motion variant, and with three the plain one.
const UInt Formats[4] = {VK_FORMAT_R8G8B8A8_SRGB, VK_FORMAT_A2B10G10R10_UNORM_PACK32, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R16G16_SFLOAT};

// The program size is in bytes and the recorded code in 32-bit words, hence the division by 4. A
// null or unknown handle gives false, where at() would throw.
bool SameCode(VkShaderModule module, const BespokeProgram &program)
{
   const auto m = FakeDevice::modules.find(FakeDevice::key(module));
   return m != FakeDevice::modules.end() && m->second.code == std::vector<uint32_t>(program.words, program.words + program.bytes / 4);
}

// Holds the global bindless layout and set for as long as it lives. Constructor and destructor
// both call the device, so it must be created after open() and destroyed before the device goes.
struct FakeBindlessTable {
   FakeBindlessTable()
   {
      const VkDescriptorSetLayoutBinding binding{0, SI, 4096, VK_SHADER_STAGE_ALL, nullptr};
      VkDescriptorSetLayoutCreateInfo info = VkInfo<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
      info.bindingCount = 1;
      info.pBindings = &binding;
      vkCreateDescriptorSetLayout(VkLogicalDevice, &info, nullptr, &VkBindlessLayout);
      // The set is a plain number cast to a handle, with no pool behind it, so the destructor has
      // just the layout to destroy.
      VkBindlessSet = reinterpret_cast<VkDescriptorSet>(uintptr_t(0xB1000));
   }
  ~FakeBindlessTable()
   {
      vkDestroyDescriptorSetLayout(VkLogicalDevice, VkBindlessLayout, nullptr);
      VkBindlessLayout = VK_NULL_HANDLE;
      VkBindlessSet = VK_NULL_HANDLE;
   }
};

// One fake device at a time, with the limits a desktop part reports unless a case lowers them; the
// meshlet objects are released while the device is still there.
class MeshletFake : public ::testing::Test {
protected:
   FakeDevice &open(Fixture::FakeCaps caps = {.meshShader = true, .shaderInt64Atomics = true}, bool clipDistance = true)
   {
      // An earlier device is closed first, so that its objects are released on the device that
      // made them and not on the next one.
      close();
      VkPhysicalDeviceLimits &l = FakeDevice::limits;
      // A test that sets lowered keeps its own values for these three limits. Other settings, such
      // as the atom size, aren't touched here, so a test may set them before it calls open().
      if(!lowered)
      {
         l.maxPerStageDescriptorStorageBuffers = 64;
         l.maxDescriptorSetStorageBuffers = 96;
         l.maxPerStageResources = 128;
      }
      fake = std::make_unique<FakeDevice>(caps);
      VkDeviceCaps.shaderClipDistance = clipDistance; // put back by the device's destructor
      return *fake;
   }
   // The order matters: the bindless layout counts as a live object, so it goes before the check,
   // and the meshlet objects must be released while the device exists. Without an open device this
   // does nothing, so tests may call it before TearDown does.
   void close()
   {
      if(!fake) return;
      bindless.reset();
      GpuMeshlet.releaseResources();
      EXPECT_TRUE(FakeDevice::live().empty());
      fake.reset();
   }
   void TearDown() override { close(); }
   std::unique_ptr<FakeDevice> fake;
   std::unique_ptr<FakeBindlessTable> bindless;
   bool lowered = false;
};

struct BindingRow { uint32_t binding; VkDescriptorType type; VkShaderStageFlags stages; };
// Row i describes binding i, which the test relies on when it indexes the layout by binding
// number. The table has 26 storage buffers, 5 sampled images, one uniform buffer and one sampler;
// the pool sizes and limit cases below follow from these counts.
const BindingRow FullTable[33] = {
   {0, UB, F | C | T | M}, {1, SB, F | C | M}, {2, SB, F | C | M}, {3, SB, F | C | M}, {4, SB, F | C | M}, {5, SI, F}, {6, SA, F},
   {7, SB, T}, {8, SB, C | T}, {9, SB, T}, {10, SI, T}, {11, SB, F | C | T | M}, {12, SB, T}, {13, SB, F | C | M}, {14, SB, F | C | T | M},
   {15, SB, T}, {16, SI, F}, {17, SB, F | T}, {18, SB, T}, {19, SB, C | T}, {20, SB, C | T}, {21, SB, F | C}, {22, SB, C}, {23, SB, C},
   {24, SB, C | T}, {25, SB, C | T}, {26, SI, F}, {27, SI, F}, {28, SB, C | T | M}, {29, SB, F | M}, {30, SB, F | M}, {31, SB, C | T},
   {32, SB, C | T},
};

TEST_F(MeshletFake, theFullSetPoolSlotsModulesAndComputePipelines)
{
   // An atom of 64 is larger than the 12-byte counter block, so the rounding becomes visible in
   // the stride.
   FakeDevice::limits.nonCoherentAtomSize = 64;
   open();
   LogLines log;
   ASSERT_TRUE(GpuMeshlet.createResources());
   EXPECT_TRUE(log.has("GpuMeshlet: Vulkan mesh-shader meshlet resources created"));
   // The VSM and batched lines report a missing path, so a complete creation must not log them.
   EXPECT_TRUE(log.starting("GpuMeshlet: VSM").empty());
   EXPECT_TRUE(log.starting("GpuMeshlet: batched").empty());

   const FakeDevice::SetLayout &layout = FakeDevice::setLayouts.at(FakeDevice::key(GpuMeshlet.setLayout));
   ASSERT_EQ(layout.bindings.size(), 33u);
   for(const BindingRow &row : FullTable)
   {
      const VkDescriptorSetLayoutBinding &b = layout.bindings[row.binding];
      EXPECT_EQ(b.binding, row.binding);
      EXPECT_EQ(b.descriptorType, row.type) << row.binding;
      EXPECT_EQ(b.stageFlags, row.stages) << row.binding;
      EXPECT_EQ(b.descriptorCount, 1u);
   }
   // The base layout has the set and no push constants; the batched one adds a single 32-byte
   // range for the compute and task stages.
   EXPECT_EQ(FakeDevice::pipelineLayouts.at(FakeDevice::key(GpuMeshlet.basePipelineLayout)).sets, std::vector<VkDescriptorSetLayout>{GpuMeshlet.setLayout});
   EXPECT_TRUE(FakeDevice::pipelineLayouts.at(FakeDevice::key(GpuMeshlet.basePipelineLayout)).pushConstants.empty());
   const FakeDevice::PipelineLayout &batched = FakeDevice::pipelineLayouts.at(FakeDevice::key(GpuMeshlet.batchedPipelineLayout));
   ASSERT_EQ(batched.pushConstants.size(), 1u);
   EXPECT_EQ(batched.pushConstants[0].stageFlags, C | T);
   EXPECT_EQ(batched.pushConstants[0].offset, 0u);
   EXPECT_EQ(batched.pushConstants[0].size, 32u);

   const FakeDevice::Pool &pool = FakeDevice::pools.at(FakeDevice::key(GpuMeshlet.pool));
   EXPECT_EQ(pool.maxSets, 3072u);
   // The sets are allocated up front: 2 parities of 1536 draw slots make 3072, which uses up the
   // whole pool.
   EXPECT_EQ(pool.allocated, 3072u);
   ASSERT_EQ(pool.sizes.size(), 4u);
   // Each count is 3072 sets times the bindings of that type in a set: 26 storage buffers give
   // 79872 and 5 sampled images give 15360.
   const VkDescriptorPoolSize sizes[4] = {{UB, 3072}, {SB, 79872}, {SI, 15360}, {SA, 3072}};
   for(int i = 0; i < 4; i++)
   {
      EXPECT_EQ(pool.sizes[i].type, sizes[i].type);
      EXPECT_EQ(pool.sizes[i].descriptorCount, sizes[i].descriptorCount);
   }

   const VkSamplerCreateInfo &s = FakeDevice::samplers.at(FakeDevice::key(GpuMeshlet.sampler));
   EXPECT_EQ(s.magFilter, VK_FILTER_LINEAR);
   EXPECT_EQ(s.minFilter, VK_FILTER_LINEAR);
   EXPECT_EQ(s.mipmapMode, VK_SAMPLER_MIPMAP_MODE_LINEAR);
   for(const VkSamplerAddressMode m : {s.addressModeU, s.addressModeV, s.addressModeW}) EXPECT_EQ(m, VK_SAMPLER_ADDRESS_MODE_REPEAT);
   EXPECT_TRUE(s.anisotropyEnable);
   EXPECT_EQ(s.maxAnisotropy, 8.0f);
   EXPECT_EQ(s.minLod, 0.0f);
   EXPECT_EQ(s.maxLod, 1000.0f);

   // the counters: two 12-byte blocks, each rounded up to the 64-byte atom, zeroed
   EXPECT_EQ(GpuMeshlet.counterStride, 64u);
   // The stride in words is the byte stride divided by 4, so 64 bytes are 16 words. Two blocks of
   // 64 bytes make up the 128-byte buffer.
   EXPECT_EQ(GpuMeshlet.counterStrideWords, 16u);
   EXPECT_EQ(FakeDevice::buffers.at(FakeDevice::key(GpuMeshlet.counters.buffer)).size, 128u);
   const Byte *counters = static_cast<const Byte *>(GpuMeshlet.counters.mapped);
   for(int i = 0; i < 128; i++) ASSERT_EQ(counters[i], 0) << i;

   // every slot's set: its own block, the sampler, the counters
   std::map<VkDescriptorSet, std::vector<FakeDevice::Write>> bySet;
   // The device keeps one flat list of writes, so they are grouped by set here. A set that was
   // never written gives an empty list below and fails the size check.
   for(const FakeDevice::Write &w : FakeDevice::writes) bySet[w.set].push_back(w);
   for(const auto &parity : GpuMeshlet.slots)
      for(const MeshletDrawSlot &slot : parity)
      {
         ASSERT_NE(slot.mapped, nullptr);
         ASSERT_EQ(FakeDevice::buffers.at(FakeDevice::key(slot.buffer)).size, 848u);
         const std::vector<FakeDevice::Write> &w = bySet[slot.set];
         // Creation writes just bindings 0, 6 and 8, in that order; the other 30 bindings of the
         // set are still unwritten at this point.
         ASSERT_EQ(w.size(), 3u);
         EXPECT_EQ(w[0].binding, 0u); EXPECT_EQ(w[0].type, UB); EXPECT_EQ(w[0].buffer, slot.buffer); EXPECT_EQ(w[0].offset, 0u); EXPECT_EQ(w[0].range, 848u);
         EXPECT_EQ(w[1].binding, 6u); EXPECT_EQ(w[1].type, SA);
         EXPECT_EQ(w[2].binding, 8u); EXPECT_EQ(w[2].type, SB); EXPECT_EQ(w[2].buffer, GpuMeshlet.counters.buffer); EXPECT_EQ(w[2].range, 128u);
      }
   // The first and the last draw slot are compared to show that the slots don't share one uniform
   // buffer.
   EXPECT_NE(GpuMeshlet.slots[0][0].buffer, GpuMeshlet.slots[1][1535].buffer);

   // The position in this array is the module's index in GpuMeshlet.modules, so the order has to
   // match the MeshletModule values.
   const BespokeProgram *made[16] = {&MeshletTaskProgram, &MeshletMeshProgram, &MeshletGBufferProgram, &MeshletMotionGBufferProgram,
                                     &MeshletBatchTaskProgram, &MeshletBatchMeshProgram, &MeshletBatchAlphaProgram, &MeshletVsmCompactProgram,
                                     &MeshletAlphaShadowProgram, &MeshletVisibilityProgram, &MeshletFullscreenProgram, &MeshletGroupedResolveProgram,
                                     &MeshletMotionGroupedResolveProgram, &MeshletPrecullProgram, &MeshletSoftwareRasterProgram, &MeshletSoftwareMergeProgram};
   for(int i = 0; i < 16; i++) EXPECT_TRUE(SameCode(GpuMeshlet.modules[i], *made[i])) << made[i]->name;
   for(int i = 16; i < MeshletModuleCount; i++) EXPECT_EQ(GpuMeshlet.modules[i], VK_NULL_HANDLE) << "the scene resolve's, made with it";

   struct Compute { VkPipeline pipeline; VkPipelineLayout layout; MeshletModule module; const char *name; };
   // Compaction needs the batched layout because of its push constants; the other two compute
   // pipelines use the base layout.
   for(const Compute &c : {Compute{GpuMeshlet.vsmCompactPipeline, GpuMeshlet.batchedPipelineLayout, MeshletVsmCompact, "Bespoke/MeshletVsmCompact"},
                           Compute{GpuMeshlet.precullPipeline, GpuMeshlet.basePipelineLayout, MeshletPrecull, "Bespoke/MeshletPrecull"},
                           Compute{GpuMeshlet.softwareRasterPipeline, GpuMeshlet.basePipelineLayout, MeshletSoftwareRaster, "Bespoke/MeshletSoftwareRaster"}})
   {
      ASSERT_NE(c.pipeline, VK_NULL_HANDLE) << c.name;
      const FakeDevice::Pipeline &p = FakeDevice::pipelines.at(FakeDevice::key(c.pipeline));
      EXPECT_TRUE(p.compute);
      EXPECT_EQ(p.layout, c.layout) << c.name;
      EXPECT_EQ(p.stages, (std::vector<std::pair<VkShaderStageFlagBits, VkShaderModule>>{{VK_SHADER_STAGE_COMPUTE_BIT, GpuMeshlet.modules[c.module]}}));
      EXPECT_TRUE(p.mainEntries);
      EXPECT_EQ(p.cache, VkDriverPipelineCache);
      EXPECT_FALSE(log.starting(std::string("Vulkan bespoke pipeline creation: phase=initialization, name=\"") + c.name + "\", result=0").empty()) << c.name;
   }

   // A second call returns the remembered success without a single device call, so callers may
   // repeat it.
   fake->calls->reset();
   EXPECT_TRUE(GpuMeshlet.createResources());
   EXPECT_EQ(fake->calls->total(), 0);
}

// Twelve is already a multiple of 4, and an atom of 0 leaves the block as it is, so in both cases
// the two blocks are 12 bytes, or 3 words, apart.
TEST_F(MeshletFake, anAtomOfZeroOrFourKeepsTheTwelveByteBlock)
{
   for(const VkDeviceSize atom : {VkDeviceSize(0), VkDeviceSize(4)})
   {
      close();
      FakeDevice::limits.nonCoherentAtomSize = atom;
      open();
      ASSERT_TRUE(GpuMeshlet.createResources());
      EXPECT_EQ(GpuMeshlet.counterStride, 12u) << atom;
      EXPECT_EQ(GpuMeshlet.counterStrideWords, 3u);
   }
}

struct LimitCase { uint32_t perStage, perSet, resources; };

TEST_F(MeshletFake, limitsBelowAnyThresholdGiveTheReducedSetAndNoBatchedPath)
{
   // Each case lowers one limit to just below what the full set needs. The compute stage sees 18
   // storage buffers, so 17 is too few; the set has 26, so 25 is too few; with the uniform buffer
   // the compute stage uses 19 resources, so 18 is too few.
   for(const LimitCase c : {LimitCase{17, 96, 128}, LimitCase{64, 25, 128}, LimitCase{64, 96, 18}})
   {
      close();
      // Without this, open() would write its own values over the three limits set below.
      lowered = true;
      FakeDevice::limits.maxPerStageDescriptorStorageBuffers = c.perStage;
      FakeDevice::limits.maxDescriptorSetStorageBuffers = c.perSet;
      FakeDevice::limits.maxPerStageResources = c.resources;
      open();
      LogLines log;
      ASSERT_TRUE(GpuMeshlet.createResources());
      const FakeDevice::SetLayout &layout = FakeDevice::setLayouts.at(FakeDevice::key(GpuMeshlet.setLayout));
      ASSERT_EQ(layout.bindings.size(), 31u);
      // The reduced set drops bindings 31 and 32 and takes the compute stage away from binding 28,
      // which the full set shares with compaction.
      EXPECT_EQ(layout.bindings[28].stageFlags, T | M);
      EXPECT_EQ(layout.bindings[27].stageFlags, F);
      // Two storage buffers fewer leave 24 in a set, and 24 times 3072 is 73728.
      EXPECT_EQ(FakeDevice::pools.at(FakeDevice::key(GpuMeshlet.pool)).sizes[1].descriptorCount, 73728u);
      EXPECT_TRUE(log.has("GpuMeshlet: VSM compact descriptor limits unavailable \u2014 retaining the base meshlet renderer and legacy page rendering"));
      EXPECT_EQ(GpuMeshlet.batchedPipelineLayout, VK_NULL_HANDLE);
      EXPECT_EQ(GpuMeshlet.modules[MeshletBatchTask], VK_NULL_HANDLE);
      EXPECT_EQ(GpuMeshlet.vsmCompactPipeline, VK_NULL_HANDLE);
      // Compaction isn't attempted at all here, so the line that reports its failed pipeline must
      // be absent.
      EXPECT_TRUE(log.starting("GpuMeshlet: VSM spatial").empty());
      // Modes 7 and 8 draw through the batched layout and must give no pipeline without it, while
      // mode 0 still works on the reduced set.
      for(const Int mode : {7, 8}) EXPECT_EQ(GpuMeshlet.getPipeline(3, Formats, VK_FORMAT_D32_SFLOAT, 1, mode == 8, mode, false), VK_NULL_HANDLE) << mode;
      EXPECT_NE(GpuMeshlet.getPipeline(3, Formats, VK_FORMAT_D32_SFLOAT, 1, false, 0, false), VK_NULL_HANDLE);
      lowered = false;
   }
}

TEST_F(MeshletFake, aFailingFullLayoutIsRetriedReducedAndAFailingReducedOneIsFinal)
{
   {
      FakeDevice &device = open();
      // The first call fails and the retry succeeds, which gives the count of 2 below. The limits
      // are high enough, so the reduced set comes from the failure and not from the limits.
      device.calls->failNth("vkCreateDescriptorSetLayout");
      ASSERT_TRUE(GpuMeshlet.createResources());
      EXPECT_EQ(device.calls->count("vkCreateDescriptorSetLayout"), 2);
      EXPECT_TRUE(GpuMeshlet.reducedLayout);
      EXPECT_EQ(FakeDevice::setLayouts.at(FakeDevice::key(GpuMeshlet.setLayout)).bindings.size(), 31u);
      EXPECT_EQ(GpuMeshlet.batchedPipelineLayout, VK_NULL_HANDLE);
   }
   close();
   lowered = true;                         // the reduced layout is the first attempt: nothing is left to retry
   FakeDevice::limits.maxPerStageDescriptorStorageBuffers = 8;
   FakeDevice &device = open();
   device.calls->failNth("vkCreateDescriptorSetLayout");
   EXPECT_FALSE(GpuMeshlet.createResources());
   EXPECT_EQ(device.calls->count("vkCreateDescriptorSetLayout"), 1);
   // Creation stops at the set layout: with nothing to build on, no pipeline layout is requested.
   EXPECT_EQ(device.calls->count("vkCreatePipelineLayout"), 0);
   device.calls->reset();
   // The failure is remembered as well, so the second call returns false without trying the device
   // again.
   EXPECT_FALSE(GpuMeshlet.createResources());
   EXPECT_EQ(device.calls->total(), 0);
   lowered = false;
}

TEST_F(MeshletFake, withoutClipDistancesOrSixtyFourBitAtomicsTheirPathsAreMissing)
{
   {
      // Without clip distances the three batched modules and the compaction module are left out
      // together, although the full set and its limits are in order.
      open({.meshShader = true, .shaderInt64Atomics = true}, false);
      LogLines log;
      ASSERT_TRUE(GpuMeshlet.createResources());
      for(const MeshletModule m : {MeshletBatchTask, MeshletBatchMesh, MeshletBatchAlpha, MeshletVsmCompact}) EXPECT_EQ(GpuMeshlet.modules[m], VK_NULL_HANDLE) << m;
      EXPECT_EQ(GpuMeshlet.vsmCompactPipeline, VK_NULL_HANDLE);
      EXPECT_NE(GpuMeshlet.batchedPipelineLayout, VK_NULL_HANDLE) << "the layout does not depend on the feature";
      EXPECT_TRUE(log.starting("GpuMeshlet: batched").empty());
      EXPECT_TRUE(log.starting("GpuMeshlet: VSM").empty());
      EXPECT_NE(GpuMeshlet.softwareRasterPipeline, VK_NULL_HANDLE);
   }
   // The new device has no 64-bit atomics, which removes the software raster and merge modules.
   // Clip distances are back at their default here, so compaction is present again.
   open({.meshShader = true});
   ASSERT_TRUE(GpuMeshlet.createResources());
   EXPECT_EQ(GpuMeshlet.softwareRasterPipeline, VK_NULL_HANDLE);
   EXPECT_EQ(GpuMeshlet.modules[MeshletSoftwareRaster], VK_NULL_HANDLE);
   EXPECT_EQ(GpuMeshlet.modules[MeshletSoftwareMerge], VK_NULL_HANDLE);
   EXPECT_NE(GpuMeshlet.precullPipeline, VK_NULL_HANDLE);
   EXPECT_NE(GpuMeshlet.vsmCompactPipeline, VK_NULL_HANDLE);
}

TEST_F(MeshletFake, aFailedCompactionPipelineIsExplainedAndTheResourcesStillStand)
{
   FakeDevice &device = open();
   LogLines log;
   // Compaction is the first compute pipeline to be created, so failing the first call hits that
   // one and leaves the later ones alone.
   device.calls->failNth("vkCreateComputePipelines");
   ASSERT_TRUE(GpuMeshlet.createResources());
   EXPECT_EQ(GpuMeshlet.vsmCompactPipeline, VK_NULL_HANDLE);
   EXPECT_TRUE(log.has("GpuMeshlet: VSM spatial compaction unavailable \u2014 retaining direct page/caster batching"));
   // Result -2 is VK_ERROR_OUT_OF_DEVICE_MEMORY, the code that the injected failure returns.
   EXPECT_FALSE(log.starting("Vulkan bespoke pipeline creation: phase=initialization, name=\"Bespoke/MeshletVsmCompact\", result=-2").empty());
   EXPECT_NE(GpuMeshlet.precullPipeline, VK_NULL_HANDLE);
}

// Every mode with and without shadow and back-face culling: stages, depth, rasterisation and layout.
TEST_F(MeshletFake, everyModesPipelineDescription)
{
   open();
   ASSERT_TRUE(GpuMeshlet.createResources());
   // Modes 4 and 6 use modules and a layout made by createSceneResolve, which in turn needs the
   // bindless table, so both steps come before the cases are built from the handles.
   bindless = std::make_unique<FakeBindlessTable>();
   ASSERT_TRUE(GpuMeshlet.createSceneResolve());
   const auto &mod = GpuMeshlet.modules;
   using Stages = std::vector<std::pair<VkShaderStageFlagBits, VkShaderModule>>;
   const VkShaderStageFlagBits TS = VK_SHADER_STAGE_TASK_BIT_EXT, MS = VK_SHADER_STAGE_MESH_BIT_EXT, VS = VK_SHADER_STAGE_VERTEX_BIT, FS = VK_SHADER_STAGE_FRAGMENT_BIT;
   struct ModeCase { Int mode; UInt colours; Stages stages; VkPipelineLayout layout; bool depthTest; };
   // For modes 0, 2 and 4 the colour count picks the fragment shader: four targets select the
   // motion variant, fewer the plain one. These 12 rows run with shadow and culling off and on,
   // which makes 48 combinations.
   const ModeCase cases[] = {
      {0, 4, {{TS, mod[MeshletTask]}, {MS, mod[MeshletMesh]}, {FS, mod[MeshletMotionGBuffer]}}, GpuMeshlet.basePipelineLayout, true},
      {0, 3, {{TS, mod[MeshletTask]}, {MS, mod[MeshletMesh]}, {FS, mod[MeshletGBuffer]}}, GpuMeshlet.basePipelineLayout, true},
      {1, 1, {{TS, mod[MeshletTask]}, {MS, mod[MeshletMesh]}, {FS, mod[MeshletVisibility]}}, GpuMeshlet.basePipelineLayout, true},
      {2, 4, {{VS, mod[MeshletFullscreen]}, {FS, mod[MeshletMotionGroupedResolve]}}, GpuMeshlet.basePipelineLayout, false},
      {2, 3, {{VS, mod[MeshletFullscreen]}, {FS, mod[MeshletGroupedResolve]}}, GpuMeshlet.basePipelineLayout, false},
      {3, 1, {{VS, mod[MeshletFullscreen]}, {FS, mod[MeshletSoftwareMerge]}}, GpuMeshlet.basePipelineLayout, true},
      {4, 4, {{VS, mod[MeshletFullscreen]}, {FS, mod[MeshletMotionUnifiedResolve]}}, GpuMeshlet.scenePipelineLayout, false},
      {4, 2, {{VS, mod[MeshletFullscreen]}, {FS, mod[MeshletUnifiedResolve]}}, GpuMeshlet.scenePipelineLayout, false},
      {5, 0, {{TS, mod[MeshletTask]}, {MS, mod[MeshletMesh]}, {FS, mod[MeshletAlphaShadow]}}, GpuMeshlet.basePipelineLayout, true},
      {6, 3, {{VS, mod[MeshletUnifiedVertex]}, {FS, mod[MeshletUnifiedResolve]}}, GpuMeshlet.scenePipelineLayout, false},
      {7, 4, {{TS, mod[MeshletBatchTask]}, {MS, mod[MeshletBatchMesh]}, {FS, mod[MeshletMotionGBuffer]}}, GpuMeshlet.batchedPipelineLayout, true},
      {8, 0, {{TS, mod[MeshletBatchTask]}, {MS, mod[MeshletBatchMesh]}, {FS, mod[MeshletBatchAlpha]}}, GpuMeshlet.batchedPipelineLayout, true},
   };
   for(const ModeCase &c : cases)
      for(const bool shadow : {false, true})
         for(const bool cull : {false, true})
         {
            SCOPED_TRACE("mode " + std::to_string(c.mode) + " colours " + std::to_string(c.colours) + " shadow " + std::to_string(shadow) + " cull " + std::to_string(cull));
            const VkPipeline pipeline = GpuMeshlet.getPipeline(c.colours, Formats, VK_FORMAT_D32_SFLOAT, 1, shadow, c.mode, cull);
            ASSERT_NE(pipeline, VK_NULL_HANDLE);
            const FakeDevice::Pipeline &p = FakeDevice::pipelines.at(FakeDevice::key(pipeline));
            // A row whose first stage is the task shader draws meshlets; the others start with a
            // vertex shader and fill the screen.
            const bool meshModes = c.stages[0].first == TS;
            Stages expected = c.stages;
            // A shadow pipeline drops its fragment stage, so mode 0 keeps task and mesh alone.
            // Modes 5 and 8 keep theirs, and the full-screen modes aren't affected by the flag.
            if(shadow && meshModes && c.mode != 5 && c.mode != 8) expected.pop_back(); // depth-only shadow
            EXPECT_EQ(p.stages, expected);
            EXPECT_TRUE(p.mainEntries);
            EXPECT_EQ(p.layout, c.layout);
            EXPECT_EQ(p.cache, VkDriverPipelineCache);
            EXPECT_EQ(p.depthTest, c.depthTest);
            EXPECT_EQ(p.depthWrite, c.depthTest);
            // With GREATER the larger depth value wins. The compare op is checked just where the
            // depth test is on.
            if(c.depthTest) { EXPECT_EQ(p.depthCompare, VK_COMPARE_OP_GREATER); }
            // Back-face culling takes effect only together with shadow; cull alone still gives no
            // culling.
            EXPECT_EQ(p.cullMode, VkCullModeFlags(shadow && cull ? VK_CULL_MODE_BACK_BIT : VK_CULL_MODE_NONE));
            EXPECT_EQ(p.frontFace, VK_FRONT_FACE_CLOCKWISE);
            EXPECT_EQ(p.depthBias, shadow);
            // The vectors are compared in order, so the depth bias state has to come last, and it
            // is present for shadow pipelines alone.
            std::vector<VkDynamicState> dynamics{VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR, VK_DYNAMIC_STATE_BLEND_CONSTANTS};
            if(shadow) dynamics.push_back(VK_DYNAMIC_STATE_DEPTH_BIAS);
            EXPECT_EQ(p.dynamicStates, dynamics);
            EXPECT_EQ(p.hasVertexInput, !meshModes) << "an empty vertex input state for the full-screen modes";
            EXPECT_EQ(p.topology, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST);
            EXPECT_EQ(p.viewports, 1u);
            EXPECT_EQ(p.scissors, 1u);
            EXPECT_EQ(p.polygonMode, VK_POLYGON_MODE_FILL);
            EXPECT_EQ(p.lineWidth, 1.0f);
            EXPECT_EQ(p.blendAttachments, c.colours);
            EXPECT_FALSE(p.blending);
            // The formats are held as UInt and are reread as VkFormat; only the first c.colours of
            // them should reach the pipeline.
            EXPECT_EQ(p.colourFormats, std::vector<VkFormat>(reinterpret_cast<const VkFormat *>(Formats), reinterpret_cast<const VkFormat *>(Formats) + c.colours));
            EXPECT_EQ(p.depthFormat, VK_FORMAT_D32_SFLOAT);
            EXPECT_EQ(p.stencilFormat, VK_FORMAT_UNDEFINED);
         }
   // Valid modes run from 0 to 8, so these are the values just outside both ends.
   for(const Int mode : {-1, 9}) EXPECT_EQ(GpuMeshlet.getPipeline(3, Formats, VK_FORMAT_D32_SFLOAT, 1, false, mode, false), VK_NULL_HANDLE) << mode;
   // A depth format of 0 is VK_FORMAT_UNDEFINED, which turns the depth test off even for mode 0.
   // The same call also checks that four samples are passed on.
   const FakeDevice::Pipeline &noDepth = FakeDevice::pipelines.at(FakeDevice::key(GpuMeshlet.getPipeline(3, Formats, 0, 4, false, 0, false)));
   EXPECT_FALSE(noDepth.depthTest);
   EXPECT_EQ(noDepth.samples, VK_SAMPLE_COUNT_4_BIT);
}

TEST_F(MeshletFake, pipelinesAreCachedByKeyAndAFailureCachesNothing)
{
   FakeDevice &device = open();
   ASSERT_TRUE(GpuMeshlet.createResources());
   LogLines log;
   const VkPipeline first = GpuMeshlet.getPipeline(4, Formats, VK_FORMAT_D32_SFLOAT, 1, false, 0, false);
   ASSERT_NE(first, VK_NULL_HANDLE);
   EXPECT_FALSE(log.starting("Vulkan bespoke pipeline creation: phase=initialization, name=\"Bespoke/MeshletGraphics/mode-0/samples-1/colors-4/shadow-0/backface-0\", result=0").empty());
   EXPECT_EQ(log.count("GpuMeshlet: pipeline created"), 1u);
   EXPECT_TRUE(log.has("GpuMeshlet: pipeline created (color_count=4 motion=1 samples=1 shadow=0 backface=0 mode=0)"));

   // The counters are cleared after the first creation, so the total of 0 below proves that both
   // lookups came from the cache.
   device.calls->reset();
   EXPECT_EQ(GpuMeshlet.getPipeline(4, Formats, VK_FORMAT_D32_SFLOAT, 1, false, 0, false), first);
   EXPECT_EQ(GpuMeshlet.getPipeline(4, Formats, VK_FORMAT_D32_SFLOAT, 1, false, 0, true), first) << "culling means nothing without shadow";
   EXPECT_EQ(device.calls->total(), 0);
   EXPECT_EQ(log.count("GpuMeshlet: pipeline created"), 1u);

   // This list differs from Formats in its fourth entry alone: it finds the same pipeline for
   // three colours and makes a new one for four.
   UInt other[4] = {Formats[0], Formats[1], Formats[2], VK_FORMAT_R32_UINT};
   const VkPipeline three = GpuMeshlet.getPipeline(3, Formats, VK_FORMAT_D32_SFLOAT, 1, false, 0, false);
   EXPECT_EQ(GpuMeshlet.getPipeline(3, other, VK_FORMAT_D32_SFLOAT, 1, false, 0, false), three) << "formats beyond the count are not part of the key";
   EXPECT_NE(GpuMeshlet.getPipeline(4, other, VK_FORMAT_D32_SFLOAT, 1, false, 0, false), first);
   // With no colour targets the format pointer may be null.
   const VkPipeline shadow = GpuMeshlet.getPipeline(0, nullptr, VK_FORMAT_D32_SFLOAT, 1, true, 0, false);
   const VkPipeline culled = GpuMeshlet.getPipeline(0, nullptr, VK_FORMAT_D32_SFLOAT, 1, true, 0, true);
   EXPECT_NE(shadow, culled);
   EXPECT_TRUE(log.has("GpuMeshlet: pipeline created (color_count=0 motion=0 samples=1 shadow=1 backface=1 mode=0)"));
   EXPECT_FALSE(log.starting("Vulkan bespoke pipeline creation: phase=initialization, name=\"Bespoke/MeshletGraphics/mode-0/samples-1/colors-0/shadow-1/backface-1\"").empty());
   // The five entries are the first pipeline, the three-colour one, the one with the other fourth
   // format, and the shadow pipeline without and with culling.
   EXPECT_EQ(MeshletPipelines.elms(), 5);

   const Int before = MeshletPipelines.elms();
   device.calls->failNth("vkCreateGraphicsPipelines");
   EXPECT_EQ(GpuMeshlet.getPipeline(1, Formats, VK_FORMAT_D32_SFLOAT, 1, false, 1, false), VK_NULL_HANDLE);
   EXPECT_TRUE(log.has("GpuMeshlet: vkCreateGraphicsPipelines failed"));
   // A failed creation must not leave a null entry behind, or later lookups would return it
   // instead of trying again.
   EXPECT_EQ(MeshletPipelines.elms(), before);
   EXPECT_NE(GpuMeshlet.getPipeline(1, Formats, VK_FORMAT_D32_SFLOAT, 1, false, 1, false), VK_NULL_HANDLE) << "a later call tries again";

   // the cache record holds four formats: five are refused without a call
   const UInt five[5] = {Formats[0], Formats[1], Formats[2], Formats[3], VK_FORMAT_R8_UNORM};
   device.calls->reset();
   EXPECT_EQ(GpuMeshlet.getPipeline(5, five, VK_FORMAT_D32_SFLOAT, 1, false, 0, false), VK_NULL_HANDLE);
   EXPECT_EQ(device.calls->total(), 0);
   // The one new entry is the successful retry of mode 1; the refused five-format call has added
   // nothing.
   EXPECT_EQ(MeshletPipelines.elms(), before + 1);
}

TEST_F(MeshletFake, aMissingAlphaShadowModuleLeavesOnlyModeFiveWithout)
{
   FakeDevice &device = open();
   // The injected failure counts creation calls, so the number 9 depends on the order in which
   // createResources makes its modules. The ASSERT two lines down catches a change in that order.
   device.calls->failNth("vkCreateShaderModule", 9); // after the G-buffer four and the batched four
   ASSERT_TRUE(GpuMeshlet.createResources());
   ASSERT_EQ(GpuMeshlet.modules[MeshletAlphaShadow], VK_NULL_HANDLE);
   bindless = std::make_unique<FakeBindlessTable>();
   ASSERT_TRUE(GpuMeshlet.createSceneResolve());
   for(Int mode = 0; mode < MeshletModes; mode++)
   {
      // Modes 5 and 8 are asked for as shadow pipelines without colour targets, the others with
      // three. Mode 8 has its own alpha module and so must still succeed.
      const bool shadow = mode == 5 || mode == 8;
      const VkPipeline p = GpuMeshlet.getPipeline(shadow ? 0 : 3, Formats, VK_FORMAT_D32_SFLOAT, 1, shadow, mode, false);
      if(mode == 5) EXPECT_EQ(p, VK_NULL_HANDLE);
      else          EXPECT_NE(p, VK_NULL_HANDLE) << mode;
   }
}

TEST_F(MeshletFake, theSceneResolveMakesBothParitiesAndItsCompaction)
{
   for(const bool withCompaction : {true, false})
   {
      FakeDevice &device = open({.meshShader = true, .bufferDeviceAddress = true});
      bindless = std::make_unique<FakeBindlessTable>();
      LogLines log;
      // The failure is set after open(), because the call counter belongs to the device. The third
      // module is the tile compaction's; losing it isn't fatal, and the log line then ends with
      // tiles=0.
      if(!withCompaction) device.calls->failNth("vkCreateShaderModule", 3); // the two resolve fragments first
      // createResources hasn't been called here, so the scene resolve must be able to stand on its
      // own.
      ASSERT_TRUE(GpuMeshlet.createSceneResolve());
      const std::string tail = withCompaction ? "occupied tiles=1)" : "occupied tiles=0)";
      EXPECT_TRUE(log.has("GpuMeshlet: GPU Scene resolve ready (device-addressed geometry + bindless material textures, " + tail));

      const FakeDevice::SetLayout &layout = FakeDevice::setLayouts.at(FakeDevice::key(GpuMeshlet.sceneSetLayout));
      const BindingRow rows[8] = {{0, UB, V | F}, {1, SI, F | C}, {2, SB, F}, {3, SB, F}, {4, SA, F}, {5, SB, C}, {6, SB, V | C}, {7, SB, C}};
      ASSERT_EQ(layout.bindings.size(), 8u);
      for(const BindingRow &r : rows)
      {
         EXPECT_EQ(layout.bindings[r.binding].descriptorType, r.type) << r.binding;
         EXPECT_EQ(layout.bindings[r.binding].stageFlags, r.stages) << r.binding;
      }
      const FakeDevice::PipelineLayout &pl = FakeDevice::pipelineLayouts.at(FakeDevice::key(GpuMeshlet.scenePipelineLayout));
      // The order gives the set numbers in the shaders: the scene's own set is 0 and the bindless
      // table is 1.
      EXPECT_EQ(pl.sets, (std::vector<VkDescriptorSetLayout>{GpuMeshlet.sceneSetLayout, VkBindlessLayout}));
      ASSERT_EQ(pl.pushConstants.size(), 1u);
      EXPECT_EQ(pl.pushConstants[0].stageFlags, C);
      EXPECT_EQ(pl.pushConstants[0].size, 32u);
      const FakeDevice::Pool &pool = FakeDevice::pools.at(FakeDevice::key(GpuMeshlet.scenePool));
      EXPECT_EQ(pool.maxSets, 4u);
      EXPECT_EQ(pool.allocated, 4u);
      ASSERT_EQ(pool.sizes.size(), 4u);
      // Two parities with two sets each make 4 sets, and each has 5 storage buffer bindings (2, 3,
      // 5, 6 and 7), which gives 20.
      EXPECT_EQ(pool.sizes[1].descriptorCount, 20u);

      const MeshletSceneParity &a = GpuMeshlet.scene[0], &b = GpuMeshlet.scene[1];
      for(const MeshletSceneParity *p : {&a, &b})
      {
         EXPECT_NE(p->sets[0], VK_NULL_HANDLE);
         EXPECT_NE(p->sets[1], VK_NULL_HANDLE);
         EXPECT_EQ(FakeDevice::buffers.at(FakeDevice::key(p->uniform.buffer)).size, 368u);
         EXPECT_NE(p->uniform.mapped, nullptr);
         EXPECT_EQ(FakeDevice::buffers.at(FakeDevice::key(p->tiles.buffer)).size, 64u * 240u);
      }
      const std::vector<ULong> ids{a.uniform.id, b.uniform.id, a.tiles.id, b.tiles.id};
      // Compares each pair once: the four ids must be non-zero and different from one another,
      // across both parities and both kinds of buffer.
      for(size_t i = 0; i < ids.size(); i++)
      {
         EXPECT_NE(ids[i], 0u);
         for(size_t j = i + 1; j < ids.size(); j++) EXPECT_NE(ids[i], ids[j]);
      }
      if(withCompaction)
      {
         ASSERT_NE(GpuMeshlet.tileCompactPipeline, VK_NULL_HANDLE);
         EXPECT_EQ(FakeDevice::pipelines.at(FakeDevice::key(GpuMeshlet.tileCompactPipeline)).layout, GpuMeshlet.scenePipelineLayout);
         EXPECT_FALSE(log.starting("Vulkan bespoke pipeline creation: phase=initialization, name=\"Bespoke/MeshletTileCompact\", result=0").empty());
      }
      else
         EXPECT_EQ(GpuMeshlet.tileCompactPipeline, VK_NULL_HANDLE);

      device.calls->reset();
      EXPECT_TRUE(GpuMeshlet.createSceneResolve());
      EXPECT_EQ(device.calls->total(), 0);
   }
}

TEST_F(MeshletFake, theSceneResolveNeedsDeviceAddressesAndTheBindlessTable)
{
   {
      FakeDevice &device = open({.meshShader = true, .bufferDeviceAddress = false});
      bindless = std::make_unique<FakeBindlessTable>();
      // Creating the bindless table makes a device call of its own, so the counters are cleared
      // before the refusal is measured.
      device.calls->reset();
      EXPECT_FALSE(GpuMeshlet.createSceneResolve());
      EXPECT_EQ(device.calls->total(), 0);
   }
   FakeDevice &device = open();
   // open() has closed the previous device and its table, so this attempt fails for want of a
   // bindless table.
   EXPECT_FALSE(GpuMeshlet.createSceneResolve());
   bindless = std::make_unique<FakeBindlessTable>();
   device.calls->reset();
   EXPECT_FALSE(GpuMeshlet.createSceneResolve()) << "a failed attempt is final until the release";
   EXPECT_EQ(device.calls->total(), 0);
}

// TG_VK_MESHLET_VSM_BATCH is read once per process: this runs under its own ctest entry.
TEST(MeshletSwitchesApart, aBatchSwitchOfZeroLeavesOutTheBatchedPath)
{
   const char *batch = std::getenv("TG_VK_MESHLET_VSM_BATCH");
   // Both variables are needed: the switch itself, and a marker that this process was started for
   // this case. With the switch alone the test is skipped.
   if(!batch || !std::getenv("LIGHTING_MESHLET_BATCH_CASE")) GTEST_SKIP() << "runs only under its ctest entry";
   // There is no fixture here, so the test raises the limits itself. The switch is then the one
   // thing left that can remove the batched path.
   FakeDevice::limits.maxPerStageDescriptorStorageBuffers = 64;
   FakeDevice::limits.maxDescriptorSetStorageBuffers = 96;
   FakeDevice::limits.maxPerStageResources = 128;
   FakeDevice device({.meshShader = true});
   VkDeviceCaps.shaderClipDistance = true;
   LogLines log;
   ASSERT_TRUE(GpuMeshlet.createResources());
   for(const MeshletModule m : {MeshletBatchTask, MeshletBatchMesh, MeshletBatchAlpha, MeshletVsmCompact}) EXPECT_EQ(GpuMeshlet.modules[m], VK_NULL_HANDLE) << m;
   EXPECT_EQ(GpuMeshlet.vsmCompactPipeline, VK_NULL_HANDLE);
   EXPECT_TRUE(log.starting("GpuMeshlet: batched").empty());
   EXPECT_TRUE(log.starting("GpuMeshlet: VSM").empty());
   EXPECT_EQ(GpuMeshlet.getPipeline(3, Formats, VK_FORMAT_D32_SFLOAT, 1, false, 7, false), VK_NULL_HANDLE);
   // The release is explicit because no close() follows, and it must happen before the local
   // device is destroyed at the end of the test.
   GpuMeshlet.releaseResources();
   EXPECT_TRUE(FakeDevice::live().empty());
}

TEST_F(MeshletFake, shutLeavesNothingOfEitherCreation)
{
   open({.meshShader = true, .shaderInt64Atomics = true, .bufferDeviceAddress = true});
   bindless = std::make_unique<FakeBindlessTable>();
   ASSERT_TRUE(GpuMeshlet.createResources());
   ASSERT_TRUE(GpuMeshlet.createSceneResolve());
   // Puts a pipeline into the cache, so that shut() has one to destroy.
   ASSERT_NE(GpuMeshlet.getPipeline(3, Formats, VK_FORMAT_D32_SFLOAT, 1, false, 0, false), VK_NULL_HANDLE);
   // A required size above zero gives ensureUploadBuffer something to allocate, so the upload
   // buffer is part of what shut() must free.
   GpuMeshlet.parities[0].requiredUpload = 1;
   ASSERT_TRUE(GpuMeshlet.ensureUploadBuffer(GpuMeshlet.parities[0]));
   // The table isn't owned by GpuMeshlet, so it goes first; otherwise its layout would still be
   // listed as live after shut().
   bindless.reset();
   GpuMeshlet.shut();
   EXPECT_TRUE(FakeDevice::live().empty());
   // With both attempt flags cleared, a later creation starts afresh instead of returning the
   // remembered result.
   EXPECT_FALSE(GpuMeshlet.resourcesAttempted || GpuMeshlet.sceneAttempted);
   EXPECT_EQ(GpuMeshlet.parities[0].upload.buffer, VK_NULL_HANDLE);
}

// Non-coherent memory: each buffer the streaming wrote gets one flush a frame, from its lowest to
// its highest written byte rounded out to the atom; the feedback buffer one for each array.
TEST_F(MeshletFake, streamingFlushesEachWrittenSpanOnceAFrameOnNonCoherentMemory)
{
   // The host-coherent bit is left out, so writes through the mapping need a flush. It has to be
   // set before the device is opened.
   FakeDevice::memoryFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT; // put back by the device's destructor
   FakeDevice::limits.nonCoherentAtomSize = 256;
   open();
   constexpr Int Nodes = 3;
   // Meshlets 0 to 99 lie before the streamed range. Two slots of 64 follow, starting at 100 and
   // 164, which gives a capacity of 228.
   constexpr UInt Stride = 64, First = 100, Capacity = First + 2 * 64;
   MeshRender render;
   render.streamNodes.setNum(Nodes);
   render.clusterMeshletCounts.setNum(Nodes);
   render.clusterRefs.setNum(Nodes);
   for(Int i = 0; i < Nodes; i++) { render.streamNodes[i] = {i, 1, 0}; render.clusterRefs[i] = i; render.clusterMeshletCounts[i] = 3; }

   GpuMeshletClass::Entry e;
   MeshletMappedBuffer b[5];
   // The second to fourth sizes are elements times 16, 32 and 8 bytes, with 64 elements to spare
   // so that a flush rounded up still ends inside the buffer. The feedback buffer holds four
   // arrays of 64 words, 256 bytes each.
   const VkDeviceSize sizes[5] = {1024, (Capacity + 64) * 16, (Capacity + 64) * 32, (Capacity + 64) * 8, 4 * Stride * 4};
   for(Int i = 0; i < 5; i++)
   {
      ASSERT_TRUE(MeshletMapBuffer(b[i], sizes[i], VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true));
      std::memset(b[i].mapped, 0, sizes[i]);
   }
   // Positions in the entry's buffer array for the first four buffers; the feedback buffer has a
   // field of its own. The handles are shared with b, through which the test frees them at the
   // end.
   const Int index[4] = {0, 3, 4, 8};
   for(Int i = 0; i < 4; i++) { e.buffers[index[i]] = b[i].buffer; e.allocations[index[i]] = b[i].allocation; }
   e.feedback = b[4].buffer;
   e.feedbackAllocation = b[4].allocation;
   e.clusterTableMapped = b[0].mapped; e.meshletMapped = b[1].mapped; e.boundsMapped = b[2].mapped; e.extraMapped = b[3].mapped;
   e.feedbackMapped = b[4].mapped;
   e.render = &render;
   e.streamingEnabled = e.streamingActive = true;
   e.nodeCount = Nodes;
   e.nodeStride = Stride;
   e.clusterLimit = Nodes;
   e.firstStreamedMeshlet = First;
   e.meshletCapacity = e.extraCapacity = Capacity;
   e.boundsCapacity = Capacity * 2;
   e.hasExtra = true;
   e.sourceMeshlets.setNum(Nodes * 3 * 16);
   e.sourceBounds.setNum(Nodes * 3 * 32);
   e.sourceBoundsCount = Nodes * 3;
   e.sourceExtra.setNum(Nodes * 3);
   // Node i has three meshlets starting at source index i * 3, and a current slot of -1 means that
   // it isn't resident yet.
   for(Int i = 0; i < Nodes; i++) { e.clusterIds.add(i); e.sourceStart.add(UInt(i * 3)); e.boundsIndex.add(UInt(i * 3)); e.currentSlot.add(-1); }
   e.resident.setNum(Nodes);
   e.lastRequested.setNum(Nodes);
   // Slots are taken from the end of this list, so the first node to be loaded gets slot 1 and the
   // second slot 0.
   e.freeSlots.add(0u).add(1u);

   GpuMeshlet.parity = 0;
   // For parity 0 the requests are in the third array, 2 * 64 words or 512 bytes into the buffer,
   // which is where the last expected span starts.
   UInt *const requests = static_cast<UInt *>(e.feedbackMapped) + 2 * Stride;
   requests[0] = requests[1] = 1;          // node 0 into slot 1 (meshlets 164-166), node 1 into slot 0 (100-102)
   const Int savedFrame = VkFrameNumber;
   VkFrameNumber = 7;
   // Flushes recorded while the buffers were set up don't belong to the frame under test.
   FakeDevice::flushes.clear();
   EXPECT_TRUE(GpuMeshlet.updateStreaming(e));
   VkFrameNumber = savedFrame;

   // [lowest, highest) written, then the expected flush, both within the buffer; hand-computed for an atom of 256
   struct Span { const char *name; Int buffer; VkDeviceSize from, to; };
   // Meshlets 100 to 102 and 164 to 166 are written, and the flush also covers the gap between
   // them. Descriptors of 16 bytes run from 100 * 16 = 1600 to 167 * 16 = 2672, which rounds
   // outwards to 1536 and 2816.
   const Span spans[] = {
      {"cluster table", 0, 0, 256},        // words at 0 and 16
      {"descriptors", 1, 1536, 2816},      // 1600 to 2672
      {"bounds", 2, 3072, 5376},           // 3200 to 5344
      {"extra words", 3, 768, 1536},       // 800 to 1336
      {"resident array", 4, 0, 256},
      {"request array", 4, 512, 768},
   };
   // The exact count catches a surplus flush, which the search for each span below would overlook.
   EXPECT_EQ(FakeDevice::flushes.size(), std::size(spans));
   for(const Span &span : spans)
   {
      SCOPED_TRACE(span.name);
      // Flush ranges are relative to the device memory and not to the buffer, so the allocation's
      // own offset is added before comparing.
      VmaAllocationInfo info{};
      vmaGetAllocationInfo(VkAllocator, b[span.buffer].allocation, &info);
      Int found = 0;
      for(const VkMappedMemoryRange &r : FakeDevice::flushes)
         if(r.memory == info.deviceMemory && r.offset == info.offset + span.from && r.size == span.to - span.from) found++;
      EXPECT_EQ(found, 1);
   }
   // The test made these buffers itself, so it must free them before close() checks that nothing
   // is left alive.
   for(MeshletMappedBuffer &m : b) MeshletUnmapBuffer(m);
   GpuMeshlet.parity = 0;
}

} // namespace
} // namespace TG
