// Every embedded bespoke program read back with SPIRV-Cross and held against the pipeline and set
// layouts the feature code makes with it (recorded on the fake device): entry point and stage, each
// resource it declares present in its layout with that type, count and stage, push constants inside
// the layout's range, fragment outputs as many as the pipeline's colour targets.
#include "Graphics/Display/Device.h"
#include "Graphics/Gpu/Placeholders.h"
#include "Graphics/Lighting/Bespoke.h"
#include "Graphics/Lighting/BespokePrograms.h"
#include "Graphics/Lighting/Meshlet.h"
#include "Graphics/Lighting/Vsm.h"

#include "Engine/Graphics/Display/LogLines.h"
#include "Engine/Graphics/Gpu/FakeDevice.h"

#include <gtest/gtest.h>

#include <spirv_cross_c.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace TG {
namespace {

using Fixture::FakeDevice;

// What Reflect reads out of one SPIR-V module, copied into standard containers so that it outlives
// the SPIRV-Cross context. A module that fails to parse yields an empty one, with the failure
// already reported.
struct Reflected {
   // A resource that is no array has count 1. types holds the descriptor types a layout may give
   // it, since SPIR-V does not tell a dynamic buffer from a plain one.
   struct Resource { uint32_t set, binding, count; std::vector<VkDescriptorType> types; }; // count 0: unsized
   std::vector<std::pair<std::string, SpvExecutionModel>> entries;
   std::vector<Resource> resources;
   // pushBytes stays 0 for a module without a push constant block, and the checks below take 0 as
   // "asks for no range".
   size_t pushBytes = 0, outputs = 0;
   std::set<SpvCapability> capabilities;
};

// Parses the words, makes a compiler for reflection alone and copies out what the tests compare.
// The context owns the lists and names SPIRV-Cross hands back, so it is destroyed last, on both
// ways out.
Reflected Reflect(const std::vector<uint32_t> &code)
{
   Reflected out;
   spvc_context context = nullptr;
   spvc_context_create(&context);
   spvc_parsed_ir ir = nullptr;
   spvc_compiler compiler = nullptr;
   spvc_resources resources = nullptr;
   // The size is in 32-bit words, not bytes. The calls are chained because each needs the handle
   // made by the one before, and the compiler takes the parsed module over, so it is not usable
   // afterwards.
   if(spvc_context_parse_spirv(context, code.data(), code.size(), &ir) != SPVC_SUCCESS ||
      spvc_context_create_compiler(context, SPVC_BACKEND_NONE, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler) != SPVC_SUCCESS ||
      spvc_compiler_create_shader_resources(compiler, &resources) != SPVC_SUCCESS)
   {
      // The message belongs to the context and has to be read before the destroy. ADD_FAILURE does
      // not return, which lets this function still hand back a value.
      ADD_FAILURE() << "SPIRV-Cross: " << spvc_context_get_last_error_string(context);
      spvc_context_destroy(context);
      return out;
   }
   const spvc_entry_point *entries = nullptr;
   size_t n = 0;
   spvc_compiler_get_entry_points(compiler, &entries, &n);
   for(size_t i = 0; i < n; i++) out.entries.push_back({entries[i].name, entries[i].execution_model});

   // Maps each reflected kind to the descriptor types that can back it. Only buffers have two, the
   // plain type first; the skinning check at the end of the first test reads that first entry.
   const std::pair<spvc_resource_type, std::vector<VkDescriptorType>> kinds[] = {
      {SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC}},
      {SPVC_RESOURCE_TYPE_STORAGE_BUFFER, {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC}},
      {SPVC_RESOURCE_TYPE_STORAGE_IMAGE, {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE}},
      {SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER}},
      {SPVC_RESOURCE_TYPE_SEPARATE_IMAGE, {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE}},
      {SPVC_RESOURCE_TYPE_SEPARATE_SAMPLERS, {VK_DESCRIPTOR_TYPE_SAMPLER}},
      {SPVC_RESOURCE_TYPE_ACCELERATION_STRUCTURE, {VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR}},
   };
   for(const auto &kind : kinds)
   {
      const spvc_reflected_resource *list = nullptr;
      size_t count = 0;
      spvc_resources_get_resource_list_for_type(resources, kind.first, &list, &count);
      for(size_t i = 0; i < count; i++)
      {
         // type_id keeps the array dimensions of the declaration; base_type_id would give the type
         // with them stripped, and each array would look like a single resource.
         const spvc_type type = spvc_compiler_get_type_handle(compiler, list[i].type_id);
         // No dimensions gives 1, an array of 4 gives 4, and a runtime-sized array reports a
         // dimension of 0, which is the "unsized" count.
         const uint32_t dims = spvc_type_get_num_array_dimensions(type);
         out.resources.push_back({spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationDescriptorSet),
                                  spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationBinding),
                                  dims ? uint32_t(spvc_type_get_array_dimension(type, 0)) : 1u, kind.second});
      }
   }
   const spvc_reflected_resource *list = nullptr;
   size_t count = 0;
   spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_PUSH_CONSTANT, &list, &count);
   // Here the struct itself is wanted, hence base_type_id. The declared size runs from offset 0 to
   // the end of the last member, so a block holding one uint at offset 16 counts 20 bytes, not 4.
   for(size_t i = 0; i < count; i++) spvc_compiler_get_declared_struct_size(compiler, spvc_compiler_get_type_handle(compiler, list[i].base_type_id), &out.pushBytes);
   // Only the length of the list is kept. Built-ins such as the fragment depth are not in it, so
   // for a fragment module it is comparable with the number of colour targets.
   spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_STAGE_OUTPUT, &list, &out.outputs);
   const SpvCapability *caps = nullptr;
   spvc_compiler_get_declared_capabilities(compiler, &caps, &count);
   out.capabilities.insert(caps, caps + count);
   spvc_context_destroy(context);
   return out;
}

