// Compute techniques' Vulkan objects on lavapipe with the validation layer watching: the set-0
// bindings of the copied stage lists, the pipeline layout with and without the bindless set, the
// pipeline and its creation line, and the release that waits for the frame slot.
#include "Graphics/Display/Device.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/VulkanCompute.h"
#include "Graphics/Gpu/Descriptors.h"
#include "Graphics/Shader/ShaderFile.h"

#include "Engine/Graphics/Display/LogLines.h"
#include "Engine/Graphics/Display/SpirvModules.h"
#include "Engine/Graphics/Gpu/EngineDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace TG {
namespace {

using Bindings = std::vector<std::pair<UInt, UInt>>; // binding, descriptor count

// Keeps the list's own order, so comparing the result checks the sorting as well as the content.
// The types, when asked for, run parallel to the list.
Bindings Listed(const VkBindingList &list, std::vector<VkDescriptorType> *types = nullptr)
{
   Bindings out;
   for(Int i = 0; i < list.elms(); i++)
   {
      out.push_back({list[i].binding, list[i].descriptorCount});
      if(types) types->push_back(list[i].descriptorType);
      EXPECT_EQ(list[i].stageFlags, VkShaderStageFlags(VK_SHADER_STAGE_COMPUTE_BIT));
   }
   return out;
}

// Bindings 144 to 152 are expected in every list, whatever the shader uses. Sorting puts them in
// place: 12 and 160 become 12, 144..152, 160.
Bindings WithSamplers(Bindings b)
{
   for(UInt s = 144; s <= 152; s++) b.push_back({s, 1});
   std::sort(b.begin(), b.end());
   return b;
}

// A buffer's binding is its slot, an image's is 64 plus its slot and a storage image's 160 plus
// its slot; the acceleration structure has 176.
TEST(ComputeBindings, copiedListsGiveEachBindingOnceSortedWithTheSchemeLimits)
{
   struct Case {
      const char *what;
      std::vector<VkStageBuffer> buffers;
      std::vector<VkStageImage> images;
      std::vector<VkStageStorageImage> storage;
      Bool accel;
      Bindings expected;                   // without the nine samplers
   };
   // The limits keep the ranges apart: image 79 gives 143, just below the samplers, and storage 15
   // gives 175, just below 176. Image 80 would land on the first sampler. The albedo table at
   // image 3 gives 67 and takes 64 descriptors where other images take one.
   const std::vector<Case> cases = {
      {"buffer and storage image", {{"P", 12, false, nullptr}}, {}, {{"Out", 0}}, false, {{12, 1}, {160, 1}}},
      {"albedo table in any case", {}, {{"girtalbedotex", 3, false}, {"Other", 4, false}}, {}, false, {{67, 64}, {68, 1}}},
      {"limits: slot 64, image 80, storage 16 dropped; 63, 79, 15 kept",
       {{"A", 63, true, nullptr}, {"B", 64, false, nullptr}}, {{"I", 79, false}, {"J", 80, false}}, {{"S", 15}, {"T", 16}}, false,
       {{63, 1}, {143, 1}, {175, 1}}},
      {"a repeated binding once", {{"A", 5, false, nullptr}, {"a", 5, true, nullptr}}, {{"I", 0, false}, {"J", 0, true}}, {}, false,
       {{5, 1}, {64, 1}}},
      {"acceleration structure", {}, {}, {}, true, {{176, 1}}},
   };
   for(const Case &c : cases)
   {
      ComputeShader shader;
      for(const VkStageBuffer &b : c.buffers) shader.stageBuffers.add(b);
      for(const VkStageImage &i : c.images) shader.images.add(i);
      for(const VkStageStorageImage &s : c.storage) shader.storageImages.add(s);
      shader.usesAccel = c.accel;
      VkBindingList list;
      VkComputeBindings(shader, list);
      std::vector<VkDescriptorType> types;
      EXPECT_EQ(Listed(list, &types), WithSamplers(c.expected)) << c.what;
      for(size_t k = 0; k < types.size(); k++)
      {
         const UInt b = list[Int(k)].binding;
         // The ranges are tested from the top down, so each line needs only its lower bound. Slot
         // 5, listed first as a uniform and then as a storage buffer, must stay uniform: the first
         // entry wins.
         const VkDescriptorType want = b == 176 ? VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR
                                     : b >= 160 ? VK_DESCRIPTOR_TYPE_STORAGE_IMAGE
                                     : b >= 144 ? VK_DESCRIPTOR_TYPE_SAMPLER
                                     : b >= 64  ? VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE
                                     : b == 63  ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER
                                                : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
         EXPECT_EQ(types[k], want) << c.what << " binding " << b;
      }
   }
}

// Swaps the global function pointer for its lifetime. Recorders must not overlap, since the counts
// and the forwarding pointer are shared by all of them.
struct LayoutRecorder {                    // set counts of the pipeline layouts made, passed on
   static inline std::vector<UInt> setCounts;
   LayoutRecorder() : _real(vkCreatePipelineLayout) { setCounts.clear(); Real() = _real; vkCreatePipelineLayout = &Record; }
  ~LayoutRecorder() { vkCreatePipelineLayout = _real; }
   LayoutRecorder(const LayoutRecorder &) = delete;
   LayoutRecorder &operator=(const LayoutRecorder &) = delete;

private:
   // A Vulkan function pointer carries no object, so Record is static and finds the real function
   // here instead of in _real.
   static PFN_vkCreatePipelineLayout &Real() { static PFN_vkCreatePipelineLayout f = nullptr; return f; }
   static VkResult VKAPI_CALL Record(VkDevice d, const VkPipelineLayoutCreateInfo *info, const VkAllocationCallbacks *a, VkPipelineLayout *out)
   {
      setCounts.push_back(info->setLayoutCount);
      return Real()(d, info, a, out);
   }
   PFN_vkCreatePipelineLayout _real;
};

// Works like LayoutRecorder. The handles are kept as plain values to compare, since the pipelines
// behind them are gone after the call is passed on.
struct PipelineDestroyLog {                // compute pipelines destroyed, passed on
   static inline std::vector<VkPipeline> destroyed;
   PipelineDestroyLog() : _real(vkDestroyPipeline) { destroyed.clear(); Real() = _real; vkDestroyPipeline = &Record; }
  ~PipelineDestroyLog() { vkDestroyPipeline = _real; }
   PipelineDestroyLog(const PipelineDestroyLog &) = delete;
   PipelineDestroyLog &operator=(const PipelineDestroyLog &) = delete;
   static Bool has(VkPipeline p) { return std::find(destroyed.begin(), destroyed.end(), p) != destroyed.end(); }

private:
   static PFN_vkDestroyPipeline &Real() { static PFN_vkDestroyPipeline f = nullptr; return f; }
   static void VKAPI_CALL Record(VkDevice d, VkPipeline p, const VkAllocationCallbacks *a) { destroyed.push_back(p); Real()(d, p, a); }
   PFN_vkDestroyPipeline _real;
};

// Builds a shader file by hand: one compute stage and three shaders that refer to no stage, to one
// past the table and to the real one.
class ComputeValidate : public Fixture::EngineDevice {
protected:
   ShaderFile file;

