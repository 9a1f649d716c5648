// The screenshot readback over the lavapipe test device: the copy recorded in the frame's command
// buffer, and the finish driven with readbacks the test fills for the swapchain formats lavapipe
// does not offer.
#include "Graphics/Display/Device.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/RenderingScope.h"
#include "Graphics/Display/Swapchain.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Gpu/ResourceTracker.h"
#include "Graphics/Gpu/Screenshot.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/SRGBTables.h"
#include "Misc/Scalar.h"
#include "Misc/Sync.h"
#include "Misc/Text.h"

#include "Engine/Graphics/Display/LogLines.h"
#include "Engine/Graphics/Gpu/EngineDevice.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace TG {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// A file that cannot be opened gives an empty vector, which FileKind turns into -1, so a missing
// file shows up as a failed comparison.
Bytes FileBytes(const fs::path &p)
{
   std::ifstream in(p, std::ios::binary);
   return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Str Name(const fs::path &p) { return FromUTF8(p.string().c_str()); }

// Copies the waiting name while the lock is held. An empty name may convert to a null pointer, and
// a std::string must not be built from null, hence the fallback.
std::string Pending()
{
   const ScopedSyncLock guard(ScreenshotLock);
   const Str8 utf8 = ToUTF8(ScreenshotPending);
   return utf8.data() ? utf8.data() : "";
}

class Screenshot : public Fixture::EngineFrame {
protected:
   void SetUp() override
   {
      EngineFrame::SetUp();
      // A fatal failure in the base SetUp returns only from that function. Without this check the
      // lines below would go on with a device that may not exist.
      if(HasFatalFailure()) return;
      FillSRGBTables();                    // the engine's start-up does this before any frame
      // The process id keeps test processes that run side by side out of each other's folder.
      // Leftovers under the same id are removed first.
      dir = fs::temp_directory_path() / ("tg_screenshot_" + std::to_string(::getpid()));
      fs::remove_all(dir);
      fs::create_directories(dir);
      savedFence = VkFrameFences[0];
      VkFenceCreateInfo info = vkInfo<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
      // Created signalled, so a wait on it returns at once in the tests that fill a readback by
      // hand and submit nothing.
      info.flags = VK_FENCE_CREATE_SIGNALED_BIT;
      ASSERT_EQ(vkCreateFence(VkLogicalDevice, &info, nullptr, &fence), VK_SUCCESS);
      // Frame slot 0 now uses the test's own fence; TearDown puts the saved one back.
      VkFrameFences[0] = fence;
      savedFormat = VkSwapchainFormat;
      savedExtent = VkSwapchainExtent;
      savedIndex = VkImageIndex;
      savedLayout = VkSwapchainLayout;
   }
   void TearDown() override
   {
      // The GPU may still be using the readback buffer, the image or the fence, so the wait comes
      // before anything is destroyed. The device is checked because SetUp may have stopped early.
      if(VkLogicalDevice) vkDeviceWaitIdle(VkLogicalDevice);
      VkDestroyBuffer(VkScreenshotInFlight.buffer);
      // A fresh record also resets name, size and format, so the next test does not start with a
      // capture in flight.
      VkScreenshotInFlight = VkScreenshotReadback();
      {
         const ScopedSyncLock guard(ScreenshotLock);
         ScreenshotPending.clear();
         ScreenshotAlpha = ScreenshotTooLargeLogged = ScreenshotResult = false;
      }
      // Only empties the list. The image in it belongs to this fixture and is destroyed by the
      // next line.
      VkSwapchainImages.del();
      if(image.image) { VkResourceTracker.removeImage(image.image); vmaDestroyImage(VkAllocator, image.image, image.allocation); }
      VkSwapchainFormat = savedFormat;
      VkSwapchainExtent = savedExtent;
      VkImageIndex = savedIndex;
      VkSwapchainLayout = savedLayout;
      // Restored before the test's fence is destroyed, so the global never holds a dead handle.
      VkFrameFences[0] = savedFence;
      if(fence) vkDestroyFence(VkLogicalDevice, fence, nullptr);
      fs::remove_all(dir);
      EngineFrame::TearDown();
   }

   // A readback in flight as the copy leaves it, its bytes written by the CPU.
   void readback(UInt format, Int bytesPerPixel, Int w, Int h, const Bytes &pixel, const fs::path &file, Bool alpha)
   {
      Bytes data;
      for(Int i = 0; i < w * h; i++) data.insert(data.end(), pixel.begin(), pixel.end());
      // The pixel must be exactly bytesPerPixel long: 8 bytes at 5 x 3 make 120. A mismatch would
      // give the finish fewer bytes than width, height and pixel size promise.
      ASSERT_EQ(data.size(), size_t(bytesPerPixel * w * h));
      VkScreenshotReadback &r = VkScreenshotInFlight;
      // Filled from data at creation, in place of a GPU copy. The origin "VkScreenshot" is the one
      // trackerHasReadback looks for.
      r.buffer = VkCreateBuffer(Int(data.size()), VK_BUFFER_USAGE_TRANSFER_DST_BIT, true, data.data(), "VkScreenshot");
      ASSERT_TRUE(r.buffer && r.buffer->mapped);
      r.width = w; r.height = h; r.bytesPerPixel = bytesPerPixel; r.format = format;
      r.name = Name(file); r.alpha = alpha;
   }

   // True while a buffer with the readback's origin is registered; the tests use it to see the
   // buffer come and go.
   static bool trackerHasReadback()
   {
      const ScopedSyncLock guard(VkResourceTracker.lock);
      for(Int i = 0; i < VkResourceTracker.buffers.elms(); i++)
      {
         // Buffers can be registered without an origin, so null is skipped before the string is
         // built.
         CChar8 *const origin = VkResourceTracker.buffers[i].origin;
         if(origin && std::string(origin) == "VkScreenshot") return true;
      }
      return false;
   }

   // A 4 x 3 colour image standing in for the swapchain's one image, cleared to colour.
   void swapchainImage(VkFormat format, VkClearColorValue colour)
   {
      VkImageCreateInfo info = vkInfo<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
      info.imageType = VK_IMAGE_TYPE_2D;
      info.format = format;
      info.extent = {4, 3, 1};
      info.mipLevels = info.arrayLayers = 1;
      info.samples = VK_SAMPLE_COUNT_1_BIT;
      // Destination for the clear below, source for the screenshot's own copy.
      info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
      VmaAllocationCreateInfo memory{};
      memory.usage = VMA_MEMORY_USAGE_AUTO;
      ASSERT_EQ(vmaCreateImage(VkAllocator, &info, &memory, &image.image, &image.allocation, nullptr), VK_SUCCESS);
      const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      VkResourceTracker.addImage(image.image, "test");
      // From here the engine's globals describe this image as the whole swapchain: one image,
      // index 0, 4 x 3. The tests then bend single values to provoke refusals.
      VkSwapchainImages.setNum(1);
      VkSwapchainImages[0] = image.image;
      VkSwapchainFormat.format = format;
      VkSwapchainExtent = {4, 3};
      VkImageIndex = 0;
      VkImageMemoryBarrier toDst = vkInfo<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
      toDst.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
      toDst.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
      toDst.srcQueueFamilyIndex = toDst.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      toDst.image = image.image;
      toDst.subresourceRange = range;
      // The clear needs the image in the transfer layout, so the barrier is recorded before it.
      // Both only go into the open command buffer and take effect when submitFrame sends it.
      vkCmdPipelineBarrier(VkCurrentCommandBuffer, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &toDst);
      vkCmdClearColorImage(VkCurrentCommandBuffer, image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour, 1, &range);
      // Tells the engine which layout the image will really be in, so that the copy's transition
      // starts from the right one.
      VkSwapchainLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
   }

   // The open frame ended and submitted with slot 0's fence, as a screenshot frame's direct path does.
   void submitFrame()
   {
      ASSERT_EQ(vkEndCommandBuffer(VkCurrentCommandBuffer), VK_SUCCESS);
      // The fence was created signalled, and a submission needs an unsignalled one. After this the
      // finish has real GPU work to wait for.
      ASSERT_EQ(vkResetFences(VkLogicalDevice, 1, &fence), VK_SUCCESS);
      VkSubmitInfo submit = vkInfo<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
      submit.commandBufferCount = 1;
      submit.pCommandBuffers = &VkCurrentCommandBuffer;
      ASSERT_EQ(vkQueueSubmit(VkGraphicsQueue, 1, &submit, fence), VK_SUCCESS);
   }

   fs::path dir;
   VkFence fence = VK_NULL_HANDLE, savedFence = VK_NULL_HANDLE;
   VkSurfaceFormatKHR savedFormat{};
   VkExtent2D savedExtent{};
   Int savedIndex = -1;
   UInt savedLayout = 0;
   // The fixture's record of handle and allocation, not the engine's Image that FirstPixel loads
   // files with.
   Fixture::EngineDevice::Image image{};
};

// Written file: PNG colour type (2 RGB, 6 RGBA) from IHDR, or 'J' for a JPEG.
int FileKind(const Bytes &b)
{
   // Tells the kinds apart by their first bytes: FF D8 opens a JPEG, and PNG has its letters at
   // offsets 1 to 3. The PNG colour type sits at offset 25, after the 8-byte signature, 8 bytes of
   // chunk length and type, 8 of width and height and 1 of bit depth, so at least 26 bytes are
   // needed. Anything else, an empty file included, gives -1.
   if(b.size() > 2 && b[0] == 0xFF && b[1] == 0xD8) return 'J';
   if(b.size() < 26 || b[1] != 'P' || b[2] != 'N' || b[3] != 'G') return -1;
   return b[25];
}

// Reads the file back through the engine's own importer. Each test image is one flat colour, so a
// single pixel away from the edge stands for all. A failed import is reported here and then yields
// all zeros.
Color FirstPixel(const fs::path &file)
{
   Image back;
   EXPECT_TRUE(back.import(Name(file), IMAGE_MEMORY));
   return back.w > 0 ? back.color(1, 1) : Color{0, 0, 0, 0};
}

// The linear-light value an sRGB byte encodes; a clear of an sRGB image takes linear values.
float Linear(int srgb) { const double c = srgb / 255.0; return float(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4)); }

