// Rendering scopes and render-target barriers: what they record, through the wrapped command entry
// points. On lavapipe with validation (the shared test device) for the default switches; the
// switches read once per process are tried in child processes of their own, without a device.
#include "Graphics/Display/CommandHooks.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/RenderingScope.h"
#include "Graphics/Display/RestingLayout.h"
#include "Graphics/Display/Swapchain.h"
#include "Graphics/Display/VulkanBinding.h"
#include "Graphics/RenderGraph/GraphState.h"
#include "Graphics/RenderGraph/ImageRegistry.h"
#include "Graphics/RenderGraph/TargetRegistry.h"
#include "Graphics/Renderer/Renderer.h"

#include "Engine/Graphics/Gpu/EngineDevice.h"
#include "FrameRecording.h"
#include "LogLines.h"
#include "ScopeRecorder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

namespace TG {
namespace {

using Fixture::ScopeRecorder;

// Targets, tracked records and declarations all use this size, so their extents match unless a
// test changes one on purpose.
constexpr Int Side = 16;

// Scope state lives in globals that outlast a test. Ending the scope comes first because that can
// itself queue barriers and write layouts, which the lines after it then discard.
void ResetScopeState()
{
   VkEndRendering();
   VkRenderingScope.clear();
   VkPendingRTBarriers.clear();
   VkRenderingActive = VkCommandRecording = VkDepthReadOnlyPass = false;
   VkSwapchainLayout = VK_IMAGE_LAYOUT_UNDEFINED;
   VkRGTargetRegistry.reset();
   Renderer.swapchainColor.discardPending = false;
}

// Gives each test a device, a command buffer being recorded and real images to bind. The images
// are made and destroyed here by hand, so the engine's image objects must give up their handles
// before they are destructed.
class Scopes : public Fixture::EngineDevice {
protected:
   void SetUp() override
   {
      EngineDevice::SetUp();
      // A failed ASSERT in the base set-up only leaves that function. Without this check the
      // recording would begin on a device that may not exist.
      if(HasFatalFailure()) return;
      recording.begin(gpu);
      if(HasFatalFailure()) return;
   }
   void TearDown() override
   {
      // The recorded commands refer to the images and views destroyed below, so the recording has
      // to be finished before they go.
      recording.finish(gpu);
      ResetScopeState();
      VkCurrentCommandBuffer = VK_NULL_HANDLE;
      // These lists only borrow the handles of a target made by acquire(); they are emptied before
      // that target's image and view are destroyed.
      VkSwapchainImages.del();
      VkSwapchainViews.del();
      VkImageIndex = -1;
      for(ImageRT &t : targets)
      {
         // The view goes before the image it was made from.
         vkDestroyImageView(gpu.device, t.vkView, nullptr);
         vmaDestroyImage(VkAllocator, t.vkImage, allocations[&t - &targets[0]]);
         t.vkImage = nullptr;              // destroyed here, not by the image
         t.vkView = nullptr;
         t.vkMemory = nullptr;
      }
      EngineDevice::TearDown();
   }

   // Makes a real image with its view and fills in the fields that the scope code reads. The
   // returned reference stays valid when further targets are made, because adding at the end of a
   // deque does not move its elements.
   ImageRT &target(IMAGE_TYPE type, Int mips = 1)
   {
      // A format with depth bits becomes a depth target and everything else a colour target;
      // usage, aspect and mode all follow from this one choice.
      const Bool depth = ImageTypeInfos[type].d > 0;
      VkImageCreateInfo info = vkInfo<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
      info.imageType = VK_IMAGE_TYPE_2D;
      info.format = VkFormat(ImageTypeInfos[type].format);
      info.extent = {UInt(Side), UInt(Side), 1};
      info.mipLevels = UInt(mips);
      info.arrayLayers = 1;
      info.samples = VK_SAMPLE_COUNT_1_BIT;
      // Sampling is needed for the shader-read layout that colour targets rest in, and transfer
      // destination for the clear command used on images with mips. Validation would object to
      // either without its usage bit.
      info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                   (depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT);
      VmaAllocationCreateInfo memory{};
      memory.usage = VMA_MEMORY_USAGE_AUTO;
      ImageRT &t = targets.emplace_back();
      VmaAllocation &allocation = allocations.emplace_back();
      // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
      // value.
      EXPECT_EQ(vmaCreateImage(VkAllocator, &info, &memory, &t.vkImage, &allocation, nullptr), VK_SUCCESS);
      // The allocation is half of a target's identity: the registry checks compare it together
      // with the image handle.
      t.vkMemory = allocation;
      VkImageViewCreateInfo view = vkInfo<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
      view.image = t.vkImage;
      view.viewType = VK_IMAGE_VIEW_TYPE_2D;
      view.format = info.format;
      view.subresourceRange = {depth ? UInt(VK_IMAGE_ASPECT_DEPTH_BIT | (ImageTypeInfos[type].s ? VK_IMAGE_ASPECT_STENCIL_BIT : 0)) : UInt(VK_IMAGE_ASPECT_COLOR_BIT), 0, UInt(mips), 0, 1};
      // a depth view for sampling names one aspect; as an attachment the scope uses it whole
      if(ImageTypeInfos[type].s) view.subresourceRange.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
      EXPECT_EQ(vkCreateImageView(gpu.device, &view, nullptr, &t.vkView), VK_SUCCESS);
      t.hwType = type;
      t.mode = depth ? IMAGE_DS : IMAGE_RT;
      t.mips = Byte(mips);
      t.w = t.h = Side;
      return t;
   }

