/*
 * Checks the log report of recorded shader permutation dimensions and the environment variable
 * that switches it on. The tests put entries straight into the global ShaderPerms under its lock,
 * then capture what LogShaderPermutations writes. The fixture empties that state before and after
 * each test, since leftover entries would show up in the next report.
 */
#include <gtest/gtest.h>

#include "Engine/LogLines.h"
#include "Graphics/Shader/ShaderPermutations.h"

#include <cstdlib>
#include <string>
#include <vector>

using namespace TG;

namespace {

struct PermutationReport : testing::Test {
   void SetUp() override { reset(); }
   void TearDown() override { reset(); unsetenv("TG_PERM_LOG"); }

   static void reset()
   {
      ScopedSyncLock hold(ShaderPerms.lock);
      ShaderPerms.dimensions.clear();
      ShaderPerms.newEntries = false;
   }
   static void record(CChar8 *group, CChar8 *name, Int values)
   {
      ScopedSyncLock hold(ShaderPerms.lock);
      ShaderPermDimension &d = ShaderPerms.dimensions.New();
      d.group  = group;
      d.name   = name;
      d.values = values;
      ShaderPerms.newEntries = true;
   }
   static std::vector<std::string> report()
   {
      LogLines log;
      LogShaderPermutations();
      return log.all();
   }
};

} // namespace

TEST_F(PermutationReport, theSwitchIsOffUnsetOrStartingWithZero)
{
   // Only the first character counts: "0abc" is off, while an empty value is set, does not start
   // with zero and so is on.
   const struct { CChar8 *value; bool reports; } cases[] = {
      {nullptr, false}, {"0", false}, {"0abc", false}, {"1", true}, {"yes", true}, {"", true},
   };
   for(const auto &c : cases)
   {
      if(c.value) setenv("TG_PERM_LOG", c.value, 1);
      else        unsetenv("TG_PERM_LOG");
      record("Main", "SKIN", 2);
      EXPECT_EQ(!report().empty(), c.reports) << (c.value ? c.value : "unset");
      reset();
   }
}

TEST_F(PermutationReport, eachBatchOfNewEntriesIsReportedOnce)
{
   setenv("TG_PERM_LOG", "1", 1);
   {
      ScopedSyncLock hold(ShaderPerms.lock);
      ShaderPerms.newEntries = true;
   }
   EXPECT_EQ(report(), std::vector<std::string>{"[ShaderPerm] (no dimensions recorded)"});
   // The first report lowered newEntries, so a second one without new entries writes nothing.
   EXPECT_TRUE(report().empty());
   record("Main", "SKIN", 2);
   EXPECT_EQ(report().size(), 2u);
   EXPECT_TRUE(report().empty());
}

TEST_F(PermutationReport, groupsInOrderOfFirstAppearanceWithTheirVariantProducts)
{
   setenv("TG_PERM_LOG", "1", 1);
   record("Deferred", "SKIN", 2);
   record("Blur", "SAMPLES", 4);
   record("Deferred", "ALPHA", 0);
   record("Deferred", "TESSELATE", 1);
   record("Deferred", "FX", 3);
   record("Big", "A", 65536);
   record("Big", "B", 65536);
   record("Huge", "A", 65536);
   record("Huge", "B", 65537);
   record("Huge", "C", 2);
   // Deferred gives 2 * 1 * 3 = 6 because a dimension of 0 values counts as one. Big is exactly
   // 2^32 and still printed in full; Huge would be 8590065664 and is reported as an overflow.
   EXPECT_EQ(report(), (std::vector<std::string>{
      "[ShaderPerm] dimension catalog: 4 group(s), 10 total entries",
      "  Deferred: SKIN=2 ALPHA=0 TESSELATE=1 FX=3 -> 6 variants",
      "  Blur: SAMPLES=4 -> 4 variants",
      "  Big: A=65536 B=65536 -> 4294967296 variants",
      "  Huge: A=65536 B=65537 C=2 -> 2^32+ variants (overflow)",
   }));
}
