// The face handle for text that needs no shaping: widths and meshes with kerning, letter spacing
// and fallback faces, the version rule, effect configurations and colour glyphs.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "FontTestFonts.h"
#include "RecordingRender.h"
#include "RmlUi/Core/RenderManager.h"
#include "RmlUi/Font/FontRegistry.h"
#include "RmlUi/Font/SizedFontFace.h"

using namespace FontFiles;
using Rml::Style::FontKerning;
using Rml::Style::FontWeight;

namespace {

// One glyph's box as drawn, reduced to what the tests compare.
struct DrawnQuad {
   float                     x, y;   // top left
   Rml::ColourbPremultiplied colour;
};

// Takes four vertices per glyph and reads the first as the top left corner and as the colour of
// the whole quad. Twelve vertices give quads at 0, 4 and 8. Adding 3 to i, rather than subtracting
// from the unsigned size, keeps an empty mesh from wrapping around, and an incomplete last group
// is dropped.
std::vector<DrawnQuad> quadsOf(const Rml::Mesh &mesh)
{
   std::vector<DrawnQuad> quads;
   for(size_t i = 0; i + 3 < mesh.vertices.size(); i += 4) quads.push_back({mesh.vertices[i].position.x, mesh.vertices[i].position.y, mesh.vertices[i].colour});
   return quads;
}

std::vector<DrawnQuad> quadsOf(const Rml::TexturedMeshList &meshes)   // mesh after mesh: glyphs added later sit on later textures
{
   std::vector<DrawnQuad> quads;
   for(const Rml::TexturedMesh &mesh : meshes)
      for(const DrawnQuad &quad : quadsOf(mesh.mesh)) quads.push_back(quad);
   return quads;
}

// Lato registered as a family (not a fallback), handles asked for at 16 px, meshes made with a
// render manager of the test's own.
class FaceHandle : public FontEngineTest {
protected:
   void SetUp() override
   {
      FontEngineTest::SetUp();
      // A failed ASSERT in the base SetUp returns from that function alone, so this one has to
      // check before it goes on.
      if(HasFatalFailure()) return;
      ASSERT_TRUE(Rml::LoadFontFace(Lato));
      lato = face("lato");
      ASSERT_NE(lato, nullptr);
   }
   void TearDown() override
   {
      // Released by hand because members are destroyed only after TearDown has finished, which
      // would be after the base class's own teardown.
      manager.reset();
      FontEngineTest::TearDown();
   }
   // The font engine's handle is the address of the SizedFontFace, so the cast reaches methods
   // that the engine's interface does not offer.
   TG::SizedFontFace *face(const char *family) { return reinterpret_cast<TG::SizedFontFace *>(handle(family)); }
   // Width of the text in pixels. The prior character is the one standing before the text; Null
   // means there is none.
   int32_t measure(TG::SizedFontFace &f, const std::string &text, float spacing = 0.f, Rml::Character prior = Rml::Character::Null,
                   FontKerning kerning = FontKerning::Auto)
   {
      return f.MeasureString(text, {language, Rml::Style::Direction::Auto, kerning, spacing}, prior);
   }
   // Draws into the fixture's mesh list, replacing what the last call left there, and returns the
   // width. Copy what must outlast the next call. Configuration 0 is text without effects.
   int32_t draw(TG::SizedFontFace &f, const std::string &text, float spacing = 0.f, int32_t configuration = 0,
                Rml::ColourbPremultiplied colour = {255, 255, 255, 255})
   {
      return f.BuildStringMeshes(*manager, meshes, text, {10.f, 40.f}, colour, 1.f, {language, Rml::Style::Direction::Auto, FontKerning::Auto, spacing},
                                 configuration);
   }
   // at() throws for a glyph that is not loaded yet, so outside the default glyphs the character
   // must have been measured, drawn or looked up on this handle first.
   int32_t advance(const TG::SizedFontFace &f, uint32_t key) { return f.GetGlyphs().at(key).advance; }

