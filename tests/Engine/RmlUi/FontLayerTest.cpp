/*
 * Checks how a font layer packs glyph boxes into textures and which pixels those textures receive.
 * Generate lays out the fixture's glyph map, and the pixels are composed later, when make()
 * renders with a texture and the render manager asks the recorder to create it. The tests then
 * compare the recorded bytes with expected(), which rebuilds the picture from the same map and the
 * layer's boxes. Because both sides read the map at that later moment, the glyphs must stay in
 * place between Generate and make(). An effect that draws a one-pixel border stands in for real
 * font effects, and other layers clone a base layer.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "RmlUi/Core/RenderManager.h"
#include "RmlUi/Font/FontLayer.h"
#include "RmlUi/Font/FontSource.h"

namespace {

// Keeps the pixels of every texture made, by handle, in the order they were made.
class TextureRecorder : public Rml::RenderInterface {
public:
   struct Made {
      Rml::TextureHandle     handle;
      Rml::Vector2i          dimensions;
      std::vector<Rml::byte> pixels;
   };
   // Geometry is accepted and dropped, as the tests look only at textures.
   Rml::CompiledGeometryHandle CompileGeometry(Rml::Span<const Rml::Vertex>, Rml::Span<const int>) override { return 0; }
   void RenderGeometry(Rml::CompiledGeometryHandle, Rml::Vector2f, Rml::TextureHandle) override {}
   void ReleaseGeometry(Rml::CompiledGeometryHandle) override {}
   Rml::TextureHandle LoadTexture(Rml::Vector2i &, const Rml::String &) override { return 0; }
   // The pixels are copied because the span belongs to the caller and need not outlast the call.
   // Handles count up from 1, since 0 means no texture to the library, and are not reused, so a
   // remade texture can be told from the one it replaces.
   Rml::TextureHandle GenerateTexture(Rml::Span<const Rml::byte> pixels, Rml::Vector2i dimensions) override
   {
      made.push_back({++last, dimensions, std::vector<Rml::byte>(pixels.begin(), pixels.end())});
      return last;
   }
   void ReleaseTexture(Rml::TextureHandle texture) override { released.push_back(texture); }
   void EnableScissorRegion(bool) override {}
   void SetScissorRegion(Rml::Rectanglei) override {}

   std::vector<Made>               made;
   std::vector<Rml::TextureHandle> released;
   Rml::TextureHandle              last = 0;
};

// Draws like an outline: one pixel more on every side, filled with one colour; refuses the glyphs it is told.
class OutlineEffect : public Rml::FontEffect {
public:
   bool HasUniqueTexture()const override { return true; }
   // Both arguments come in with the plain glyph's values and go out changed. A 10 by 12 glyph at
   // (1, -11) becomes 12 by 14 at (0, -12), which puts one extra pixel on each side. False means
   // that the effect has nothing to draw for this glyph.
   bool GetGlyphMetrics(Rml::Vector2i &origin, Rml::Vector2i &dimensions, const Rml::FontGlyph &glyph)const override
   {
      // Glyphs are recognised by address, so a test must insert the very entry of the map that the
      // layer reads, not a copy.
      if(refused.count(&glyph)) return false;
      origin = {origin.x - 1, origin.y - 1};
      dimensions = {dimensions.x + 2, dimensions.y + 2};
      return true;
   }
   void GenerateGlyphTexture(Rml::byte *destination, Rml::Vector2i dimensions, int stride, const Rml::FontGlyph &)const override
   {
      // The stride is in bytes and spans a row of the whole destination, which may be wider than
      // the glyph. With a stride of 1024, pixel (2, 1) starts at byte 1 * 1024 + 2 * 4 = 1032.
      for(int y = 0; y < dimensions.y; ++y)
         for(int x = 0; x < dimensions.x; ++x)
         {
            Rml::byte *const pixel = destination + y * stride + x * 4;
            pixel[0] = 0, pixel[1] = 0, pixel[2] = 90, pixel[3] = 90;
         }
   }
   std::set<const Rml::FontGlyph *> refused;
};

// Lato at 16 with its default glyphs (and the drawn U+FFFD box) in a map the layers read.
class FontLayerTest : public testing::Test {
protected:
   void SetUp() override
   {
      ASSERT_TRUE(TG::FontSource::Initialise());
      file = read("/usr/share/fonts/truetype/lato/Lato-Regular.ttf");
      face = TG::FontSource::LoadFace(file.data(), int32_t(file.size()), "Lato", 0, 0);
      ASSERT_NE(face, nullptr);
      Rml::FontMetrics metrics;
      ASSERT_TRUE(TG::FontSource::PrepareFaceSize(face, 16, glyphs, metrics, true));
   }
   // The face goes before the library that made it. The bytes in file are freed later still, with
   // the fixture.
   void TearDown() override
   {
      TG::FontSource::ReleaseFace(face);
      TG::FontSource::Shutdown();
   }
   // A path that can't be opened gives an empty vector and no error here; the failure shows when a
   // face is loaded from it.
   static std::vector<Rml::byte> read(const std::string &path)
   {
      std::ifstream in(path, std::ios::binary);
      return {std::istreambuf_iterator<char>(in), {}};
   }
   // Adds to the map only; a layer knows nothing of the new glyphs until its next Generate. A
   // failed ASSERT leaves this helper but not the test that called it.
   void append(const std::vector<char32_t> &characters)
   {
      for(const char32_t c : characters) ASSERT_TRUE(TG::FontSource::AppendGlyphForCharacter(face, 16, Rml::Character(c), glyphs)) << uint32_t(c);
   }
   // Makes texture index of the layer now, and gives what the render interface received.
   const TextureRecorder::Made *make(const TG::FontLayer &layer, int32_t index)
   {
      // Rendering is what forces the texture into being. A null result means that no new one was
      // made, so the earlier texture still stands. The pointer leads into recorder.made and may
      // dangle once another texture is recorded, so take what you need from it before the next
      // call.
      const size_t before = recorder.made.size();
      manager.Render(0, layer.GetTexture(manager, index));
      return recorder.made.size() > before ? &recorder.made.back() : nullptr;
   }
   // The texture as it should be: each glyph of the map with a box on it, coverage v as (v, v, v, v),
   // colour as it is, and zero everywhere else.
   std::vector<Rml::byte> expected(const TG::FontLayer &layer, int32_t index, Rml::Vector2i size)const
   {
      std::vector<Rml::byte> pixels(size_t(size.x * size.y * 4));
      for(const auto &[key, glyph] : glyphs)
      {
         const TG::GlyphBox *box = layer.GetGlyphBox(key);
         // A box may belong to another texture or to none (-1), and a space has a box but no
         // pixels.
         if(!box || box->texture != index || !glyph.bitmap_data) continue;
         // Texture coordinates are fractions of the texture's size. Adding a half before the cut
         // rounds to the nearest pixel, so a product of 9.9999 gives 10 and not 9.
         const int left = int(box->texcoords[0].x * float(size.x) + 0.5f), top = int(box->texcoords[0].y * float(size.y) + 0.5f);
         const bool colour = glyph.color_format == Rml::ColorFormat::RGBA8;
         // Target pixels take four bytes each: in a texture 256 wide, a glyph at left 3, top 2
         // starts at byte (2 * 256 + 3) * 4 = 2060. Source pixels take four bytes for colour and
         // one for coverage, which is repeated over the four channels.
         for(int y = 0; y < glyph.bitmap_dimensions.y; ++y)
            for(int x = 0; x < glyph.bitmap_dimensions.x; ++x)
               for(int c = 0; c < 4; ++c)
                  pixels[size_t(((top + y) * size.x + left + x) * 4 + c)] =
                     colour ? glyph.bitmap_data[(y * glyph.bitmap_dimensions.x + x) * 4 + c] : glyph.bitmap_data[y * glyph.bitmap_dimensions.x + x];
      }
      return pixels;
   }

   // Declared before the manager, which holds a pointer to the recorder: members are destroyed in
   // reverse order, so the recorder is still there when the manager goes.
   std::vector<Rml::byte> file;
   TG::FT_Face            face = nullptr;
   TG::FontGlyphMap       glyphs;
   TextureRecorder        recorder;
   Rml::RenderManager     manager{&recorder};
};

TEST_F(FontLayerTest, baseLayerFillsOneSheetThenAppendsNewGlyphsToAPageRemadeWhole)
{
   TG::FontLayer layer(nullptr);
   ASSERT_TRUE(layer.Generate(glyphs, nullptr, false));
   ASSERT_EQ(layer.GetNumTextures(), 1);
   // Glyphs without pixels, such as the space, get a box on the sheet as well. The sign of the
   // vertical bearing flips because it counts upwards from the baseline, while box origins count
   // downwards: a bearing of 12 gives -12.
   for(const auto &[key, glyph] : glyphs)
   {
      const TG::GlyphBox *box = layer.GetGlyphBox(key);
      ASSERT_NE(box, nullptr) << key;
      EXPECT_EQ(box->texture, 0);
      EXPECT_EQ(box->origin, Rml::Vector2f(float(glyph.bearing.x), float(-glyph.bearing.y)));
      EXPECT_EQ(box->dimensions, Rml::Vector2f(float(glyph.bitmap_dimensions.x), float(glyph.bitmap_dimensions.y)));
   }
   const TextureRecorder::Made *sheet = make(layer, 0);
   ASSERT_NE(sheet, nullptr);
   EXPECT_EQ(sheet->pixels, expected(layer, 0, sheet->dimensions));
   // Handle and box are copied out here, as the next Generate and make() may change what the
   // pointers lead to.
   const Rml::TextureHandle sheetHandle = sheet->handle;
   const TG::GlyphBox a = *layer.GetGlyphBox('A');

   // The second Generate sees the old glyphs and three new ones. The old keep their places on
   // texture 0, and the new go to a page of their own, texture 1.
   append({U'é', U'ß', U'ñ'});
   ASSERT_TRUE(layer.Generate(glyphs, nullptr, false));
   ASSERT_EQ(layer.GetNumTextures(), 2);
   for(const char32_t c : {U'é', U'ß', U'ñ'}) EXPECT_EQ(layer.GetGlyphBox(c)->texture, 1) << uint32_t(c);
   EXPECT_EQ(layer.GetGlyphBox('A')->texcoords[0], a.texcoords[0]);   // nothing placed before moves
   const TextureRecorder::Made *page = make(layer, 1);
   ASSERT_NE(page, nullptr);
   EXPECT_EQ(page->dimensions, Rml::Vector2i(256, 128));
   EXPECT_EQ(page->pixels, expected(layer, 1, page->dimensions));
   const Rml::TextureHandle firstPage = page->handle;

   // These three still fit on the page, so the number of textures stays at 2. The page's texture
   // is dropped and composed again with the old and the new glyphs.
   append({U'Å', U'Ø', U'æ'});
   ASSERT_TRUE(layer.Generate(glyphs, nullptr, false));
   ASSERT_EQ(layer.GetNumTextures(), 2);
   EXPECT_EQ(recorder.released, std::vector<Rml::TextureHandle>{firstPage});   // the old page texture, not the sheet
   EXPECT_EQ(make(layer, 0), nullptr);   // the sheet's texture stands
   page = make(layer, 1);
   ASSERT_NE(page, nullptr);
   EXPECT_EQ(page->dimensions, Rml::Vector2i(256, 128));
   EXPECT_EQ(page->pixels, expected(layer, 1, page->dimensions));   // all six glyphs
   for(const char32_t c : {U'é', U'ß', U'ñ', U'Å', U'Ø', U'æ'}) EXPECT_EQ(layer.GetGlyphBox(c)->texture, 1) << uint32_t(c);
   EXPECT_NE(sheetHandle, page->handle);
}

TEST_F(FontLayerTest, effectMetricsPlaceTheBoxesAndTheEffectDrawsThem)
{
   auto effect = std::make_shared<OutlineEffect>();
   effect->SetColour(Rml::Colourb(255, 0, 0, 200));
   // The refusal must be in place before Generate asks for metrics. A glyph refused in the first
   // generation gets no box at all, so the lookup answers null; compare the later refusal below.
   effect->refused.insert(&glyphs.at('B'));
   TG::FontLayer layer(effect);
   ASSERT_TRUE(layer.Generate(glyphs, nullptr, false));
   EXPECT_EQ(layer.GetGlyphBox('B'), nullptr);
   const Rml::FontGlyph &a = glyphs.at('A');
   const TG::GlyphBox *box = layer.GetGlyphBox('A');
   ASSERT_NE(box, nullptr);
   EXPECT_EQ(box->origin, Rml::Vector2f(float(a.bearing.x - 1), float(-1 - a.bearing.y)));
   EXPECT_EQ(box->dimensions, Rml::Vector2f(float(a.bitmap_dimensions.x + 2), float(a.bitmap_dimensions.y + 2)));
   const TextureRecorder::Made *sheet = make(layer, 0);
   ASSERT_NE(sheet, nullptr);
   const int x = int(box->texcoords[0].x * float(sheet->dimensions.x) + 0.5f), y = int(box->texcoords[0].y * float(sheet->dimensions.y) + 0.5f);
   // The box's top left corner lies in the border that only the effect draws, so 90 there shows
   // that the effect, not the plain glyph, filled the box. One pixel past the right edge is still
   // clear, which keeps neighbours from bleeding into each other.
   EXPECT_EQ(sheet->pixels[size_t((y * sheet->dimensions.x + x) * 4 + 3)], 90);
   EXPECT_EQ(sheet->pixels[size_t((y * sheet->dimensions.x + x + int(box->dimensions.x)) * 4 + 3)], 0);   // the gap beside it

   // A refused glyph met later gets a box that draws nothing.
   append({U'é'});
   // The layer shares the effect object, so a change made here counts from its next Generate.
   effect->refused.insert(&glyphs.at(U'é'));
   ASSERT_TRUE(layer.Generate(glyphs, nullptr, false));
   box = layer.GetGlyphBox(U'é');
   ASSERT_NE(box, nullptr);
   EXPECT_EQ(box->texture, -1);
   EXPECT_EQ(box->dimensions, Rml::Vector2f(0.f, 0.f));
   EXPECT_EQ(layer.GetNumTextures(), 1);

   // The opacity scales the alpha first: 200 * 0.5 = 100. Red is then premultiplied by it: 255 *
   // 100 / 255 = 100. A layer without an effect is white.
   const Rml::ColourbPremultiplied halfRed = layer.GetColour(0.5f);
   EXPECT_EQ(halfRed, Rml::ColourbPremultiplied(100, 0, 0, 100));
   EXPECT_EQ(TG::FontLayer(nullptr).GetColour(1.f), Rml::ColourbPremultiplied(255, 255, 255, 255));
   EXPECT_EQ(TG::FontLayer(nullptr).GetColour(0.f), Rml::ColourbPremultiplied(0, 0, 0, 0));
}

TEST_F(FontLayerTest, clonesShareTheirPartnersTexturesAndTakeOrKeepOrigins)
{
   TG::FontLayer base(nullptr);
   ASSERT_TRUE(base.Generate(glyphs, nullptr, false));
   auto effect = std::make_shared<OutlineEffect>();
   effect->refused.insert(&glyphs.at('B'));
   // Both clones use the same effect and partner. They differ in the last argument of Generate:
   // false moves the origins as the effect asks, true keeps the partner's.
   TG::FontLayer shifted(effect), same(effect);
   ASSERT_TRUE(shifted.Generate(glyphs, &base, false));
   ASSERT_TRUE(same.Generate(glyphs, &base, true));

   ASSERT_EQ(shifted.GetNumTextures(), 1);
   EXPECT_EQ(shifted.GetTexture(manager, 0), base.GetTexture(manager, 0));
   for(const auto &[key, glyph] : glyphs)
   {
      // The size stays the partner's even though the effect reports two pixels more each way,
      // because the clone shows the partner's pixels and draws none. Only the origin moves, by the
      // effect's one pixel up and left.
      const TG::GlyphBox &from = *base.GetGlyphBox(key), &moved = *shifted.GetGlyphBox(key), &kept = *same.GetGlyphBox(key);
      EXPECT_EQ(kept.origin, from.origin) << key;
      EXPECT_EQ(moved.texcoords[0], from.texcoords[0]) << key;
      EXPECT_EQ(moved.dimensions, from.dimensions) << key;
      if(key == 'B')
      {
         // For a clone, a refused glyph has a box on no texture, where a layer with its own
         // textures would have no box.
         EXPECT_EQ(moved.texture, -1);
         continue;
      }
      EXPECT_EQ(moved.texture, from.texture) << key;
      EXPECT_EQ(moved.origin, Rml::Vector2f(from.origin.x - 1.f, from.origin.y - 1.f)) << key;
   }

   // The partner grows a page: the clone sees it in the same list, and makes no texture of its own.
   append({U'é'});
   ASSERT_TRUE(base.Generate(glyphs, nullptr, false));
   EXPECT_EQ(shifted.GetNumTextures(), 2);
   EXPECT_EQ(shifted.GetTexture(manager, 1), base.GetTexture(manager, 1));
}

TEST_F(FontLayerTest, composingSkipsGlyphsGoneFromTheMapAndCopiesColourAsItIs)
{
   const std::vector<Rml::byte> emojiFile = read("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf");
   const TG::FT_Face emoji = TG::FontSource::LoadFace(emojiFile.data(), int32_t(emojiFile.size()), "emoji", 0, 0);
   ASSERT_NE(emoji, nullptr);
   ASSERT_TRUE(TG::FontSource::AppendGlyphForCharacter(emoji, 32, Rml::Character(0x1F600), glyphs));
   // The face and its file can go before the sheet is made, because composing reads the pixels
   // from the map's glyph and not from the face.
   TG::FontSource::ReleaseFace(emoji);

   TG::FontLayer layer(nullptr);
   ASSERT_TRUE(layer.Generate(glyphs, nullptr, false));
   // Erased after the layout and before the pixels are composed. The box stays in the layer, and
   // its place on the sheet is left blank.
   glyphs.erase('A');
   const TextureRecorder::Made *sheet = make(layer, 0);
   ASSERT_NE(sheet, nullptr);
   EXPECT_EQ(sheet->pixels, expected(layer, 0, sheet->dimensions));   // no 'A', the emoji's RGBA bytes unchanged
   ASSERT_NE(layer.GetGlyphBox('A'), nullptr);
}

TEST_F(FontLayerTest, aGlyphLargerThanASheetFailsTheGenerationAndLeavesNothingDrawn)
{
   // The index operator creates an entry that has a size and no pixels; its width of 1500 is what
   // can't be placed.
   glyphs[0xE000].bitmap_dimensions = {1500, 20};
   TG::FontLayer layer(nullptr);
   EXPECT_FALSE(layer.Generate(glyphs, nullptr, false));
   EXPECT_EQ(layer.GetNumTextures(), 0);
   EXPECT_FALSE(layer.GetTexture(manager, 0));
   // One glyph that doesn't fit spoils the whole generation: the ordinary glyphs keep boxes too,
   // but with texture -1, so drawing them shows nothing.
   for(const auto &[key, glyph] : glyphs) EXPECT_EQ(layer.GetGlyphBox(key)->texture, -1) << key;
}

} // namespace
