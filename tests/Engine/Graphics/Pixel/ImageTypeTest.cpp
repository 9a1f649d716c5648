/*
 * Checks the ImageTypeInfos table and the functions that turn raw numbers into types and names.
 * One test applies arithmetic rules to every row, one pairs each sRGB row with its linear twin by
 * name, and the others pin single rows and values. The table is just read here, so the tests do
 * not depend on their order.
 */
#include <gtest/gtest.h>

#include "Graphics/Pixel/ImageType.h"

#include <string>
#include <tuple>

using namespace TG;

namespace {

// Rows without a name hold a null pointer, which must not reach the std::string constructor; they
// become an empty string.
std::string Name(const Int type) { const CChar8 *const n = ImageTypeInfos[type].name; return n ? n : ""; }

// Asks for more than five characters, so a name that is just the suffix does not count and the
// linear name cut from it is never empty.
Bool EndsWithSRGB(const std::string &name) { return name.size() > 5 && name.compare(name.size() - 5, 5, "_SRGB") == 0; }

// Every column but the name and the Vulkan format.
auto Layout(const ImageTypeInfo &i)
{
   // std::tie keeps references to the fields rather than copies, so the row passed in must outlive
   // the tuple. The table rows do.
   return std::tie(i.compressed, i.highPrecision, i.bytePP, i.bitPP, i.r, i.g, i.b, i.a, i.d, i.s, i.channels,
                   i.blockW, i.blockH, i.blockBytes, i.precision); // not the usage: a device may allow a format less than its twin
}

} // namespace

TEST(ImageTypeTable, invariantsHoldOverEveryRow)
{
   for(Int t = 0; t < IMAGE_TYPES; t++) {
      SCOPED_TRACE(t);
      const ImageTypeInfo &row = ImageTypeInfos[t];
      // Empty rows have block sizes of 0 and so an area of 0. They count as uncompressed below,
      // where 0 equals 0, and never reach the division by area.
      const Int area = row.blockW * row.blockH;
      // Both this division and the one for compressed rows round down, so a format of 4 bits a
      // pixel has a bytePP of 0.
      EXPECT_EQ(row.bytePP, row.bitPP / 8);
      EXPECT_EQ(row.compressed, area > 1 ? 1 : 0);
      if(!row.compressed) EXPECT_EQ(row.blockBytes * 8, row.bitPP * area);
      else                EXPECT_EQ(row.bitPP, row.blockBytes * 8 / area);
      if(!ImageTypeUsageFilled()) { EXPECT_EQ(row.usage, 0) << "usage is only filled from a device"; }
      EXPECT_LE(row.precision, IMAGE_PRECISION_32);
   }
}

TEST(ImageTypeTable, sRGBFormatsShareTheirLinearTwinsLayout)
{
   Int twins = 0;
   for(Int t = 0; t < IMAGE_TYPES; t++) {
      const std::string name = Name(t);
      if(!EndsWithSRGB(name)) continue;
      SCOPED_TRACE(name);
      const std::string linear = name.substr(0, name.size() - 5);
      Int twin = -1;
      // Unnamed rows give an empty string and cannot match. If two rows shared the linear name,
      // the last would win.
      for(Int u = 0; u < IMAGE_TYPES; u++) if(Name(u) == linear) twin = u;
      ASSERT_GE(twin, 0);
      EXPECT_EQ(Layout(ImageTypeInfos[t]), Layout(ImageTypeInfos[twin]));
      twins++;
   }
   // Without a fixed count the test would pass even if no name matched the suffix. Adding or
   // removing an sRGB format means changing this number.
   EXPECT_EQ(twins, 25);
}

