// The environment module's bookkeeping: dirty areas and their generation, the display level gate,
// and what the renderer's shut-down leaves behind.
#include "Graphics/Display/Display.h"
#include "Graphics/Lighting/EnvState.h"
#include "Graphics/Lighting/FeatureRecords.h"
#include "Graphics/Lighting/Vsm.h"

#include "Memory/Mem.h"

#include <gtest/gtest.h>

#include <climits>

namespace TG {
namespace {

// The tests change global state, which TearDown puts back. EnvDel has to come before the
// generation is zeroed, because it raises the generation itself: the shut-down test sees it go
// from 7 to 8.
class EnvModuleState : public testing::Test {
protected:
   void TearDown() override
   {
      EnvDel();
      EnvDirtyGeneration = 0;
      D.envLevelGates[0] = D.envLevelGates[1] = 0;
      EnvGates[0].level = EnvGates[1].level = 0;
   }
};

TEST_F(EnvModuleState, startsWithTheStartUpValues)
{
   EXPECT_EQ(EnvState.resolution, 128u);
   EXPECT_FLOAT_EQ(EnvState.blend, 0.99996f);
   EXPECT_EQ(EnvState.modes[1], 2);
   EXPECT_EQ(EnvState.filter[1], 64);
   EXPECT_EQ(EnvState.lastTime, -1.0);
   // This is the lowest finite float, so no finite score can lie below the start value.
   EXPECT_EQ(EnvState.bestScore, -3.4028235e38f);
   EXPECT_EQ(EnvState.debugLevel, 0) << "TG_ENV_DEBUG is unset in this process";
   EXPECT_EQ(EnvItems.setting, 5);
   EXPECT_EQ(EnvPools[2].blockSize, 65536);
}

// The first area's centre works out as 320 - 100 + 32 = 252 in x and 128 - 50 + 32 = 110 in z. The
// list returned must be the global one itself and not a copy, hence the comparison of addresses. A
// reset empties it and raises the generation by one, from 41 to 42.
TEST_F(EnvModuleState, dirtyAreasAreCopiedAndEmptiedWithAGenerationBump)
{
   const EnvDirtyArea area{5 * 64 - 100 + 32, 0, 2 * 64 - 50 + 32, 64};
   Memc<EnvDirtyArea> &list = AddEnvDirtyArea(nullptr, area);
   EXPECT_EQ(&list, &EnvDirtyAreas);
   AddEnvDirtyArea(nullptr, {1, 0, 2, 3});
   ASSERT_EQ(EnvDirtyAreas.elms(), 2);
   EXPECT_EQ(EnvDirtyAreas[0].centreX, 252.0f);
   EXPECT_EQ(EnvDirtyAreas[0].centreZ, 110.0f);
   EXPECT_EQ(EnvDirtyAreas[1].size, 3.0f);
   EnvDirtyGeneration = 41;
   EnvReset();
   EXPECT_EQ(EnvDirtyAreas.elms(), 0);
   EXPECT_EQ(EnvDirtyGeneration, 42u);
}

// Adding one to UINT_MAX gives 0 in unsigned arithmetic. The reset has to step past that to 1, so
// the generation is not 0 after a reset.
TEST_F(EnvModuleState, generationSkipsZeroWhenItWraps)
{
   EnvDirtyGeneration = UINT_MAX;
   EnvReset();
   EXPECT_EQ(EnvDirtyGeneration, 1u);
}

// A gate gives 1 when its display byte is at least its level, and 0 otherwise. With level 2, the
// bytes 2 and 3 pass and 1 does not. The last case keeps the level a full Int: cut down to a byte,
// 256 would become 0 and the byte 255 would pass.
TEST_F(EnvModuleState, levelGateComparesItsDisplayByteWithTheLevel)
{
   struct Case { Byte first, second; Int level; Flt outFirst, outSecond; };
   for(const Case c : {Case{0, 0, 0, 1, 1}, Case{2, 1, 2, 1, 0}, Case{1, 3, 2, 0, 1}, Case{255, 255, 256, 0, 0}})
   {
      D.envLevelGates[0] = c.first;
      D.envLevelGates[1] = c.second;
      // Both gates share one level while their bytes differ, so a gate that read the other's byte
      // would give the wrong result in the second and third cases.
      EnvGates[0].level = EnvGates[1].level = c.level;
      // Neither result a gate can give, so a call that left out unwritten would fail the first
      // check.
      Flt out = -1;
      EXPECT_TRUE(EnvGates[0].value(EnvGates[0], out));
      EXPECT_EQ(out, c.outFirst) << "level " << c.level;
      EXPECT_TRUE(EnvGates[1].value(EnvGates[1], out));
      EXPECT_EQ(out, c.outSecond) << "level " << c.level;
   }
}

// The value 3.5 occurs twice, so the order function also has to handle equal elements, and both
// must still be there after the sort.
TEST_F(EnvModuleState, floatOrderIsAscending)
{
   Memc<Flt> values;
   for(const Flt f : {3.5f, -1.0f, 0.0f, 3.5f, -7.25f}) values.add(f);
   values.sort(EnvFloatAscending);
   const Flt sorted[] = {-7.25f, -1.0f, 0.0f, 3.5f, 3.5f};
   for(Int i = 0; i < 5; i++) EXPECT_EQ(values[i], sorted[i]);
}

TEST_F(EnvModuleState, shutDownFreesTheRecordsAndResetsOverridesAndSlots)
{
   EnvRecords.del();                       // buffers earlier tests left are not this test's
   EnvDirtyAreas.del();
   EnvItems.items.del();
   // Counted only after the three containers have given up their buffers, so that the same state
   // can be reached again at the end and the two counts compared.
   const Int before = LiveAllocationsNow();
   for(Int i = 0; i < 5; i++)
   {
      EnvRecord &r = *static_cast<EnvRecord *>(EnvRecords.New());
      EXPECT_EQ(r.a, nullptr);
      EXPECT_EQ(r.bCount, 0);
      // The record owns both blocks from here on. The test never frees them itself, so the final
      // count matches only if EnvDel does.
      r.a = MemAlloc(32);
      r.b = MemAlloc(48);
      r.aCount = 2;
      r.bCount = 3;
   }
   AddEnvDirtyArea(nullptr, {0, 0, 0, 8});
   EnvPools[0].count = 100;
   EnvItems.items.New();
   FeatureLists.list5.New();
   // The overrides, slots, params and counts get values that differ from those expected after the
   // shut-down, so each check below needs a real reset to pass.
   VsmOverride = 1;
   RtShadowOverride = 0;
   for(VsmFeedbackSlot &slot : VsmFeedbackSlots) slot.index = 2;
   EnvModule.params[443] = 9;
   EnvModule.tableCount = 12;
   *EnvModule.flagTargets[0] = 1;
   *EnvModule.flagTargets[1] = 0;
   EnvDirtyGeneration = 7;

   EnvDel();
   EXPECT_EQ(EnvRecords.elms(), 0);
   EXPECT_EQ(EnvDirtyAreas.elms(), 0);
   EXPECT_EQ(EnvDirtyGeneration, 8u);
   EXPECT_EQ(EnvPools[0].count, 0);
   EXPECT_EQ(EnvItems.items.elms(), 0);
   EXPECT_EQ(FeatureLists.list5.elms(), 0);
   EXPECT_EQ(VsmOverride, -1);
   EXPECT_EQ(RtShadowOverride, -1);
   for(const VsmFeedbackSlot &slot : VsmFeedbackSlots) EXPECT_EQ(slot.index, -1);
   EXPECT_EQ(EnvModule.params[443], 0);
   EXPECT_EQ(EnvModule.tableCount, 0);
   // The two flags do not both clear: the first goes back to 0 and the second to 1.
   EXPECT_EQ(EnvModule.rendererFlags[0], 0);
   EXPECT_EQ(EnvModule.rendererFlags[1], 1);
   // What is left are the containers' own buffers, kept for the next renderer.
   EnvRecords.del();
   EnvDirtyAreas.del();
   EnvItems.items.del();
   EXPECT_EQ(LiveAllocationsNow(), before);
}

} // namespace
} // namespace TG
