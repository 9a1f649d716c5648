// Panel images: the border scale, the frame's lines, and the "PIMG" reader over the GUI data
// writer's files, by name from a pak and from the disk.
#include "Gui/PanelImage.h"

#include "File/Cache.h"
#include "File/File.h"
#include "File/PakSet.h"
#include "Misc/Str.h"

#include "GuiData.h"
#include "ImgFixtures.h"
#include "PakWriter.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace TG {
namespace {

namespace Gd = GuiData;
namespace Fx = ImgFixtures;
using Bytes = Gd::Bytes;

// Grey(2, 1) gives {80, 40, 7, 255}, so in the 3 x 2 image the tests build no two pixels are
// alike. From x or y = 7 on, 280 would wrap in the byte.
std::array<std::uint8_t, 4> Grey(int x, int y) { return {std::uint8_t(x * 40), std::uint8_t(y * 40), 7, 255}; }

// Gives almost every field a value of its own, so a reader that swaps or skips two fields is
// caught by ExpectSampleFields. extend stays unset and only the x flag of the relative pair is
// true, which tells the flags apart as well.
Gd::PanelImageFields Sample()
{
   Gd::PanelImageFields p;
   p.uniformColumns = true;
   p.extendRelativeX = true;
   p.borders = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
   p.top = 0.7f;
   p.bottom = 0.8f;
   p.texColumns = {0.11f, 0.12f, 0.13f, 0.14f, 0.15f, 0.16f};
   p.texTop = 0.17f;
   p.texBottom = 0.18f;
   p.minSize = {1, 2};
   p.extendSize = {3, 4};
   p.reserved = {5, 6, 7, 8};
   p.innerPadding = {9, 10, 11, 12};
   return p;
}

// The File reads straight from the caller's bytes, which only have to live until this call
// returns.
Bool Load(PanelImage &p, const Bytes &bytes)
{
   File f(bytes.data(), Long(bytes.size()));
   return p.load(f);
}

// Every field after the image is zero and the image holds nothing.
void ExpectEmpty(const PanelImage &p)
{
   EXPECT_EQ(p.image.type, 0);
   EXPECT_EQ(p.image.memory, nullptr);
   EXPECT_EQ(p.image.w, 0);
   // Compares the raw memory from uniformColumns through innerPadding, so the check depends on the
   // member order of PanelImage: a field declared outside that span goes unchecked. Gaps between
   // members count too, and a float of -0.0 would fail although it equals zero.
   const Byte *const from = reinterpret_cast<const Byte *>(&p.uniformColumns);
   const size_t n = offsetof(PanelImage, innerPadding) + sizeof(p.innerPadding) - offsetof(PanelImage, uniformColumns);
   EXPECT_EQ(std::vector<Byte>(from, from + n), std::vector<Byte>(n, 0));
}

// innerPadding is left to the caller, because its expected value depends on the file version.
void ExpectSampleFields(const PanelImage &p)
{
   EXPECT_TRUE(p.uniformColumns);
   EXPECT_FALSE(p.extend);
   EXPECT_TRUE(p.extendRelativeX);
   EXPECT_FALSE(p.extendRelativeY);
   // Same order as want below, as the two arrays are matched by index; the comparison has no
   // tolerance, since reading must not alter a value.
   const Flt got[] = {p.leftTop, p.rightTop, p.leftMiddle, p.rightMiddle, p.leftBottom, p.rightBottom, p.top, p.bottom,
                      p.texLeftTop, p.texRightTop, p.texLeftMiddle, p.texRightMiddle, p.texLeftBottom, p.texRightBottom,
                      p.texTop, p.texBottom, p.minSize.x, p.minSize.y, p.extendSize.x, p.extendSize.y,
                      p.reserved[0], p.reserved[1], p.reserved[2], p.reserved[3]};
   const Flt want[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.11f, 0.12f, 0.13f, 0.14f, 0.15f, 0.16f, 0.17f, 0.18f,
                       1, 2, 3, 4, 5, 6, 7, 8};
   for(size_t i = 0; i < std::size(want); i++) EXPECT_EQ(got[i], want[i]) << "field " << i;
   EXPECT_EQ(p.image.w, 3);
   EXPECT_EQ(p.image.h, 2);
}

struct PanelImageFiles : ::testing::Test {
   std::filesystem::path dir;