TEST(ImageTypeTable, spotRows)
{
   EXPECT_STREQ(ImageTypeInfos[IMAGE_NONE].name, "None");
   EXPECT_EQ(ImageTypeInfos[73].name, nullptr);
   for(const Int empty : {Int(IMAGE_NONE), 73}) {
      const ImageTypeInfo &row = ImageTypeInfos[empty];
      EXPECT_EQ(row.bytePP + row.blockW + row.blockH + row.channels, 0);
      EXPECT_EQ(row.format, 0u);
   }
   // An ASTC block has 128 bits whatever its size, and the table rounds down: 128 / 20 = 6.4 gives
   // 6, 128 / 36 = 3.6 gives 3 and 128 / 48 = 2.7 gives 2.
   EXPECT_EQ(ImageTypeInfos[IMAGE_ASTC_5x4].bitPP, 6);
   EXPECT_EQ(ImageTypeInfos[IMAGE_ASTC_6x6].bitPP, 3);
   EXPECT_EQ(ImageTypeInfos[IMAGE_ASTC_8x6].bitPP, 2);
   EXPECT_EQ(ImageTypeInfos[IMAGE_ASTC_4x4].precision, IMAGE_PRECISION_16);
   EXPECT_EQ(ImageTypeInfos[IMAGE_ASTC_4x4].highPrecision, 1);
   EXPECT_EQ(ImageTypeInfos[IMAGE_D24S8].s, 8);
   EXPECT_EQ(ImageTypeInfos[IMAGE_D32S8X24].s, 8);
   for(const IMAGE_TYPE depth : {IMAGE_D16, IMAGE_D24X8, IMAGE_D32}) EXPECT_EQ(ImageTypeInfos[depth].s, 0);
   EXPECT_EQ(ImageTypeInfos[IMAGE_I8].highPrecision, 0);
   EXPECT_EQ(ImageTypeInfos[IMAGE_BC4_SIGN].highPrecision, 1);
   // Formats that share a Vulkan format, and the ones that live in system memory only.
   EXPECT_EQ(ImageTypeInfos[IMAGE_A8].format, ImageTypeInfos[IMAGE_R8].format);
   EXPECT_EQ(ImageTypeInfos[IMAGE_L8].format, ImageTypeInfos[IMAGE_R8].format);
   EXPECT_EQ(ImageTypeInfos[IMAGE_ETC1].format, ImageTypeInfos[IMAGE_ETC2_RGB].format);
   for(const IMAGE_TYPE memoryOnly : {IMAGE_L8_SRGB, IMAGE_L8A8_SRGB, IMAGE_I8, IMAGE_I16, IMAGE_I24, IMAGE_F32_3_SRGB, IMAGE_F32_4_SRGB})
      EXPECT_EQ(ImageTypeInfos[memoryOnly].format, 0u) << Name(memoryOnly);
   // Names follow the values, which image files store.
   EXPECT_EQ(Name(IMAGE_R8G8B8A8), "R8G8B8A8");
   EXPECT_EQ(Name(IMAGE_BC7), "BC7");
   EXPECT_EQ(Name(IMAGE_ASTC_8x8_SRGB), "ASTC_8x8_SRGB");
   EXPECT_EQ(Name(IMAGE_B8G8R8A8), "B8G8R8A8");
   EXPECT_EQ(Name(IMAGE_R9G9B9E5F), "R9G9B9E5F");
}

TEST(ImageTypeTable, valuesFromOutsideAreChecked)
{
   struct Case { UInt value; IMAGE_TYPE type; const char *name; };
   // 73 is a gap inside the table and 89 follows the highest value accepted here. 0x10001 has the
   // low byte 1, so it would pass as a type if it were cut to a byte before the check.
   const Case cases[] = {
      {0, IMAGE_NONE, "None"}, {41, IMAGE_BC7, "BC7"}, {88, IMAGE_R9G9B9E5F, "R9G9B9E5F"},
      {73, IMAGE_NONE, ""}, {89, IMAGE_NONE, ""}, {255, IMAGE_NONE, ""}, {0x10001, IMAGE_NONE, ""},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(c.value);
      EXPECT_EQ(ImageTypeFromValue(c.value), c.type);
      // EXPECT_STREQ tells a null pointer from an empty string, so unknown values must give "" and
      // not null.
      if(c.value <= 0xFF) { EXPECT_STREQ(ImageTypeName(IMAGE_TYPE(c.value)), c.name); }
   }
}
