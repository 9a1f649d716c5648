// Compute dispatches on lavapipe, with the validation layer watching and the barriers and set writes
// recorded: the storage image's layout round trip, the placeholders, the buffer slots, the
// ray-tracing scene buffer's rule and the dispatches counted as skipped.
#include "Graphics/Display/DeviceSettings.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/RenderingScope.h"
#include "Graphics/Display/VulkanBinding.h"
#include "Graphics/Display/VulkanCompute.h"
#include "Graphics/Gpu/Descriptors.h"
#include "Graphics/Gpu/ImageLayout.h"
#include "Graphics/Gpu/Placeholders.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Lighting/GI.h"
#include "Graphics/Shader/ShaderFile.h"

#include "Engine/Graphics/Gpu/EngineDevice.h"
#include "Engine/Graphics/Gpu/Recorders.h"
#include "FrameRecording.h"
#include "SpirvModules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace TG {
namespace {

// Loads two SPIR-V modules into a ShaderFile by hand, commits them into a real recording and
// checks what each commit wrote, moved or counted. Set writes arrive through VkComputeWriteHook,
// which fills the static maps here; between hook calls the maps keep the previous dispatch's
// entries. Tests reach their shader and its buffer slot through the fixture, then look at the
// maps, the recorded barriers or the growth of VkSkippedDispatches. The slot table, pools,
// registries and scene record are process-wide, so set-up resets or builds them and tear-down has
// to let go of them before the device ends.
struct Written {                           // the last dispatch's set writes by binding
   static inline std::map<UInt, VkDescriptorBufferInfo> buffers;
   static inline std::map<UInt, VkDescriptorImageInfo> images;
   static void Record(const VkWriteDescriptorSet *w, UInt n)
   {
      // Emptied first, so a binding found afterwards was written by this call and not by an
      // earlier dispatch.
      buffers.clear();
      images.clear();
      for(UInt i = 0; i < n; i++)
      {
         // Only the first element of an arrayed binding is kept. A pure sampler write also fills
         // pImageInfo but carries no view, so it is left out of the images.
         if(w[i].pBufferInfo) buffers[w[i].dstBinding] = w[i].pBufferInfo[0];
         else if(w[i].pImageInfo && w[i].descriptorType != VK_DESCRIPTOR_TYPE_SAMPLER) images[w[i].dstBinding] = w[i].pImageInfo[0];
      }
   }
};

class ComputeDispatch : public Fixture::EngineDevice {
protected:
   ShaderFile file;
   Fixture::FrameRecording recording;
   TG::Image target;                       // the engine's record over the test's storage image
   VkImage storage = VK_NULL_HANDLE;
   VkImageView storageView = VK_NULL_HANDLE;
   VmaAllocation storageMemory = nullptr;
   // Buffers a test has created. They come from the ShaderBuffers registry, so tear-down calls del
   // on them and does not delete the objects.
   std::vector<ShaderBuffer *> made;