   void SetUp() override
   {
      // The process id keeps test processes that run at the same time out of each other's
      // directory.
      dir = std::filesystem::temp_directory_path() / ("panel_images_" + std::to_string(getpid()));
      std::filesystem::create_directories(dir);
   }
   void TearDown() override
   {
      // The cache outlives the fixture, so its elements are dropped here; otherwise a later test
      // could find one by name instead of loading it.
      PanelImageCache.del();
      PanelImageCache.mode = CACHE_FAIL_NULL; // require turned it to dummies for good
      Paks.del();
      std::filesystem::remove_all(dir);
   }
   std::string write(const std::string &name, const Bytes &bytes)const
   {
      const std::string path = (dir / name).string();
      // The temporary stream closes at the end of this statement, so the file is complete before
      // its path is handed out.
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
      return path;
   }
};

TEST_F(PanelImageFiles, bothVersionsLoadByNameFromAPakAndFromTheDisk)
{
   const Bytes image = Gd::Image(3, 2, Grey);
   ASSERT_FALSE(image.empty());
   const Bytes v0 = Gd::PanelImage(0, Sample(), image), v1 = Gd::PanelImage(1, Sample(), image);
   std::vector<PakWriter::Item> items(2);
   items[0].path = "Gui/v0.pimg"; items[0].data = v0;
   items[1].path = "Gui/v1.pimg"; items[1].data = v1; items[1].compression = 1;
   std::string error;
   const std::string pak = (dir / "gui.pak").string();
   ASSERT_TRUE(PakWriter::Write(pak, items, PakWriter::Options(), error)) << error;
   ASSERT_TRUE(Paks.add(Str(pak.c_str())));
   const std::string disk0 = write("disk0.pimg", v0), disk1 = write("disk1.pimg", v1);

   // Both files were written from the same Sample(), but only version 1 yields its padding of 9 to
   // 12. For version 0 the borders are expected instead: leftMiddle 0.3, bottom 0.8, rightMiddle
   // 0.4, top 0.7.
   const struct { std::string name; Flt padding[4]; } cases[] = {
      {"Gui/v0.pimg", {0.3f, 0.8f, 0.4f, 0.7f}}, // version 0: leftMiddle, bottom, rightMiddle, top
      {"Gui/v1.pimg", {9, 10, 11, 12}},
      {disk0, {0.3f, 0.8f, 0.4f, 0.7f}},
      {disk1, {9, 10, 11, 12}},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      PanelImagePtr p;
      // Widens each char to one UTF-16 unit, which is right for ASCII names.
      std::u16string name(c.name.begin(), c.name.end());
      p.requireName(name.c_str());
      ASSERT_TRUE(p);
      ExpectSampleFields(*p);
      for(Int i = 0; i < 4; i++) EXPECT_EQ(p->innerPadding[i], c.padding[i]) << i;
      PanelImagePtr again;
      again = p;                           // one more reference on the same element
      EXPECT_EQ(again, p);
      // Only p lets go; again still holds the element, so the cache must keep it.
      p.clear();
      EXPECT_FALSE(p);
      EXPECT_TRUE(PanelImageCache.contains(again.get()));
   }
   PanelImagePtr missing;
   missing.requireName(u"Gui/none.pimg");
   ASSERT_TRUE(missing);                   // the cache's policy for require: a failed load leaves its empty element
   ExpectEmpty(*missing);
}

TEST_F(PanelImageFiles, badFilesGiveFalseAndAnEmptyElement)
{
   const Bytes image = Gd::Image(3, 2, Grey);
   Bytes magic = Gd::PanelImage(1, Sample(), image);
   // Changes the last letter of "PIMG" and leaves the rest of the file valid, so only the magic
   // check can reject it.
   magic[3] = 'X';
   Bytes brokenImage = image;
   brokenImage[0] = 'J';                   // neither "IMG" nor "GFX"
   const Bytes badImageVersion = Fx::IMG(3, Fx::Header{}, {1, 2, 3, 4});
   const struct { const char *what; Bytes bytes; } cases[] = {
      {"wrong magic", magic},
      {"version 2", Gd::PanelImage(2, Sample(), image)},
      {"image of no known kind", Gd::PanelImage(1, Sample(), brokenImage)},
      {"image of an unknown version", Gd::PanelImage(0, Sample(), badImageVersion)},
      {"no image", Gd::PanelImage(1, Sample(), {})},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.what);
      PanelImage p;
      ASSERT_TRUE(Load(p, Gd::PanelImage(1, Sample(), image))); // loaded first: the failure must clear it
      EXPECT_FALSE(Load(p, c.bytes));
      ExpectEmpty(p);
   }
   const Bytes whole = Gd::PanelImage(1, Sample(), image);
   // Cuts the file at every length from 0 to one byte short. Even a cut inside the last field,
   // after the image has loaded, must fail and clear what was already read.
   for(size_t n = 0; n < whole.size(); n++)
   {
      SCOPED_TRACE(n);
      PanelImage p;
      ASSERT_TRUE(Load(p, whole));
      EXPECT_FALSE(Load(p, Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(n))));
      ExpectEmpty(p);
   }
   PanelImage fromDisk;
   EXPECT_FALSE(fromDisk.load(Str((dir / "absent.pimg").string().c_str())));
   ExpectEmpty(fromDisk);
}

