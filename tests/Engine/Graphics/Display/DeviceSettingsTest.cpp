/*
 * Feeds setting strings to the display device's parsers and compares the results, pinning the
 * accepted ranges and the fallbacks on both sides of their edges.
 */
#include "Graphics/Display/DeviceSettings.h"

#include <gtest/gtest.h>

namespace TG {
namespace {

TEST(DeviceSettings, outOfRangeValuesKeepTheDefault)
{
   // The three parsers have ranges of their own: "257" is past the block size's limit and falls
   // back to 64 MiB, yet passes as a set count and as a pool count.
   const struct { const char *value; ULong blockMiB; UInt sets; Int pools; } cases[] = {
      {nullptr, 64, 16384, 64}, {"7", 64, 16384, 7}, {"8", 8, 16384, 8}, {"63", 63, 16384, 63}, {"64", 64, 64, 64},
      {"256", 256, 256, 256}, {"257", 64, 257, 257}, {"0", 64, 16384, 0}, {"4096", 64, 4096, 4096}, {"4097", 64, 4097, 64},
      {"65536", 64, 65536, 64}, {"65537", 64, 16384, 64}, {"-5", 64, 16384, 64},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.value ? c.value : "unset");
      EXPECT_EQ(VmaBlockBytes(c.value), c.blockMiB << 20);
      EXPECT_EQ(DescriptorSetsPerPool(c.value), c.sets);
      EXPECT_EQ(DescriptorPoolsMax(c.value), c.pools);
   }
}

TEST(DeviceSettings, emptyBlocksAreFreedUnlessSwitchedOff)
{
   EXPECT_TRUE(VmaFreeEmpty(nullptr));
   EXPECT_TRUE(VmaFreeEmpty("1"));
   EXPECT_FALSE(VmaFreeEmpty("0"));
   EXPECT_FALSE(VmaFreeEmpty("-3"));
}

} // namespace
} // namespace TG