// Turns a single pipeline stage bit into the execution model its module must declare. A stage
// without a case here is held to be compute, so another graphics or ray-tracing stage needs its
// own line.
SpvExecutionModel ModelOf(VkShaderStageFlagBits stage)
{
   switch(stage)
   {
      case VK_SHADER_STAGE_TASK_BIT_EXT: return SpvExecutionModelTaskEXT;
      case VK_SHADER_STAGE_MESH_BIT_EXT: return SpvExecutionModelMeshEXT;
      case VK_SHADER_STAGE_FRAGMENT_BIT: return SpvExecutionModelFragment;
      case VK_SHADER_STAGE_VERTEX_BIT  : return SpvExecutionModelVertex;
      default                          : return SpvExecutionModelGLCompute;
   }
}

// The programs the first test must meet in some pipeline; its last count is compared with the size
// of this list, so an entry added here also needs a pipeline made in the test.
const BespokeProgram *const Programs[] = {&GrassTaskProgram, &GrassMeshProgram, &GrassFragmentProgram, &GrassMotionFragmentProgram, &RtReflectProgram,
                                          &RtReflectBindlessProgram, &RtShadowProgram, &RtShadowBindlessProgram, &RtShadowFilterProgram,
                                          &SkinDeformProgram, &GpuCullProgram, &HiZBuildProgram};

// Gives each test a fresh fake device with mesh shaders and ray tracing, and afterwards empties
// the global feature objects, which would otherwise carry handles of a dead device into the next
// test.
class BespokePrograms : public ::testing::Test {
protected:
   // Runs after a fatal assertion too, so it releases each feature whether or not the test got as
   // far as creating it. The device goes last because the releases and the layout's destruction
   // still call into it.
   void TearDown() override
   {
      GpuGrass.shut();
      RtReflect.release();
      RtShadow.release();
      SkinDeform.release();
      SkinDeform.clearAttempts();
      GpuCull.shut();
      GpuMeshlet.releaseResources();
      VSM.release();
      // The dummy buffer and the bindless set are made-up handle numbers, so they are cleared and
      // not destroyed. The bindless layout was really created through the device and is destroyed.
      VkDummyBuffer = VK_NULL_HANDLE;
      if(VkBindlessLayout) vkDestroyDescriptorSetLayout(VkLogicalDevice, VkBindlessLayout, nullptr);
      VkBindlessLayout = VK_NULL_HANDLE;
      VkBindlessSet = VK_NULL_HANDLE;
      device.reset();
   }
   std::unique_ptr<FakeDevice> device = std::make_unique<FakeDevice>(Fixture::FakeCaps{.meshShader = true, .rayTracing = true});
};