   RecordingRenderInterface           render;
   // Built from the address of render, which therefore has to be declared above it: members are
   // made in order of declaration and destroyed in reverse.
   std::unique_ptr<Rml::RenderManager> manager = std::make_unique<Rml::RenderManager>(&render);
   Rml::TexturedMeshList              meshes;
   const Rml::String                  language;
   // Belongs to the font engine; the test only borrows it.
   TG::SizedFontFace                 *lato = nullptr;
};

TEST_F(FaceHandle, letterSpacingIsTruncatedAndAddedAfterEveryGlyphInWidthsAndMeshes)
{
   const int32_t plain = measure(*lato, "abc");
   // 2.7 is cut to 2 and counted after each of the three glyphs, giving 6. Below, -1.9 is cut
   // towards zero to -1, giving -3; rounding down would give -6.
   EXPECT_EQ(measure(*lato, "abc", 2.7f), plain + 6);
   EXPECT_EQ(measure(*lato, "abc", -1.9f), plain - 3);

   ASSERT_EQ(draw(*lato, "abc"), plain);
   ASSERT_EQ(meshes.size(), 1u);
   const std::vector<DrawnQuad> unspaced = quadsOf(meshes[0].mesh);
   ASSERT_EQ(draw(*lato, "abc", 2.7f), plain + 6);
   const std::vector<DrawnQuad> spaced = quadsOf(meshes[0].mesh);
   ASSERT_EQ(unspaced.size(), 3u);
   ASSERT_EQ(spaced.size(), 3u);
   for(size_t i = 0; i < 3; ++i)
   {
      // The glyph at i has i spacings before it, so the shifts are 0, 2 and 4. The spacing after
      // the last glyph moves nothing and shows only in the width.
      EXPECT_EQ(spaced[i].x, unspaced[i].x + 2.f * float(i)) << i;
      EXPECT_EQ(spaced[i].y, unspaced[i].y) << i;
   }
   EXPECT_EQ(measure(*lato, "", 2.7f), 0);
   EXPECT_EQ(measure(*lato, "a", -100.f), 0) << "never below 0";
   // Converting a NaN, or a number past the range of int32_t, to an integer is undefined in C++,
   // so neither this value nor the 1e30 below may reach such a conversion.
   EXPECT_EQ(measure(*lato, "a", std::numeric_limits<float>::quiet_NaN()), measure(*lato, "a")) << "no spacing";
   EXPECT_GT(measure(*lato, "a", 1e30f), measure(*lato, "a")) << "a spacing past every pixel count is held to one";
}

// The prior character lets a text split in two measure as one: "A" plus "V" with prior A comes to
// the same as "AV". In "VV" with prior A, the A-V kerning counts once and the second V kerns
// against the first. draw takes no prior character, so a lone V gets its bare advance.
TEST_F(FaceHandle, thePriorCharacterKernsOnlyAgainstTheFirstAndDrawingStartsWithoutOne)
{
   bool sizeSet = false;
   const int32_t av = lato->PairKerning(Rml::Character('A'), Rml::Character('V'), sizeSet), vv = lato->PairKerning(Rml::Character('V'), Rml::Character('V'), sizeSet);
   ASSERT_NE(av, 0) << "Lato kerns A and V";
   const int32_t v = advance(*lato, 'V');
   EXPECT_EQ(measure(*lato, "V", 0.f, Rml::Character('A')), v + av);
   EXPECT_EQ(measure(*lato, "VV", 0.f, Rml::Character('A')), 2 * v + av + vv);
   EXPECT_EQ(measure(*lato, "V", 0.f, Rml::Character('A'), FontKerning::None), v);
   EXPECT_EQ(measure(*lato, "AV"), advance(*lato, 'A') + v + av);
   EXPECT_EQ(measure(*lato, "AV", 0.f, Rml::Character::Null, FontKerning::None), advance(*lato, 'A') + v);
   EXPECT_EQ(draw(*lato, "V"), v);
}

// A printable pair is looked up when it is first kerned, not when the handle is made: by then
// other sizes of the same face may have set the face's size, and the pair is of the handle's own.
TEST_F(FaceHandle, pairsAreKernedAtTheHandlesOwnSizeWhateverSizeTheFaceWasLastSetTo)
{
   TG::SizedFontFace *const large = reinterpret_cast<TG::SizedFontFace *>(handle("lato", 64));
   ASSERT_NE(large, nullptr);
   ASSERT_NE(large, lato);
   ASSERT_EQ(large->GetFace(), lato->GetFace()) << "one face, two sizes";
   // A flag for each handle, both false at first: a size set on the shared face for one handle is
   // not the size the other needs.
   bool largeSet = false, smallSet = false;
   const int32_t avLarge = large->PairKerning(Rml::Character('A'), Rml::Character('V'), largeSet);   // the face is at 64 px now
   const int32_t avSmall = lato->PairKerning(Rml::Character('A'), Rml::Character('V'), smallSet);
   EXPECT_LT(avSmall, 0);
   // 64 px is four times 16 px, and the kerning is negative. Asking for three times leaves room
   // for rounding to whole pixels: a small pair of -1 could give -4 or -3. A pair looked up at the
   // wrong size would come out about equal and fail.
   EXPECT_LE(avLarge, 3 * avSmall) << "four times the size kerns about four times as far";
   EXPECT_EQ(lato->PairKerning(Rml::Character('A'), Rml::Character('V'), smallSet), avSmall) << "asked again, from the table";
   EXPECT_EQ(large->PairKerning(Rml::Character('A'), Rml::Character('V'), largeSet), avLarge);
   EXPECT_EQ(lato->PairKerning(Rml::Character(' '), Rml::Character(' '), smallSet), 0);
   EXPECT_EQ(measure(*lato, "AV"), advance(*lato, 'A') + advance(*lato, 'V') + avSmall);
}

TEST_F(FaceHandle, anEmptyTextGivesOneEmptyTexturedMeshPerLayerTexture)
{
   meshes.resize(5);   // what the list held before is replaced
   EXPECT_EQ(draw(*lato, ""), 0);
   // The number of meshes follows the layers' textures, not the glyphs, so even without a
   // character there is one entry, with its texture set.
   ASSERT_EQ(meshes.size(), 1u);
   EXPECT_TRUE(meshes[0].mesh.vertices.empty());
   EXPECT_TRUE(meshes[0].mesh.indices.empty());
   EXPECT_TRUE(bool(meshes[0].texture));
}

TEST_F(FaceHandle, aCharacterTheFaceLacksComesFromTheFirstFallbackFaceThatHasItSharingItsBitmap)
{
   // The order of loading gives the fallback index and so the order of the search. The bold face
   // at 1 must win over the regular one at 2, though the latter's weight fits better: the first
   // face with the glyph is taken.
   ASSERT_TRUE(Rml::LoadFontFace(DejaVu, true));        // fallback 0: no CJK
   ASSERT_TRUE(Rml::LoadFontFace(CjkBold, true));       // fallback 1: 700, first with it
   ASSERT_TRUE(Rml::LoadFontFace(CjkRegular, true));    // fallback 2: 400, the own weight
   TG::SizedFontFace *const bold = TG::FontRegistry::FallbackFaceHandle(1, 16);
   ASSERT_NE(bold, nullptr);
   EXPECT_EQ(bold->GetOwnWeight(), 700);

   constexpr uint32_t sun = 0x65E5;   // 日
   const int32_t width = measure(*lato, "\xE6\x97\xA5");
   EXPECT_EQ(width, advance(*bold, sun));
   // Both lookups work because measuring loaded the character into the fallback's handle as well
   // as into Lato's.
   const Rml::FontGlyph &borrowed = lato->GetGlyphs().at(sun), &own = bold->GetGlyphs().at(sun);
   // The two entries point at one bitmap, and only the fallback's entry owns it. The borrowed one
   // must never free it and is good only as long as the owner's bitmap is.
   EXPECT_EQ(borrowed.bitmap_data, own.bitmap_data);
   EXPECT_NE(own.bitmap_owned_data, nullptr);
   EXPECT_EQ(borrowed.bitmap_owned_data, nullptr);

   // A fallback handle asked without the fallback flag answers from its own face only.
   TG::SizedFontFace *const dejavu = TG::FontRegistry::FallbackFaceHandle(0, 16);
   ASSERT_NE(dejavu, nullptr);
   // Passed by reference, since a lookup may replace the character. A search limited to the
   // handle's own face returns null and must leave it as it was.
   Rml::Character c = Rml::Character(sun);
   EXPECT_EQ(dejavu->FindOrLoadCharacterGlyph(c, false), nullptr);
   EXPECT_EQ(c, Rml::Character(sun));
   EXPECT_EQ(dejavu->FindOrLoadCharacterGlyph(c, true)->bitmap_data, own.bitmap_data) << "and skips itself with it";

   EXPECT_EQ(draw(*lato, "\xE6\x97\xA5"), width);   // its box was made when the drawing began
   EXPECT_EQ(quadsOf(meshes).size(), 1u);
}

TEST_F(FaceHandle, aCharacterNoFaceHasMeasuresAndDrawsTheReplacementBox)
{
   ASSERT_TRUE(Rml::LoadFontFace(DejaVu, true));
   const std::string missing = "\xF4\x8F\xBF\xBD";   // U+10FFFD, private use
   // With no face to supply it, the lookup rewrites c to the replacement character. The box is
   // then stored under 0xFFFD, not under the code asked for, which is why its advance is read from
   // that key.
   Rml::Character c = Rml::Character(0x10FFFD);
   ASSERT_NE(lato->FindOrLoadCharacterGlyph(c, true), nullptr);
   EXPECT_EQ(c, Rml::Character::Replacement);
   const int32_t box = advance(*lato, 0xFFFD);
   EXPECT_GT(box, 0);
   EXPECT_EQ(measure(*lato, "a" + missing + "a"), 2 * advance(*lato, 'a') + box);
   EXPECT_EQ(draw(*lato, missing), box);
   EXPECT_EQ(quadsOf(meshes).size(), 1u);
   for(const std::string control : {"\t", "\n"}) EXPECT_EQ(measure(*lato, "a" + control), advance(*lato, 'a')) << "controls are skipped";
   // The literal is split because a hex escape takes in all the hex digits that follow it, and the
   // letter a is one. Unlike a character that no face has, a broken byte gets no box and no width.
   EXPECT_EQ(measure(*lato, "a\xFF" "a"), 2 * advance(*lato, 'a')) << "a malformed byte is skipped";
}

// Measuring may load glyphs, but they wait for the next drawing, which takes them in and raises
// the version once, even if its own text has none of them. Here drawing "abc" raises it for the
// letter measured before, and drawing that letter afterwards finds nothing new.
TEST_F(FaceHandle, newGlyphsRaiseTheVersionAtTheNextDrawingNotAtMeasuring)
{
   const int32_t version = lato->GetVersion();
   EXPECT_EQ(measure(*lato, "abc"), draw(*lato, "abc"));
   EXPECT_EQ(lato->GetVersion(), version) << "the default glyphs were there";
   measure(*lato, "\xD0\xB6");   // ж
   EXPECT_EQ(lato->GetVersion(), version);
   draw(*lato, "abc");
   EXPECT_EQ(lato->GetVersion(), version + 1);
   draw(*lato, "\xD0\xB6");
   EXPECT_EQ(lato->GetVersion(), version + 1);
   EXPECT_EQ(quadsOf(meshes).size(), 1u);
}

// Draws a copy of the plain glyphs two pixels down and right, in its own colour, from the plain
// glyphs' textures or from its own.
class ShadowEffect : public Rml::FontEffect {
public:
   // The fingerprint is chosen by the caller, so that a test can give two effects of different
   // colours the same one.
   ShadowEffect(bool unique, Layer layer, Rml::Colourb colour, size_t fingerprint) : unique(unique)
   {
      SetLayer(layer);
      SetColour(colour);
      SetFingerprint(fingerprint);
   }
   bool HasUniqueTexture()const override { return unique; }
   // Moves the origin and leaves the dimensions alone, so the copy is as large as the glyph.
   // Returning true means the glyph takes part in the effect.
   bool GetGlyphMetrics(Rml::Vector2i &origin, Rml::Vector2i &, const Rml::FontGlyph &)const override
   {
      origin = {origin.x + 2, origin.y + 2};
      return true;
   }
   // The stride is the length of a texture row in bytes, and a pixel takes four. Each row is
   // filled just for the glyph's width, because the rest of the row can belong to other glyphs.
   void GenerateGlyphTexture(Rml::byte *destination, Rml::Vector2i dimensions, int stride, const Rml::FontGlyph &)const override
   {
      for(int y = 0; y < dimensions.y; ++y) std::fill(destination + y * stride, destination + y * stride + dimensions.x * 4, Rml::byte(0x80));
   }
   const bool unique;
};

TEST_F(FaceHandle, effectConfigurationsOrderTheLayersAndAreFoundAgain)
{
   const auto back = std::make_shared<ShadowEffect>(false, Rml::FontEffect::Layer::Back, Rml::Colourb(0, 0, 255, 255), 1);
   const auto front = std::make_shared<ShadowEffect>(true, Rml::FontEffect::Layer::Front, Rml::Colourb(255, 0, 0, 255), 2);
   // Has front's fingerprint but another colour, so the two may share a texture while still being
   // separate effects.
   const auto twin = std::make_shared<ShadowEffect>(true, Rml::FontEffect::Layer::Front, Rml::Colourb(0, 255, 0, 255), 2);

   // Indices are given out in order of first request, with 0 for no effects. A list asked for
   // again gets its old index, so repeated requests do not add configurations.
   EXPECT_EQ(lato->ConfigureEffects({}), 0);
   const int32_t backOnly = lato->ConfigureEffects({back});
   EXPECT_EQ(backOnly, 1);
   EXPECT_EQ(lato->ConfigureEffects({back}), backOnly);
   const int32_t both = lato->ConfigureEffects({back, front});
   EXPECT_EQ(both, 2);
   EXPECT_EQ(lato->ConfigureEffects({front, back}), 3) << "another order is another configuration";
   EXPECT_EQ(lato->ConfigureEffects({back, front}), both);

   const Rml::ColourbPremultiplied text{10, 20, 30, 255};
   ASSERT_EQ(draw(*lato, "ab", 0.f, both, text), measure(*lato, "ab"));
   // The meshes come in drawing order: shadow at 0, plain glyphs at 1, front effect at 2.
   ASSERT_EQ(meshes.size(), 3u) << "the back layer shares the plain glyphs' texture, the front one has its own";
   EXPECT_EQ(meshes[0].texture, meshes[1].texture);
   EXPECT_NE(meshes[2].texture, meshes[1].texture);
   const std::vector<DrawnQuad> shadow = quadsOf(meshes[0].mesh), plain = quadsOf(meshes[1].mesh), over = quadsOf(meshes[2].mesh);
   ASSERT_EQ(shadow.size(), 2u);
   ASSERT_EQ(plain.size(), 2u);
   ASSERT_EQ(over.size(), 2u);
   // An effect layer is drawn in the effect's colour, and the text's colour goes to the plain
   // glyphs alone. The shadow's offset of 2 is the one GetGlyphMetrics adds.
   EXPECT_EQ(shadow[0].colour, Rml::ColourbPremultiplied(0, 0, 255, 255));
   EXPECT_EQ(plain[0].colour, text);
   EXPECT_EQ(over[0].colour, Rml::ColourbPremultiplied(255, 0, 0, 255));
   EXPECT_EQ(shadow[1].x, plain[1].x + 2.f);

   // An effect with a texture of its own draws from the texture of the first that had its fingerprint.
   const int32_t twinned = lato->ConfigureEffects({twin});
   ASSERT_EQ(draw(*lato, "ab", 0.f, twinned, text), measure(*lato, "ab"));
   // With no back layer the plain glyphs are at 0 and the effect at 1. Its texture is copied out,
   // since the next draw replaces the list.
   ASSERT_EQ(meshes.size(), 2u);
   const Rml::Texture twinTexture = meshes[1].texture;
   draw(*lato, "ab", 0.f, both, text);
   EXPECT_EQ(meshes[2].texture, twinTexture);
   EXPECT_EQ(draw(*lato, "ab", 0.f, 99, text), measure(*lato, "ab")) << "an index never given out draws without effects";
   EXPECT_EQ(meshes.size(), 1u);
}

// A colour glyph brings its own colours, so the text's red, green and blue must not touch it. With
// a colour of 100, 50, 0 and alpha 200 the letter gets just that, while the emoji gets 200 in all
// four channels: premultiplied white, which fades the picture without tinting it.
TEST_F(FaceHandle, colourGlyphsOnTheBaseLayerAreTintedOnlyByTheAlpha)
{
   ASSERT_TRUE(Rml::LoadFontFace(Emoji, true));
   const std::string text = "a\xF0\x9F\x98\x80";   // a, U+1F600
   measure(*lato, text);
   const Rml::ColourbPremultiplied colour{100, 50, 0, 200};
   draw(*lato, text, 0.f, 0, colour);
   ASSERT_EQ(lato->GetGlyphs().at(0x1F600).color_format, Rml::ColorFormat::RGBA8);
   const std::vector<DrawnQuad> quads = quadsOf(meshes);
   ASSERT_EQ(quads.size(), 2u);
   EXPECT_EQ(quads[0].colour, colour);
   EXPECT_EQ(quads[1].colour, Rml::ColourbPremultiplied(200, 200, 200, 200));
}

// The program's font engine, recording the texts it is asked to draw.
class CountingFonts : public Rml::FontEngineInterfaceDefault {
public:
   int GenerateString(Rml::RenderManager &manager, Rml::FontFaceHandle face, Rml::FontEffectsHandle effects, Rml::StringView text,
                      Rml::Vector2f position, Rml::ColourbPremultiplied colour, float opacity, const Rml::TextShapingContext &shaping,
                      Rml::TexturedMeshList &meshes) override
   {
      // Copied into a string, because the view need not stay valid after the call.
      generated.emplace_back(text);
      return FontEngineInterfaceDefault::GenerateString(manager, face, effects, text, position, colour, opacity, shaping, meshes);
   }
   std::vector<std::string> generated;
};

class FaceHandleInDocument : public FontEngineTest {
protected:
   // Done in the constructor, which gtest runs before SetUp, so the base class's setup already
   // finds this engine.
   FaceHandleInDocument() { engine = &counting; }
   void SetUp() override
   {
      // RmlUi needs its render interface in place before it is initialised, hence ahead of the
      // base class's setup. TearDown goes the other way round: the interface is withdrawn last,
      // before render is destroyed with the fixture.
      Rml::SetRenderInterface(&render);
      FontEngineTest::SetUp();
      if(HasFatalFailure()) return;
      ASSERT_TRUE(Rml::LoadFontFace(Lato));
      context = Rml::CreateContext("fonts", {400, 300});
      ASSERT_NE(context, nullptr);
   }
   void TearDown() override
   {
      FontEngineTest::TearDown();
      Rml::SetRenderInterface(nullptr);
   }
   // Runs one update and render and returns the texts generated in that frame alone. An empty
   // result means the document reused the meshes it had.
   std::vector<std::string> frame()
   {
      counting.generated.clear();
      context->Update();
      context->Render();
      return counting.generated;
   }

