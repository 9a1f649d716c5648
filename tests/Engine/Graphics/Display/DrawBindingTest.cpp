// The draw-time binding on lavapipe, with a counting shim over the descriptor-set allocation,
// update and bind entry points: sets written only when something changed, offsets rebound,
// placeholders for mismatched or rendered-to images, pool exhaustion, the draw preparation's scope
// and the shader-module copy.
#include "Graphics/Display/CommandHooks.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/RenderingScope.h"
#include "Graphics/Display/Swapchain.h"
#include "Graphics/Display/VulkanBinding.h"
#include "Graphics/Display/VulkanShader.h"
#include "Graphics/Gpu/Descriptors.h"
#include "Graphics/Gpu/PipelineCache.h"
#include "Graphics/Gpu/Placeholders.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Renderer/Renderer.h"

#include "Engine/Graphics/Gpu/EngineDevice.h"
#include "FrameRecording.h"
#include "LogLines.h"
#include "Techniques.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

namespace TG {
namespace {

using Fixture::Stage;

// The Vulkan entry points are assignable function pointers here, so install() can put these
// functions in their place. Each one records the call and passes it on to the real one, so
// lavapipe still does the work, except for an allocation refused over capacity.
struct Calls {                             // what went through the three entry points
   static inline Int allocations = 0, updates = 0, binds = 0;
   static inline std::map<UInt, VkImageView> views; // the last update's sampled images by binding
   static inline std::vector<UInt> offsets;          // the last bind's dynamic offsets
   static inline PFN_vkAllocateDescriptorSets realAllocate = nullptr;
   static inline PFN_vkUpdateDescriptorSets   realUpdate = nullptr;
   static inline PFN_vkCmdBindDescriptorSets  realBind = nullptr;

   // lavapipe hands out sets past a pool's maxSets; with a capacity the shim answers as a driver that keeps to it
   static inline UInt capacity = 0;
   // Sets handed out by each pool. Resetting a pool does not lower the count, so a pool that is
   // full here stays full until install() clears the map.
   static inline std::map<VkDescriptorPool, UInt> given;
   static VkResult VKAPI_CALL Allocate(VkDevice d, const VkDescriptorSetAllocateInfo *info, VkDescriptorSet *sets)
   {
      // Counted before the capacity check, so refused attempts show up too; the exhaustion test
      // tells by this whether a draw tried again.
      allocations++;
      // With a capacity of 64 and 64 sets given, one more makes 65 and is refused. A capacity of 0
      // switches the limit off.
      if(capacity && given[info->descriptorPool] + info->descriptorSetCount > capacity) return VK_ERROR_OUT_OF_POOL_MEMORY;
      const VkResult r = realAllocate(d, info, sets);
      if(r == VK_SUCCESS) given[info->descriptorPool] += info->descriptorSetCount;
      return r;
   }
   static void VKAPI_CALL Update(VkDevice d, UInt n, const VkWriteDescriptorSet *w, UInt copies, const VkCopyDescriptorSet *c)
   {
      updates++;
      // Holds the last update alone: a binding which that update did not write is missing, and
      // reading it with [] gives a null view.
      views.clear();
      for(UInt i = 0; i < n; i++) if(w[i].descriptorType == VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE) views[w[i].dstBinding] = w[i].pImageInfo->imageView;
      realUpdate(d, n, w, copies, c);
   }
   static void VKAPI_CALL Bind(VkCommandBuffer cb, VkPipelineBindPoint p, VkPipelineLayout l, UInt first, UInt n, const VkDescriptorSet *s, UInt dn, const UInt *d)
   {
      binds++;
      // Copied, since the caller's array need not outlive the call. A bind without dynamic offsets
      // leaves the list empty.
      offsets.assign(d, d + dn);
      realBind(cb, p, l, first, n, s, dn, d);
   }
   // The real pointers are saved before they are replaced. Calling this twice without remove()
   // between would save the shims as the real functions, and each would then call itself without
   // end.
   static void install()
   {
      allocations = updates = binds = 0;
      capacity = 0;
      given.clear();
      realAllocate = vkAllocateDescriptorSets; realUpdate = vkUpdateDescriptorSets; realBind = vkCmdBindDescriptorSets;
      vkAllocateDescriptorSets = Allocate; vkUpdateDescriptorSets = Update; vkCmdBindDescriptorSets = Bind;
   }
   static void remove() { vkAllocateDescriptorSets = realAllocate; vkUpdateDescriptorSets = realUpdate; vkCmdBindDescriptorSets = realBind; }
};

// Gives each test a device, a technique file and a command buffer being recorded, so that draws
// can be bound without a window. The slot table, the renderer's targets and the swapchain records
// are globals, which TearDown empties for the next test.
class DrawBinding : public Fixture::EngineDevice, public Fixture::TechniqueFile {
protected:
   void SetUp() override
   {
      EngineDevice::SetUp();
      // A failed ASSERT in the base's SetUp returns only from that function, so the failure has to
      // be looked for here before the device is used.
      if(HasFatalFailure()) return;
      savedAlignment = VkUniformBufferAlignment;
      VkUniformBufferAlignment = 256;
      VkFrameSlot = VkDeletionSlot = 0;
      // A fresh record, so no set or binding remembered from an earlier test can make a first draw
      // look unchanged.
      VkSlotTable = VkSlotTableRecord{};
      VkDescriptorBindingEnabled = true;
      VkCreateFrameDescriptorPools();
      VkCreateDummyResources();
      recording.begin(gpu);
      if(HasFatalFailure()) return;
      // Installed last, so the pools, the placeholders and the start of the recording do not count
      // as calls of the draws.
      Calls::install();
   }
   void TearDown() override
   {
      // The shims come off first, so the rest of the teardown reaches the real entry points.
      Calls::remove();
      recording.finish(gpu);
      // These globals refer to objects of the test and are cleared before those objects are
      // destroyed.
      VkCurrentCommandBuffer = VK_NULL_HANDLE;
      VkCurrentShader = nullptr;
      for(ImageRT *&t : Renderer.cur) t = nullptr;
      Renderer.curDepth = nullptr;
      VkSwapchainImages.del();
      VkSwapchainViews.del();
      VkImageIndex = -1;
      VkSwapchainLayout = VK_IMAGE_LAYOUT_UNDEFINED;
      for(ShaderBuffer *b : made) b->del();
      for(const auto &img : images)         // the fixture destroys what it made; the records only lent it
      {
         img->vkImage = VK_NULL_HANDLE;
         img->vkView = VK_NULL_HANDLE;
         img->vkMemory = nullptr;
      }
      images.clear();
      // The tracker forgets the image before its handle dies, and the view goes before the image
      // it was made from.
      for(const Image &i : owned)
      {
         VkResourceTracker.removeImage(i.image);
         vkDestroyImageView(gpu.device, i.view, nullptr);
         vmaDestroyImage(VkAllocator, i.image, i.allocation);
      }
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      file.del();
      VkSlotTable = VkSlotTableRecord{};
      VkDestroyDummyResources();
      VkDestroyDescriptorObjects();
      VkUniformBufferAlignment = savedAlignment;
      // Comes last, because the steps above still use the device and the allocator.
      EngineDevice::TearDown();
   }

