// The GUI data writer's rasteriser: a DejaVu Sans font drawn through FreeType loads with advances
// that match the face's own, kerns "T." by its band profiles and comes out the same every run.
#include "Gui/Font.h"

#include "File/File.h"
#include "Graphics/Image/Image.h"
#include "Misc/Color.h"

#include "GuiData.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <filesystem>
#include <string>

namespace TG {
namespace {

namespace Gd = GuiData;

const std::string Face = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

Bool Load(Font &font, const Gd::Bytes &b) { File f(b.data(), Long(b.size())); return font.load(f); }

TEST(RasterFont, dejaVuSansAdvancesProfilesAndRepeatability)
{
   ASSERT_TRUE(std::filesystem::exists(Face)) << "fonts-dejavu-core is not installed";
   Gd::RasterOptions o;
   o.pixelHeight = 32;
   std::string error;
   const Gd::Bytes v6 = Gd::RasterFont(Face, o, error);
   ASSERT_FALSE(v6.empty()) << error;
   EXPECT_EQ(Gd::RasterFont(Face, o, error), v6);

   Font font;
   ASSERT_TRUE(Load(font, v6));
   EXPECT_EQ(font.height, 32);
   EXPECT_EQ(font.glyphs.elms(), 95);

   // The face's own advances, unhinted, in 26.6 pixels.
   FT_Library lib;
   ASSERT_EQ(FT_Init_FreeType(&lib), 0);
   FT_Face face;
   ASSERT_EQ(FT_New_Face(lib, Face.c_str(), 0, &face), 0);
   ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 32), 0);
   for(char16_t c = u' '; c <= u'~'; c++)
   {
      ASSERT_EQ(FT_Load_Char(face, c, FT_LOAD_NO_HINTING), 0);
      const double want = double(face->glyph->advance.x) / 64;
      EXPECT_NEAR(font.advance(c, 0, SPACING_ADVANCE), want, 1.0) << char(c);
   }
   FT_Done_Face(face);
   FT_Done_FreeType(lib);

   EXPECT_LT(font.advance(u'T', u'.', SPACING_KERNED), font.advance(u'T', u'.', SPACING_ADVANCE));
   const FontGlyph *dot = font.glyph(u'.');
   ASSERT_NE(dot, nullptr);
   EXPECT_EQ(dot->left[0], 255);            // no ink in the top band of "."
   EXPECT_NE(dot->left[6], 255);

   // Version 5: RGBA sheets through the load's conversion keep the coverage in the first channel.
   o.version = 5;
   const Gd::Bytes v5 = Gd::RasterFont(Face, o, error);
   Font converted;
   ASSERT_TRUE(Load(converted, v5)) << error;
   ASSERT_EQ(converted.sheets.elms(), font.sheets.elms());
   Image &a = font.sheets[0], &b = converted.sheets[0];
   EXPECT_EQ(b.type, IMAGE_R8G8);
   ASSERT_TRUE(a.lock(LOCK_READ));
   ASSERT_TRUE(b.lock(LOCK_READ));
   Int inked = 0;
   for(Int y = 0; y < a.lockH; y += 3)
      for(Int x = 0; x < a.lockW; x += 3)
      {
         const Color p = a.color(x, y), q = b.color(x, y);
         ASSERT_EQ(p.r, q.r); ASSERT_EQ(p.g, q.g);
         inked += p.r > 0;
      }
   EXPECT_GT(inked, 100);
   b.unlock();
   a.unlock();
}

} // namespace
} // namespace TG