// Four half floats, red first, each with its low byte first: 1.0 is 0x3C00 and becomes the bytes
// 00 3C. The result is the 8 bytes of one pixel.
Bytes Half4(Flt r, Flt g, Flt b, Flt a)
{
   Bytes out;
   for(const Flt f : {r, g, b, a}) { UShort h = 0; FloatToHalf(h, f); out.push_back(Byte(h)); out.push_back(Byte(h >> 8)); }
   return out;
}

} // namespace

TEST_F(Screenshot, eachSwapFormatWritesItsFileByExtensionAndAlphaFlag)
{
   // The packed value is 0xFFF003FF, stored low byte first in the table below as FF 03 F0 FF.
   const UInt rgb10 = 1023u | (0u << 10) | (1023u << 20) | (3u << 30); // A2B10G10R10: red and blue full, opaque
   // One row is a pixel as it lies in the readback and what the file must hold. Rows that list
   // blue first, such as {30, 20, 10, 40}, have to come out as 10, 20, 30. Without the alpha flag
   // the source alpha of 40 is dropped and the file reads back opaque; with it the PNG is of kind
   // 6 and keeps 40.
   struct Case { UInt format; Int bpp; Bytes pixel; CChar8 *file; Bool alpha; int kind; Color expect; };
   const Case cases[] = {
      {97, 8, Half4(1.0f, 0.5f, 0.0f, 1.0f), "f16.png",    false, 2,   {255, 188, 0, 255}}, // linear 0.5 is sRGB 188
      {97, 8, Half4(1.0f, 0.5f, 0.0f, 1.0f), "f16a.png",   true,  6,   {255, 188, 0, 255}},
      {64, 4, {Byte(rgb10), Byte(rgb10 >> 8), Byte(rgb10 >> 16), Byte(rgb10 >> 24)}, "rgb10.png", false, 2, {255, 0, 255, 255}},
      {37, 4, {10, 20, 30, 40},  "rgba.png",   false, 2,   {10, 20, 30, 255}},
      {44, 4, {30, 20, 10, 40},  "bgra.png",   false, 2,   {10, 20, 30, 255}},
      {43, 4, {10, 20, 30, 40},  "srgb.png",   false, 2,   {10, 20, 30, 255}},
      {50, 4, {30, 20, 10, 40},  "bgrs.png",   false, 2,   {10, 20, 30, 255}},
      {50, 4, {30, 20, 10, 40},  "bgrsa.png",  true,  6,   {10, 20, 30, 40}},
      {50, 4, {30, 20, 10, 255}, "bgrs.jpg",   false, 'J', {10, 20, 30, 255}},
   };
   for(const Case &c : cases)
   {
      SCOPED_TRACE(c.file);
      const fs::path file = dir / c.file;
      Fixture::LogLines log;
      readback(c.format, c.bpp, 5, 3, c.pixel, file, c.alpha);
      // Nothing was submitted here: the finish works on bytes the CPU wrote, with the fence
      // already signalled.
      VkScreenshotFinish();
      // The streamed part is evaluated only when the check fails, so front() is never called on an
      // empty list.
      EXPECT_TRUE(log.all().empty()) << log.all().front();
      EXPECT_EQ(VkScreenshotInFlight.buffer, nullptr);
      EXPECT_FALSE(trackerHasReadback());
      const Bytes bytes = FileBytes(file);
      ASSERT_EQ(FileKind(bytes), c.kind);
      const Color got = FirstPixel(file);
      // JPEG is lossy and may be off by 3; a PNG gets 1 for rounding in the conversions. Alpha is
      // compared exactly.
      const int tolerance = c.kind == 'J' ? 3 : 1;
      EXPECT_NEAR(got.r, c.expect.r, tolerance);
      EXPECT_NEAR(got.g, c.expect.g, tolerance);
      EXPECT_NEAR(got.b, c.expect.b, tolerance);
      EXPECT_EQ(got.a, c.expect.a);
   }
}