   void SetUp() override
   {
      EngineDevice::SetUp();
      // A fatal assertion returns only from the function it stands in, so a failed base set-up has
      // to be caught here before any device call.
      if(HasFatalFailure()) return;
      // The numbers are requests: a name registered earlier in the process may keep another slot,
      // so tests ask slotOf instead of relying on 12 or 13.
      VkRegisterBufferSlot("CsParams", 12);
      VkRegisterBufferSlot("GIRTScene", 13);
      VkFrameSlot = VkDeletionSlot = 0;
      VkSlotTable = VkSlotTableRecord{};
      VkDescriptorBindingEnabled = true;
      VkCreateFrameDescriptorPools();
      VkCreateDummyResources();
      const char *stems[] = {"cs_params.comp", "cs_scene.comp"};
      file.data[ST_CS].setNum(2);
      file.computeShaders.setNum(2);
      for(Int i = 0; i < 2; i++)
      {
         const Fixture::Words words = Fixture::LoadSpirv(stems[i]);
         ASSERT_FALSE(words.empty());
         Mems<Byte> &code = file.data[ST_CS][i].code;
         // SPIR-V comes as 32-bit words and the shader file holds bytes: 300 words make 1200
         // bytes.
         code.setNum(Int(words.size() * 4));
         std::memcpy(code.data(), words.data(), words.size() * 4);
      }
      // The code field is the index of the module in file.data[ST_CS], so the order of the stems
      // above decides which module each name gets.
      file.computeShaders[0].name = "CsParams"; file.computeShaders[0].code = 0;
      file.computeShaders[1].name = "CsScene";  file.computeShaders[1].code = 1;
      VkComputeWriteHook = &Written::Record;
      recording.begin(gpu);
   }
   void TearDown() override
   {
      // The recording comes to its end before anything it refers to is destroyed below.
      recording.finish(gpu);
      VkCurrentCommandBuffer = VK_NULL_HANDLE;
      VkComputeWriteHook = nullptr;
      // The scene test points this at VkDummyBuffer, which is destroyed further down; left set, it
      // would hand later tests a dead handle.
      GIRT.scene.sceneBuffer = VK_NULL_HANDLE;
      GIRT.scene.sceneBytes = 0;
      GIRT.scene.proofOwned = 0;
      // The registry outlives the fixture, so its entry must stop pointing at the member image.
      ShaderRWImages.lockedGet("CsOut")->set(nullptr);
      for(ShaderBuffer *b : made) b->del();
      // The fixture owns these objects and destroys them itself just below, so the engine's record
      // gives up its handles first.
      target.vkImage = VK_NULL_HANDLE; target.vkView = VK_NULL_HANDLE; target.vkMemory = nullptr;
      if(storage)
      {
         VkResourceTracker.removeImage(storage);
         vkDestroyImageView(VkLogicalDevice, storageView, nullptr);
         vmaDestroyImage(VkAllocator, storage, storageMemory);
      }
      // Both slots are retired while the device and allocator still exist, so releases queued by
      // the buffers above are carried out.
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      file.del();
      VkSlotTable = VkSlotTableRecord{};
      VkDestroyDummyResources();
      VkDestroyDescriptorObjects();
      EngineDevice::TearDown();
   }

