// The frame begin and end and the frame drawing on the display's own device, with results the
// driver does not give on its own injected through volk's entry points. Cases that read a switch
// once per process, or leave a poisoned device behind, run in child processes of their own.
#include "Application/Loop.h"
#include "Graphics/Display/DeviceFault.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/RenderingScope.h"
#include "Graphics/Display/Swapchain.h"
#include "Graphics/Gpu/Descriptors.h"
#include "Graphics/Display/DeviceSettings.h"
#include "Graphics/Renderer/Renderer.h"
#include "File/File.h"
#include "Graphics/Image/StreamLoad.h"
#include "Graphics/Image/ImageCache.h"

#include "FatalText.h"
#include "LogLines.h"
#include "RealDisplay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>
#include <unistd.h>
#include <cstring>
#include <chrono>

namespace TG {
namespace {

using Fixture::RealDisplay;

// For checks inside the death-test children: a failed one prints its condition to stderr and exits
// with 1, which the parent's expected exit code does not match. The do-while makes the macro a
// single statement, so it can stand after an if without braces.
#define EXIT_UNLESS(condition) do { if(!(condition)) { std::fprintf(stderr, "failed: %s\n", #condition); std::_Exit(1); } } while(0)

// Swaps volk's global acquire and present pointers for its own while an object lives. The saved
// pointers are static, so two objects must not overlap: the second would save the first one's
// hooks as the real functions and they would call themselves. Construct it after D.create(), which
// looks the pointers up.
struct Injected {
   static inline PFN_vkAcquireNextImageKHR RealAcquire = nullptr;
   static inline PFN_vkQueuePresentKHR     RealPresent = nullptr;
   static inline int outOfDate = 0, presents = 0;
   static VKAPI_ATTR VkResult VKAPI_CALL Acquire(VkDevice d, VkSwapchainKHR s, uint64_t t, VkSemaphore sem, VkFence f, uint32_t *i)
   {
      // One count refuses one call: with outOfDate at 1 the next acquire fails without reaching
      // the driver, and the one after it goes through.
      if(outOfDate > 0) { outOfDate--; return VK_ERROR_OUT_OF_DATE_KHR; }
      return RealAcquire(d, s, t, sem, f, i);
   }
   // Counts the calls, whatever the driver then returns.
   static VKAPI_ATTR VkResult VKAPI_CALL Present(VkQueue q, const VkPresentInfoKHR *info) { presents++; return RealPresent(q, info); }