TEST_F(Screenshot, failuresLogTheNameDropTheCaptureAndFreeTheBuffer)
{
   // The temporary stream closes at the end of the statement, so the file is on disk before the
   // cases run.
   std::ofstream(dir / "plain") << "x";
   // The reason is the text expected after the file name: the format case gives one, while the
   // failed write logs the name alone.
   struct Case { UInt format; fs::path file; std::string reason; };
   const Case cases[] = {
      {58, dir / "a.png",           " (unsupported swap format 58)"},
      {44, dir / "plain" / "a.png", ""},   // the folder is a plain file
   };
   for(const Case &c : cases)
   {
      Fixture::LogLines log;
      readback(c.format, 4, 2, 2, {1, 2, 3, 4}, c.file, false);
      // Read before the finish, which frees the record. The log is then cleared so that exactly
      // this one handle may appear in it.
      const uint64_t handle = Fixture::HandleOf(VkScreenshotInFlight.buffer->buffer);
      Fixture::DestroyLog::handles.clear();
      VkScreenshotFinish();
      EXPECT_EQ(log.all(), std::vector<std::string>{"VkScreenshotFinish: failed to write '" + c.file.string() + "'" + c.reason});
      EXPECT_EQ(Fixture::DestroyLog::handles, std::vector<uint64_t>{handle});
      EXPECT_EQ(VkScreenshotInFlight.buffer, nullptr);
      // A path below a plain file counts as not existing, so the check also holds for the second
      // case.
      EXPECT_FALSE(fs::exists(c.file));
   }
}

