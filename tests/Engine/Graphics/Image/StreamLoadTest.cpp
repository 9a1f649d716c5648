// Streamed texture loads on lavapipe: large IMG files stored in a pak on disk, loaded through the
// "Image" cache, with the streaming thread's deferred read and the swap under GpuLock.
#include <gtest/gtest.h>

#include "File/File.h"
#include "File/PakSet.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Image/ImageCache.h"
#include "Graphics/Image/StreamLoad.h"
#include "Graphics/Pixel/ImageType.h"
#include "Misc/Str.h"
#include "ImageGpu.h"
#include "ImageLevels.h"
#include "PakWriter.h"

#include <chrono>
#include <dirent.h>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace TG {
namespace {

using Test::FillLevels;
using Test::LevelBytes;
using Test::Saved;
using Bytes = std::vector<Byte>;

// A w x w IMAGE_R8G8B8A8 with its full chain, saved as an IMAGE_2D file; seed tells files apart.
Bytes Texture(const Int w, const Int seed, TG::Image *original = nullptr)
{
   TG::Image image;
   EXPECT_TRUE(image.create(w, w, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 0));
   FillLevels(image, [seed](Int mip, Int, UInt b) { return b * 13 + mip * 7 + seed; });
   Bytes bytes = Saved(image);
   // The offset is 4 + 1 + 3 * 4 + 1 = 18. The image was made in memory, so its saved mode has to
   // be changed for the load to create a GPU texture.
   bytes[18] = IMAGE_2D;                   // the mode byte: "IMG\0", version, w, h, d, type, mode
   if(original) image.copy(*original);
   return bytes;
}

// The count includes the directory's own descriptor and the entries for . and .., so it is only
// good for comparing with another call. It is 0 if the directory can't be opened.
Int OpenDescriptors()
{
   Int n = 0;
   if(DIR *dir = opendir("/proc/self/fd")) {
      while(readdir(dir)) n++;
      closedir(dir);
   }
   return n;
}

// Polls once a millisecond and gives up after 20 seconds, so a job that never ends fails its test
// instead of hanging the run. A condition that already holds returns without sleeping.
template<typename F> Bool WaitFor(F done)
{
   const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
   while(!done()) {
      if(std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
   }
   return true;
}

// Writes a pak with two textures large enough to stream and one small enough not to, and makes it
// the mounted pak. A test holds the streaming thread where it needs a fixed order, loads by name
// through the cache, and applies finished jobs with applyFrame.
class StreamLoad : public Test::ImageGpu {
protected:
   std::string pak;
   TG::Image   original;                   // big.img's levels

   void SetUp() override
   {
      ImageGpu::SetUp();
      // A fatal failure in the base's SetUp only returns from that function, so it has to be
      // checked here.
      if(HasFatalFailure()) return;
      std::vector<PakWriter::Item> items;
      const auto add = [&](const char *name, Bytes data) {
         PakWriter::Item item;
         item.path = name;
         item.data = std::move(data);
         items.push_back(item);
      };
      add("big.img", Texture(1024, 1, &original));
      add("big2.img", Texture(1024, 2));
      add("small.img", Texture(64, 3));
      // The process id keeps test processes that run side by side from writing the same file.
      pak = (std::filesystem::temp_directory_path() / ("stream_load_" + std::to_string(getpid()) + ".pak")).string();
      std::string error;
      ASSERT_TRUE(PakWriter::Write(pak, items, PakWriter::Options(), error)) << error;
      Paks.del();
      ASSERT_TRUE(Paks.add(Str(pak.c_str())));
   }
   void TearDown() override
   {
      // The holds and the forced failure outlast a test that stopped at an assertion, so they are
      // lifted here for the next one.
      StreamLoadHoldThread(false);
      StreamLoadHoldInFlight(false);
      StreamLoadFailCreation(false);
      ShutStreamLoad();
      ImageCache.del();
      ImageCache.lockMain();
      ImageCache.mode = CACHE_FAIL_NULL;
      ImageCache.unlockMain();
      // The images go before the pak and before the base's TearDown.
      original.del();
      Paks.del();
      std::filesystem::remove(pak);
      ImageGpu::TearDown();
   }

   // Does the frame's part of streaming: with GpuLock held, finished jobs are swapped into their
   // images. Don't call it from a place that makes another thread wait for that lock.
   static void applyFrame()
   {
      const ScopedSyncLock guard(D.GpuLock);
      StreamLoadApplyFrame();
   }
   Bytes fileMip0() { return LevelBytes(original, 0); }
};

TEST_F(StreamLoad, aCachedTextureReportsItsFullSizeAtOnceAndTheSameImageHoldsTheCompleteOneAfterTheFrame)
{
   ImagePtr big;
   big.requireName(u"big.img");
   ASSERT_TRUE(big.is());
   TG::Image *const image = big.image();
   EXPECT_EQ(image->w, 1024);
   EXPECT_EQ(image->h, 1024);
   EXPECT_EQ(image->mips, 11);
   EXPECT_EQ(image->streamFlags, 3);
   // The 64 KiB read buffer holds mips 10 .. 4 (21 844 bytes); mip 3 alone is 64 KiB.
   EXPECT_EQ(image->skippedMips, 4);
   // Taken while the job is unapplied, so the + 1 below counts the swap and nothing else.
   const ULong before = ImageVersionGet(*image);

   ASSERT_TRUE(WaitFor([] { return StreamLoadPending(); }));
   applyFrame();
   // The swap happens inside the same Image object, so pointers taken before it stay good.
   EXPECT_EQ(big.image(), image);
   EXPECT_EQ(image->streamFlags, 0);
   EXPECT_EQ(image->skippedMips, 0);
   EXPECT_EQ(image->w, 1024);
   EXPECT_EQ(image->mips, 11);
   EXPECT_EQ(ImageVersionGet(*image), before + 1);
   EXPECT_EQ(LevelBytes(*image, 0), fileMip0());
   applyFrame();                           // nothing left: no second change
   EXPECT_EQ(ImageVersionGet(*image), before + 1);
}

// Each block lacks one condition for streaming: data beyond the read buffer, a file from the disk,
// or being an element of the cache. The 64 x 64 chain is 21 844 bytes of pixels and fits the 64
// KiB buffer whole.
TEST_F(StreamLoad, texturesThatAreNotStreamed)
{
   {  // all its data is in the read buffer
      ImagePtr small;
      small.requireName(u"small.img");
      ASSERT_TRUE(small.is());
      EXPECT_EQ(small->streamFlags, 0);
      EXPECT_EQ(small->w, 64);
   }
   // The same size and seed as big.img, so its levels can be compared with the original's.
   const Bytes bytes = Texture(1024, 1);
   {  // a memory file, through TG::Image::load(File): not exclusive
      File f(bytes.data(), Long(bytes.size()));
      TG::Image image;
      ASSERT_TRUE(image.load(f));
      EXPECT_EQ(image.streamFlags, 0);
      EXPECT_EQ(LevelBytes(image, 0), fileMip0());
   }
   {  // a memory file read as the only user of it
      File f(bytes.data(), Long(bytes.size()));
      Byte magic[4];
      // loadIMG starts behind the four magic bytes, so they are taken off first.
      ASSERT_TRUE(f.get(magic, 4));
      TG::Image image;
      ASSERT_TRUE(image.loadIMG(f, Str("big.img"), true));
      EXPECT_EQ(image.streamFlags, 0);
   }
   {  // by name from the disk pak, but not an element of the cache
      TG::Image image;
      ASSERT_TRUE(image.load(Str("big.img")));
      EXPECT_EQ(image.streamFlags, 0);
      EXPECT_EQ(image.skippedMips, 0);
      EXPECT_EQ(LevelBytes(image, 0), fileMip0());
   }
   EXPECT_TRUE(StreamLoadIdle());
}

TEST_F(StreamLoad, aLockOnAnotherThreadWaitsForTheSwapWhileUnderGpuLockItFailsAtOnce)
{
   // Held before the load; otherwise the job could finish before the checks that need it pending.
   StreamLoadHoldThread(true);
   ImagePtr big;
   big.requireName(u"big.img");
   ASSERT_TRUE(big.is());
   ASSERT_EQ(big->streamFlags, 3);
   {
      // The swap needs GpuLock as well, so a lock call that waited for it while holding GpuLock
      // would never return. It has to fail instead, and the 5 seconds only tell a quick failure
      // from a wait.
      const ScopedSyncLock guard(D.GpuLock);
      const auto start = std::chrono::steady_clock::now();
      EXPECT_FALSE(big->lock(LOCK_READ, 0));
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
   }
   TG::Image *const image = big.image();
   // No applyFrame follows in this case: the waiting reader alone must get the image completed.
   auto reader = std::async(std::launch::async, [image] { return LevelBytes(*image, 0); });
   // The streaming thread is still held, so a slow machine can't make the reader finish early.
   EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
   StreamLoadHoldThread(false);
   ASSERT_EQ(reader.wait_for(std::chrono::seconds(20)), std::future_status::ready);
   EXPECT_EQ(reader.get(), fileMip0());
   EXPECT_EQ(image->streamFlags, 0);
}

TEST_F(StreamLoad, theNewestJobRunsFirst)
{
   // Both jobs are queued before the thread may take one, so the order comes from the queue and
   // not from timing.
   StreamLoadHoldThread(true);
   ImagePtr a, b;
   a.requireName(u"big.img");
   b.requireName(u"big2.img");
   ASSERT_TRUE(a.is() && b.is());
   StreamLoadHoldThread(false);
   // Idle ends the wait too, so a lost job shows in the checks below instead of after the time
   // limit.
   ASSERT_TRUE(WaitFor([] { return StreamLoadIdle() || StreamLoadDoneAt(1); }));
   EXPECT_EQ(StreamLoadDoneAt(0), b.image());
   EXPECT_EQ(StreamLoadDoneAt(1), a.image());
}

TEST_F(StreamLoad, aReleasedImageIsDroppedFromTheQueueAndItsFileClosed)
{
   const Int open = OpenDescriptors();
   StreamLoadHoldThread(true);
   {
      // The only reference ends with this block, while the job is still queued.
      ImagePtr big;
      big.requireName(u"big.img");
      ASSERT_EQ(big->streamFlags, 3);
   }
   ImageCache.update();
   StreamLoadHoldThread(false);
   ASSERT_TRUE(WaitFor([] { return StreamLoadIdle(); }));
   // An idle streamer with no finished entry means the job was dropped rather than completed.
   EXPECT_EQ(StreamLoadDoneAt(0), nullptr);
   EXPECT_LE(OpenDescriptors(), open);
}

TEST_F(StreamLoad, anImageReleasedWhileItsJobIsInFlightGetsNoResultAndTheFileIsClosed)
{
   const Int open = OpenDescriptors();
   StreamLoadHoldInFlight(true);
   {
      ImagePtr big;
      big.requireName(u"big.img");
      ASSERT_EQ(big->streamFlags, 3);
      // The job must have left the queue before the image is released, or this would repeat the
      // case above.
      ASSERT_TRUE(WaitFor([] { return StreamLoadInFlight(); }));
   }
   ImageCache.update();
   // The hold is still on at this point, so the job ends because of the release and not because it
   // was let go.
   ASSERT_TRUE(WaitFor([] { return StreamLoadIdle(); })); // the held job ended at its cancel check
   EXPECT_EQ(StreamLoadDoneAt(0), nullptr);
   EXPECT_LE(OpenDescriptors(), open);
}

TEST_F(StreamLoad, aDeferredReadThatFailsLeavesTheReducedImageWithFlags2)
{
   StreamLoadHoldThread(true);
   ImagePtr big;
   big.requireName(u"big.img");
   ASSERT_EQ(big->streamFlags, 3);
   // The kept mips take 21 844 bytes and mip 3 alone 65 536, so the cut at 40 000 makes the
   // deferred read fail.
   std::filesystem::resize_file(pak, 40000); // past the kept mips, short of the deferred ones
   StreamLoadHoldThread(false);
   ASSERT_TRUE(WaitFor([] { return StreamLoadIdle(); }));
   applyFrame();
   EXPECT_EQ(big->streamFlags, 2);
   EXPECT_FALSE(big->waitStream());
   EXPECT_FALSE(big->lock(LOCK_READ, 0));
   EXPECT_NE(big->vkView, nullptr);        // still drawable at its reduced size
}

TEST_F(StreamLoad, shutDownLeavesEveryPendingImageWithFlags2)
{
   ImagePtr done;
   done.requireName(u"small.img");
   ImagePtr first;
   first.requireName(u"big.img");
   // Waiting here fixes the two states that shutdown meets: one job finished but not applied, and
   // below it one still queued.
   ASSERT_TRUE(WaitFor([] { return StreamLoadPending(); })); // one finished, not applied
   StreamLoadHoldThread(true);
   ImagePtr queued;
   queued.requireName(u"big2.img");
   ASSERT_EQ(queued->streamFlags, 3);
   ShutStreamLoad();
   EXPECT_EQ(first->streamFlags, 2);
   EXPECT_EQ(queued->streamFlags, 2);
   // small.img was complete when it loaded, so shutdown has nothing to mark on it.
   EXPECT_EQ(done->streamFlags, 0);
   EXPECT_TRUE(StreamLoadIdle());
}

TEST_F(StreamLoad, aThreadThatCannotStartFailsItsJobAndTheNextLoadTriesAgain)
{
   StreamLoadFailCreation(true);
   ImagePtr a;
   a.requireName(u"big.img");
   ASSERT_TRUE(a.is());
   EXPECT_EQ(a->streamFlags, 2);
   EXPECT_EQ(a->w, 1024);
   // Starts true, so the false below must come from waitStream.
   Bool waited = true;
   std::thread([&] { waited = a->waitStream(); }).join(); // returns instead of waiting for good
   EXPECT_FALSE(waited);
   StreamLoadFailCreation(false);
   ImagePtr b;
   b.requireName(u"big2.img");
   EXPECT_EQ(b->streamFlags, 3);
   // waitStream alone completes the image here: no frame is applied, yet the flags end at 0.
   std::thread([&] { waited = b->waitStream(); }).join();
   EXPECT_TRUE(waited);
   EXPECT_EQ(b->streamFlags, 0);
}

TEST_F(StreamLoad, aFormatFallbackChangesTheLayoutAndTheStreamedImageReadsBackAsAWholeLoad)
{
   // IMAGE_B8G8R8A8 made unusable for sampling: the reduced and the complete image fall back to
   // another format, so the thread re-reads every mip converted.
   struct Usage {
      // Saved on construction and put back by the destructor, so a failed assertion that leaves
      // the test early can't leave the format disabled for later tests.
      Byte saved = ImageTypeInfos[IMAGE_B8G8R8A8].usage;
     ~Usage() { ImageTypeInfos[IMAGE_B8G8R8A8].usage = saved; }
   } usage;
   TG::Image source;                        // saved as RGBA, then marked BGRA: the same bytes per pixel
   ASSERT_TRUE(source.create(1024, 1024, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 0));
   FillLevels(source, [](Int mip, Int, UInt b) { return b * 29 + mip * 3 + 5; });
   Bytes bytes = Saved(source);
   ASSERT_GT(bytes.size(), 19u);
   bytes[17] = IMAGE_B8G8R8A8;              // "IMG\0", version, w, h, d, type, mode
   bytes[18] = IMAGE_2D;
   ImageTypeInfos[IMAGE_B8G8R8A8].usage = 0;

   TG::Image whole;                         // the reference: a memory file, never streamed
   {
      File f(bytes.data(), Long(bytes.size()));
      ASSERT_TRUE(whole.load(f));
   }
   // Without a fallback the comparison below would show nothing about conversion.
   ASSERT_NE(whole.hwType, IMAGE_B8G8R8A8);

   std::vector<PakWriter::Item> items(1);
   items[0].path = "bgra.img";
   items[0].data = bytes;
   const std::string second = pak + ".bgra";
   std::string error;
   ASSERT_TRUE(PakWriter::Write(second, items, PakWriter::Options(), error)) << error;
   ASSERT_TRUE(Paks.add(Str(second.c_str())));
   {
      ImagePtr streamed;
      streamed.requireName(u"bgra.img");
      ASSERT_TRUE(streamed.is());
      EXPECT_EQ(streamed->streamFlags, 3);
      EXPECT_EQ(streamed->w, 1024);
      ASSERT_TRUE(WaitFor([] { return StreamLoadPending(); }));
      applyFrame();
      EXPECT_EQ(streamed->streamFlags, 0);
      EXPECT_EQ(streamed->hwType, whole.hwType);
      EXPECT_EQ(streamed->mips, whole.mips);
      // Mips 0, 3, 6 and 9 of the 11 are compared, which takes in both large and small levels.
      for(Int mip = 0; mip < whole.mips; mip += 3) EXPECT_EQ(LevelBytes(*streamed, mip), LevelBytes(whole, mip)) << "mip " << mip;
   }
   whole.del();
   // The cache lets go of the streamed image before its pak file is removed.
   ImageCache.del();
   std::filesystem::remove(second);
}

} // namespace
} // namespace TG
