// The sheet conversion of fonts whose sheets live on the device: over the engine's globals on
// lavapipe with validation on, each converted sheet read back through lock.
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/ResourceTracker.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Pixel/ImageType.h"
#include "Gui/Font.h"
#include "File/File.h"
#include "Misc/Color.h"

#include "Engine/Graphics/Gpu/EngineGlobals.h"
#include "GpuTestDevice.h"
#include "GuiData.h"
#include "ImgFixtures.h"

#include <gtest/gtest.h>

#include <vector>

namespace TG {
namespace {

namespace Gd = GuiData;
namespace Fx = ImgFixtures;
using Bytes = Gd::Bytes;

constexpr std::uint8_t GfxRGBA8SRGB = 2, GfxBC1SRGB = 9;

// A test runs with the engine's globals pointed at the base class's Vulkan device. SetUp adopts
// that device and fills the image type table from it. TearDown undoes this in reverse: table edits
// first, then the deferred work of the frame slots, then the device itself.
class FontDevice : public GpuTest {
protected:
   // Entries are put back in the order they were recorded, so a test refuses a type at most once:
   // a second entry would hold the 0 written by the first and be restored last.
   std::vector<std::pair<IMAGE_TYPE, Byte>> refused;   // usage bytes to put back

   void SetUp() override
   {
      GpuTest::SetUp();
      // A fatal failure in the base SetUp returns only from that function, so it has to be checked
      // here before gpu is used.
      if(HasFatalFailure()) return;
      ASSERT_TRUE(Fixture::AdoptTestDevice(gpu, gpu.getDeviceProcAddr));
      ImageTypeUsageFill(gpu.physicalDevice);
   }
   void TearDown() override
   {
      for(const auto &r : refused) ImageTypeInfos[r.first].usage = r.second;
      // Destruction can be deferred to a frame slot, so the slots are retired before the tracker
      // is expected to hold no image, and while the device still exists.
      for(Int slot = 0; slot < VkFrameSlots; slot++) VkRetireFrameSlot(slot);
      EXPECT_EQ(VkResourceTracker.images.elms(), 0);
      Fixture::ReleaseTestDevice();
      GpuTest::TearDown();
   }
   // A usage of 0 makes the type look unsupported for every purpose, which sends the sheet
   // conversion to another type.
   void refuse(IMAGE_TYPE t) { refused.emplace_back(t, ImageTypeInfos[t].usage); ImageTypeInfos[t].usage = 0; }
};

// A 4 x 4 device sheet, pixel i holding (i, 100 + i, 200 - i, 50 + i).
Bytes Sheet()
{
   Bytes px;
   // Pixel 5 is (5, 105, 195, 55). With rows of four it sits at (1, 1), which is where the tests
   // sample it.
   for(int i = 0; i < 16; i++) { px.push_back(std::uint8_t(i)); px.push_back(std::uint8_t(100 + i)); px.push_back(std::uint8_t(200 - i)); px.push_back(std::uint8_t(50 + i)); }
   return Fx::GFX(4, {4, 4, 1, GfxRGBA8SRGB, IMAGE_2D, 1}, px);
}

Bool Load(Font &font, std::uint32_t version, std::uint8_t subPixel, const Bytes &sheet)
{
   Gd::FontFields p;
   p.height = 16;
   p.subPixel = subPixel;
   p.sheets = {sheet};
   const Bytes b = Gd::Font(version, p);
   File f(b.data(), Long(b.size()));
   return font.load(f);
}

TEST_F(FontDevice, sheetsConvertOnTheDevice)
{
   // The font version picks the two channels that survive. Pixel 0 is (0, 100, 200, 50), so
   // version 5 stores 100, 50 and version 3 stores 0, 100.
   const struct { std::uint32_t version; Byte first0, second0, first5, second5; } cases[] = {
      {5, 100, 50, 105, 55},                // (green, alpha)
      {3, 0, 100, 5, 105},                  // (red, green)
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.version);
      Font font;
      ASSERT_TRUE(Load(font, c.version, 0, Sheet()));
      Image &s = font.sheets[0];
      EXPECT_EQ(s.mode, IMAGE_2D);
      EXPECT_EQ(s.type, IMAGE_R8G8);
      ASSERT_TRUE(s.lock(LOCK_READ));
      // Both colours are copied out while the lock is held, so the comparisons can run after
      // unlock.
      const Color p0 = s.color(0, 0), p5 = s.color(1, 1);
      s.unlock();
      EXPECT_EQ(p0.r, c.first0); EXPECT_EQ(p0.g, c.second0);
      EXPECT_EQ(p5.r, c.first5); EXPECT_EQ(p5.g, c.second5);
   }

   Font colour;                             // colour-channel glyphs: the linear twin, same bytes
   ASSERT_TRUE(Load(colour, 5, 1, Sheet()));
   EXPECT_EQ(colour.sheets[0].type, IMAGE_R8G8B8A8);
   ASSERT_TRUE(colour.sheets[0].lock(LOCK_READ));
   // 200 - 5 = 195: the blue byte arrives unchanged, without a colour space conversion.
   EXPECT_EQ(colour.sheets[0].color(1, 1).b, 195);
   colour.sheets[0].unlock();

   Font block;                              // BC1: decoded first, one red block
   ASSERT_TRUE(Load(block, 4, 0, Fx::GFX(4, {4, 4, 1, GfxBC1SRGB, IMAGE_2D, 1}, Bytes{0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0})));
   Image &b = block.sheets[0];
   EXPECT_EQ(b.type, IMAGE_R8G8);
   ASSERT_TRUE(b.lock(LOCK_READ));
   EXPECT_EQ(b.color(2, 2).g, 255);         // mode 1: (green, alpha) of opaque red
   EXPECT_EQ(b.color(2, 2).r, 0);
   b.unlock();
}

TEST_F(FontDevice, refusedTypesWalkTheFallbackChain)
{
   // This has to follow SetUp, which fills the table that is edited here.
   refuse(IMAGE_R8G8);
   Font font;
   ASSERT_TRUE(Load(font, 5, 0, Sheet()));
   Image &s = font.sheets[0];
   EXPECT_EQ(s.type, IMAGE_R8G8);           // the type byte whatever stores it
   EXPECT_NE(s.hwType, IMAGE_R8G8);
   ASSERT_TRUE(s.lock(LOCK_READ));
   EXPECT_EQ(s.color(1, 1).r, 105);
   EXPECT_EQ(s.color(1, 1).g, 55);
   s.unlock();

   // Refusing the whole chain down to IMAGE_NONE leaves the conversion no storage type, so the
   // load fails and the font keeps no sheet.
   for(IMAGE_TYPE t = ImageTypeFallback(IMAGE_R8G8); t != IMAGE_NONE; t = ImageTypeFallback(t)) refuse(t);
   Font none;
   EXPECT_FALSE(Load(none, 5, 0, Sheet()));
   EXPECT_EQ(none.sheets.elms(), 0);
}

} // namespace
} // namespace TG