   // The buffer belongs to the ShaderBuffers table and is found by name, so a second call with the
   // same name gets the same object. made only points to it, for TearDown.
   ShaderBuffer &buffer(CChar8 *name)
   {
      ShaderBuffer &b = *ShaderBuffers.lockedGet(name);
      b.create(64);
      made.push_back(&b);
      return b;
   }
   // A 2-D engine image over an image of the test's own, set into the named image slot.
   TG::Image &image(CChar8 *slot)
   {
      // The plain name Image is the fixture's record of handles, and TG::Image is the engine's
      // class. The colour-attachment usage lets the picture also serve as a swapchain image.
      const Image made = EngineDevice::image("test", VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
      owned.push_back(made);
      TG::Image &img = *images.emplace_back(std::make_unique<TG::Image>());
      // Filled in by hand, with no creation by the engine. The mode has to be right, as the
      // binding holds it against the shape the shader declares.
      img.mode = IMAGE_2D;
      img.type = img.hwType = IMAGE_R8G8B8A8;
      img.hwW = img.hwH = 4;
      img.vkImage = made.image;
      img.vkView = made.view;
      img.vkMemory = made.allocation;
      ShaderImages.lockedGet(slot)->set(&img);
      return img;
   }
   // Commit and write, as a draw does.
   Bool draw(Shader &s) { s.commitBuffers(); return VkWriteDrawDescriptors(); }

   Fixture::FrameRecording recording;
   Int savedAlignment = 0;
   std::vector<ShaderBuffer *> made;
   // Held by pointer, so that a record keeps its address when the vector grows: the image slot was
   // given that address.
   std::vector<std::unique_ptr<TG::Image>> images;
   std::vector<Image> owned;               // the fixture's images under the engine ones
};

TEST_F(DrawBinding, anUnchangedSecondDrawWritesNoSecondSet)
{
   ShaderBuffer &b = buffer("DrawSame");
   Shader &s = technique(0, Stage(true, {"DrawSame"}, {}), Stage(false, {}, {}));
   ASSERT_TRUE(s.validate(file));
   s.buffers.setNum(1);
   s.buffers[0] = &b;
   ASSERT_TRUE(draw(s));
   ASSERT_TRUE(draw(s));
   // All three counters stay at one, so the second draw neither writes a set nor binds the first
   // one again.
   EXPECT_EQ(Calls::allocations, 1);
   EXPECT_EQ(Calls::updates, 1);
   EXPECT_EQ(Calls::binds, 1);
}

TEST_F(DrawBinding, aMovedRingOffsetRebindsDynamicSetsAndRewritesOthers)
{
   const Int saved = VkMaxDynamicUniformBuffers;
   // With room for 8 dynamic buffers the offset is passed at bind time and the set stays as
   // written. With a limit of 0 the offset is part of the set, so a move needs a second write.
   const struct { Int limit; Int updates; } cases[] = {{8, 1}, {0, 2}};
   Int i = 0;
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.limit);
      // Set ahead of the technique, since the limit decides whether its shader uses dynamic
      // offsets.
      VkMaxDynamicUniformBuffers = c.limit;
      ShaderBuffer &b = buffer(i ? "DrawMovedPlain" : "DrawMovedDynamic");
      Shader &s = technique(i, Stage(true, {i ? "DrawMovedPlain" : "DrawMovedDynamic"}, {}), Stage(false, {}, {}));
      ASSERT_TRUE(s.validate(file));
      s.buffers.setNum(1);
      s.buffers[0] = &b;
      // Marks the contents as new, so that the commit uploads them and gives the buffer a place in
      // the ring.
      b.changed = true;
      ASSERT_TRUE(draw(s));
      const Int first = b.offset;
      Calls::updates = Calls::binds = 0;
      b.changed = true;                     // the next upload takes the next part of the ring
      ASSERT_TRUE(draw(s));
      ASSERT_NE(b.offset, first);
      EXPECT_EQ(Calls::updates, c.updates - 1); // the first draw's write was counted before
      // Both ways bind once more: the dynamic one the same set with a new offset, the plain one a
      // newly written set.
      EXPECT_EQ(Calls::binds, 1);
      if(s.usesDynamicOffsets) { EXPECT_EQ(Calls::offsets, std::vector<UInt>{UInt(b.offset)}); }
      i++;
   }
   VkMaxDynamicUniformBuffers = saved;
}

TEST_F(DrawBinding, aMismatchedOrRenderedToImageBindsThePlaceholder)
{
   const TG::Image &img = image("DrawPicture");
   image("DrawSky");                        // 2-D, but the shader declares a cube
   // The @ makes the stage declare a cube; the name looked up below goes without it.
   Shader &s = technique(0, Stage(true, {}, {}), Stage(false, {}, {"DrawPicture", "@DrawSky"}));
   ASSERT_TRUE(s.validate(file));
   // Image bindings are numbered from 64 on, so the image with index 1 is looked up at binding 65.
   const UInt picture = UInt(64 + s.mergedImages[VkFindStageImage(s.mergedImages, "DrawPicture")].index);
   const UInt sky = UInt(64 + s.mergedImages[VkFindStageImage(s.mergedImages, "DrawSky")].index);
   ASSERT_TRUE(draw(s));
   EXPECT_EQ(Calls::views[picture], img.vkView);
   EXPECT_EQ(Calls::views[sky], VkDummyCubeImage.view);

   // Only the image handle is filled in, which is enough for the binding to see that the picture
   // is being rendered to.
   ImageRT target;                          // the draw renders into the picture it samples
   target.vkImage = img.vkImage;
   Renderer.cur[0] = &target;
   // Asks for a new write, as the shader's own images have not changed since the first draw.
   VkSlotTable.setDirty = true;
   ASSERT_TRUE(draw(s));
   EXPECT_EQ(Calls::views[picture], VkDummyImage.view);
   // The target is a local, so the renderer must let go of it before the test returns.
   Renderer.cur[0] = nullptr;
}

TEST_F(DrawBinding, anExhaustedPoolSkipsEveryLaterDrawAndWarnsOnce)
{
   // The pools of SetUp were sized without these variables, which are read when pools are made; so
   // they are made again while the variables are set.
   VkDestroyDescriptorObjects();
   // 64 is the smallest set count accepted, as 63 would fall back to 16384. With 0 for the pools,
   // none is added once the first is full.
   setenv("TG_VK_DESC_SETS", "64", 1);
   setenv("TG_VK_DESC_POOLS_MAX", "0", 1);
   VkCreateFrameDescriptorPools();
   unsetenv("TG_VK_DESC_SETS");
   unsetenv("TG_VK_DESC_POOLS_MAX");
   Calls::capacity = 64;
   Shader &s = technique(0, Stage(true, {"DrawExhausted"}, {}), Stage(false, {}, {}));
   ASSERT_TRUE(s.validate(file));
   const Fixture::LogLines log;
   // Without the dirty flag an unchanged draw would reuse its set and the pool would never fill.
   // So 64 draws take 64 sets, and the 65th is the first to fail.
   for(Int i = 0; i < 64; i++) { VkSlotTable.setDirty = true; ASSERT_TRUE(draw(s)) << i; }
   VkSlotTable.setDirty = true;
   EXPECT_FALSE(draw(s));
   const Int attempts = Calls::allocations;
   for(Int i = 0; i < 3; i++) { VkSlotTable.setDirty = true; EXPECT_FALSE(draw(s)); }
   EXPECT_EQ(Calls::allocations, attempts);  // the rest of the frame does not try again
   // The failure switched binding off, which is why the draws above made no attempt. Switched on
   // again, the draw fails at the full pool, but the warning is not repeated.
   VkDescriptorBindingEnabled = true;        // as the next frame begins, but its pools stay full
   VkSlotTable.setDirty = true;
   EXPECT_FALSE(draw(s));
   EXPECT_EQ(log.count("VkBindDescriptors: vkAllocateDescriptorSets failed"), 1u);
   EXPECT_TRUE(log.has("VkBindDescriptors: vkAllocateDescriptorSets failed \xE2\x80\x94 descriptor pool exhausted (>64 unique binds in one frame). "
                       "Subsequent draws this frame will be SKIPPED (degraded rendering). Raise VkDescPool_MaxSetsPerFrame in VkCreateDescriptorPools."));
   VkDescriptorBindingEnabled = true;
}

TEST_F(DrawBinding, aDrawWithoutTargetsOpensAScopeOnTheSwapchainAndIsSkippedWithoutAPipeline)
{
   const TG::Image &back = image("DrawBackBuffer");
   // Makes the picture a swapchain of one image. The index, size and type must be in place before
   // describeSwapchain() builds the renderer's colour target from them.
   VkSwapchainImages.setNum(1);
   VkSwapchainViews.setNum(1);
   VkSwapchainImages[0] = back.vkImage;
   VkSwapchainViews[0] = back.vkView;
   VkImageIndex = 0;
   BackBuffer = {4, 4, IMAGE_R8G8B8A8};
   Renderer.describeSwapchain();
   Shader &s = technique(0, Stage(true, {}, {}), Stage(false, {}, {}));
   ASSERT_TRUE(s.validate(file));
   s.commitBuffers();
   // The counter runs on through the process, so the test compares with its value before the draw.
   const ULong skipped = VkSkippedDraws;
   VkPsoCreate = [](const VkPsoKey &) { return VkPipeline(VK_NULL_HANDLE); }; // no pipeline comes of the key
   EXPECT_FALSE(VkPrepareDraw());
   VkPsoCreate = VkCreateGraphicsPipeline;
   VkPsoCache.clear();                     // the failed key goes with the technique
   // The scope is opened before the pipeline is looked up, so it stays open although the draw is
   // skipped.
   EXPECT_TRUE(VkRenderingActive);
   EXPECT_EQ(Renderer.cur[0], &Renderer.swapchainColor);
   EXPECT_EQ(VkSkippedDraws, skipped + 1);
}

TEST_F(DrawBinding, aShaderModuleIsMadeFromAnOddAddressedCopy)
{
   const Fixture::Words words = Stage(false, {}, {});
   // One spare byte: the vector's storage is aligned, so the words begin at an odd address, where
   // Vulkan may not read them as 32-bit code. The function has to copy them first.
   std::vector<Byte> bytes(words.size() * 4 + 1);
   std::memcpy(bytes.data() + 1, words.data(), words.size() * 4);
   const VkShaderModule m = VkCreateShaderModule(bytes.data() + 1, UInt(words.size() * 4));
   ASSERT_TRUE(m);
   vkDestroyShaderModule(VkLogicalDevice, m, nullptr);
   EXPECT_FALSE(VkCreateShaderModule(bytes.data() + 1, UInt(words.size() * 4) - 2)); // not whole words
}

} // namespace
} // namespace TG