// ---------------------------------------------------------------------------------------------
// border scale and lines

PanelImage &Frame(PanelImage &p, Vec2 minSize)
{
   p.minSize = minSize;
   // Left differs from right and top from bottom, so lines measured from the wrong border give
   // wrong numbers. extend is left for the caller to set.
   p.leftTop = p.leftMiddle = p.leftBottom = 0.2f;
   p.rightTop = p.rightMiddle = p.rightBottom = 0.1f;
   p.top = 0.3f;
   p.bottom = 0.1f;
   p.extendSize = {0.05f, 0.1f};
   return p;
}

TEST(PanelImageScale, bordersAndReachShrinkInRectanglesBelowTheMinimumSize)
{
   // The scale is the smaller of width / minSize.x and height / minSize.y, at most 1. "width then
   // height" has ratios 0.5 and 0.25 and expects 0.25, not their product 0.125. A relative reach
   // is a share of the rectangle's own size without the scale on top: 0.05 of width 0.5 is 0.025,
   // not 0.0125.
   const struct { const char *what; Vec2 minSize; Rect r; Bool relX, relY; Flt s, ex, ey; } cases[] = {
      {"twice the minimum", {1, 0.5f}, {{0, 0}, {2, 1}}, false, false, 1, 0.05f, 0.1f},
      {"half as wide", {1, 0.5f}, {{0, 0}, {0.5f, 1}}, false, false, 0.5f, 0.025f, 0.05f},
      {"width then height", {2, 1}, {{0, 0}, {1, 0.25f}}, false, false, 0.25f, 0.0125f, 0.025f},
      {"lower than the minimum", {1, 0.5f}, {{0, 0}, {2, 0.25f}}, false, false, 0.5f, 0.025f, 0.05f},
      {"relative x, scaled", {1, 0.5f}, {{0, 0}, {0.5f, 1}}, true, false, 0.5f, 0.05f * 0.5f, 0.05f},
      {"relative y, unscaled", {1, 0.5f}, {{0, 0}, {2, 2}}, false, true, 1, 0.05f, 0.2f},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.what);
      PanelImage p;
      Frame(p, c.minSize);
      p.extend = true;
      p.extendRelativeX = c.relX;
      p.extendRelativeY = c.relY;
      const PanelImageLines l = p.lines(c.r, false);
      EXPECT_FLOAT_EQ(l.scale, c.s);
      for(Int row = 0; row < 3; row++)
      {
         // Outer lines move out by the reach, while inner ones are measured from the rectangle
         // itself. "half as wide" gives -0.025, 0.1, 0.45 and 0.525.
         EXPECT_FLOAT_EQ(l.columns[row][0], c.r.min.x - c.ex);
         EXPECT_FLOAT_EQ(l.columns[row][1], c.r.min.x + 0.2f * c.s);
         EXPECT_FLOAT_EQ(l.columns[row][2], c.r.max.x - 0.1f * c.s);
         EXPECT_FLOAT_EQ(l.columns[row][3], c.r.max.x + c.ex);
      }
      // Rows count from the top and y points up, so these lines fall: 1.05, 0.85, 0.05, -0.05 for
      // "half as wide".
      EXPECT_FLOAT_EQ(l.rows[0], c.r.max.y + c.ey);
      EXPECT_FLOAT_EQ(l.rows[1], c.r.max.y - 0.3f * c.s);
      EXPECT_FLOAT_EQ(l.rows[2], c.r.min.y + 0.1f * c.s);
      EXPECT_FLOAT_EQ(l.rows[3], c.r.min.y - c.ey);
      Rect out;
      // The extended rectangle must match the outer lines, so both have to derive the reach in the
      // same way.
      EXPECT_TRUE(p.extendedRect(c.r, out));
      EXPECT_FLOAT_EQ(out.min.x, c.r.min.x - c.ex); EXPECT_FLOAT_EQ(out.max.x, c.r.max.x + c.ex);
      EXPECT_FLOAT_EQ(out.min.y, c.r.min.y - c.ey); EXPECT_FLOAT_EQ(out.max.y, c.r.max.y + c.ey);
   }
}