TEST_F(Screenshot, nothingIsRecordedWithoutANameAnImageOrASize)
{
   // With a real image in place, a refusal comes from the condition being tried and not from a
   // missing swapchain.
   swapchainImage(VK_FORMAT_B8G8R8A8_SRGB, {{0, 0, 0, 1}});
   const VkCommandBuffer cb = VkCurrentCommandBuffer;
   EXPECT_FALSE(VkScreenshotRecordCopy(cb));           // no name pending
   ASSERT_TRUE(RequestScreenshot(Name(dir / "a.png")));
   VkImageIndex = -1;
   EXPECT_FALSE(VkScreenshotRecordCopy(cb));
   VkImageIndex = 1;                                   // past the image count
   EXPECT_FALSE(VkScreenshotRecordCopy(cb));
   // The index is valid again before the width becomes 0, so the next refusal is due to the size.
   VkImageIndex = 0;
   VkSwapchainExtent = {0, 3};
   EXPECT_FALSE(VkScreenshotRecordCopy(cb));
   EXPECT_FALSE(VkScreenshotRecordCopy(VK_NULL_HANDLE));
   EXPECT_EQ(VkScreenshotInFlight.buffer, nullptr);
   EXPECT_FALSE(trackerHasReadback());
   // The refusals did not use up the request; a later frame could still serve it.
   EXPECT_EQ(Pending(), (dir / "a.png").string());
}