   Injected()
   {
      // The real pointers are saved before the next line overwrites them; the other order would
      // save the hooks themselves.
      RealAcquire = vkAcquireNextImageKHR; RealPresent = vkQueuePresentKHR;
      vkAcquireNextImageKHR = &Acquire; vkQueuePresentKHR = &Present;
      outOfDate = presents = 0;
   }
  ~Injected() { vkAcquireNextImageKHR = RealAcquire; vkQueuePresentKHR = RealPresent; }
};

TEST_F(RealDisplay, anOutOfDateAcquireSkipsTheFrameAndTheNextEndOnlyBeginsOne)
{
   ASSERT_TRUE(D.create());
   ASSERT_NE(VkCurrentCommandBuffer, VK_NULL_HANDLE) << "creation leaves a frame open";
   const Injected injected;
   Injected::outOfDate = 1;
   // A frame end also begins the next frame. The open frame got its image during creation, before
   // the hooks were set, so it is still presented; the refused acquire is the one for slot 1.
   VulkanEndFrame();
   EXPECT_EQ(Injected::presents, 1);
   EXPECT_EQ(VkFrameSlot, 1);
   EXPECT_EQ(VkCurrentCommandBuffer, VK_NULL_HANDLE);
   EXPECT_FALSE(VkAcquirePending);
   // A fence that had been reset without a submit to signal it would block the next wait on this
   // slot for good.
   EXPECT_EQ(vkGetFenceStatus(VkLogicalDevice, VkFrameFences[1]), VK_SUCCESS) << "the fence is reset only after an acquire";
   EXPECT_TRUE(D.swapchainExists());

   VulkanEndFrame();
   EXPECT_EQ(Injected::presents, 1) << "a frame end without an open frame only begins one";
   EXPECT_EQ(VkFrameSlot, 1);
   EXPECT_EQ(VkCurrentCommandBuffer, VkSlotFrameCommandBuffer(1));
   EXPECT_TRUE(VkAcquirePending);
   // This end has an open frame again: it presents the second time and moves from slot 1 back to
   // slot 0, as there are two slots.
   VulkanEndFrame();
   EXPECT_EQ(Injected::presents, 2);
   EXPECT_EQ(VkFrameSlot, 0);
}

// The device stays poisoned: the child ends without deleting the display.
void RefusedSubmitChild()
{
   EXIT_UNLESS(D.create());
   const VkCommandBuffer ended = VkCurrentCommandBuffer;
   EXIT_UNLESS(ended);
   VkDevicePoisoned = true;                // every checked call's breadcrumb is refused from here
   VulkanEndFrame();
   EXIT_UNLESS(!VkCurrentCommandBuffer && !VkAcquirePending);
   // The refused submit does not advance the slot, unlike a normal end, which would leave 1 here.
   EXIT_UNLESS(VkFrameSlot == 0);
   // With no command buffer open, setting targets must not open a rendering scope, as its commands
   // would have nowhere valid to go.
   Renderer.setTargets(&Renderer.swapchainColor, nullptr, nullptr, nullptr, nullptr, true);
   EXIT_UNLESS(!VkRenderingActive);
   VulkanEndFrame();                       // the begin it runs stops at the fence wait's breadcrumb
   EXIT_UNLESS(!VkCurrentCommandBuffer);
   std::_Exit(0);
}

TEST_F(RealDisplay, aRefusedSubmitClosesTheFrameSoNothingRecordsIntoTheEndedBuffer)
{
   // The threadsafe style runs the test binary anew for the child instead of only forking, so it
   // starts with fresh globals and without the threads a driver may have started in this process.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   EXPECT_EXIT(RefusedSubmitChild(), ::testing::ExitedWithCode(0), "");
}

std::atomic<int> Draws{0};
void CountDraw() { Draws++; }

TEST_F(RealDisplay, drawFrameDrawsAndPresentsUnlessMinimisedOrWithoutADrawCallback)
{
   ASSERT_TRUE(D.create());
   // The first member is the draw callback: drawing has one, blind has none.
   State drawing{CountDraw, nullptr, nullptr, nullptr}, blind{nullptr, nullptr, nullptr, nullptr};
   // StateActive will point at locals of this test, so the old value has to be put back before
   // they go out of scope.
   State *const previous = StateActive;
   StateActive = &drawing;
   Draws = 0;
   const Injected injected;
   EXPECT_TRUE(DrawFrame());
   EXPECT_EQ(Draws, 1);
   EXPECT_EQ(Injected::presents, 1);
   EXPECT_EQ(VkFrameSlot, 1);
   EXPECT_EQ(D.frameMainTarget.get(), nullptr) << "the frame end drops the main target";

   App.minimized = 1;
   // A minimised window still returns true, though the draw and present counts stay at 1; only the
   // missing draw callback below gives false.
   EXPECT_TRUE(DrawFrame());
   App.minimized = 0;
   EXPECT_EQ(Draws, 1);
   EXPECT_EQ(Injected::presents, 1);

   StateActive = &blind;
   std::atomic<bool> held{false}, release{false};
   // Another thread holds GpuLock until release is set, and that happens only after DrawFrame has
   // returned. If DrawFrame waited for the lock, the test would hang here.
   std::thread holder([&] { D.GpuLock.lock(); held = true; while(!release) std::this_thread::yield(); D.GpuLock.unlock(); });
   while(!held) std::this_thread::yield();
   EXPECT_FALSE(DrawFrame()) << "returns without waiting for GpuLock";
   release = true;
   holder.join();
   StateActive = previous;
}

// The warm-up runs once in the display's creation, on the first frame's targets with their scope
// open; its part goes to the queue ahead (taking the acquire wait), and the frame records on in the
// slot's rest buffer, so what the warm-up recorded is under what the frame draws after it.
std::atomic<int> WarmUps{0};
std::atomic<bool> WarmUpSawScope{false};
void ClearTo(Flt r, Flt g, Flt b)          // the whole first colour target, in the open scope
{
   // vkCmdClearAttachments is valid only inside a rendering scope, so one is opened on the current
   // targets if none is active.
   if(!VkRenderingActive) VkBeginRendering(Renderer.cur, Renderer.curDepth);
   VkClearAttachment clear{VK_IMAGE_ASPECT_COLOR_BIT, 0, {}};
   clear.clearValue.color = VkClearColorValue{{r, g, b, 1}};
   const VkClearRect rect{{{0, 0}, {UInt(Fixture::Width), UInt(Fixture::Height)}}, 0, 1};
   vkCmdClearAttachments(VkCurrentCommandBuffer, 1, &clear, 1, &rect);
}
void ClearRed()
{
   WarmUps++;
   // Noted before ClearTo, which would open a missing scope itself and so hide that the warm-up
   // was called without one.
   WarmUpSawScope = VkRenderingActive && Renderer.cur[0] == &Renderer.swapchainColor;
   ClearTo(1, 0, 0);
}

TEST_F(RealDisplay, aFirstFrameWarmUpGoesAheadAndTheFrameRecordsOnOverIt)
{
   const Str shot = FromUTF8((folder.path / "warm-up.png").string().c_str());
   struct Case { const char *name; bool screenshotWaiting, frameClears; Color shown; };
   // The clears use only 0 and 1 in each channel. These become 0 and 255 with or without sRGB
   // encoding, so the pixel can be compared exactly.
   const Case cases[] = {
      {"the warm-up's part alone", false, false, Color{255, 0, 0, 255}},
      {"the frame clears after it", false, true, Color{0, 0, 255, 255}},
      {"a screenshot waits: no warm-up", true, true, Color{0, 0, 255, 255}},
   };
   for(const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      WarmUps = 0;
      WarmUpSawScope = false;
      // Set before the creation, which is what runs it, and cleared right after.
      D.firstFrameWarmUp = ClearRed;
      // The screenshot is requested either here, where the waiting request holds the warm-up back,
      // or after the creation further down. Either way one request is pending when the frame ends,
      // and the file is read back after that.
      if(c.screenshotWaiting) ASSERT_TRUE(RequestScreenshot(shot));
      ASSERT_TRUE(D.create());
      D.firstFrameWarmUp = nullptr;
      EXPECT_EQ(WarmUps, c.screenshotWaiting ? 0 : 1);
      EXPECT_EQ(VkCurrentCommandBuffer, c.screenshotWaiting ? VkSlotFrameCommandBuffer(0) : VkSlotRestCommandBuffer(0));
      // The acquire semaphore can be waited on once per acquire. If the warm-up's submit has used
      // it, the rest of the frame must not wait for it again; without a warm-up the wait is still
      // due.
      EXPECT_EQ(VkAcquirePending, c.screenshotWaiting) << "the part sent ahead takes the acquire wait";
      EXPECT_EQ(WarmUpSawScope, !c.screenshotWaiting) << "drawn into the first frame's own targets, their scope open";
      if(c.frameClears) ClearTo(0, 0, 1);
      if(!c.screenshotWaiting) ASSERT_TRUE(RequestScreenshot(shot));
      // Made anew in each pass, after D.create() has looked up the entry points of the new device.
      const Injected injected;
      VulkanEndFrame();
      EXPECT_EQ(Injected::presents, 1);
      EXPECT_EQ(VkCurrentCommandBuffer, VkSlotFrameCommandBuffer(1)) << "the next frame begins as any";
      Image back;
      ASSERT_TRUE(back.import(shot, IMAGE_MEMORY));
      const Color seen = back.color(Fixture::Width / 2, Fixture::Height / 2);
      EXPECT_EQ(Compare(seen, c.shown), 0) << int(seen.r) << " " << int(seen.g) << " " << int(seen.b) << " " << int(seen.a);
      VulkanEndFrame();
      EXPECT_EQ(VkCurrentCommandBuffer, VkSlotFrameCommandBuffer(0)) << "slot 0 again, from its own frame buffer";
      VulkanEndFrame();
      EXPECT_EQ(Injected::presents, 3);
      D.del();
   }
}

// A minimised window draws nothing, but a finished streamed texture still reaches its image.
TEST_F(RealDisplay, aMinimisedWindowStillAppliesAFinishedStreamSwap)
{
   ASSERT_TRUE(D.create());
   // A 1024 x 1024 RGBA8 texture with its chain in a disk file: more than the read buffer holds.
   const std::filesystem::path file = std::filesystem::temp_directory_path() / ("minimised_stream_" + std::to_string(getpid()) + ".img");
   {
      Image image;
      ASSERT_TRUE(image.create(1024, 1024, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 0));
      for(Int mip = 0; mip < image.mips; mip++) {
         ASSERT_TRUE(image.lock(LOCK_WRITE, mip));
         // Fills each mip with a value of its own: 0x40 for mip 0, 0x41 for mip 1 and so on.
         std::memset(image.lockData, 0x40 + mip, size_t(image.pitch2) * image.lockD);
         image.unlock();
      }
      File f;
      f.writeMemBlocks(1 << 20);
      ASSERT_TRUE(image.save(f));
      std::vector<Byte> bytes(size_t(f.size()));
      // Writing left the position at the end, so it goes back to the start before the whole file
      // is read into bytes.
      f.setPos(0);
      ASSERT_TRUE(f.get(bytes.data(), Int(bytes.size())));
      // The image was made with IMAGE_MEMORY; the changed byte makes the file describe a 2D
      // texture instead.
      bytes[18] = IMAGE_2D;                 // the mode byte: "IMG\0", version, w, h, d, type, mode
      std::FILE *out = std::fopen(file.c_str(), "wb");
      ASSERT_NE(out, nullptr);
      std::fwrite(bytes.data(), 1, bytes.size(), out);
      std::fclose(out);
   }
   State drawing{CountDraw, nullptr, nullptr, nullptr};
   State *const previous = StateActive;
   StateActive = &drawing;
   Draws = 0;
   {
      // The inner scope releases this reference before the stream loader and the image cache are
      // shut down below.
      ImagePtr texture;
      const Str name(file.c_str());
      texture.requireName(name.data());
      ASSERT_TRUE(texture.is());
      // The flags are 3 while the streamed part is outstanding and drop to 0 once DrawFrame has
      // applied it.
      ASSERT_EQ(texture->streamFlags, 3);
      // A deadline, so that a load which never finishes fails the assertion after the loop instead
      // of hanging the test.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while(!StreamLoadPending() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ASSERT_TRUE(StreamLoadPending());
      // Minimised only once the finished load is waiting, so the DrawFrame below is the call that
      // has to apply it.
      App.minimized = 1;
      EXPECT_TRUE(DrawFrame());
      App.minimized = 0;
      EXPECT_EQ(Draws, 0);
      EXPECT_EQ(texture->streamFlags, 0);
      EXPECT_EQ(texture->w, 1024);
      EXPECT_FALSE(StreamLoadPending());
   }
   StateActive = previous;
   ShutStreamLoad();
   ImageCache.del();
   std::filesystem::remove(file);
}

std::atomic<int> Kept{0};
void DrawUnlessKept()
{
   // Counts each call, kept or not; Kept counts just those where keepFrame() agreed. On a kept
   // frame it returns before recording anything, otherwise it clears the target.
   Draws++;
   if(D.keepFrame()) { Kept++; return; }
   D.clearCol(Color{0x0B, 0x0D, 0x12, 0xFF});
}

// A draw callback that says its picture has not changed keeps the shown one: no submit, no present,
// the open frame left open. The display still asks for a whole frame when the shown picture is
// missing, lost or wanted.
TEST_F(RealDisplay, aKeptFrameIsNotPresentedUnlessTheDisplayNeedsAWholeOne)
{
   ASSERT_TRUE(D.create());
   State keeping{DrawUnlessKept, nullptr, nullptr, nullptr};
   State *const previous = StateActive;
   StateActive = &keeping;
   Draws = Kept = 0;
   const Injected injected;
   // presents is the running total after the step, not the step's own number. A rebuild costs two
   // whole frames, one when it is asked for (3) and one for the remade swapchain (4).
   const struct { const char *step; void (*before)(); int presents; } steps[] = {
      {"the first frame after creation", [] {}, 1},
      {"an unchanged picture", [] {}, 1},
      {"unchanged again", [] {}, 1},
      {"a redraw asked for", [] { D.redraw(); }, 2},
      {"unchanged after it", [] {}, 2},
      {"a swapchain rebuild asked for", [] { D.swapchainRebuild = true; }, 3},
      {"the remade swapchain's first frame", [] {}, 4},
      {"a minimised window draws nothing", [] { App.minimized = 1; }, 4},
      {"restored: drawn in full", [] { App.minimized = 0; }, 5},
      {"unchanged once more", [] {}, 5},
   };
   int draws = 0, presents = 0;
   for(const auto &step : steps)
   {
      step.before();
      const int slot = VkFrameSlot;
      EXPECT_TRUE(DrawFrame()) << step.step;
      // The callback runs on kept frames too; only the minimised step skips it. Ten steps give 9
      // draws: 5 presented and 4 kept.
      if(!App.minimized) draws++;
      EXPECT_EQ(Draws, draws) << step.step;
      EXPECT_EQ(Injected::presents, step.presents) << step.step;
      // An unchanged total means the step presented nothing, so the slot read before DrawFrame
      // must still be current.
      if(step.presents == presents) { EXPECT_EQ(VkFrameSlot, slot) << step.step << ": nothing submitted"; }
      presents = step.presents;
   }
   EXPECT_EQ(Kept, 4);
   EXPECT_NE(VkCurrentCommandBuffer, VK_NULL_HANDLE) << "the kept frame stays open for the next one";

   StateActive = previous;
}

// A display deleted and made again has a new swapchain that shows nothing: its first frame is drawn
// and presented in full even when the picture before the deletion was.
TEST_F(RealDisplay, aDisplayMadeAgainPresentsItsFirstFrameInFull)
{
   State keeping{DrawUnlessKept, nullptr, nullptr, nullptr};
   State *const previous = StateActive;
   StateActive = &keeping;
   ASSERT_TRUE(D.create());
   EXPECT_TRUE(DrawFrame());
   D.del();
   ASSERT_TRUE(D.create());
   {
      const Injected injected;             // the device's own present, looked up at its creation
      // If the first display's shown picture were still remembered after D.del(), keepFrame()
      // would agree here and Kept would become 1.
      Kept = 0;
      EXPECT_TRUE(DrawFrame());
      EXPECT_EQ(Injected::presents, 1);
      EXPECT_EQ(Kept, 0);
   }
   StateActive = previous;
}

// Creation runs the first begin and each VulkanEndFrame one more, so with the switch at 3 the
// report is due in the second VulkanEndFrame. The fourth begin then shows that it is not written
// again.
void SelfTestChild(const std::string &folder, bool writes)
{
   const std::string path = folder + "/fault.json";
   setenv("TG_VK_DEVICE_FAULT_OUT", path.c_str(), 1);
   Fixture::LogLines log;
   EXIT_UNLESS(D.create());                // the first begin
   VulkanEndFrame();
   EXIT_UNLESS(log.count("[VulkanDeviceFault] selftest") == 0);
   VulkanEndFrame();                       // the third
   EXIT_UNLESS(log.count("[VulkanDeviceFault] selftest") == (writes ? 1u : 0u));
   if(writes) EXIT_UNLESS(log.has("[VulkanDeviceFault] selftest artifact=" + path) && std::filesystem::exists(path));
   VulkanEndFrame();
   EXIT_UNLESS(log.count("[VulkanDeviceFault] selftest") == (writes ? 1u : 0u));
   EXIT_UNLESS(writes == std::filesystem::exists(path));
   D.del();
   std::_Exit(0);
}

TEST_F(RealDisplay, theDeviceFaultSelfTestWritesItsReportOnTheNthBeginOnly)
{
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   // Only 3 names a begin that is reached; zero, a negative number and text that is no number must
   // leave the self-test off.
   for(const auto &[value, writes] : {std::pair{"3", true}, {"0", false}, {"-1", false}, {"x", false}})
   {
      SCOPED_TRACE(value);
      setenv("TG_VK_DEVICE_FAULT_SELFTEST", value, 1);
      EXPECT_EXIT(SelfTestChild(folder / value, writes), ::testing::ExitedWithCode(0), "");
   }
   unsetenv("TG_VK_DEVICE_FAULT_SELFTEST");
}

std::atomic<int> Shots{0};
std::atomic<ULong> ShotBegin{0};

void GiShotChild()
{
   // A lambda used as a plain function pointer cannot capture, so it writes to the globals above.
   // It is set before the creation, so a request made too early would be counted as well.
   SeamObserver = [](CChar8 *service, CChar8 *) { if(Equal(service, "RequestScreenshot")) { Shots++; ShotBegin = VkBeginCount; } };
   Fixture::LogLines log;
   EXIT_UNLESS(D.create());
   while(VkBeginCount < 405) VulkanEndFrame();
   // The loop runs five begins past the 400th, so a request repeated on later begins would bring
   // Shots above 1.
   EXIT_UNLESS(Shots == 1 && ShotBegin == 400);
   EXIT_UNLESS(log.has("[GI_SHOT] captured -> gi.png"));
   D.del();
   std::_Exit(0);
}

TEST_F(RealDisplay, theGiShotIsRequestedOnceOnTheFourHundredthBegin)
{
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   setenv("TG_GI_SHOT", "gi.png", 1);
   EXPECT_EXIT(GiShotChild(), ::testing::ExitedWithCode(0), "");
   unsetenv("TG_GI_SHOT");
}

// Stands in for three command-buffer entry points. The one named by which returns an error without
// reaching the driver, the others are passed on; an empty name refuses none. The host-memory error
// is -1 and the device-memory error -2, the numbers in the expected texts.
struct Refusing {
   static inline PFN_vkEndCommandBuffer   RealEnd = nullptr;
   static inline PFN_vkResetCommandBuffer RealReset = nullptr;
   static inline PFN_vkBeginCommandBuffer RealBegin = nullptr;
   static inline const char *which = "";
   static VKAPI_ATTR VkResult VKAPI_CALL End(VkCommandBuffer cb) { return Equal(which, "end") ? VK_ERROR_OUT_OF_HOST_MEMORY : RealEnd(cb); }
   static VKAPI_ATTR VkResult VKAPI_CALL Reset(VkCommandBuffer cb, VkCommandBufferResetFlags f) { return Equal(which, "reset") ? VK_ERROR_OUT_OF_DEVICE_MEMORY : RealReset(cb, f); }
   static VKAPI_ATTR VkResult VKAPI_CALL Begin(VkCommandBuffer cb, const VkCommandBufferBeginInfo *i) { return Equal(which, "begin") ? VK_ERROR_OUT_OF_HOST_MEMORY : RealBegin(cb, i); }
};

void RefusedCommandBufferChild(const char *which)
{
   // EXPECT_EXIT matches its pattern against the child's stderr only, so both the fatal text and
   // the log lines are sent there.
   Fixture::FatalTextToStderr();
   LogHook = [](const Str &line) { std::fprintf(stderr, "%s", ToUTF8(line).data()); };
   if(!D.create()) std::_Exit(1);
   // Hooked after the creation, which looks up these pointers and begins the first frame with the
   // real functions.
   Refusing::RealEnd = vkEndCommandBuffer; Refusing::RealReset = vkResetCommandBuffer; Refusing::RealBegin = vkBeginCommandBuffer;
   vkEndCommandBuffer = &Refusing::End; vkResetCommandBuffer = &Refusing::Reset; vkBeginCommandBuffer = &Refusing::Begin;
   Refusing::which = which;
   // One call reaches all three: it ends the open buffer, then resets and begins the next one. If
   // it returns, the exit with 0 below fails the parent's check for 255.
   VulkanEndFrame();
   std::_Exit(0);
}

TEST_F(RealDisplay, aRefusedCommandBufferEndResetOrBeginEndsTheProgramWithItsText)
{
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   setenv("TG_NO_MSG_BOX", "1", 1);
   const struct { const char *which, *text; } cases[] = {
      {"end",   "\\[Vulkan\\] final vkEndCommandBuffer returned -1\n.*Vulkan final command-buffer finalization failed \\(vkEndCommandBuffer returned -1\\)\\."},
      {"reset", "\\[Vulkan\\] vkResetCommandBuffer returned -2\n.*Vulkan command-buffer reset failed \\(vkResetCommandBuffer returned -2\\)\\."},
      {"begin", "\\[Vulkan\\] vkBeginCommandBuffer returned -1\n.*Vulkan command-buffer begin failed \\(vkBeginCommandBuffer returned -1\\)\\."},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.which);
      EXPECT_EXIT(RefusedCommandBufferChild(c.which), ::testing::ExitedWithCode(255), c.text);
   }
   unsetenv("TG_NO_MSG_BOX");
}

// No line comes below 64 sets. After that a peak is logged once it exceeds the last logged one by
// more than a quarter: 64 + 16 = 80 gives 81, and 81 + 20 = 101 gives 102. The next would be past
// 102 + 25 = 127, but reaching the capacity of 110 logs a line of its own.
void DescriptorPeakChild()
{
   Fixture::LogLines log;
   VkDescriptorSetsPerPool = 110;
   for(UInt sets = 1; sets <= 130; sets++)
   {
      // Held at 110 from there on, so the last 21 rounds report a full pool and must add only one
      // line.
      VkDescriptorCounters.frameSets = std::min(sets, 110u);
      VkLogDescriptorPeak();
      // The logging call closes the frame's count; without the reset the sets of one frame would
      // add to the next.
      EXIT_UNLESS(VkDescriptorCounters.frameSets == 0);
   }
   const std::vector<std::string> expected = {
      "Vulkan descriptor pool peak: 64/110 sets per frame", "Vulkan descriptor pool peak: 81/110 sets per frame",
      "Vulkan descriptor pool peak: 102/110 sets per frame", "Vulkan descriptor pool peak: 110/110 sets per frame",
   };
   // Compares the whole log, so an extra or repeated line fails as well as a missing one.
   EXIT_UNLESS(log.all() == expected);
   VkDescriptorCounters.failures = 3;
   // More sets than the pool holds, together with failed allocations, must add the exhausted note
   // with the failure count.
   VkDescriptorCounters.frameSets = 140;
   VkLogDescriptorPeak();
   EXIT_UNLESS(log.has("Vulkan descriptor pool peak: 140/110 sets per frame [EXHAUSTED, 3 alloc failures]"));
   std::_Exit(0);
}

// Needs no display or device, as the child only sets counters. It runs in a child so that the
// changed pool size and counters do not reach other tests.
TEST(FramePeaks, descriptorPeakLinesComeAtEachQuarterAndOnceAtThePoolCapacity)
{
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   EXPECT_EXIT(DescriptorPeakChild(), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace TG
