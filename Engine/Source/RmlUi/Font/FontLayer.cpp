// Font textures are 32-bit RGBA with premultiplied alpha, cleared to zero; their pixels exist only
// while a callback runs and go to the render interface at once.
#include "FontLayer.h"

#include <algorithm>
#include <cstring>

#include "RmlUi/Core/RenderManager.h"

namespace TG {

namespace {

// Places glyphs in textures and composes the pixels when a texture is asked for. Generate takes
// one of three paths: it appends new glyphs to pages, shares another layer's textures, or lays
// everything out afresh on sheets. Texture indices count the sheets first, then the pages. The
// texture callbacks hold this layer's address and a reference to the glyph map, so both must
// outlive the sources.
constexpr int32_t MaximumSheetSize = 1024;

struct NewGlyph {
   uint32_t key;
   int32_t  width, height;
};

} // namespace

FontLayer::FontLayer(std::shared_ptr<const Rml::FontEffect> effect_)
   : effect(std::move(effect_)), colour(effect ? effect->GetColour() : Rml::Colourb(255, 255, 255, 255))
{
}

bool FontLayer::Generate(const FontGlyphMap &glyphs, const FontLayer *const clone, const bool cloneGlyphOrigins)
{
   // Appending needs boxes from an earlier run and textures of the layer's own; a layer still
   // pointing at a partner's list must start afresh. If appending fails halfway, the reset below
   // discards the partial boxes and pages.
   if(!clone && !boxes.empty() && textures == &ownTextures && addNewGlyphs(glyphs)) return true;
   reset();
   if(clone)
   {
      cloneFrom(glyphs, *clone, cloneGlyphOrigins);
      return true;
   }
   return generateSheets(glyphs);
}

Rml::ColourbPremultiplied FontLayer::GetColour(const float opacity)const
{
   // Opacity scales alpha first, and the channels are then multiplied by the result: alpha 200 at
   // opacity 0.5 gives 100, and a channel of 255 becomes 100.
   const float alpha = float(colour.alpha) * std::clamp(opacity, 0.f, 1.f);
   const auto premultiplied = [alpha](const Rml::byte channel) { return Rml::byte(float(channel) * alpha / 255.f); };
   return {premultiplied(colour.red), premultiplied(colour.green), premultiplied(colour.blue), Rml::byte(alpha)};
}

Rml::Texture FontLayer::GetTexture(Rml::RenderManager &renderManager, const int32_t index)const
{
   if(index < 0 || index >= GetNumTextures()) return {};
   return (*textures)[size_t(index)].GetTexture(renderManager);
}

const GlyphBox *FontLayer::GetGlyphBox(const uint32_t key)const
{
   const auto found = boxes.find(key);
   return found != boxes.end() ? &found->second : nullptr;
}

bool FontLayer::glyphMetrics(Rml::Vector2i &origin, Rml::Vector2i &dimensions, const Rml::FontGlyph &glyph)const
{
   // Without an effect both outputs stay untouched, so callers set them to a zero origin and the
   // bitmap's size beforehand.
   return !effect || effect->GetGlyphMetrics(origin, dimensions, glyph);
}

// Appends the glyphs that have no box yet to the pages; only the pages touched get new texture
// sources, so the others keep the textures already made.
bool FontLayer::addNewGlyphs(const FontGlyphMap &glyphs)
{
   std::vector<NewGlyph> added;
   for(const auto &[key, glyph] : glyphs)
   {
      if(boxes.count(key)) continue;
      Rml::Vector2i origin(0, 0), dimensions = glyph.bitmap_dimensions;
      if(!glyphMetrics(origin, dimensions, glyph)) dimensions = {0, 0};
      // The box is made even for a glyph with nothing to draw. It keeps texture -1, and its
      // presence makes the next pass skip the glyph.
      GlyphBox &box = boxes[key];
      // Bearing counts up from the baseline while the box counts down, hence the minus: a bearing
      // of 12 with an effect origin of -2 gives -14.
      box.origin = {float(origin.x + glyph.bearing.x), float(origin.y - glyph.bearing.y)};
      box.dimensions = {float(dimensions.x), float(dimensions.y)};
      if(dimensions.x > 0 && dimensions.y > 0) added.push_back({key, dimensions.x, dimensions.y});
   }
   if(added.empty()) return true;

   std::stable_sort(added.begin(), added.end(), [](const NewGlyph &a, const NewGlyph &b) { return a.height > b.height; });
   std::vector<int32_t> touched;
   for(const NewGlyph &glyph : added)
   {
      int32_t page = 0, x = 0, y = 0;
      if(!pages.Place(int32_t(glyph.key), glyph.width, glyph.height, page, x, y)) return false;
      const GlyphPage &on = pages.Pages()[size_t(page)];
      GlyphBox &box = boxes[glyph.key];
      // Pages follow the sheets in the texture list: with two sheets, page 0 is texture 2.
      box.texture = sheetCount + page;
      box.texcoords[0] = {float(x) / float(on.width), float(y) / float(on.height)};
      box.texcoords[1] = {float(x + glyph.width) / float(on.width), float(y + glyph.height) / float(on.height)};
      // Only neighbouring repeats are dropped. A page listed twice merely has its source replaced
      // again.
      if(touched.empty() || touched.back() != page) touched.push_back(page);
   }
   for(const int32_t page : touched)
   {
      const size_t slot = size_t(sheetCount + page);
      Rml::CallbackTextureSource source([this, &glyphs, page](const Rml::CallbackTextureInterface &textureInterface) {
         return makePage(glyphs, page, textureInterface);
      });
      if(slot < ownTextures.size())
         ownTextures[slot] = std::move(source);   // the old texture goes: the page is made again whole
      else
         ownTextures.push_back(std::move(source));
   }
   return true;
}

void FontLayer::reset()
{
   pages.Clear();
   sheetCount = 0;
   layout = AtlasLayout();
   boxes.clear();
   ownTextures.clear();
   // After a clone this still points at the partner's list, so it has to be turned back to the
   // layer's own.
   textures = &ownTextures;
}

void FontLayer::cloneFrom(const FontGlyphMap &glyphs, const FontLayer &clone, const bool cloneGlyphOrigins)
{
   boxes = clone.boxes;
   // The list is shared, not copied, so the partner must outlive this layer's use of it. When the
   // partner is laid out again, this layer has to be generated again too, as its copied boxes
   // would no longer match.
   textures = clone.textures;
   if(!effect || cloneGlyphOrigins) return;
   for(const auto &[key, glyph] : glyphs)
   {
      const auto found = boxes.find(key);
      if(found == boxes.end()) continue;
      GlyphBox &box = found->second;
      // The partner's origin already includes the bearing, so the effect's answer is stored
      // without adding it again. The dimensions it returns are dropped, because the shared pixels
      // keep the partner's size.
      Rml::Vector2i origin(int(box.origin.x), int(box.origin.y)), dimensions(int(box.dimensions.x), int(box.dimensions.y));
      if(effect->GetGlyphMetrics(origin, dimensions, glyph))
         box.origin = {float(origin.x), float(origin.y)};
      else
         box.texture = -1;
   }
}

bool FontLayer::generateSheets(const FontGlyphMap &glyphs)
{
   boxes.reserve(glyphs.size());
   for(const auto &[key, glyph] : glyphs)
   {
      Rml::Vector2i origin(0, 0), dimensions = glyph.bitmap_dimensions;
      if(!glyphMetrics(origin, dimensions, glyph)) continue;   // the effect draws nothing for it
      GlyphBox &box = boxes[key];
      box.origin = {float(origin.x + glyph.bearing.x), float(origin.y - glyph.bearing.y)};
      box.dimensions = {float(dimensions.x), float(dimensions.y)};
      // The key travels as a signed id and is cast back to unsigned when the rects are read, which
      // restores the same value.
      layout.AddRect(int32_t(key), dimensions.x, dimensions.y);
   }
   // On failure the boxes remain with texture -1 and the texture list is empty, so the layer has
   // nothing to draw.
   if(!layout.Generate(MaximumSheetSize)) return false;

   for(int32_t i = 0; i < layout.GetNumRects(); ++i)
   {
      const AtlasRect &rect = layout.GetRect(i);
      const AtlasSheet &sheet = layout.GetSheet(rect.sheet);
      GlyphBox &box = boxes[uint32_t(rect.id)];
      box.texture = rect.sheet;
      box.texcoords[0] = {float(rect.x) / float(sheet.width), float(rect.y) / float(sheet.height)};
      box.texcoords[1] = {float(rect.x + rect.width) / float(sheet.width), float(rect.y + rect.height) / float(sheet.height)};
   }
   for(int32_t sheet = 0; sheet < layout.GetNumSheets(); ++sheet)
      ownTextures.emplace_back([this, &glyphs, sheet](const Rml::CallbackTextureInterface &textureInterface) {
         return makeSheet(glyphs, sheet, textureInterface);
      });
   sheetCount = layout.GetNumSheets();
   return true;
}

bool FontLayer::makeSheet(const FontGlyphMap &glyphs, const int32_t sheetIndex, const Rml::CallbackTextureInterface &textureInterface)
{
   if(sheetIndex < 0 || sheetIndex >= sheetCount) return false;
   AtlasSheet &sheet = layout.GetSheet(sheetIndex);
   // The rects of this sheet point into this buffer, so it is allocated before the copying and
   // must live until the texture has been generated.
   const std::vector<uint8_t> pixels = sheet.AllocatePixels();
   for(int32_t i = 0; i < layout.GetNumRects(); ++i)
   {
      const AtlasRect &rect = layout.GetRect(i);
      const auto box = boxes.find(uint32_t(rect.id));
      const auto glyph = glyphs.find(uint32_t(rect.id));
      // The layout lists the rects of all sheets together, so those on other sheets are passed
      // over.
      if(box == boxes.end() || box->second.texture != sheetIndex || glyph == glyphs.end()) continue;   // a glyph gone leaves its area clear
      copyGlyph(rect.pixels, rect.stride, {int(box->second.dimensions.x), int(box->second.dimensions.y)}, glyph->second);
   }
   if(pixels.empty()) return false;
   return textureInterface.GenerateTexture({pixels.data(), pixels.size()}, {sheet.width, sheet.height});
}

bool FontLayer::makePage(const FontGlyphMap &glyphs, const int32_t pageIndex, const Rml::CallbackTextureInterface &textureInterface)const
{
   if(pageIndex < 0 || size_t(pageIndex) >= pages.Pages().size()) return false;
   const GlyphPage &page = pages.Pages()[size_t(pageIndex)];
   std::vector<uint8_t> pixels(size_t(page.width) * size_t(page.height) * 4);
   const int32_t stride = page.width * 4;
   for(const PagePlacement &placement : page.placements)
   {
      const auto glyph = glyphs.find(uint32_t(placement.key));
      if(glyph == glyphs.end()) continue;
      // Byte offset of the placement's top left: on a page 1024 wide the stride is 4096, so (10,
      // 2) starts at 2 × 4096 + 40 = 8232.
      copyGlyph(pixels.data() + size_t(placement.y) * size_t(stride) + size_t(placement.x) * 4, stride, {placement.width, placement.height},
                glyph->second);
   }
   if(pixels.empty()) return false;
   return textureInterface.GenerateTexture({pixels.data(), pixels.size()}, {page.width, page.height});
}

// Without an effect the glyph's own bitmap, cut to its area should the glyph have grown since it was placed.
void FontLayer::copyGlyph(Rml::byte *const destination, const int32_t stride, const Rml::Vector2i dimensions, const Rml::FontGlyph &glyph)const
{
   if(effect)
   {
      effect->GenerateGlyphTexture(destination, dimensions, stride, glyph);
      return;
   }
   // A glyph without a bitmap leaves its area clear.
   if(!glyph.bitmap_data) return;
   const int32_t width = std::min(glyph.bitmap_dimensions.x, dimensions.x), height = std::min(glyph.bitmap_dimensions.y, dimensions.y);
   const bool colour = glyph.color_format == Rml::ColorFormat::RGBA8;
   // Source rows are stepped by the bitmap's full width, not the cut one; otherwise each row of a
   // cut glyph would start too early.
   const size_t sourceRow = size_t(glyph.bitmap_dimensions.x) * (colour ? 4 : 1);
   for(int32_t y = 0; y < height; ++y)
   {
      const Rml::byte *const from = glyph.bitmap_data + size_t(y) * sourceRow;
      Rml::byte *const to = destination + ptrdiff_t(y) * stride;
      if(colour)
      {
         std::memcpy(to, from, size_t(width) * 4);
         continue;
      }
      for(int32_t x = 0; x < width; ++x) std::memset(to + x * 4, from[x], 4);   // white premultiplied by coverage
   }
}

} // namespace TG