TEST_F(Screenshot, aReadbackTooLargeLogsOncePerRequestAndStaysPending)
{
   swapchainImage(VK_FORMAT_R16G16B16A16_SFLOAT, {{0, 0, 0, 1}});
   // Only the reported size grows; the image itself stays 4 x 3, so the refusal must come before
   // any copy is recorded. The product is one more than the largest signed 32-bit value,
   // 2147483647.
   VkSwapchainExtent = {16384, 16384};                 // 8 x 16384 x 16384 = 2147483648 bytes
   Fixture::LogLines log;
   ASSERT_TRUE(RequestScreenshot(Name(dir / "a.png")));
   // Ten frames with the same request pending must leave one line, not ten.
   for(Int frame = 0; frame < 10; frame++) EXPECT_FALSE(VkScreenshotRecordCopy(VkCurrentCommandBuffer));
   const std::string line = "VkScreenshotRecordCopy: readback is too large (2147483648 bytes)";
   EXPECT_EQ(log.all(), std::vector<std::string>{line});
   EXPECT_EQ(Pending(), (dir / "a.png").string());
   // A new request replaces the waiting name and lets the message be logged once more, hence two
   // equal lines below.
   ASSERT_TRUE(RequestScreenshot(Name(dir / "b.png")));
   EXPECT_FALSE(VkScreenshotRecordCopy(VkCurrentCommandBuffer));
   EXPECT_EQ(log.all(), (std::vector<std::string>{line, line}));
   VkSwapchainExtent = {4, 3};                         // a smaller swapchain serves the same request
   // At 4 x 3 the readback is 96 bytes. The copy takes the name with it, which leaves nothing
   // pending.
   EXPECT_TRUE(VkScreenshotRecordCopy(VkCurrentCommandBuffer));
   EXPECT_EQ(Pending(), "");
}