// Every pipeline the features make, both ray-tracing variants included, checked stage by stage.
TEST_F(BespokePrograms, everyModuleFitsTheLayoutItIsUsedWith)
{
   Fixture::LogLines quiet;
   VkDummyBuffer = reinterpret_cast<VkBuffer>(uintptr_t(0xD1000)); // the placeholders exist: the fake device records no transfers
   ASSERT_TRUE(GpuGrass.createResources());
   // Both calls read the same array: three targets stop before the R16G16 entry, four include it.
   // The fragment outputs are later compared with 3 and 4 accordingly.
   const UInt formats[4] = {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R16G16_SFLOAT};
   ASSERT_NE(GpuGrass.getPipeline(3, formats, VK_FORMAT_D32_SFLOAT, 1), VK_NULL_HANDLE);
   ASSERT_NE(GpuGrass.getPipeline(4, formats, VK_FORMAT_D32_SFLOAT, 1), VK_NULL_HANDLE);
   ASSERT_TRUE(RtReflect.createResources());
   ASSERT_TRUE(RtShadow.createResources());
   ASSERT_TRUE(SkinDeform.createResources());
   ASSERT_TRUE(GpuCull.createResources());
   std::map<uint64_t, FakeDevice::Pipeline> pipelines = FakeDevice::pipelines; // the legacy variants, kept past their release
   // The loop below goes by handle from a pipeline to its layout and set layouts, and from a stage
   // to its module. All four maps are therefore copied before the release; at() throws for a
   // missing key.
   std::map<uint64_t, FakeDevice::PipelineLayout> layouts = FakeDevice::pipelineLayouts;
   std::map<uint64_t, FakeDevice::SetLayout> sets = FakeDevice::setLayouts;
   std::map<uint64_t, FakeDevice::Module> modules = FakeDevice::modules;
   RtReflect.release();
   RtShadow.release();
   // A table of 4096 sampled images at binding 0, visible to all stages. It is created only now,
   // so that the ray-tracing features were first built without a bindless layout and are now built
   // again with one.
   const VkDescriptorSetLayoutBinding table{0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 4096, VK_SHADER_STAGE_ALL, nullptr};
   VkDescriptorSetLayoutCreateInfo tableInfo = VkInfo<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
   tableInfo.bindingCount = 1;
   tableInfo.pBindings = &table;
   ASSERT_EQ(vkCreateDescriptorSetLayout(VkLogicalDevice, &tableInfo, nullptr, &VkBindlessLayout), VK_SUCCESS);
   VkBindlessSet = reinterpret_cast<VkDescriptorSet>(uintptr_t(0xB1000));
   ASSERT_TRUE(RtReflect.createResources());
   ASSERT_TRUE(RtShadow.createResources());
   // insert leaves a key that is already present alone, so pipelines still alive are not doubled.
   // The merge needs the second round's objects to have handles different from the released ones.
   pipelines.insert(FakeDevice::pipelines.begin(), FakeDevice::pipelines.end());
   layouts.insert(FakeDevice::pipelineLayouts.begin(), FakeDevice::pipelineLayouts.end());
   sets.insert(FakeDevice::setLayouts.begin(), FakeDevice::setLayouts.end());
   modules.insert(FakeDevice::modules.begin(), FakeDevice::modules.end());

   std::set<const BespokeProgram *> seen;
   for(const auto &[handle, pipeline] : pipelines)
   {
      EXPECT_TRUE(pipeline.mainEntries);
      const FakeDevice::PipelineLayout &layout = layouts.at(FakeDevice::key(pipeline.layout));
      for(const auto &[stage, module] : pipeline.stages)
      {
         const std::vector<uint32_t> &code = modules.at(FakeDevice::key(module)).code;
         const BespokeProgram *program = nullptr;
         // A recorded module carries no name, so it is recognised by comparing its words with each
         // program. bytes / 4 is the word count. The search does not stop at a match, so the last
         // equal program would be the one kept.
         for(const BespokeProgram *p : Programs)
            if(code == std::vector<uint32_t>(p->words, p->words + p->bytes / 4)) program = p;
         // Fatal, because the name is read through the pointer two lines on.
         ASSERT_NE(program, nullptr) << "a module that is none of the embedded programs";
         seen.insert(program);
         SCOPED_TRACE(program->name);
         const Reflected r = Reflect(code);
         // Fatal as well: the next two checks index the first entry.
         ASSERT_EQ(r.entries.size(), 1u);
         EXPECT_EQ(r.entries[0].first, "main");
         EXPECT_EQ(r.entries[0].second, ModelOf(stage));
         // Goes from the shader to the layout only. A layout may hold bindings this program does
         // not declare, as when several stages share it.
         for(const Reflected::Resource &res : r.resources)
         {
            SCOPED_TRACE("set " + std::to_string(res.set) + " binding " + std::to_string(res.binding));
            // Set numbers index the layout's sets, so a layout with 2 sets accepts sets 0 and 1
            // and stops the test at 2.
            ASSERT_LT(res.set, layout.sets.size());
            const FakeDevice::SetLayout &set = sets.at(FakeDevice::key(layout.sets[res.set]));
            const auto b = std::find_if(set.bindings.begin(), set.bindings.end(), [&](const auto &x) { return x.binding == res.binding; });
            ASSERT_NE(b, set.bindings.end());
            EXPECT_NE(std::find(res.types.begin(), res.types.end(), b->descriptorType), res.types.end()) << "layout type " << b->descriptorType;
            // An unsized array takes whatever count the layout gives, such as the 4096 of the
            // bindless table; a sized one must match exactly.
            if(res.count) { EXPECT_EQ(b->descriptorCount, res.count); }
            EXPECT_TRUE(b->stageFlags & stage);
         }
         if(r.pushBytes)
         {
            ASSERT_EQ(layout.pushConstants.size(), 1u);
            // The block is measured from offset 0, so it is compared with the end of the range and
            // not its size. A range at offset 0 of 20 bytes admits a block of 20 but not of 24.
            EXPECT_LE(r.pushBytes, layout.pushConstants[0].offset + layout.pushConstants[0].size);
            EXPECT_TRUE(layout.pushConstants[0].stageFlags & stage);
         }
         if(stage == VK_SHADER_STAGE_FRAGMENT_BIT) { EXPECT_EQ(r.outputs, pipeline.colourFormats.size()); }
      }
   }
   // seen holds distinct programs, so one shared by several pipelines counts once and a shortfall
   // means that some program was met in none.
   EXPECT_EQ(seen.size(), std::size(Programs)) << "every program is used by a pipeline";

   // The skinning program reads its palette by address: one binding, no push constants.
   const Reflected skin = Reflect(std::vector<uint32_t>(SkinDeformProgram.words, SkinDeformProgram.words + SkinDeformProgram.bytes / 4));
   // Fatal because element 0 is read next. Memory reached by address is no descriptor, so a
   // palette bound as a storage buffer would show up here as a second resource.
   ASSERT_EQ(skin.resources.size(), 1u);
   EXPECT_EQ(skin.resources[0].set, 0u);
   EXPECT_EQ(skin.resources[0].binding, 0u);
   EXPECT_EQ(skin.resources[0].types[0], VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
   EXPECT_EQ(skin.pushBytes, 0u);
   // This capability is what lets a module dereference a buffer address; with the single binding
   // above it shows that the palette comes in that way.
   EXPECT_EQ(skin.capabilities.count(SpvCapabilityPhysicalStorageBufferAddresses), 1u);
   // The Hi-Z build takes its level's parameters as exactly the 20 bytes the layout gives.
   EXPECT_EQ(Reflect(std::vector<uint32_t>(HiZBuildProgram.words, HiZBuildProgram.words + HiZBuildProgram.bytes / 4)).pushBytes, 20u);
}

// ---- the meshlet and shadow-map feedback programs ----

const BespokeProgram *const MeshletVsmPrograms[] = {
   &MeshletTaskProgram, &MeshletMeshProgram, &MeshletGBufferProgram, &MeshletMotionGBufferProgram, &MeshletBatchTaskProgram,
   &MeshletBatchMeshProgram, &MeshletBatchAlphaProgram, &MeshletVsmCompactProgram, &MeshletAlphaShadowProgram, &MeshletVisibilityProgram,
   &MeshletFullscreenProgram, &MeshletGroupedResolveProgram, &MeshletMotionGroupedResolveProgram, &MeshletPrecullProgram,
   &MeshletSoftwareRasterProgram, &MeshletSoftwareMergeProgram, &MeshletUnifiedResolveProgram, &MeshletMotionUnifiedResolveProgram,
   &MeshletTileCompactProgram, &MeshletUnifiedVertexProgram, &VsmRequestProgram, &VsmMaskProgram};

// Each recorded pipeline's stages held against its layout, as above; the programs seen.
std::set<const BespokeProgram *> CheckAgainstLayouts()
{
   // Reads the fake device's live maps, not copies, so it has to run before the features are
   // released. It returns a value, which rules out the ASSERT macros; where a later step would
   // index or dereference something absent, it reports and continues.
   std::set<const BespokeProgram *> seen;
   for(const auto &[handle, pipeline] : FakeDevice::pipelines)
   {
      const FakeDevice::PipelineLayout &layout = FakeDevice::pipelineLayouts.at(FakeDevice::key(pipeline.layout));
      for(const auto &[stage, module] : pipeline.stages)
      {
         const std::vector<uint32_t> &code = FakeDevice::modules.at(FakeDevice::key(module)).code;
         const BespokeProgram *program = nullptr; // the batched alpha test compiles to the same code as the plain one: both are seen
         // Inserts inside the loop so that programs with equal code all count as seen. program
         // ends up as the last match and serves only the null check and the trace name.
         for(const BespokeProgram *p : MeshletVsmPrograms)
            if(code == std::vector<uint32_t>(p->words, p->words + p->bytes / 4)) seen.insert(program = p);
         if(!program) { ADD_FAILURE() << "a module that is none of the embedded programs"; continue; }
         SCOPED_TRACE(program->name);
         const Reflected r = Reflect(code);
         EXPECT_EQ(r.entries.size(), 1u);
         if(!r.entries.empty()) { EXPECT_EQ(r.entries[0].second, ModelOf(stage)); }
         for(const Reflected::Resource &res : r.resources)
         {
            SCOPED_TRACE("set " + std::to_string(res.set) + " binding " + std::to_string(res.binding));
            // Skips just this resource, since the lookup below would index past the sets; the
            // remaining resources are still checked.
            if(res.set >= layout.sets.size()) { ADD_FAILURE() << "no such set"; continue; }
            const FakeDevice::SetLayout &set = FakeDevice::setLayouts.at(FakeDevice::key(layout.sets[res.set]));
            const auto b = std::find_if(set.bindings.begin(), set.bindings.end(), [&](const auto &x) { return x.binding == res.binding; });
            if(b == set.bindings.end()) { ADD_FAILURE() << "not in the layout"; continue; }
            EXPECT_NE(std::find(res.types.begin(), res.types.end(), b->descriptorType), res.types.end()) << "layout type " << b->descriptorType;
            EXPECT_TRUE(b->stageFlags & stage);
         }
         if(r.pushBytes)
         {
            EXPECT_EQ(layout.pushConstants.size(), 1u);
            if(!layout.pushConstants.empty())
            {
               EXPECT_LE(r.pushBytes, layout.pushConstants[0].offset + layout.pushConstants[0].size);
               EXPECT_TRUE(layout.pushConstants[0].stageFlags & stage);
            }
         }
         if(stage == VK_SHADER_STAGE_FRAGMENT_BIT) { EXPECT_EQ(r.outputs, pipeline.colourFormats.size()); }
      }
   }
   return seen;
}

// Builds the meshlet and shadow-map pipelines on a device of its own, with raised limits and
// 64-bit atomics, then holds each recorded stage against its layout.
TEST_F(BespokePrograms, everyMeshletAndShadowFeedbackModuleFitsItsLayout)
{
   Fixture::LogLines quiet;
   device.reset();                         // one fake device at a time; its destructor puts the limits back
   // Set between the two devices: after the old one's destructor, which would undo them, and
   // before the new one is made.
   FakeDevice::limits.maxPerStageDescriptorStorageBuffers = 64; // the full layout
   FakeDevice::limits.maxDescriptorSetStorageBuffers = 96;
   FakeDevice::limits.maxPerStageResources = 128;
   device = std::make_unique<FakeDevice>(Fixture::FakeCaps{.meshShader = true, .shaderInt64Atomics = true});
   VkDeviceCaps.shaderClipDistance = true;
   const VkDescriptorSetLayoutBinding table{0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 4096, VK_SHADER_STAGE_ALL, nullptr};
   VkDescriptorSetLayoutCreateInfo tableInfo = VkInfo<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
   tableInfo.bindingCount = 1;
   tableInfo.pBindings = &table;
   ASSERT_EQ(vkCreateDescriptorSetLayout(VkLogicalDevice, &tableInfo, nullptr, &VkBindlessLayout), VK_SUCCESS);
   VkBindlessSet = reinterpret_cast<VkDescriptorSet>(uintptr_t(0xB1000));
   ASSERT_TRUE(GpuMeshlet.createResources());
   ASSERT_TRUE(GpuMeshlet.createSceneResolve());
   ASSERT_TRUE(VSM.createResources());
   const UInt formats[4] = {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R16G16_SFLOAT};
   const UInt visibility[1] = {VK_FORMAT_R32_UINT};
   // Ten pipelines: five modes, each with three and with four colour targets. The modes here and
   // in the next two loops are what brings the graphics programs into use, so dropping one can
   // leave the count below short.
   for(const Int mode : {0, 2, 4, 6, 7})
      for(const UInt colours : {3u, 4u}) EXPECT_NE(GpuMeshlet.getPipeline(colours, formats, VK_FORMAT_D32_SFLOAT, 1, false, mode, false), VK_NULL_HANDLE) << mode;
   // These modes draw into a single R32_UINT target, so their fragment program must have exactly
   // one output.
   for(const Int mode : {1, 3}) EXPECT_NE(GpuMeshlet.getPipeline(1, visibility, VK_FORMAT_D32_SFLOAT, 1, false, mode, false), VK_NULL_HANDLE) << mode;
   // No colour targets, hence the null format list. A fragment program used here must declare no
   // outputs.
   for(const Int mode : {0, 5, 7, 8}) EXPECT_NE(GpuMeshlet.getPipeline(0, nullptr, VK_FORMAT_D32_SFLOAT, 1, true, mode, true), VK_NULL_HANDLE) << mode;

   const std::set<const BespokeProgram *> seen = CheckAgainstLayouts();
   EXPECT_EQ(seen.size(), std::size(MeshletVsmPrograms)) << "every program is used by a pipeline";
   EXPECT_EQ(Reflect(std::vector<uint32_t>(MeshletBatchTaskProgram.words, MeshletBatchTaskProgram.words + MeshletBatchTaskProgram.bytes / 4)).pushBytes, 32u);

   // TearDown releases both again, so the features' releases must bear being called twice.
   VSM.release();
   GpuMeshlet.releaseResources();
}

} // namespace
} // namespace TG