   // The acquired swapchain image, stood in for by a target of the test's own.
   void acquire()
   {
      // Uses the back buffer's format, so that the image, its view and the BackBuffer description
      // below agree.
      const ImageRT &image = target(IMAGE_B8G8R8A8_SRGB);
      VkSwapchainImages.setNum(1);
      VkSwapchainViews.setNum(1);
      VkSwapchainImages[0] = image.vkImage;
      VkSwapchainViews[0] = image.vkView;
      VkImageIndex = 0;
      BackBuffer = {Side, Side, IMAGE_B8G8R8A8_SRGB};
      // Comes last, when the image, view, index and size are all in place; tests then bind
      // Renderer.swapchainColor.
      Renderer.describeSwapchain();
   }

   Fixture::FrameRecording    recording;
   // A deque, because tests and the scope code hold pointers to earlier targets while new ones are
   // added.
   std::deque<ImageRT>        targets;
   std::deque<VmaAllocation>  allocations;
};

// Ending a scope writes the resting layout into each target at once but only queues the barrier.
// The flush then records all queued barriers in a single call and empties the queue.
TEST_F(Scopes, colourAndDepthStencilRestAndQueueOneBarrierEach)
{
   // True is passed where a real device and command buffer stand behind the calls; the
   // child-process cases below pass false with their made-up handles.
   ScopeRecorder recorded(true);
   ImageRT &color = target(IMAGE_R8G8B8A8), &depth = target(IMAGE_D32S8X24);
   // The three slots left null are passed over, so the recorded scope has one colour attachment
   // and not four.
   ImageRT *const set[4] = {&color};
   VkBeginRendering(set, &depth);
   ASSERT_EQ(ScopeRecorder::begins.size(), 1u);
   const ScopeRecorder::Begin &begin = ScopeRecorder::begins[0];
   ASSERT_EQ(begin.colors.size(), 1u);
   EXPECT_EQ(begin.colors[0].imageLayout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
   EXPECT_EQ(begin.colors[0].loadOp, VK_ATTACHMENT_LOAD_OP_LOAD);
   EXPECT_TRUE(begin.hasDepth);
   EXPECT_TRUE(begin.hasStencil);
   EXPECT_EQ(begin.depth.imageLayout, VK_IMAGE_LAYOUT_GENERAL);
   EXPECT_EQ(begin.area.extent.width, UInt(Side));
   EXPECT_EQ(VkRenderExtent[0], Side);
   EXPECT_TRUE(VkSlotTable.setDirty);

   VkEndRendering();
   EXPECT_EQ(color.vkLayout, UInt(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
   EXPECT_EQ(depth.vkLayout, UInt(VK_IMAGE_LAYOUT_GENERAL));
   EXPECT_EQ(VkRenderingScope.elms(), 0);
   // Drops whatever the begin recorded, so that the list holds only what the flush adds.
   ScopeRecorder::barriers.clear();
   VkFlushRenderTargetBarriers();
   ASSERT_EQ(ScopeRecorder::barriers.size(), 1u);
   const auto &images = ScopeRecorder::barriers[0].images;
   ASSERT_EQ(images.size(), 2u);
   EXPECT_EQ(images[0].subresourceRange.aspectMask, UInt(VK_IMAGE_ASPECT_COLOR_BIT));
   EXPECT_EQ(images[0].oldLayout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
   EXPECT_EQ(images[0].newLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
   EXPECT_EQ(images[0].srcStageMask, 0x400u);
   EXPECT_EQ(images[0].srcAccessMask, 0x100u);
   EXPECT_EQ(images[0].dstStageMask, 0x888u);
   EXPECT_EQ(images[0].dstAccessMask, 0x20u);
   EXPECT_EQ(images[1].subresourceRange.aspectMask, UInt(VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT));
   EXPECT_EQ(images[1].oldLayout, VK_IMAGE_LAYOUT_GENERAL);
   EXPECT_EQ(images[1].newLayout, VK_IMAGE_LAYOUT_GENERAL);
   EXPECT_EQ(images[1].srcStageMask, 0x300u);
   EXPECT_EQ(images[1].srcAccessMask, 0x400u);
   // The depth barrier's destination holds its own source as well as the colour barrier's
   // destination: 0x888 | 0x300 = 0xB88 for the stages, and 0x20 | 0x600 = 0x620 for the access
   // below. Its layout does not change, so only these masks order the work.
   EXPECT_EQ(images[1].dstStageMask, 0xB88u);
   EXPECT_EQ(images[1].dstAccessMask, 0x620u);
   EXPECT_EQ(VkPendingRTBarriers.elms(), 0);
}

// The pending discard is used up by the first scope, which clears; the second scope must load, or
// it would wipe what the first one drew.
TEST_F(Scopes, theSwapchainImageIsClearedOnItsFirstUseAndLoadedByTheNextScope)
{
   ScopeRecorder recorded(true);
   acquire();
   Renderer.swapchainColor.discardPending = true; // the first-use clear stays
   ImageRT *const set[4] = {&Renderer.swapchainColor};
   VkBeginRendering(set, nullptr);
   ScopeRecorder::barriers.clear();
   // Begun again without an explicit end: the open scope is closed and its queued barrier recorded
   // before the new one starts. That barrier is the one checked below.
   VkBeginRendering(set, nullptr);
   ASSERT_EQ(ScopeRecorder::begins.size(), 2u);
   const VkRenderingAttachmentInfo &first = ScopeRecorder::begins[0].colors[0], &second = ScopeRecorder::begins[1].colors[0];
   EXPECT_EQ(first.loadOp, VK_ATTACHMENT_LOAD_OP_CLEAR);
   EXPECT_FLOAT_EQ(first.clearValue.color.float32[0], 0.39f);
   EXPECT_FLOAT_EQ(first.clearValue.color.float32[1], 0.58f);
   EXPECT_FLOAT_EQ(first.clearValue.color.float32[2], 0.93f);
   EXPECT_FLOAT_EQ(first.clearValue.color.float32[3], 1.0f);
   EXPECT_EQ(first.imageView, VkSwapchainViews[0]);
   EXPECT_EQ(second.loadOp, VK_ATTACHMENT_LOAD_OP_LOAD);
   EXPECT_EQ(VkSwapchainLayout, UInt(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL));
   // the swapchain image rests in its attachment layout: the barrier keeps it and adds attachment access
   ASSERT_EQ(ScopeRecorder::barriers.size(), 1u);
   ASSERT_EQ(ScopeRecorder::barriers[0].images.size(), 1u);
   const VkImageMemoryBarrier2 &b = ScopeRecorder::barriers[0].images[0];
   EXPECT_EQ(b.oldLayout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
   EXPECT_EQ(b.newLayout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
   // Both masks are those of a sampled colour target with attachment bits added: 0x888 | 0x400 =
   // 0xC88 and 0x20 | 0x180 = 0x1A0.
   EXPECT_EQ(b.dstStageMask, 0xC88u);
   EXPECT_EQ(b.dstAccessMask, 0x1A0u);
}

// The engine images sharing a tracked target take its final layout only while the registry holds
// them live with the tracked identity and they still have it.
TEST_F(Scopes, aTrackedTargetRestsOnlyTheSharersStillRegisteredWithItsIdentity)
{
   ScopeRecorder recorded(true);
   ImageRT &color = target(IMAGE_R8G8B8A8);
   const VmaAllocation memory = allocations.back();
   // Four engine images over one storage. The destructor body runs before the base class's, so the
   // handles are already null when the base destructor sees them.
   struct Sharer : TG::Image {
      // 99 is a marker that no scope writes, so an image that was left alone can be told from one
      // that was updated.
      Sharer(const ImageRT &t, VmaAllocation memory) { vkImage = t.vkImage; vkMemory = memory; w = t.w; h = t.h; vkLayout = 99; }
     ~Sharer() { vkImage = nullptr; vkMemory = nullptr; } // the handles are the target's
   } live(color, memory), retired(color, memory), moved(color, memory), unregistered(color, memory);
   {
      // The tracked list is shared, so it is filled under its lock. The block ends before the
      // scope begins, which works with the registry on its own account.
      const ScopedSyncLock guard(VkRGTargetRegistry.lock);
      VkRGImage &tracked = VkRGTargetRegistry.tracked.New();
      tracked.vkImage = color.vkImage;
      tracked.view = color.attachmentView();
      tracked.allocation = memory;
      tracked.width = tracked.height = Side;
      tracked.discard = true;
      for(Sharer *s : {&live, &retired, &moved}) VkRGRegisterImage(tracked.images, s);
      // Put straight into the tracked list without a registration, so membership of the list alone
      // must not be enough to receive the layout.
      tracked.images.add(&unregistered);
   }
   VkRGImageRegistry::get().retire(&retired, retired.vkImage, retired.vkMemory);
   moved.w = Side * 2;                         // given other storage since its registration

   ImageRT *const set[4] = {&color};
   VkBeginRendering(set, nullptr);
   VkEndRendering();
   const VkRGImage &tracked = VkRGTargetRegistry.tracked[0];
   EXPECT_EQ(tracked.layout, UInt(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
   // Binding the target has used up the tracked discard, so later uses keep its contents.
   EXPECT_FALSE(tracked.discard);
   EXPECT_EQ(live.vkLayout, UInt(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
   EXPECT_EQ(retired.vkLayout, 99u);
   EXPECT_EQ(moved.vkLayout, 99u);
   EXPECT_EQ(unregistered.vkLayout, 99u);
   // The registry outlives the test and holds records of the four local images, so they are
   // cleared before those images go out of scope.
   VkRGImageRegistry::get().reset();
}

// The scope begin checks each target with its own allocation and image: a tracked target of the same
// storage is accepted against the pass's declaration and joins both lists; one tracked with other
// memory is the alias error.
TEST_F(Scopes, targetsAreCheckedWithTheirAllocationAndJoinTheTrackedAndDeclaredLists)
{
   ScopeRecorder recorded(true);
   ImageRT &color = target(IMAGE_R8G8B8A8);
   // With the same memory nothing is reported and the target joins both lists; with other memory
   // there is one report and it joins neither.
   const struct { Bool sameMemory; size_t reports; Int listed; } cases[] = {{true, 0, 1}, {false, 1, 0}};
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.sameMemory);
      Fixture::LogLines log;
      // Declared outside the locked block because it is read again after the scope has begun.
      VkRGImage *tracked;
      {
         const ScopedSyncLock guard(VkRGTargetRegistry.lock);
         tracked = &VkRGTargetRegistry.tracked.New();
         tracked->vkImage = color.vkImage;
         // A made-up allocation that serves only to compare unequal to the real one; image handle
         // and extent still match, which isolates the memory check.
         tracked->allocation = c.sameMemory ? color.vkMemory : reinterpret_cast<VmaAllocation>(UIntPtr(0x5A));
         tracked->width = tracked->height = Side;
         tracked->name = "Scene";
         tracked->layout = color.vkLayout;  // what the image is really in: the scope moves it on from there
      }
      // The pass is opened by hand, without running a graph, so that the scope has a declaration
      // to check its target against.
      VkRGCurrentPass.open = true;
      VkRGCurrentPass.name = "Bloom";
      VkRGImageDeclaration &d = VkRGCurrentPass.images.New();
      d.vkImage = color.vkImage;
      d.allocation = color.vkMemory;
      d.width = d.height = Side;
      d.kind = ColorReadWrite;
      d.wholeImage = true;
      ImageRT *const set[4] = {&color};
      VkBeginRendering(set, nullptr);
      EXPECT_EQ(log.count("[VkRG]"), c.reports);
      if(c.reports) { EXPECT_TRUE(log.has("[VkRG] RG_ERR_ALIAS_IDENTITY: bound image identity does not match the tracked allocation/extent")); }
      EXPECT_EQ(tracked->images.elms(), c.listed);
      EXPECT_EQ(d.bound.elms(), c.listed);
      EXPECT_EQ(d.lastBound, c.listed ? &color : nullptr);
      VkEndRendering();
      // Puts back the global pass and both registries, so the second case starts without the first
      // one's records. The tracked pointer and the declaration reference must not be used after
      // this.
      VkRGCurrentPass.open = false;
      VkRGCurrentPass.images.clear();
      VkRGTargetRegistry.reset();
      VkRGImageRegistry::get().clearRecords();
   }
   VkRGCounters = {};
}

// A scope reopened on a target whose barrier is still pending: the first barrier stays as queued.
TEST_F(Scopes, twoScopesOnOneTargetBeforeAFlushKeepTheFirstBarrier)
{
   ScopeRecorder recorded(true);
   ImageRT &color = target(IMAGE_R8G8B8A8);
   ImageRT *const set[4] = {&color};
   VkBeginRendering(set, nullptr);
   VkEndRendering();
   // The second scope is put together by hand because VkBeginRendering would flush the waiting
   // barrier first, and the case under test would not arise.
   VkRenderingAttachmentInfo again = vkInfo<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
   again.imageView = color.vkView;
   // The queued barrier has not been recorded yet, so for the command buffer the image is still in
   // its attachment layout, whatever color.vkLayout says.
   again.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
   again.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
   again.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
   VkRenderingInfo info = vkInfo<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
   info.renderArea.extent = {UInt(Side), UInt(Side)};
   info.layerCount = 1;
   info.colorAttachmentCount = 1;
   info.pColorAttachments = &again;
   vkCmdBeginRendering(recording.cb, &info);
   // Together with the list entry below this makes VkEndRendering treat the hand-made scope as its
   // own.
   VkRenderingActive = true;
   // The final layout given here is GENERAL, unlike the shader-read layout of the first barrier,
   // so the result tells which of the two was kept.
   VkRenderingScope.add({&color, color.vkImage, color.vkView, Side, Side, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL, color.vkMemory});
   VkEndRendering();
   // One entry per image: a second one would carry an old layout that the first barrier had
   // already left behind.
   ASSERT_EQ(VkPendingRTBarriers.elms(), 1);
   EXPECT_EQ(VkPendingRTBarriers[0].aspect, UInt(VK_IMAGE_ASPECT_COLOR_BIT));
   EXPECT_EQ(VkPendingRTBarriers[0].oldLayout, UInt(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL));
   EXPECT_EQ(VkPendingRTBarriers[0].newLayout, UInt(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
}

// Targets sharing memory are the open pass's whole-image ColorClear declarations: the first scope
// clears the memory and marks the declaration cleared, a later one loads it and binds as read-write.
TEST_F(Scopes, anAliasIsClearedOnItsFirstUseThroughTheLoadOrWholeWhenItHasMips)
{
   ScopeRecorder recorded(true);
   Fixture::LogLines log;
   // A clearing load reaches only what the attachment covers. With three mips the whole image is
   // therefore cleared by a command and then loaded; with one mip the load does the clearing and
   // no command is needed.
   struct Case { Int mips; Bool clearCommand; VkAttachmentLoadOp load; } const cases[] = {
      {3, true, VK_ATTACHMENT_LOAD_OP_LOAD},
      {1, false, VK_ATTACHMENT_LOAD_OP_CLEAR},
   };
   for(const Case &c : cases)
   {
      SCOPED_TRACE(c.mips);
      ImageRT &alias = target(IMAGE_R8G8B8A8, c.mips);
      alias.discardPending = true;
      VkRGCurrentPass.open = true;
      VkRGCurrentPass.name = "Bloom";
      VkRGImageDeclaration &d = VkRGCurrentPass.images.New();
      d.vkImage = alias.vkImage;
      d.allocation = alias.vkMemory;
      d.width = d.height = Side;
      d.mipLevels = c.mips;
      d.kind = ColorClear;
      d.wholeImage = true;
      d.range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, UInt(c.mips), 0, 1};
      // The recorder's lists are static and keep the previous case's entries, while the checks
      // below index from 0.
      ScopeRecorder::clears.clear();
      ScopeRecorder::begins.clear();
      ImageRT *const set[4] = {&alias};
      VkBeginRendering(set, nullptr);
      ASSERT_EQ(ScopeRecorder::begins.size(), 1u);
      EXPECT_EQ(ScopeRecorder::begins[0].colors[0].loadOp, c.load);
      ASSERT_EQ(ScopeRecorder::clears.size(), c.clearCommand ? 1u : 0u);
      if(c.clearCommand) { EXPECT_EQ(ScopeRecorder::clears[0].levelCount, VK_REMAINING_MIP_LEVELS); }
      // This mark makes the second scope load: the declaration stays ColorClear, but its clear has
      // been spent.
      EXPECT_TRUE(d.cleared);
      EXPECT_EQ(d.lastBound, &alias);
      ASSERT_EQ(d.bound.elms(), 1);
      EXPECT_EQ(d.bound[0], &alias);
      EXPECT_FALSE(alias.discardPending);
      VkEndRendering();

      // Only the clears are emptied here; the begins are kept, so the second scope is found at
      // index 1.
      ScopeRecorder::clears.clear();
      VkBeginRendering(set, nullptr);          // cleared already: loaded, and accepted as read-write
      ASSERT_EQ(ScopeRecorder::begins.size(), 2u);
      EXPECT_EQ(ScopeRecorder::begins[1].colors[0].loadOp, VK_ATTACHMENT_LOAD_OP_LOAD);
      EXPECT_EQ(ScopeRecorder::clears.size(), 0u);
      // Binding the same target again does not list it twice.
      EXPECT_EQ(d.bound.elms(), 1);
      VkEndRendering();
      VkRGCurrentPass.open = false;
      VkRGCurrentPass.images.clear();
      VkRGImageRegistry::get().clearRecords();
   }
   // Covers both cases: neither the clearing scope nor the loading one was reported as breaking
   // the ColorClear declaration.
   EXPECT_EQ(log.count("[VkRG]"), 0u);
}

// ---------------------------------------------------------------------------------------------
// Switches read once per process: each case in a fresh child process, with made-up handles.

ImageRT *FakeTarget(IMAGE_TYPE type, UIntPtr handle, UInt layout)
{
   // Static, so the targets live until the process ends. The child processes leave through _Exit,
   // which runs no destructors, so nothing tries to release the made-up handles.
   static std::deque<ImageRT> made;
   ImageRT &t = made.emplace_back();
   t.hwType = type;
   t.w = t.h = Side;
   t.vkImage = reinterpret_cast<VkImage>(handle);
   // The view's value differs from the image's, so a mix-up of the two could be noticed. Callers
   // space their handles by 0x100 to keep the targets apart.
   t.vkView = reinterpret_cast<VkImageView>(handle + 1);
   t.vkLayout = layout;
   return &t;
}

// The command buffer is a made-up value, so a ScopeRecorder made with false has to be in place
// before any scope is begun on it.
void FakeFrame()
{
   VkCurrentCommandBuffer = reinterpret_cast<VkCommandBuffer>(UIntPtr(0xC0));
   VkCommandRecording = true;
}

// Clears all four switches before setting the given ones, so nothing carries over from an earlier
// case or from the shell. An empty list therefore serves as the reset at the end of each test.
void SetSwitches(std::initializer_list<std::pair<const char *, const char *>> switches)
{
   for(CChar8 *name : {"TG_VK_RT_LAYOUTS", "TG_VK_DEPTH_LAYOUTS", "TG_VK_GLOBAL_RT_BARRIER", "TG_VK_DEPTH_DISCARD_CLEAR"}) unsetenv(name);
   for(const auto &[name, value] : switches) setenv(name, value, 1);
}

// A failed gtest expectation would not change the child's exit code, so the child ends itself with
// 1, which the parent's ExitedWithCode(0) rejects. The text of the condition goes to stderr to
// show which check failed.
#define EXIT_UNLESS(condition) do { if(!(condition)) { std::fprintf(stderr, "failed: %s\n", #condition); std::_Exit(1); } } while(0)

TEST(ScopeSwitches, restingLayoutsFollowTheirSwitchesAndAreFrozenOnceRead)
{
   // In this style the child is a new run of the program and not a plain fork, so a switch that
   // the parent has already read is read afresh there.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   // Unset means on for the colour layouts and off for the depth layouts. "abc" counts as off, so
   // a value that is not a number disables the colour layouts just as "0" does.
   struct Case { const char *rt, *depth; VkImageLayout color, depthLayout; } const cases[] = {
      {nullptr, nullptr, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL},
      {"abc",   nullptr, VK_IMAGE_LAYOUT_GENERAL,                  VK_IMAGE_LAYOUT_GENERAL},
      {"0",     "1",     VK_IMAGE_LAYOUT_GENERAL,                  VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL},
   };
   for(const Case &c : cases)
   {
      SCOPED_TRACE(c.rt ? c.rt : "unset");
      SetSwitches({});
      if(c.rt) setenv("TG_VK_RT_LAYOUTS", c.rt, 1);
      if(c.depth) setenv("TG_VK_DEPTH_LAYOUTS", c.depth, 1);
      // Each child reads both layouts, then reverses both variables and reads again; the second
      // answers must equal the first.
      EXPECT_EXIT({
         EXIT_UNLESS(VkRestingLayout(false) == c.color);
         EXIT_UNLESS(VkRestingLayout(true) == c.depthLayout);
         setenv("TG_VK_RT_LAYOUTS", c.rt ? "1" : "0", 1);
         setenv("TG_VK_DEPTH_LAYOUTS", c.depth ? "0" : "1", 1);
         EXIT_UNLESS(VkRestingLayout(false) == c.color);
         EXIT_UNLESS(VkRestingLayout(true) == c.depthLayout);
         std::_Exit(0);
      }, ::testing::ExitedWithCode(0), "");
   }
   SetSwitches({});
}

TEST(ScopeSwitches, oneGlobalBarrierOnlyWithoutRenderTargetLayouts)
{
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   // With the layouts off, two targets share one memory barrier. With them on, each image has to
   // change layout, which a memory barrier cannot do, so the global switch is ignored and two
   // image barriers are recorded.
   struct Case { const char *rt; size_t memory, images; } const cases[] = {{"0", 1, 0}, {nullptr, 0, 2}};
   for(const Case &c : cases)
   {
      SetSwitches({{"TG_VK_GLOBAL_RT_BARRIER", "1"}});
      if(c.rt) setenv("TG_VK_RT_LAYOUTS", c.rt, 1);
      // Both targets start in the layout that belongs to the switch under test, and there are two
      // of them so that merging into one barrier can be seen.
      EXPECT_EXIT({
         ScopeRecorder recorded(false);
         FakeFrame();
         const UInt L = VkRtLayoutsEnabled() ? VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_GENERAL;
         ImageRT *set[4] = {};
         set[0] = FakeTarget(IMAGE_R8G8B8A8, 0x100, L);
         set[1] = FakeTarget(IMAGE_R8G8B8A8, 0x200, L);
         VkBeginRendering(set, nullptr);
         VkEndRendering();
         VkFlushRenderTargetBarriers();
         EXIT_UNLESS(ScopeRecorder::barriers.size() == 1);
         EXIT_UNLESS(ScopeRecorder::barriers[0].memory.size() == c.memory);
         EXIT_UNLESS(ScopeRecorder::barriers[0].images.size() == c.images);
         if(c.memory)
         {
            const VkMemoryBarrier2 &m = ScopeRecorder::barriers[0].memory[0];
            EXIT_UNLESS(m.srcStageMask == 0x600 && m.srcAccessMask == 0x500);
            // The destination is the same as for a single colour target's image barrier: 0x888 and
            // 0x20.
            EXIT_UNLESS(m.dstStageMask == 0x888 && m.dstAccessMask == 0x20);
         }
         std::_Exit(0);
      }, ::testing::ExitedWithCode(0), "");
   }
   SetSwitches({});
}

TEST(ScopeSwitches, discardedDepthLoadsByVendorUnlessExactlyZeroOrOneOverrides)
{
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   // Only the exact strings "0" and "1" override the vendor's rule. "2" and "10" fall back to it;
   // the "10" row would give CLEAR if just the first character were read. The log line names which
   // of the two decided.
   struct Case { const char *value; uint32_t vendor; VkAttachmentLoadOp load; const char *line; } const cases[] = {
      {nullptr, 0x8086,  VK_ATTACHMENT_LOAD_OP_CLEAR,     "[Vulkan] discarded depth attachments load with CLEAR (vendor 0x8086, by vendor)"},
      {nullptr, 0x10005, VK_ATTACHMENT_LOAD_OP_DONT_CARE, "[Vulkan] discarded depth attachments load with DONT_CARE (vendor 0x10005, by vendor)"},
      {"1",     0x10005, VK_ATTACHMENT_LOAD_OP_CLEAR,     "[Vulkan] discarded depth attachments load with CLEAR (vendor 0x10005, by TG_VK_DEPTH_DISCARD_CLEAR)"},
      {"0",     0x8086,  VK_ATTACHMENT_LOAD_OP_DONT_CARE, "[Vulkan] discarded depth attachments load with DONT_CARE (vendor 0x8086, by TG_VK_DEPTH_DISCARD_CLEAR)"},
      {"2",     0x8086,  VK_ATTACHMENT_LOAD_OP_CLEAR,     "[Vulkan] discarded depth attachments load with CLEAR (vendor 0x8086, by vendor)"},
      {"10",    0x10005, VK_ATTACHMENT_LOAD_OP_DONT_CARE, "[Vulkan] discarded depth attachments load with DONT_CARE (vendor 0x10005, by vendor)"},
   };
   for(const Case &c : cases)
   {
      SCOPED_TRACE(c.line);
      SetSwitches({});
      if(c.value) setenv("TG_VK_DEPTH_DISCARD_CLEAR", c.value, 1);
      // The choice is kept for the life of the process, so each row needs a child that has not
      // made it yet.
      EXPECT_EXIT({
         Fixture::LogLines log;
         ScopeRecorder recorded(false);
         ScopeRecorder::vendor = c.vendor;
         VkPhysicalDeviceHandle = reinterpret_cast<VkPhysicalDevice>(UIntPtr(0xD0));
         FakeFrame();
         ImageRT *const depth = FakeTarget(IMAGE_D32, 0x300, VK_IMAGE_LAYOUT_GENERAL);
         ImageRT *const none[4] = {nullptr};
         for(Int i = 0; i < 2; i++) // the rule is looked up once per device
         {
            // Does nothing in the first round; in the second it closes the scope that the first
            // round left open.
            VkEndRendering();
            // Set in both rounds, because beginning a scope uses the flag up and the second would
            // otherwise simply load.
            depth->discardPending = true;
            VkBeginRendering(none, depth);
         }
         EXIT_UNLESS(ScopeRecorder::begins.size() == 2);
         EXIT_UNLESS(ScopeRecorder::begins[1].depth.loadOp == c.load);
         EXIT_UNLESS(!depth->discardPending);
         EXIT_UNLESS(log.count("[Vulkan] discarded depth") == 1);
         EXIT_UNLESS(log.has(c.line));
         std::_Exit(0);
      }, ::testing::ExitedWithCode(0), "");
   }
   SetSwitches({});
}

// Runs in the child only and never returns: it leaves with 1 at the first check that fails and
// with 0 at the end.
void ReadOnlyDepthChild()
{
   ScopeRecorder recorded(false);
   FakeFrame();
   // Has to be set before the scope begins, which is when the depth attachment's layout and store
   // operation are chosen.
   VkDepthReadOnlyPass = true;
   ImageRT *const depth = FakeTarget(IMAGE_D32, 0x300, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
   ImageRT *const set[4] = {FakeTarget(IMAGE_R8G8B8A8, 0x100, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL)};
   VkBeginRendering(set, depth);
   // The depth target is attached but not listed, so ending the scope neither changes its layout
   // nor queues a barrier for it.
   EXIT_UNLESS(VkRenderingScope.elms() == 1 && VkRenderingScope[0].target == set[0]);
   EXIT_UNLESS(ScopeRecorder::begins.size() == 1 && ScopeRecorder::begins[0].hasDepth);
   EXIT_UNLESS(ScopeRecorder::begins[0].depth.imageLayout == VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
   // Nothing is written to the depth image at the end of the scope, which fits a layout that
   // allows reading only.
   EXIT_UNLESS(ScopeRecorder::begins[0].depth.storeOp == VK_ATTACHMENT_STORE_OP_NONE);
   VkEndRendering();
   EXIT_UNLESS(depth->vkLayout == VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
   // The one barrier waiting is the colour target's.
   EXIT_UNLESS(VkPendingRTBarriers.elms() == 1);
   std::_Exit(0);
}

TEST(ScopeSwitches, aReadOnlyDepthTargetIsNotListedAndKeepsItsLayout)
{
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   // Set before the child starts, since it inherits this environment and reads the switch only
   // once.
   SetSwitches({{"TG_VK_DEPTH_LAYOUTS", "1"}});
   EXPECT_EXIT(ReadOnlyDepthChild(), ::testing::ExitedWithCode(0), "");
   SetSwitches({});
}

} // namespace
} // namespace TG