   void SetUp() override
   {
      EngineDevice::SetUp();
      // A failed ASSERT in the base class returns from the base SetUp alone, so the failure has to
      // be looked for here before the device is used.
      if(HasFatalFailure()) return;
      // Gives the name CsParams slot 12, which the expected binding 12 of CsTest rests on.
      VkRegisterBufferSlot("CsParams", 12);
      const Fixture::Words words = Fixture::LoadSpirv("cs_params.comp");
      ASSERT_FALSE(words.empty());
      file.data[ST_CS].setNum(1);
      Mems<Byte> &code = file.data[ST_CS][0].code;
      // The words are 4 bytes each, while the stage's code is held as bytes.
      code.setNum(Int(words.size() * 4));
      std::memcpy(code.data(), words.data(), words.size() * 4);
      file.computeShaders.setNum(3);
      file.computeShaders[0].name = "CsNone";   // sorted by name, as in a file
      // -1 means the shader has no compute stage. CsPast's 1 is the first index beyond the table,
      // which holds one entry.
      file.computeShaders[0].code = -1;
      file.computeShaders[1].name = "CsPast";
      file.computeShaders[1].code = 1;
      file.computeShaders[2].name = "CsTest";
      file.computeShaders[2].code = 0;
   }
   void TearDown() override
   {
      // Closing the release lists comes first: it destroys what still waits, and whatever file.del
      // then lets go is released at once. Both need the device, which the base class takes down
      // last.
      VkComputeReleaseClose();
      file.del();
      if(bindless) vkDestroyDescriptorSetLayout(VkLogicalDevice, bindless, nullptr);
      VkBindlessLayout = VK_NULL_HANDLE;
      VkBindlessEnabled = false;
      VkComputePipelineHook = nullptr;
      VkDestroyDescriptorObjects();
      EngineDevice::TearDown();
   }