   // A 4 x 4 four-float storage image, moved to shader read-only in the recording, set as "CsOut".
   void storageTarget()
   {
      // ASSERT macros leave only this helper on failure, so callers check HasFatalFailure before
      // they go on.
      VkImageCreateInfo info = vkInfo<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
      info.imageType = VK_IMAGE_TYPE_2D;
      info.format = VK_FORMAT_R32G32B32A32_SFLOAT;
      info.extent = {4, 4, 1};
      info.mipLevels = info.arrayLayers = 1;
      info.samples = VK_SAMPLE_COUNT_1_BIT;
      info.usage = VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
      VmaAllocationCreateInfo memory{};
      memory.usage = VMA_MEMORY_USAGE_AUTO;
      ASSERT_EQ(vmaCreateImage(VkAllocator, &info, &memory, &storage, &storageMemory, nullptr), VK_SUCCESS);
      VkImageViewCreateInfo view = vkInfo<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
      view.image = storage;
      view.viewType = VK_IMAGE_VIEW_TYPE_2D;
      view.format = info.format;
      view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      ASSERT_EQ(vkCreateImageView(VkLogicalDevice, &view, nullptr, &storageView), VK_SUCCESS);
      VkResourceTracker.addImage(storage, "test");
      // Recorded, not yet executed: the image reaches this layout ahead of the dispatches that
      // follow in the same command buffer.
      VkTransitionImageLayout(recording.cb, storage, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
      target.mode = IMAGE_2D;
      target.type = target.hwType = IMAGE_F32_4;
      target.w = target.h = target.hwW = target.hwH = 4;
      target.vkImage = storage;
      target.vkView = storageView;
      target.vkMemory = storageMemory;
      // Has to agree with the transition recorded above, since the tests expect the next barrier
      // to start from this layout.
      target.vkLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
      ShaderRWImages.lockedGet("CsOut")->set(&target);
   }

   // Goes through computeFind by name, as opposed to taking the array entry directly. If that
   // finds nothing, the test is marked failed and the raw entry is returned, so the reference
   // stays valid.
   ComputeShader &shader(Int i)
   {
      ComputeShader *const cs = file.computeFind(file.computeShaders[i].name);
      EXPECT_TRUE(cs);
      return cs ? *cs : file.computeShaders[i];
   }
   // Gives the descriptor slot, not the position in stageBuffers, or -1 when the stage has no
   // buffer of that name.
   Int slotOf(const ComputeShader &cs, CChar8 *name)
   {
      const Int at = VkFindStageBuffer(cs.stageBuffers, name);
      return at < 0 ? -1 : cs.stageBuffers[at].slot;
   }
};

TEST_F(ComputeDispatch, aReadOnlyStorageImageGoesGeneralForTheDispatchAndBackAfterTheGlobalBarrier)
{
   storageTarget();
   ASSERT_FALSE(HasFatalFailure());
   ComputeShader &cs = shader(0);
   // The counter runs on over the whole process, so tests compare it with an earlier reading and
   // not with 0.
   const ULong skipped = VkSkippedDispatches;
   {
      Fixture::BarrierRecorder barriers;
      cs.commit(1, 1);
      ASSERT_EQ(Fixture::BarrierRecorder::images.size(), 2u);
      const VkImageMemoryBarrier2 &before = Fixture::BarrierRecorder::images[0], &after = Fixture::BarrierRecorder::images[1];
      EXPECT_EQ(before.image, storage);
      EXPECT_EQ(before.oldLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
      EXPECT_EQ(before.newLayout, VK_IMAGE_LAYOUT_GENERAL);
      EXPECT_EQ(after.oldLayout, VK_IMAGE_LAYOUT_GENERAL);
      EXPECT_EQ(after.newLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
      // Other memory barriers may be recorded too, so one exact match anywhere in the list is
      // enough.
      bool global = false;
      for(const auto &m : Fixture::BarrierRecorder::memory)
         global |= m.srcStages == VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT && m.srcAccess == VK_ACCESS_2_SHADER_WRITE_BIT &&
                   m.dstStages == VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT && m.dstAccess == (VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_TRANSFER_READ_BIT);
      EXPECT_TRUE(global);
   }
   EXPECT_EQ(target.vkLayout, UInt(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
   EXPECT_EQ(VkSkippedDispatches, skipped);
   // Tested with count first, because operator[] on a map would add an empty entry for a missing
   // binding.
   ASSERT_TRUE(Written::images.count(160));
   EXPECT_EQ(Written::images[160].imageView, storageView);
   EXPECT_EQ(Written::images[160].imageLayout, VK_IMAGE_LAYOUT_GENERAL);
   EXPECT_EQ(Written::images[64].imageView, VkDummyImage.view); // "CsSource" has no image
}

// Runs in a process of its own that reads TG_VK_RT_LAYOUTS as 0 (the switch is read once per
// process): the storage image goes general for the dispatch and rests there.
using ComputeDispatchGeneralApart = ComputeDispatch;
// The alias gives this test a suite name of its own over the same fixture, so it can be selected
// alone for its process.
TEST_F(ComputeDispatchGeneralApart, withoutReadOnlyLayoutsTheStorageImageStaysGeneral)
{
   const char *const layouts = std::getenv("TG_VK_RT_LAYOUTS");
   if(!layouts || std::strcmp(layouts, "0") != 0) GTEST_SKIP() << "needs TG_VK_RT_LAYOUTS=0 from the start of the process";
   storageTarget();
   ASSERT_FALSE(HasFatalFailure());
   ComputeShader &cs = shader(0);
   {
      Fixture::BarrierRecorder barriers;
      cs.commit(1, 1);
      ASSERT_EQ(Fixture::BarrierRecorder::images.size(), 1u);
      EXPECT_EQ(Fixture::BarrierRecorder::images[0].oldLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
      EXPECT_EQ(Fixture::BarrierRecorder::images[0].newLayout, VK_IMAGE_LAYOUT_GENERAL);
      bool global = false;
      for(const auto &m : Fixture::BarrierRecorder::memory)
         global |= m.srcStages == VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT && m.dstStages == VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
      EXPECT_TRUE(global);
   }
   // The record now says general, which is what lets the second commit below do without an image
   // barrier.
   EXPECT_EQ(target.vkLayout, UInt(VK_IMAGE_LAYOUT_GENERAL));
   {
      Fixture::BarrierRecorder barriers;
      cs.commit(1, 1);                       // already general: no move before the second dispatch
      EXPECT_EQ(Fixture::BarrierRecorder::images.size(), 0u);
   }
   EXPECT_EQ(target.vkLayout, UInt(VK_IMAGE_LAYOUT_GENERAL));
}

TEST_F(ComputeDispatch, missingResourcesGetThePlaceholdersAndABoundBufferItsSlotRange)
{
   ComputeShader &cs = shader(0);
   const Int slot = slotOf(cs, "CsParams");
   ASSERT_GE(slot, 0);                      // the registry's, which an earlier registration may have fixed
   const UInt at = UInt(slot);
   cs.commit(1, 1);                         // nothing bound at the slot
   // storageTarget was not called, so "CsOut" has no image and the storage binding falls back to
   // the dummy view.
   EXPECT_EQ(Written::images[160].imageView, VkDummyStorImage.view);
   EXPECT_EQ(Written::buffers[at].buffer, VkDummyBuffer);
   EXPECT_EQ(Written::buffers[at].range, VK_WHOLE_SIZE);

   ShaderBuffer &b = *ShaderBuffers.lockedGet("CsParams");
   b.create(64);
   made.push_back(&b);
   b.changed = true;
   cs.commit(1, 1);                         // found by name, committed into its ring and bound
   EXPECT_EQ(Written::buffers[at].buffer, VkSlotTable.buffers[at].buffer);
   EXPECT_NE(Written::buffers[at].buffer, VkDummyBuffer);
   // VkSlotNotGiven is a marker and no real offset; such a slot is expected to be written with
   // offset 0.
   EXPECT_EQ(Written::buffers[at].offset, VkSlotTable.buffers[at].offset == VkSlotNotGiven ? 0 : VkSlotTable.buffers[at].offset);
   // The range is the 64 bytes asked of create, whereas the placeholder before it was bound whole.
   EXPECT_EQ(Written::buffers[at].range, VkDeviceSize(64));
}

TEST_F(ComputeDispatch, theSceneBufferBindsFromHoldingAt128BytesAndOnlyTheProofSceneGoesWithout)
{
   // Shader 1 reads the scene. Each case sets the scene record, commits once and expects either
   // one skipped dispatch or a write at the slot.
   ComputeShader &cs = shader(1);
   const Int slot = slotOf(cs, "GIRTScene");
   ASSERT_GE(slot, 0);
   struct Case { const char *what; Bool buffer; ULong bytes; Bool proof; Bool skipped; Bool scene; };
   // 64 bytes fall short of 128, so the dispatch is skipped; exactly 128 suffice; the proof scene
   // without a buffer still dispatches, with the empty slot's placeholder.
   const Case cases[] = {
      {"64 bytes, the application scene", true, 64, false, true, false},
      {"128 bytes", true, 128, false, false, true},
      {"the proof scene, no buffer: the slot rule", false, 0, true, false, false},
   };
   for(const Case &c : cases)
   {
      GIRT.scene.sceneBuffer = c.buffer ? VkDummyBuffer : VK_NULL_HANDLE; // 256 bytes, storage usage
      GIRT.scene.sceneBytes = UInt(c.bytes);
      GIRT.scene.proofOwned = c.proof;
      // Without this, the third case could pass on the entry the second one left.
      Written::buffers.clear();
      const ULong before = VkSkippedDispatches;
      cs.commit(1, 1);
      EXPECT_EQ(VkSkippedDispatches - before, c.skipped ? 1u : 0u) << c.what;
      if(c.skipped) continue;
      ASSERT_TRUE(Written::buffers.count(UInt(slot))) << c.what;
      const VkDescriptorBufferInfo &info = Written::buffers[UInt(slot)];
      EXPECT_EQ(info.buffer, VkDummyBuffer) << c.what; // the scene buffer, or the empty slot's placeholder
      EXPECT_EQ(info.offset, 0u) << c.what;
      // The dummy buffer plays the scene buffer too, so the handle cannot tell the two apart; the
      // range does, 128 against VK_WHOLE_SIZE.
      EXPECT_EQ(info.range, c.scene ? VkDeviceSize(128) : VK_WHOLE_SIZE) << c.what;
   }
}

TEST_F(ComputeDispatch, withoutAPipelineOrARecordingEveryCommitIsASkippedDispatch)
{
   ComputeShader none;
   none.name = "CsNone";
   // Validation answers true although the file holds no shader of this name; the lack shows only
   // in the commits, each counted as skipped.
   EXPECT_TRUE(none.validate(file));
   ULong before = VkSkippedDispatches;
   none.commit(2, 2);
   none.commit(2, 2);
   EXPECT_EQ(VkSkippedDispatches - before, 2u);

   ComputeShader &cs = shader(0);
   const VkCommandBuffer cb = VkCurrentCommandBuffer;
   VkCurrentCommandBuffer = VK_NULL_HANDLE;
   before = VkSkippedDispatches;
   cs.commit(1, 1);
   // Put back at once, because the next part needs a live recording to show that the binding
   // switch alone causes its skip.
   VkCurrentCommandBuffer = cb;
   EXPECT_EQ(VkSkippedDispatches - before, 1u);

   VkDescriptorBindingEnabled = false;      // as after a failed allocation in this frame
   before = VkSkippedDispatches;
   cs.commit(1, 1);
   VkDescriptorBindingEnabled = true;
   EXPECT_EQ(VkSkippedDispatches - before, 1u);
}

struct RefusedAllocations {                // every set allocation answers as a driver whose pools are full
   static inline Int calls = 0;
   // The real entry point is saved in the initialiser, before the body replaces it. The counter
   // starts again at 0 for each object.
   RefusedAllocations() : _real(vkAllocateDescriptorSets) { calls = 0; vkAllocateDescriptorSets = &Refuse; }
  ~RefusedAllocations() { vkAllocateDescriptorSets = _real; }
   // A copy would restore the entry point early, when the first of the two objects is destroyed.
   RefusedAllocations(const RefusedAllocations &) = delete;
   RefusedAllocations &operator=(const RefusedAllocations &) = delete;

private:
   // Has the exact signature of the replaced function and leaves the output set untouched, as
   // nothing was allocated.
   static VkResult VKAPI_CALL Refuse(VkDevice, const VkDescriptorSetAllocateInfo *, VkDescriptorSet *) { calls++; return VK_ERROR_OUT_OF_POOL_MEMORY; }
   PFN_vkAllocateDescriptorSets _real;
};

TEST_F(ComputeDispatch, fullPoolsSkipTheDispatchAndStopBindingForTheFrame)
{
   // 64 sets a pool and no overflow pool: the first refusal is final
   VkDestroyDescriptorObjects();
   ::setenv("TG_VK_DESC_SETS", "64", 1);
   ::setenv("TG_VK_DESC_POOLS_MAX", "0", 1);
   // The two variables only need to be set around this call; the check on VkDescriptorSetsPerPool
   // shows that the limit was taken up.
   VkCreateFrameDescriptorPools();
   ::unsetenv("TG_VK_DESC_SETS");
   ::unsetenv("TG_VK_DESC_POOLS_MAX");
   EXPECT_EQ(VkDescriptorSetsPerPool, 64u);
   ComputeShader &cs = shader(0);
   const ULong before = VkSkippedDispatches;
   {
      RefusedAllocations refused;
      cs.commit(1, 1);
      // One call and no second try: with no overflow pool allowed there is nowhere else to
      // allocate from.
      EXPECT_EQ(RefusedAllocations::calls, 1);
      cs.commit(1, 1);                        // binding stays off: no further allocation
      EXPECT_EQ(VkSkippedDispatches - before, 2u);
   }
   // The real allocator is back by now, yet the switch stays off until someone raises it.
   EXPECT_FALSE(VkDescriptorBindingEnabled);
   VkDescriptorBindingEnabled = true;         // as the next frame's begin does
   cs.commit(1, 1);
   // Still 2, the two refused commits, so the third one was dispatched.
   EXPECT_EQ(VkSkippedDispatches - before, 2u);
   recording.finish(gpu);                      // its sets live in the pools about to go
   // Tear-down calls finish once more; the null handle shows it that this recording is already
   // over.
   recording.cb = VK_NULL_HANDLE;
   VkDestroyDescriptorObjects();               // the default pools again for what follows
   VkCreateFrameDescriptorPools();
   VkExhaustionLogReset();                     // the once-per-process warning is the draws' tests' to see
}

} // namespace
} // namespace TG
