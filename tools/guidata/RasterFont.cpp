// The rasteriser behind GuiData::RasterFont. Band k of a glyph covers line rows [k * L / 8,
// (k + 1) * L / 8) of the line height L (ascender to descender), so that the profiles of two
// neighbours compare the same rows. Ink is a coverage of at least InkLevel.
#include "GuiData.h"

#include "ImgFixtures.h"

#include "File/File.h"
#include "Graphics/Image/Image.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>

namespace TG::GuiData {

namespace {

// Fainter pixels, 1 to 63, are still drawn on the sheet but do not narrow a glyph's band profiles.
constexpr int InkLevel = 64;

// Two planes of size * size bytes, zero at first, with pixel (x, y) at y * size + x. The shadow
// plane stays blank until every glyph is placed.
struct Sheet {
   std::vector<std::uint8_t> coverage, shadow;
   int size = 0;
   explicit Sheet(int s) : coverage(size_t(s) * size_t(s)), shadow(size_t(s) * size_t(s)), size(s) {}
};

// The shadow: the coverage spread by a 3 x 3 box and moved one pixel right and down.
void Shadow(Sheet &s)
{
   const int n = s.size;
   for(int y = 0; y < n; y++)
      for(int x = 0; x < n; x++)
      {
         // The window reaches from two pixels up and left to the pixel itself, which is a centred
         // box already moved by one. A lone 255 at (10, 10) leaves 255 / 9 = 28 on pixels 10 to 12
         // both ways.
         int sum = 0;
         for(int dy = -2; dy <= 0; dy++)
            for(int dx = -2; dx <= 0; dx++)
            {
               const int sx = x + dx, sy = y + dy;
               if(sx >= 0 && sy >= 0 && sx < n && sy < n) sum += s.coverage[size_t(sy * n + sx)];
            }
         s.shadow[size_t(y * n + x)] = std::uint8_t(std::min(255, sum / 9));
      }
}

Bytes SheetFile(const Sheet &s, std::uint32_t version, bool texture)
{
   const int n = s.size;
   if(version == 5)
   {
      Bytes px(size_t(n) * size_t(n) * 4);
      for(size_t i = 0; i < size_t(n) * size_t(n); i++) { px[i * 4 + 1] = s.coverage[i]; px[i * 4 + 3] = s.shadow[i]; }
      return ImgFixtures::GFX(4, {n, n, 1, 2, IMAGE_MEMORY, 1}, px); // R8G8B8A8_SRGB in system memory
   }
   TG::Image image;
   if(!image.createEx(n, n, 1, IMAGE_R8G8, IMAGE_MEMORY, 1, 1, nullptr, 0) || !image.lock(LOCK_WRITE)) return {};
   // Coverage goes in the low byte and shadow in the high one: 0x40 and 0x1C make 0x1C40.
   for(int y = 0; y < n; y++)
      for(int x = 0; x < n; x++) image.setPixel(x, y, UInt(s.coverage[size_t(y * n + x)]) | UInt(s.shadow[size_t(y * n + x)]) << 8);
   image.unlock();
   File f;
   f.writeMemBlocks(65536);
   if(!image.save(f)) return {};
   Bytes out(size_t(f.size()));
   f.setPos(0);
   f.get(out.data(), Int(out.size()));
   // The stream's mode byte ("IMG", 0, the version, then w, h, d, type and mode): made in memory, stored as a texture.
   if(texture && out.size() > 18) out[18] = IMAGE_2D;
   return out;
}

} // namespace

Bytes RasterFont(const std::string &faceFile, const RasterOptions &o, std::string &error)
{
   if(o.version != 5 && o.version != 6) { error = "only versions 5 and 6 are drawn"; return {}; }
   if(o.pixelHeight < 1 || o.pixelHeight > 200) { error = "pixel height out of range"; return {}; }
   std::u16string chars = o.chars;
   if(chars.empty()) for(char16_t c = u' '; c <= u'~'; c++) chars += c;

   FT_Library lib;
   if(FT_Init_FreeType(&lib)) { error = "FreeType failed to start"; return {}; }
   FT_Face face;
   if(FT_New_Face(lib, faceFile.c_str(), 0, &face)) { FT_Done_FreeType(lib); error = "cannot read " + faceFile; return {}; }
   const auto done = [&]() { FT_Done_Face(face); FT_Done_FreeType(lib); };
   if(FT_Set_Pixel_Sizes(face, 0, FT_UInt(o.pixelHeight))) { done(); error = "no such pixel size"; return {}; }
   // FreeType counts in 64ths of a pixel and gives a descender below the baseline as negative:
   // -448 >> 6 is -7, so descender becomes 7.
   const int ascender = int(face->size->metrics.ascender >> 6), descender = int(-(face->size->metrics.descender >> 6));
   const int line = std::max(1, ascender + descender);
   const int pad = o.padding;

   FontFields font;
   font.height = std::uint8_t(o.pixelHeight);
   font.paddingLeft = font.paddingTop = font.paddingRight = font.paddingBottom = std::uint8_t(pad);
   std::vector<Sheet> sheets;
   sheets.emplace_back(o.sheetSize);
   int penX = 0, penY = 0, rowHeight = 0;
   for(char16_t chr : chars)
   {
      if(FT_Load_Char(face, FT_ULong(chr), FT_LOAD_RENDER)) continue; // the face has no such glyph
      const FT_GlyphSlot slot = face->glyph;
      const FT_Bitmap &bm = slot->bitmap;
      // Rounds 64ths to the nearest pixel: 680 + 32 = 712, and 712 >> 6 = 11.
      const int advance = int((slot->advance.x + 32) >> 6);
      // The box: the advance across, the ink rows down, the paddings round both.
      const int inkTop = std::max(0, ascender - slot->bitmap_top);
      const int rows = int(bm.rows);
      const int boxW = std::min(255, advance + 2 * pad), boxH = std::min(255, rows + 2 * pad);
      if(boxW > o.sheetSize || boxH > o.sheetSize || advance > 255) { done(); error = "a glyph does not fit a sheet"; return {}; }
      // A box that would cross the right edge starts a new row below the tallest box of the
      // current one: at penX 500 a box of 20 would end at 520, past 512.
      if(penX + boxW > o.sheetSize) { penX = 0; penY += rowHeight; rowHeight = 0; }
      if(penY + boxH > o.sheetSize) { sheets.emplace_back(o.sheetSize); penX = penY = rowHeight = 0; }
      // Taken only now, because emplace_back may move the sheets and leave an earlier reference
      // dangling.
      Sheet &s = sheets.back();

      FontGlyphRec g;
      g.chr = chr;
      g.sheet = std::uint8_t(sheets.size() - 1);
      g.top = std::uint8_t(std::min(255, std::max(0, inkTop - pad)));
      g.width = std::uint8_t(advance);
      g.height = std::uint8_t(std::min(255, rows));
      g.boxWidth = std::uint8_t(boxW);
      g.boxHeight = std::uint8_t(boxH);
      // 255 marks a band without ink; the minimums below replace it.
      g.left.fill(255);
      g.right.fill(255);
      for(int y = 0; y < rows; y++)
         for(int x = 0; x < int(bm.width); x++)
         {
            const std::uint8_t v = bm.buffer[y * bm.pitch + x];
            // bitmap_left may be negative, which puts ink into the left padding; what passes the
            // box is dropped.
            const int bx = pad + slot->bitmap_left + x, by = pad + y; // in the box
            if(bx < 0 || bx >= boxW || by >= boxH || !v) continue;
            s.coverage[size_t((penY + by) * o.sheetSize + penX + bx)] = v;
            if(v < InkLevel) continue;
            // With a line of 32 rows each band has 4, so row 10 gives 80 / 32 = band 2. Ink below
            // the line counts in band 7.
            const int lineRow = inkTop + y, band = std::min(7, std::max(0, lineRow * 8 / line));
            // Both count columns from the box's own sides, padding included: ink from 3 to 15 in a
            // box of 20 gives left 3 and right 4.
            g.left [size_t(band)] = std::uint8_t(std::min<int>(g.left [size_t(band)], bx));
            g.right[size_t(band)] = std::uint8_t(std::min<int>(g.right[size_t(band)], boxW - 1 - bx));
         }
      const float n = float(o.sheetSize);
      g.tex = {float(penX) / n, float(penY) / n, float(penX + boxW) / n, float(penY + boxH) / n};
      font.glyphs.push_back(g);
      penX += boxW;
      rowHeight = std::max(rowHeight, boxH);
   }
   done();
   // A glyph stores its sheet number in one byte.
   if(sheets.size() > 255) { error = "too many sheets"; return {}; }
   for(Sheet &s : sheets)
   {
      Shadow(s);
      font.sheets.push_back(SheetFile(s, o.version, o.textures));
      if(font.sheets.back().empty()) { error = "a sheet could not be written"; return {}; }
   }
   return Font(o.version, font);
}

} // namespace TG::GuiData