   CountingFonts            counting;
   RecordingRenderInterface render;
   Rml::Context            *context = nullptr;
};

// A text's meshes are kept until the text or the face's version changes. The first frame makes
// both texts and the second none. The new letter is generated in the third, and drawing it raises
// the version, so the fourth makes both texts again, including the untouched "abc". The fifth is
// quiet, which shows that this settles and does not repeat each frame.
TEST_F(FaceHandleInDocument, aNewGlyphMakesTheDocumentGenerateItsTextsAgain)
{
   Rml::ElementDocument *const document = context->LoadDocumentFromMemory(
      "<rml><head><style>body { font-family: Lato; font-size: 16px; }</style></head><body><p>abc</p><p id='b'>x</p></body></rml>");
   ASSERT_NE(document, nullptr);
   document->Show();
   EXPECT_EQ(frame(), (std::vector<std::string>{"abc", "x"}));
   EXPECT_EQ(frame(), std::vector<std::string>{});
   document->GetElementById("b")->SetInnerRML("\xD0\xB6");
   EXPECT_EQ(frame(), std::vector<std::string>{"\xD0\xB6"});
   EXPECT_EQ(frame(), (std::vector<std::string>{"abc", "\xD0\xB6"})) << "the version went up while drawing it";
   EXPECT_EQ(frame(), std::vector<std::string>{});
}

} // namespace
