// The bindless table across real frame begins on the display's own device. Lavapipe has no table,
// so the life-cycle case fakes one on after creation (its size set, the descriptor write replaced
// by a recorder of (slot, view)); the frame slots, their retirement and the images are real.
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/Bindless.h"
#include "Graphics/Gpu/Placeholders.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Image/TexBudget.h"

#include "LogLines.h"
#include "RealDisplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace TG {
namespace {

using Write = std::pair<UInt, VkImageView>;
std::vector<Write> Writes;

void RecordWrite(UInt slot, VkImageView view) { Writes.emplace_back(slot, view); }

class BindlessFrames : public Fixture::RealDisplay {
protected:
   void SetUp() override
   {
      RealDisplay::SetUp();
      Writes.clear();
      VkBindlessWriteHook = &RecordWrite;
   }
   void TearDown() override
   {
      RealDisplay::TearDown();
      VkBindlessWriteHook = nullptr;
      VkBindlessEnabled = false;
      VkBindlessTableSize = 0;
      Writes.clear();
   }
   static void makeImage(Image &image) { ASSERT_TRUE(image.create(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1)); }
};

TEST_F(BindlessFrames, aGivenUpSlotComesBackOnlyWhenItsFrameSlotBeginsAgain)
{
   ASSERT_TRUE(D.create());
   VkBindlessEnabled = true;
   VkBindlessTableSize = 1024;
   ASSERT_EQ(VkDeletionSlot, 0);
   Image first, second, spare, third, fourth, fifth;
   for(Image *image : {&first, &second, &spare, &third, &fourth, &fifth}) makeImage(*image);

   EXPECT_EQ(VkBindlessGetSlot(&first, 1), 1u);
   EXPECT_EQ(VkBindlessGetSlot(&second, 1), 2u);
   std::swap(first.vkView, spare.vkView);  // the first image's view changes
   EXPECT_EQ(VkBindlessGetSlot(&first, 1), 3u);
   ASSERT_EQ(VkBindless.retired[0].elms(), 1);
   EXPECT_EQ(VkBindless.retired[0][0], 1u);

   VulkanEndFrame();                       // the other frame slot begins
   ASSERT_EQ(VkDeletionSlot, 1);
   EXPECT_EQ(VkBindlessGetSlot(&third, 1), 4u) << "slot 1 waits for its frame slot";
   EXPECT_EQ(Writes, (std::vector<Write>{{1, spare.vkView}, {2, second.vkView}, {3, first.vkView}, {4, third.vkView}}))
      << "the first image's old view went into slot 1, its new one into slot 3";

   Writes.clear();
   VulkanEndFrame();                       // frame slot 0 begins again
   ASSERT_EQ(VkDeletionSlot, 0);
   EXPECT_EQ(Writes, (std::vector<Write>{{1, VkDummyImage.view}})) << "rewritten with the placeholder";
   EXPECT_EQ(VkBindlessGetSlot(&fourth, 1), 1u);
   EXPECT_EQ(VkBindlessGetSlot(&fifth, 1), 5u);
   std::swap(first.vkView, spare.vkView);  // each image releases its own view
}

TEST_F(BindlessFrames, lavapipeRunsWithoutATable)
{
   const Fixture::LogLines log;
   ASSERT_TRUE(D.create());
   EXPECT_FALSE(VkBindlessEnabled);
   EXPECT_FALSE(TexBudgetActive()) << "the texture budget runs only beside a table";
   Image image;
   makeImage(image);
   EXPECT_EQ(VkBindlessGetSlot(&image, 1), 0u);
   EXPECT_FALSE(VkBindlessUpdateView(&image, image.vkView, VK_NULL_HANDLE));
   for(Int i = 0; i < 300; i++) VulkanEndFrame();
   image.del();
   D.del();
   EXPECT_EQ(log.count("Vulkan bindless texture table"), 0u);
   EXPECT_TRUE(Writes.empty()) << "no descriptor write to set 1";
   EXPECT_EQ(VkBindlessSet, VK_NULL_HANDLE);
   EXPECT_EQ(VkBindless.entries.elms(), 0);
}

} // namespace
} // namespace TG
