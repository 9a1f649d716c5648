/*
 * Checks the numbers ImageVersionGet and ImageVersionBump hand out. They come from one counter
 * shared by the images of the process, so the cases compare with the first number they drew, and
 * the one that expects an exact 1 runs in a child process. The last case draws from eight threads
 * at once and looks for repeats.
 */
#include <gtest/gtest.h>

#include "Graphics/Image/Image.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

using namespace TG;

namespace {

TEST(ImageVersion, theFirstImageAskedForGetsOne)
{
   // A fresh process, whatever ran before in this one.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   // The child's exit code carries the result to the parent. std::_Exit ends the child without
   // running destructors.
   EXPECT_EXIT({
      Image image;
      const Bool first = ImageVersionGet(image) == 1 && ImageVersionGet(image) == 1;
      std::_Exit(first ? 0 : 1);
   }, testing::ExitedWithCode(0), "");
}

TEST(ImageVersion, onlyWatchedImagesDrawNewNumbers)
{
   Image watched, unwatched;
   const ULong first = ImageVersionGet(watched);
   EXPECT_EQ(ImageVersionGet(watched), first);
   // Nobody has asked for this image's number yet, so the bump draws none, and the Get below draws
   // first + 1.
   ImageVersionBump(unwatched);
   EXPECT_EQ(ImageVersionGet(unwatched), first + 1) << "the bump left it unregistered and drew no number";
   ImageVersionBump(watched);
   EXPECT_EQ(ImageVersionGet(watched), first + 2);

   // Memory images: creation and release bump, a lock does not.
   ASSERT_TRUE(watched.create(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 0));
   const ULong created = ImageVersionGet(watched);
   EXPECT_GT(created, first + 2);
   ASSERT_TRUE(watched.lock(LOCK_WRITE, 1));
   watched.unlock();
   EXPECT_EQ(ImageVersionGet(watched), created);
   watched.del();
   const ULong released = ImageVersionGet(watched);
   EXPECT_GT(released, created);

   // A new image at the same address continues from there (the destructor's release bumped it once more).
   watched.~Image();
   // The object must live again here, since its destructor also runs at the end of the scope.
   new(&watched) Image;
   const ULong continued = ImageVersionGet(watched);
   EXPECT_EQ(continued, released + 1);
   ASSERT_TRUE(watched.createMemory(2, 2, IMAGE_R8));
   EXPECT_GT(ImageVersionGet(watched), continued);
}

TEST(ImageVersion, threadsDrawUniqueIncreasingNumbers)
{
   constexpr Int Threads = 8, Rounds = 500;
   // Sized before the threads start; each thread appends to its own element, so no lock is needed.
   std::vector<std::vector<ULong>> seen(Threads);
   std::vector<Image> images(Threads);        // apart for the whole test: no address is reused
   std::vector<std::thread> threads;
   for(Int t = 0; t < Threads; t++)
      threads.emplace_back([&seen, &images, t] {
         Image &image = images[t];
         for(Int i = 0; i < Rounds; i++) {
            ImageVersionBump(image);
            seen[t].push_back(ImageVersionGet(image));
         }
      });
   for(std::thread &thread : threads) thread.join();
   std::vector<ULong> all;
   for(const std::vector<ULong> &numbers : seen) {
      for(size_t i = 1; i < numbers.size(); i++) EXPECT_LT(numbers[i - 1], numbers[i]);
      all.insert(all.end(), numbers.begin(), numbers.end());
   }
   // Sorting puts equal numbers side by side, so adjacent_find sees a repeat among the 4000 from
   // different threads.
   std::sort(all.begin(), all.end());
   EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a number given twice";
}

} // namespace
