// Colour transforms from the packed content profiles to a monitor profile given as bytes, and the
// refusal of bytes that are no RGB profile.
#include "File/File.h"
#include "File/PakSet.h"
#include "Graphics/Display/ColorTransform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace TG {
namespace {

class ColorTransforms : public ::testing::Test {
protected:
   void SetUp() override { ASSERT_TRUE(Paks.add(ENGINE_PAK)); }
   void TearDown() override { Paks.del(); }
   static std::vector<Byte> packed(const char *name)
   {
      File f;
      if(!f.read(Str(name))) return {};
      std::vector<Byte> bytes(size_t(f.size()));
      if(!f.get(bytes.data(), Int(bytes.size()))) return {};
      return bytes;
   }
};

TEST_F(ColorTransforms, bytesThatAreNoRGBProfileMakeNoTransform)
{
   const std::vector<Byte> srgb = packed("Color/sRGB.icc");
   ASSERT_FALSE(srgb.empty());
   const std::vector<Byte> cut(srgb.begin(), srgb.begin() + 100), garbage(4096, 0x5A);
   ColorTransform t;
   for(const std::vector<Byte> *monitor : {&cut, &garbage})
   {
      EXPECT_FALSE(t.create(1, monitor->data(), Int(monitor->size())));
      EXPECT_FALSE(t.transform || t.monitor || t.source);
   }
   EXPECT_FALSE(t.create(1, nullptr, 0));
   EXPECT_FALSE(t.create(3, srgb.data(), Int(srgb.size()))); // no such content kind
   EXPECT_TRUE(t.create(1, srgb.data(), Int(srgb.size())));
   EXPECT_TRUE(t.transform);
}

TEST_F(ColorTransforms, displayP3OnAnSRGBMonitorSaturatesAndKeepsGrey)
{
   const std::vector<Byte> srgb = packed("Color/sRGB.icc");
   ColorTransform p3, same;
   ASSERT_TRUE(p3.create(2, srgb.data(), Int(srgb.size())));
   ASSERT_TRUE(same.create(1, srgb.data(), Int(srgb.size())));
   const UShort in[9] = {32768, 32768, 32768, 65535, 0, 0, 51400, 25700, 12850};
   UShort out[9], identity[9];
   p3.translate(in, out, 3);
   same.translate(in, identity, 3);
   for(Int c = 0; c < 3; c++) EXPECT_NEAR(out[c], 32768, 384) << "grey stays grey";
   EXPECT_EQ(out[3], 65535);               // the P3 red lies outside sRGB: clipped
   EXPECT_LT(out[4], 384);
   EXPECT_GT(out[6], in[6] + 384);         // orange: more red, less green
   EXPECT_LT(out[7], in[7] - 384);
   for(Int i = 0; i < 9; i++) EXPECT_NEAR(identity[i], in[i], 384) << i;
}

} // namespace
} // namespace TG