TEST(PanelImageScale, withoutExtendTheRectangleStaysAndNothingReachesOut)
{
   PanelImage p;
   Frame(p, {1, 0.5f});
   const Rect r{{-1, -2}, {3, 4}};
   // Starts with values unlike r, so the comparison below shows that out is written even when the
   // result is false.
   Rect out{{9, 9}, {9, 9}};
   EXPECT_FALSE(p.extendedRect(r, out));
   EXPECT_EQ(std::memcmp(&out, &r, sizeof(r)), 0);
   const PanelImageLines l = p.lines(r, false);
   // Frame set an extendSize, yet without extend the outer lines lie exactly on the rectangle.
   EXPECT_EQ(l.columns[0][0], -1);
   EXPECT_EQ(l.rows[0], 4);
}

TEST(PanelImageScale, verticalFramesExchangeTheAxes)
{
   PanelImage p;
   Frame(p, {1, 0.5f});
   p.extend = true;
   // Upright, this rectangle just meets the minimum of 1 x 0.5 and would keep scale 1, so 0.5 can
   // only come from exchanged axes.
   const Rect r{{0, 0}, {1, 0.5f}};        // 0.5 high: W = 0.5 < 1 scales by 0.5
   const PanelImageLines l = p.lines(r, true);
   EXPECT_FLOAT_EQ(l.scale, 0.5f);
   // The reach along the columns is extendSize.x scaled, 0.05 x 0.5 = 0.025, and the left border
   // becomes 0.2 x 0.5 = 0.1 up from the bottom.
   EXPECT_FLOAT_EQ(l.columns[1][0], -0.025f);           // column lines are y: from the bottom
   EXPECT_FLOAT_EQ(l.columns[1][1], 0.1f);
   EXPECT_FLOAT_EQ(l.columns[1][2], 0.5f - 0.05f);
   EXPECT_FLOAT_EQ(l.columns[1][3], 0.525f);
   // Here the row lines rise, unlike in an upright frame: the reach is 0.1 x 0.5 = 0.05 to the
   // left of the rectangle, and the top border ends at 0.3 x 0.5 = 0.15.
   EXPECT_FLOAT_EQ(l.rows[0], -0.05f);                  // row lines are x: the top row at the left
   EXPECT_FLOAT_EQ(l.rows[1], 0.15f);
   EXPECT_FLOAT_EQ(l.rows[2], 1 - 0.05f);
   EXPECT_FLOAT_EQ(l.rows[3], 1.05f);
}

} // namespace
} // namespace TG