   VkDescriptorSetLayout bindless = VK_NULL_HANDLE;
};

// Having no stage counts as success and leaves every handle null; an index outside the table is a
// failure with a message.
TEST_F(ComputeValidate, noStageIsTrueWithoutAPipelineAndAStagePastTheTableIsFalse)
{
   ComputeShader &none = file.computeShaders[0];
   EXPECT_TRUE(none.validate(file));
   EXPECT_FALSE(none.pipeline || none.pipelineLayout || none.setLayout);
   Str message;
   EXPECT_FALSE(file.computeFind("CsPast", &message));
   EXPECT_TRUE(message == "Stage index out of range.");
   EXPECT_FALSE(file.computeShaders[1].pipeline);
}

TEST_F(ComputeValidate, theStageBuildsItsLayoutAndPipelineOnceAndReportsIt)
{
   const Fixture::LogLines log;
   // Both the log and this recorder have to be in place before the lookup, as that is when the
   // layout and pipeline are made.
   LayoutRecorder layouts;
   ComputeShader *const cs = file.computeFind("CsTest");
   ASSERT_TRUE(cs);
   EXPECT_TRUE(cs->pipeline && cs->pipelineLayout && cs->setLayout);
   // Read after the lookup, so the validator sees the code as the lookup left it in the file's
   // table. The byte count is divided by 4 to give words.
   const Mems<Byte> &patched = file.data[ST_CS][0].code;
   EXPECT_EQ(Fixture::ValidateSpirv(reinterpret_cast<const UInt *>(patched.data()), size_t(patched.elms()) / 4), "");
   ASSERT_EQ(cs->storageImages.elms(), 1);
   EXPECT_TRUE(Equal(cs->storageImages[0].name, Str8("CsOut")));
   VkBindingList list;
   VkComputeBindings(*cs, list);
   // 12 is the registered buffer slot, 64 is image slot 0 and 160 is storage image slot 0.
   EXPECT_EQ(Listed(list), WithSamplers({{12, 1}, {64, 1}, {160, 1}}));
   EXPECT_EQ(LayoutRecorder::setCounts, std::vector<UInt>{1});
   EXPECT_EQ(log.count("Vulkan bespoke pipeline creation: phase=initialization, name=\"ComputeShader/CsTest\", result=0, time-us="), 1u);
   const VkPipeline first = cs->pipeline;
   // A second lookup must hand back the same shader and pipeline. The creation line still being
   // logged once shows that nothing was built again.
   EXPECT_EQ(file.computeFind("CsTest"), cs);
   EXPECT_EQ(cs->pipeline, first);
   EXPECT_EQ(log.count("Vulkan bespoke pipeline creation:"), 1u);
}

TEST_F(ComputeValidate, theBindlessTableIsSetOneOnlyWhenItExists)
{
   // A layout without bindings is enough, because the test looks at how many sets the pipeline
   // layout has and not at what they hold.
   auto info = vkInfo<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
   ASSERT_EQ(vkCreateDescriptorSetLayout(VkLogicalDevice, &info, nullptr, &bindless), VK_SUCCESS);
   LayoutRecorder layouts;
   VkBindlessLayout = bindless;             // a table without the switch is not used
   VkBindlessEnabled = false;
   ASSERT_TRUE(file.computeFind("CsTest"));
   // Drops the built objects so that the next lookup has to make a new pipeline layout. The name
   // and the stage index are then given again for that lookup.
   file.computeShaders[2].del();
   file.computeShaders[2].name = "CsTest";
   file.computeShaders[2].code = 0;
   VkBindlessEnabled = true;
   ASSERT_TRUE(file.computeFind("CsTest"));
   // The first build has the shader's own set alone; the second, with both the table and the
   // switch, has two.
   EXPECT_EQ(LayoutRecorder::setCounts, (std::vector<UInt>{1, 2}));
}

TEST_F(ComputeValidate, aWithheldPipelineFailsTheLookup)
{
   // The hook is handed the finished pipeline by reference. It destroys the real one so it does
   // not leak, then nulls the handle to imitate a failed creation.
   VkComputePipelineHook = [](VkPipeline &p) { vkDestroyPipeline(VkLogicalDevice, p, nullptr); p = VK_NULL_HANDLE; };
   Str message;
   EXPECT_FALSE(file.computeFind("CsTest", &message));
   EXPECT_TRUE(message == "Compute pipeline could not be created.");
}

TEST_F(ComputeValidate, aReleaseWaitsForItsSlotWhileTheListsAreOpenAndNotOnceClosed)
{
   PipelineDestroyLog destroyed;
   // While the lists are open, del queues the Vulkan objects under the current deletion slot
   // instead of destroying them.
   VkComputeReleaseOpenLists();
   ComputeShader &cs = file.computeShaders[2];
   ASSERT_TRUE(cs.validate(file));
   const VkPipeline pipeline = cs.pipeline;
   Int slot;
   {
      // The slot is shared state and is read under its lock. It is taken before del, so the test
      // knows which slot the release is filed under.
      const ScopedSyncLock guard(VkDeferredDeletionLock);
      slot = VkDeletionSlot;
   }
   cs.del();
   // The shader lets go of its handles at once, though the objects live on in the queue. The
   // pipeline, its layout and the set layout count as one pending release.
   EXPECT_FALSE(cs.pipeline || cs.pipelineLayout || cs.setLayout);
   EXPECT_EQ(VkComputeReleasePending(), 1);
   // The slots are 0 and 1, so 1 - slot is the other one; retiring it must leave the pipeline
   // alone.
   VkComputeReleaseSlot(1 - slot);
   EXPECT_FALSE(PipelineDestroyLog::has(pipeline));
   VkComputeReleaseSlot(slot);
   EXPECT_TRUE(PipelineDestroyLog::has(pipeline));
   EXPECT_EQ(VkComputeReleasePending(), 0);

   // teardown: closed lists destroy what was waiting and then release at once
   cs.name = "CsTest"; cs.code = 0;
   ASSERT_TRUE(cs.validate(file));
   const VkPipeline second = cs.pipeline;
   cs.del();
   // The second pipeline is still queued here, and no slot is retired for it: closing alone must
   // destroy it.
   VkComputeReleaseClose();
   EXPECT_TRUE(PipelineDestroyLog::has(second));
   cs.name = "CsTest"; cs.code = 0;
   ASSERT_TRUE(cs.validate(file));
   const VkPipeline third = cs.pipeline;
   // With the lists closed nothing is queued, so the pipeline is destroyed inside del itself and
   // the pending count stays at zero.
   cs.del();
   EXPECT_TRUE(PipelineDestroyLog::has(third));
   EXPECT_EQ(VkComputeReleasePending(), 0);
}

} // namespace
} // namespace TG
