// The feature records: the settings the pipeline preparation reads, and the release of the eight
// feature record lists.
#include "Graphics/Lighting/FeatureRecords.h"

#include "Memory/Mem.h"

#include <gtest/gtest.h>

#include <cstring>

namespace TG {
namespace {

// The memcmp fixes the layout as well as the values. Adding, moving or widening a field within
// these eight bytes can fail it even when every named default above is still right.
TEST(FeatureRecords, settingsStartAsThePreparationExpects)
{
   const RenderFeatureStateClass fresh;
   EXPECT_EQ(fresh.meshlets, 0);
   EXPECT_EQ(fresh.meshletCull, 1);
   EXPECT_EQ(fresh.meshletShadows, 1);
   EXPECT_EQ(fresh.visibilityRaster, 0);
   EXPECT_EQ(fresh.softwareRaster, 0);
   EXPECT_EQ(fresh.furtherOption, 1);
   const Byte flags[8] = {0, 1, 1, 0, 1, 1, 1, 0};
   EXPECT_EQ(std::memcmp(&fresh.meshlets, flags, 8), 0) << "the eight flag bytes lie together, in order";
}

TEST(FeatureRecords, freshElementsHoldTheirStartValues)
{
   const FeatureListRecordA a;
   EXPECT_EQ(a.weight, 1);
   EXPECT_EQ(a.state, 0);
   const FeatureListRecordB b;
   EXPECT_EQ(b.distance, -1.0f);
   const FeatureSlotRecord slot;
   EXPECT_EQ(slot.handle, ~0ULL);
   EXPECT_EQ(slot.index, -1);
   EXPECT_EQ(slot.other, -1);
   const FeatureGroupRecord group;
   EXPECT_EQ(group.on, 1);
}

// The fixture has the same name as the global record of lists and hides it inside the tests, so
// they have to write TG::FeatureLists to reach the global.
class FeatureLists : public testing::Test {
protected:
   void TearDown() override { ClearFeatureRecordLists(); }
};

TEST_F(FeatureLists, clearingFreesEveryListAndResetsTheStateAfterThem)
{
   const Int before = LiveAllocationsNow();
   // Forty elements make every list allocate, and index 39, checked below, is the last one.
   for(Int i = 0; i < 40; i++)
   {
      TG::FeatureLists.list1.New();
      TG::FeatureLists.list2.New();
      TG::FeatureLists.list3.New();
      TG::FeatureLists.list4.New();
      TG::FeatureLists.list5.New();
      TG::FeatureLists.list6.New();
      TG::FeatureLists.list7.add(UInt(i));
      TG::FeatureLists.list8.add(UInt(i));
   }
   EXPECT_EQ(TG::FeatureLists.list3[39].distance, -1.0f);
   // Fills the whole array with a byte other than 0, so that the check at the end can tell
   // clearing from bytes that were zero all along.
   std::memset(TG::FeatureLists.state, 0x5A, sizeof TG::FeatureLists.state);
   TG::FeatureLists.current = 7;
   TG::FeatureLists.pending = 1;
   TG::FeatureLists.word = 9;
   ASSERT_GT(LiveAllocationsNow(), before);

   ClearFeatureRecordLists();
   EXPECT_EQ(LiveAllocationsNow(), before);
   EXPECT_EQ(TG::FeatureLists.list1.elms() + TG::FeatureLists.list8.elms(), 0);
   // The capacity must be 0 too: a list that was emptied but kept its buffer would have no
   // elements and still hold memory.
   EXPECT_EQ(TG::FeatureLists.list4.maxElms(), 0u);
   EXPECT_EQ(TG::FeatureLists.current, -1);
   EXPECT_EQ(TG::FeatureLists.pending, 0);
   EXPECT_EQ(TG::FeatureLists.word, 0u);
   for(const Byte b : TG::FeatureLists.state) ASSERT_EQ(b, 0);
}

// The group records of lists B and D own four lists each: destroying the settings record frees them.
TEST(FeatureRecords, settingsRecordFreesItsListsAndTheirElements)
{
   const Int before = LiveAllocationsNow();
   {
      // The inner block ends the record's life before the last count, so its destructor has to
      // free everything made here, including the lists inside the group elements.
      RenderFeatureStateClass state;
      FeatureGroupRecord &group = state.listB.New();
      group.a.New();
      group.images.New();
      FeatureBufferRecord &buffers = state.listG.New();
      // The record takes ownership of this raw block. Nothing in the test frees it, so a
      // destructor that released only the lists would leave the count one too high.
      buffers.buffers[1].data = MemAlloc(64);
      buffers.buffers[1].count = 16;
      state.listD.New().c.New();
      ASSERT_GT(LiveAllocationsNow(), before);
   }
   EXPECT_EQ(LiveAllocationsNow(), before);
}

} // namespace
} // namespace TG