TEST_F(Screenshot, theCopiedImageIsWrittenAsNamedWhileANewNameWaits)
{
   // The clear takes linear values and the image stores them sRGB-encoded, so the stored bytes,
   // and then the file, should show 168, 200 and 247.
   swapchainImage(VK_FORMAT_B8G8R8A8_SRGB, {{Linear(168), Linear(200), Linear(247), 1}});
   // The folder "shots" does not exist yet, so writing the file includes creating it.
   ASSERT_TRUE(RequestScreenshot(Name(dir / "shots" / "a.png")));
   {
      const ScopedSyncLock guard(ScreenshotLock);
      // Set after the request, because making a request clears the flag.
      ScreenshotAlpha = true;
   }
   ASSERT_TRUE(VkScreenshotRecordCopy(VkCurrentCommandBuffer));
   // The copy leaves the image as a transfer source and records that in the global, so that later
   // transitions start from there.
   EXPECT_EQ(VkSwapchainLayout, UInt(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL));
   EXPECT_TRUE(trackerHasReadback());
   EXPECT_EQ(Pending(), "");
   ASSERT_TRUE(RequestScreenshot(Name(dir / "b.png"))); // stored while the readback is in flight
   // The readback has its pixels only once the GPU has run the copy, so the submission must come
   // before the finish.
   submitFrame();
   VkScreenshotFinish();
   EXPECT_FALSE(trackerHasReadback());
   const fs::path a = dir / "shots" / "a.png";
   EXPECT_EQ(FileKind(FileBytes(a)), 6);               // the flag copied with the name keeps alpha
   const Color got = FirstPixel(a);
   EXPECT_NEAR(got.r, 168, 1);
   EXPECT_NEAR(got.g, 200, 1);
   EXPECT_NEAR(got.b, 247, 1);
   // The finish uses the name taken when the copy was recorded; the newer name stays pending and
   // gets no file yet.
   EXPECT_FALSE(fs::exists(dir / "b.png"));
   EXPECT_EQ(Pending(), (dir / "b.png").string());
   // Taken after the last call to Pending, which locks for itself, and held to the end of the test
   // for both flags.
   const ScopedSyncLock guard(ScreenshotLock);
   EXPECT_TRUE(ScreenshotResult);
   EXPECT_FALSE(ScreenshotAlpha);                      // the new request cleared it
}

TEST_F(Screenshot, aReadbackBufferShortageLeavesTheRequestForTheNextFrame)
{
   swapchainImage(VK_FORMAT_B8G8R8A8_SRGB, {{Linear(168), Linear(200), Linear(247), 1}});
   ASSERT_TRUE(RequestScreenshot(Name(dir / "a.png")));
   setenv("TG_VK_OOM_INJECT", "1", 1);     // the next GPU allocation, the readback buffer's, fails
   // Set back along with each change of the variable, here and after the failed copy, so the
   // injection covers this one attempt and does not reach later tests.
   VkOomInjectCountdown = -1;
   {
      Fixture::LogLines log;
      EXPECT_FALSE(VkScreenshotRecordCopy(VkCurrentCommandBuffer));
      EXPECT_GE(log.count("[VkMemory] "), 1u) << "buffer creation reports its own failure";
   }
   unsetenv("TG_VK_OOM_INJECT");
   VkOomInjectCountdown = -1;
   // The unchanged layout shows that the buffer is obtained before any barrier is recorded, so a
   // failed attempt leaves the command buffer as it was.
   EXPECT_EQ(VkSwapchainLayout, UInt(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL)); // nothing recorded
   EXPECT_EQ(Pending(), (dir / "a.png").string());
   EXPECT_FALSE(trackerHasReadback());
   // The second attempt serves the same request without a new call to RequestScreenshot.
   ASSERT_TRUE(VkScreenshotRecordCopy(VkCurrentCommandBuffer));
   submitFrame();
   VkScreenshotFinish();
   // Kind 2, plain RGB, since this request never set the alpha flag.
   EXPECT_EQ(FileKind(FileBytes(dir / "a.png")), 2);
   const Color got = FirstPixel(dir / "a.png");
   EXPECT_NEAR(got.b, 247, 1);
}

} // namespace TG
