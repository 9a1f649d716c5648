// Text drawing on a real display under the test display: the glyph quads each batch hands the GPU
// as they lie in VI's mapping, the objects between them, the blend modes and the font constants,
// over a font of fixed advances (letters 10 font pixels at scale 0.01, boxes padded by 1).
#include "Gui/TextDrawer.h"
#include "Gui/GUI.h"
#include "Gui/PanelImage.h"
#include "Gui/TextPart.h"

#include "Application/Application.h"
#include "File/Cache.h"
#include "File/File.h"
#include "File/PakSet.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Image/ImageCache.h"
#include "Graphics/Renderer/DisplayState.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Renderer/VertexIndex.h"
#include "Graphics/SRGBTables.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Input/Keyboard.h"
#include "Misc/Text.h"

#include "Engine/Graphics/Display/OwnDisplayDraw.h"
#include "GuiData.h"
#include "PakWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace TG {
namespace {

namespace Gd = GuiData;
using Floats = std::vector<Flt>;

// A white 4 x 4 texture the display's device loads as a sampled image.
Gd::Bytes Texture(Gd::PixelFunc pixel = [](int, int) { return std::array<std::uint8_t, 4>{255, 255, 255, 255}; }, int size = 4)
{
   Gd::Bytes b = Gd::Image(size, size, pixel);
   if(b.size() > 18) b[18] = IMAGE_2D;    // "IMG", 0, then version, w, h, d, type and the mode byte
   return b;
}

Gd::FontGlyphRec Glyph(char16_t c, std::uint8_t width, std::uint8_t top = 1, std::uint8_t height = 10, std::uint8_t sheet = 0)
{
   Gd::FontGlyphRec g;
   g.chr = c; g.sheet = sheet; g.top = top; g.width = width; g.height = height;
   g.boxWidth = std::uint8_t(width + 2); g.boxHeight = std::uint8_t(height + 2);
   g.left.fill(255); g.right.fill(255);
   g.tex = {0.25f, 0.25f, 0.5f, 0.75f};
   return g;
}

// Letters a..z advance 10, space 5, "X" names a sheet the font lacks, U+FFFD (the fallback) 8;
// the Thai consonant U+0E01 and its two stacking marks, U+0E34 (box 6 high) and U+0E48.
Gd::Bytes FixedFont(std::uint8_t subPixel = 0)
{
   Gd::FontFields p;
   p.subPixel = subPixel;
   p.height = 10;
   p.paddingLeft = p.paddingTop = p.paddingRight = p.paddingBottom = 1;
   for(char16_t c = u'a'; c <= u'z'; c++) p.glyphs.push_back(Glyph(c, 10));
   p.glyphs.push_back(Glyph(u' ', 5));
   p.glyphs.push_back(Glyph(u'X', 10, 1, 10, 5));
   p.glyphs.push_back(Glyph(0xFFFD, 8));
   p.glyphs.push_back(Glyph(0x0E01, 10));
   p.glyphs.push_back(Glyph(0x0E34, 6, 0, 4));
   p.glyphs.push_back(Glyph(0x0E48, 4, 0, 3));
   p.sheets.push_back(Texture());
   return Gd::Font(6, p);
}

// One draw as the GPU got it: the vertices in VI's mapping (stride / 4 floats each), the blend
// mode, the glyph sheet bound and the text-drawing flag.
struct Draw {
   Bool indexed; Int stride; std::vector<Floats> vertices; AlphaMode blend; const Image *sheet; Bool textFlag;
   Flt x(Int v)const { return vertices[size_t(v)][0]; }
   Flt y(Int v)const { return vertices[size_t(v)][1]; }
};

struct Recorder {
   static inline std::vector<Draw> draws;
   Recorder() : _indexed(vkCmdDrawIndexed), _plain(vkCmdDraw)
   {
      draws.clear();
      RealIndexed() = _indexed;
      RealPlain() = _plain;
      vkCmdDrawIndexed = &Indexed;
      vkCmdDraw = &Plain;
   }
  ~Recorder() { vkCmdDrawIndexed = _indexed; vkCmdDraw = _plain; }
   Recorder(const Recorder &) = delete;
   Recorder &operator=(const Recorder &) = delete;

   static std::vector<Draw> glyphBatches() { std::vector<Draw> r; for(const Draw &d : draws) if(d.indexed) r.push_back(d); return r; }
   static std::vector<Draw> objects() { std::vector<Draw> r; for(const Draw &d : draws) if(!d.indexed) r.push_back(d); return r; }

private:
   static PFN_vkCmdDrawIndexed &RealIndexed() { static PFN_vkCmdDrawIndexed f = nullptr; return f; }
   static PFN_vkCmdDraw &RealPlain() { static PFN_vkCmdDraw f = nullptr; return f; }
   static void Record(Bool indexed, Int first, Int count)
   {
      Draw d{indexed, VI.stride, {}, DisplayStates[0].alphaMode(), nullptr, TextStyleDrawing};
      if(const ShaderImage *slot = FindShaderImage("ImgFont")) d.sheet = slot->image[0];
      const Byte *v = static_cast<const Byte *>(VI.vb.gpu()->mapped) + Long(first) * VI.stride;
      for(Int i = 0; i < count; i++, v += VI.stride)
      {
         Floats f(size_t(VI.stride / 4));
         std::memcpy(f.data(), v, f.size() * 4);
         d.vertices.push_back(f);
      }
      draws.push_back(d);
   }
   static void VKAPI_CALL Indexed(VkCommandBuffer c, uint32_t count, uint32_t instances, uint32_t first, int32_t vertexOffset, uint32_t firstInstance)
   {
      Record(true, vertexOffset, Int(count / 6 * 4));
      RealIndexed()(c, count, instances, first, vertexOffset, firstInstance);
   }
   static void VKAPI_CALL Plain(VkCommandBuffer c, uint32_t count, uint32_t instances, uint32_t first, uint32_t firstInstance)
   {
      Record(false, Int(first), Int(count));
      RealPlain()(c, count, instances, first, firstInstance);
   }
   PFN_vkCmdDrawIndexed _indexed;
   PFN_vkCmdDraw _plain;
};

class TextDrawing : public Fixture::OwnDisplayDraw {
protected:
   static void SetUpTestSuite()
   {
      FillSRGBTables();
      StartWindow("text drawing");
   }
   void SetUp() override
   {
      dir = std::filesystem::temp_directory_path() / ("text_drawer_" + std::to_string(getpid()));
      std::filesystem::create_directories(dir);
      ASSERT_TRUE(Paks.add(ENGINE_PAK));
      OwnDisplayDraw::SetUp();
      if(IsSkipped() || HasFatalFailure()) return;
      ASSERT_TRUE(file.load("Main"));
      linkTechniques();
      loadFont(font, 0);
      style.font = &font;
      style.size = Vec2{0.1f, 0.1f};
      style.space = 0.1f;                  // 0.01
      style.spacing = SPACING_ADVANCE;
      style.pixelAlign = 0;
      style.align = Vec2{1, 0};
      savedActive = App.active;
      savedCaretHidden = Keyboard.caretHidden;
      App.active = 0;                      // no caret unless a test asks for one
      Keyboard.caretHidden = false;
   }
   void TearDown() override
   {
      App.active = savedActive;
      Keyboard.caretHidden = savedCaretHidden;
      Renderer.guiTarget = false;
      GuiEmojiPak = nullptr;
      EmojiMapRelease();
      lines.del();
      releaseDeviceData();
      Sh.FontSP[0][0] = nullptr;
      VIDefaultTexColTechnique = nullptr;
      releaseTechniques(file);
      OwnDisplayDraw::TearDown();
      Paks.del();
      std::filesystem::remove_all(dir);
   }
   // What holds images of the device: the fonts' sheets and the "Image" cache (the emoji).
   void releaseDeviceData()
   {
      for(Font *f : {&font, &channels}) { const ScopedSyncLock guard(D.GpuLock); f->reset(); }
      for(Cache *c : {&PanelImageCache, &ImageCache}) { c->del(); c->mode = CACHE_FAIL_NULL; }
   }
   void linkTechniques()
   {
      VIDefaultTechniques[VI_2D_FONT] = file.find("Font00");
      VIDefaultTechniques[VI_2D_FLAT] = file.find("Draw2D");
      VIDefaultTechniques[VI_2D_TEX] = file.find("Draw2DTex");
      VIDefaultTexColTechnique = file.find("Draw2DTexC");
      Sh.FontSP[0][0] = file.find("FontSP00");
      ASSERT_TRUE(VIDefaultTechniques[VI_2D_FONT] && VIDefaultTechniques[VI_2D_FLAT] && VIDefaultTexColTechnique && Sh.FontSP[0][0]);
      const Flt coords[4] = {1, 1, 0, 0}; // clip space straight through: positions in -1..1, y up
      ShaderParam *const c = FindShaderParam("Coords");
      ASSERT_TRUE(c);
      c->set(static_cast<CPtr>(coords));
   }
   void loadFont(Font &f, std::uint8_t subPixel)
   {
      const Gd::Bytes b = FixedFont(subPixel);
      File in(b.data(), Long(b.size()));
      const ScopedSyncLock guard(D.GpuLock);
      ASSERT_TRUE(f.load(in));
   }
   void mountEmoji()
   {
      std::string error;
      const std::string pak = (dir / "emoji.pak").string();
      PakWriter::Item smile;
      smile.path = "\xF0\x9F\x98\x80";     // U+1F600 in UTF-8: the pair D83D DE00 once read
      smile.data = Texture();
      ASSERT_TRUE(PakWriter::Write(pak, {smile}, PakWriter::Options(), error)) << error;
      ASSERT_TRUE(Paks.add(Str(pak.c_str())));
      GuiEmojiPak = Paks.paks[Paks.paks.elms() - 1]; // the one just mounted
   }
   // Split (no wrap unless width is given) and drawn in rect, inside one locked stretch.
   void draw(const char16_t *text, const Mems<TextPart> *pieces = nullptr, Flt width = 100, Bool wrap = false,
             const Rect &rect = Rect{{-0.5f, -0.5f}, {0.5f, 0.5f}})
   {
      const ScopedSyncLock guard(D.GpuLock);
      TextDrawer d;
      SplitTextLines(d, lines, style, width, wrap, nullptr, reinterpret_cast<CChar *>(text),
                     pieces ? pieces->data() : nullptr, pieces ? pieces->elms() : 0);
      d.drawLines(style, rect, lines);
   }
   static Flt quadX0(const Draw &d, Int quad) { return d.x(quad * 4); }     // top left first
   static Flt quadY1(const Draw &d, Int quad) { return d.y(quad * 4); }
   static Flt quadY0(const Draw &d, Int quad) { return d.y(quad * 4 + 2); }

   ShaderFile file;
   Font font, channels;
   TextStyle style;
   TextEdit edit;
   Memc<TextLine> lines;
   std::filesystem::path dir;
   Byte savedActive = 0;
   Bool savedCaretHidden = false;
};

// Pen positions, relative to the line's start: a letter's box starts one padding pixel (0.01)
// left of the pen, and letters are 0.10 apart plus the 0.01 gap.
TEST_F(TextDrawing, alignmentPlacesTheLineByItsMeasuredWidth)
{
   const struct { Flt align; Flt firstBox; } cases[] = {
      {1, -0.5f - 0.01f},                  // starts at the anchor (the rect's left edge)
      {0, -0.105f - 0.01f},                // "ab" is 0.21 wide: straddles the centre by half
      {-1, 0.5f - 0.21f - 0.01f},          // ends at the anchor (the rect's right edge)
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.align);
      style.align = Vec2{c.align, 0};
      Recorder r;
      draw(u"ab");
      const std::vector<Draw> g = r.glyphBatches();
      ASSERT_EQ(g.size(), 1u);
      ASSERT_EQ(g[0].vertices.size(), 8u);
      EXPECT_EQ(g[0].stride, 20);          // the font layout, its shade float fifth
      EXPECT_NEAR(quadX0(g[0], 0), c.firstBox, 1e-5);
      EXPECT_NEAR(quadX0(g[0], 1), c.firstBox + 0.11f, 1e-5);
      EXPECT_NEAR(g[0].x(5) - g[0].x(4), 0.12f, 1e-5); // the box with both paddings
      // one line, centred on y 0: its top at half the line height, the box 12 pixels tall
      EXPECT_NEAR(quadY1(g[0], 0), 0.05f, 1e-5);
      EXPECT_NEAR(quadY0(g[0], 0), 0.05f - 0.12f, 1e-5);
      EXPECT_TRUE(g[0].textFlag);
   }
   EXPECT_FALSE(TextStyleDrawing) << "cleared by end";
}

TEST_F(TextDrawing, pixelAlignedGlyphsStartOnThePixelGrid)
{
   style.pixelAlign = 1;
   style.align = Vec2{0, 0};               // centred: half the line's width lands between pixels
   style.size = Vec2{0.1037f, 0.1f};       // and the advances are no whole pixels either
   Recorder r;
   draw(u"abc");
   const std::vector<Draw> g = r.glyphBatches();
   ASSERT_EQ(g.size(), 1u);
   ASSERT_EQ(g[0].vertices.size(), 12u);
   ASSERT_GT(D.unitPerPixel.x, 0);
   for(Int q = 0; q < 3; q++)
   {
      const Flt pixels = (quadX0(g[0], q) + D.screenRect[2]) / D.unitPerPixel.x;
      EXPECT_NEAR(pixels, std::round(pixels), 1e-3) << q;
   }
}

TEST_F(TextDrawing, selectionBandsFollowTheSpanOverOneOrTwoLines)
{
   style.edit = &edit;
   const struct { const char16_t *text; Flt width; Int cursor, selection; std::vector<std::pair<Flt, Flt>> bands; } cases[] = {
      {u"abcde", 100, 3, 1, {{-0.5f + 0.11f, -0.5f + 0.33f}}},           // from x(1) to x(3), backwards
      {u"abc def", 0.35f, 1, 5, {{-0.5f + 0.11f, -0.5f + 0.32f},          // the first line to its end
                                {-0.5f, -0.5f + 0.11f}}},                 // the second from its start to x(5)
   };
   for(const auto &c : cases)
   {
      edit.cursor = c.cursor;
      edit.selection = c.selection;
      Recorder r;
      draw(c.text, nullptr, c.width, true);
      const std::vector<Draw> o = r.objects();
      ASSERT_EQ(o.size(), c.bands.size());
      for(size_t i = 0; i < o.size(); i++)
      {
         SCOPED_TRACE(i);
         ASSERT_EQ(o[i].vertices.size(), 4u);
         EXPECT_NEAR(o[i].x(0), c.bands[i].first, 1e-5);
         EXPECT_NEAR(o[i].x(1), c.bands[i].second, 1e-5);
         EXPECT_NEAR(o[i].y(0) - o[i].y(2), 0.1f, 1e-5); // one line-spacing band
      }
   }
}

TEST_F(TextDrawing, caretAtAWrapWithoutSpaceShowsAtTheNextLineStart)
{
   style.edit = &edit;
   edit.cursor = 3;
   App.active = 1;
   const AlphaMode before = DisplayStates[0].alphaMode();
   Recorder r;
   draw(u"abcdef", nullptr, 0.35f, true);  // "abc" / "def"
   ASSERT_EQ(lines.elms(), 2);
   const std::vector<Draw> o = r.objects();
   ASSERT_EQ(o.size(), 1u);
   EXPECT_EQ(o[0].blend, 17);
   const Flt half = 0.1f / 22;
   EXPECT_NEAR(o[0].x(0), -0.5f - half, 1e-5);
   EXPECT_NEAR(o[0].x(1), -0.5f + half, 1e-5);
   // two lines centred on y 0: the second's top is 0.1 below the first's at 0.1
   EXPECT_NEAR(o[0].y(0), 0.0f, 1e-5);
   EXPECT_EQ(DisplayStates[0].alphaMode(), before) << "the previous mode back";

   r.draws.clear();
   Keyboard.caretHidden = true;            // the blink phase hides it
   draw(u"abcdef", nullptr, 0.35f, true);
   EXPECT_TRUE(r.objects().empty());
}

// "ab", then "cd" in a frame of 0.02 borders that closes the line: 0.21 + 0.02 + 0.21 + 0.02 wide,
// ending at the anchor. The caret after "d" stands at the frame's edge, no space beyond it, as the
// measured width has none.
TEST_F(TextDrawing, aCaretAfterAFrameClosingTheLineStandsAtItsEdge)
{
   std::string err;
   const std::string pak = (dir / "frame.pak").string();
   Gd::PanelImageFields pf;
   pf.borders = {0.02f, 0.02f, 0.02f, 0.02f, 0.02f, 0.02f};
   pf.top = pf.bottom = 0.02f;
   pf.texColumns = {0.25f, 0.75f, 0.25f, 0.75f, 0.25f, 0.75f};
   pf.texTop = 0.25f; pf.texBottom = 0.75f;
   PakWriter::Item frame;
   frame.path = "frame.pimg";
   frame.data = Gd::PanelImage(1, pf, Texture());
   ASSERT_TRUE(PakWriter::Write(pak, {frame}, PakWriter::Options(), err)) << err;
   ASSERT_TRUE(Paks.add(Str(pak.c_str())));
   Mems<TextPart> pieces;
   pieces.setNum(3);
   pieces[0].setKind(TEXT_PART_PANEL).panel().requireName(u"frame.pimg");
   pieces[1].setKind(TEXT_PART_TEXT).text() = Str(u"cd");
   pieces[2].setKind(TEXT_PART_PANEL);
   ASSERT_TRUE(pieces[0].panel());

   style.edit = &edit;
   style.align = Vec2{-1, 0};
   App.active = 1;
   const Flt half = 0.1f / 22;
   const struct { Int cursor; Flt caretX; } cases[] = {
      {4, 0.5f},                           // after "d": the frame's right edge, the anchor
      {2, 0.5f - 0.25f + 0.02f},           // before "c": inside the frame's left border
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.cursor);
      edit.cursor = c.cursor;
      Recorder r;
      draw(u"ab", &pieces);
      const std::vector<Draw> o = r.objects();
      ASSERT_EQ(o.size(), 1u);
      EXPECT_EQ(o[0].blend, 17);
      EXPECT_NEAR(o[0].x(0), c.caretX - half, 1e-5);
      EXPECT_NEAR(o[0].x(1), c.caretX + half, 1e-5);
   }
}

TEST_F(TextDrawing, emojiPairsTakeOneCellAndTwoPositionsAndMissingOnesTheFallback)
{
   mountEmoji();
   loadFont(font, 0);                      // the maps built with the pak mounted
   style.edit = &edit;
   edit.cursor = 3;                        // "b" after the pair
   App.active = 1;
   Recorder r;
   draw(u"a\U0001F600b\U0001F601");
   const std::vector<Draw> o = r.objects();
   ASSERT_EQ(o.size(), 2u);                // the emoji image and the caret
   EXPECT_EQ(o[0].stride, 16);
   EXPECT_NEAR(o[0].x(0), -0.5f + 0.11f, 1e-5);     // after "a" and the gap
   EXPECT_NEAR(o[0].x(1), -0.5f + 0.21f, 1e-5);     // one cell: the font's height
   EXPECT_NEAR(o[1].x(0), -0.5f + 0.22f - 0.1f / 22, 1e-5) << "the caret at b: two positions after a";
   // glyphs: a, b, and the fallback centred in the missing pair's cell
   std::vector<Flt> boxes;
   for(const Draw &d : r.glyphBatches()) for(size_t q = 0; q < d.vertices.size() / 4; q++) boxes.push_back(quadX0(d, Int(q)));
   ASSERT_EQ(boxes.size(), 3u);
   EXPECT_NEAR(boxes[1], -0.5f + 0.22f - 0.01f, 1e-5);
   const Flt missingPen = -0.5f + 0.33f;
   EXPECT_NEAR(boxes[2], missingPen + 0.05f - 0.04f, 1e-5);
   const Image *const smile = EmojiFind(MakeEmojiKey(0xD83D, 0xDE00)).image();
   ASSERT_TRUE(smile);
   EXPECT_EQ(smile->w, 4) << "the pak's image";
   EXPECT_FALSE(EmojiFind(MakeEmojiKey(0xD83D, 0xDE01)).image());
   EXPECT_EQ(EmojiMapElms(), 2) << "the miss is remembered";
   draw(u"\U0001F601");
   EXPECT_EQ(EmojiMapElms(), 2);
}

TEST_F(TextDrawing, thaiMarksStackAboveEachOther)
{
   ASSERT_TRUE(CharFlag(0x0E34) & CHARF_STACK);
   ASSERT_TRUE(CharFlag(0x0E48) & CHARF_STACK);
   Recorder r;
   draw(u"\u0E01\u0E34\u0E48");
   const std::vector<Draw> g = r.glyphBatches();
   ASSERT_EQ(g.size(), 1u);
   ASSERT_EQ(g[0].vertices.size(), 12u);
   // the base's box top at 0.05; the marks from its top padding up: 0E34 above the bottom padding,
   // 0E48 a whole 0E34 box (6 pixels) higher, both centred on the base
   const Flt baseTop = quadY1(g[0], 0), baseX = quadX0(g[0], 0) + 0.05f;
   EXPECT_NEAR(quadY1(g[0], 1), baseTop + 0.01f + 0.01f, 1e-5);
   EXPECT_NEAR(quadY1(g[0], 2), quadY1(g[0], 1) + 0.06f, 1e-5);
   EXPECT_NEAR(quadX0(g[0], 1), baseX - 0.03f, 1e-5);
   EXPECT_NEAR(quadX0(g[0], 2), baseX - 0.02f, 1e-5);
}

TEST_F(TextDrawing, textOutsideTheClipIssuesNoDraw)
{
   const Rect far{{-0.9f, 0.8f}, {-0.8f, 0.9f}};
   {
      const ScopedSyncLock guard(D.GpuLock);
      D.clip(&far);
   }
   Recorder r;
   draw(u"ab\ncd");
   {
      const ScopedSyncLock guard(D.GpuLock);
      D.clip(nullptr);
   }
   EXPECT_TRUE(r.draws.empty());
}

TEST_F(TextDrawing, batchesBreakOnlyOnSheetColourOrShadowChanges)
{
   Mems<TextPart> pieces;
   pieces.setNum(6);
   pieces[0].setKind(TEXT_PART_COLOR).color() = style.color; // the same colour: no break
   pieces[1].setKind(TEXT_PART_TEXT).text() = "cd";
   pieces[2].setKind(TEXT_PART_COLOR).color() = Color{255, 0, 0, 255};
   pieces[3].setKind(TEXT_PART_TEXT).text() = "eX";          // X's sheet is missing: nothing drawn, advance kept
   pieces[4].setKind(TEXT_PART_SHADOW).shadow() = 10;
   pieces[5].setKind(TEXT_PART_TEXT).text() = "f";
   Recorder r;
   draw(u"ab", &pieces);
   const std::vector<Draw> g = r.glyphBatches();
   ASSERT_EQ(g.size(), 3u);
   EXPECT_EQ(g[0].vertices.size(), 16u);   // a b c d
   EXPECT_EQ(g[1].vertices.size(), 4u);    // e alone: X drew nothing
   EXPECT_EQ(g[2].vertices.size(), 4u);    // f
   EXPECT_EQ(g[0].sheet, &font.sheets[0]);
   EXPECT_NEAR(quadX0(g[2], 0) - quadX0(g[1], 0), 0.22f, 1e-5) << "f two cells after e";
}

TEST_F(TextDrawing, fontConstantsAreWrittenOnlyWhenTheyChange)
{
   ShaderParam *const color = FindShaderParam("FontColor"), *const lum = FindShaderParam("FontLum"),
               *const shadow = FindShaderParam("FontShadow"), *const shade = FindShaderParam("FontShade");
   ASSERT_TRUE(color && lum && shadow && shade);
   const ScopedSyncLock guard(D.GpuLock);
   TextDrawer d;
   Flt width = 1;
   ASSERT_TRUE(d.init(style, width));
   style.shade = 255;
   d.begin(style);
   EXPECT_FLOAT_EQ(*reinterpret_cast<const Flt *>(shade->data), 1.0f);
   d.setColor(Color{64, 200, 32, 255});
   d.setShadow(51);
   EXPECT_FLOAT_EQ(*reinterpret_cast<const Flt *>(lum->data), 1.0f) << "min(max(r, g, b), 128) / 128";
   EXPECT_FLOAT_EQ(*reinterpret_cast<const Flt *>(shadow->data), 0.2f);
   *color->changed = false;
   d.setColor(Color{64, 200, 32, 255});
   d.setShadow(51);
   EXPECT_FALSE(*color->changed) << "nothing written for equal values";
   d.setColor(Color{32, 16, 64, 255});
   EXPECT_TRUE(*color->changed);
   EXPECT_FLOAT_EQ(*reinterpret_cast<const Flt *>(lum->data), 0.5f);
   d.end();
}

TEST_F(TextDrawing, colourChannelFontsBlendPerChannelAndObjectsByAlpha)
{
   mountEmoji();
   loadFont(channels, 1);
   style.font = &channels;
   const AlphaMode found = DisplayStates[0].alphaMode();
   for(const Bool gui : {false, true})
   {
      SCOPED_TRACE(gui);
      Renderer.guiTarget = gui;
      {
         const ScopedSyncLock guard(D.GpuLock);
         SetAlphaMode(ALPHA_PREMULT);
      }
      Recorder r;
      draw(u"a\U0001F600b");
      ASSERT_EQ(r.draws.size(), 3u);       // a, the image, b
      EXPECT_EQ(r.draws[0].blend, gui ? 15 : 14);
      EXPECT_EQ(r.draws[0].stride, 16);    // imageRect's layout
      EXPECT_EQ(r.draws[1].blend, gui ? 7 : 1);
      EXPECT_EQ(r.draws[2].blend, gui ? 15 : 14);
      EXPECT_EQ(DisplayStates[0].alphaMode(), ALPHA_PREMULT) << "restored by end";
   }
   const ScopedSyncLock guard(D.GpuLock);
   SetAlphaMode(found);
}

TEST_F(TextDrawing, theEmojiMapIsEmptiedAtShutDownAndRefillsOnANewDisplay)
{
   mountEmoji();
   loadFont(font, 0);
   {
      Recorder r;
      draw(u"\U0001F600");
      EXPECT_EQ(r.objects().size(), 1u);
   }
   EXPECT_EQ(EmojiMapElms(), 1);
   GUI.releaseLists();                     // the display's shut-down, first of its steps
   EXPECT_EQ(EmojiMapElms(), 0) << "no reference outlives the display";
   releaseDeviceData();                    // the shut-down's later steps: the "Image" cache emptied
   releaseTechniques(file);
   D.del();
   ASSERT_TRUE(D.create());
   ASSERT_TRUE(file.load("Main"));
   linkTechniques();
   loadFont(font, 0);
   Recorder r;
   draw(u"\U0001F600");
   EXPECT_EQ(r.objects().size(), 1u);
   EXPECT_EQ(EmojiMapElms(), 1);
}

} // namespace
} // namespace TG

namespace TG {
namespace {

const std::string Face = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr Char Block = 0x2588;             // a full block: its whole cell is ink

// Three lines on a grey window, one font pixel per window pixel: left aligned with a colour piece,
// a selection over its space and the caret at its end; centred around an inline image; right
// aligned inside a panel image. Read back where each must show.
TEST_F(TextDrawing, theWindowShowsInkShadowSelectionPanelAndCaret)
{
   ASSERT_TRUE(std::filesystem::exists(Face)) << "fonts-dejavu-core is not installed";
   Gd::RasterOptions o;
   o.pixelHeight = 24;
   o.chars = u" \u2588";
   std::string error;
   const Gd::Bytes bytes = Gd::RasterFont(Face, o, error);
   ASSERT_FALSE(bytes.empty()) << error;
   Font dejaVu;
   {
      File in(bytes.data(), Long(bytes.size()));
      const ScopedSyncLock guard(D.GpuLock);
      ASSERT_TRUE(dejaVu.load(in));
      for(Int i = 0; i < dejaVu.sheets.elms(); i++) ASSERT_TRUE(dejaVu.sheets[i].copy(dejaVu.sheets[i], -1, -1, -1, -1, IMAGE_2D));
   }
   const FontGlyph *const block = dejaVu.glyph(Block), *const space = dejaVu.glyph(u' ');
   ASSERT_TRUE(block && space);
   const Flt px = 2.0f / Fixture::Width, py = 2.0f / Fixture::Height;
   style.font = &dejaVu;
   style.size = Vec2{24 * px, 24 * py};    // scale: one font pixel per window pixel
   style.space = 0;
   style.shade = 0;
   style.selectionColor = Color{255, 255, 0, 255};
   style.edit = &edit;
   App.active = 1;

   // the inline image and the panel's texture, loaded as the drawer finds them
   std::string err;
   const std::string pak = (dir / "pieces.pak").string();
   PakWriter::Item green, frame;
   green.path = "green.img";
   green.data = Texture([](int, int) { return std::array<std::uint8_t, 4>{0, 255, 0, 255}; });
   Gd::PanelImageFields pf;
   pf.borders = {0.02f, 0.02f, 0.02f, 0.02f, 0.02f, 0.02f};
   pf.top = pf.bottom = 0.02f;
   pf.texColumns = {0.25f, 0.75f, 0.25f, 0.75f, 0.25f, 0.75f};
   pf.texTop = 0.25f; pf.texBottom = 0.75f;
   frame.path = "frame.pimg";
   frame.data = Gd::PanelImage(1, pf, Texture([](int, int) { return std::array<std::uint8_t, 4>{0, 0, 255, 255}; }));
   ASSERT_TRUE(PakWriter::Write(pak, {green, frame}, PakWriter::Options(), err)) << err;
   ASSERT_TRUE(Paks.add(Str(pak.c_str())));

   Mems<TextPart> a, b, c;
   a.setNum(2);
   a[0].setKind(TEXT_PART_COLOR).color() = Color{255, 0, 0, 255};
   a[1].setKind(TEXT_PART_TEXT).text() = Str(u"\u2588");
   b.setNum(2);
   b[0].setKind(TEXT_PART_IMAGE).image().requireName(u"green.img");
   b[1].setKind(TEXT_PART_TEXT).text() = Str(u"\u2588");
   c.setNum(3);
   c[0].setKind(TEXT_PART_PANEL).panel().requireName(u"frame.pimg");
   c[1].setKind(TEXT_PART_TEXT).text() = Str(u"\u2588");
   c[2].setKind(TEXT_PART_PANEL);
   ASSERT_TRUE(b[0].image() && c[0].panel());
   {
      const ScopedSyncLock guard(D.GpuLock);
      D.clear(96, 96, 96, 255);
   }
   edit.cursor = 4; edit.selection = -1;   // after the red block
   style.align = Vec2{1, 0};
   draw(u"\u2588 \u2588", &a, 100, false, Rect{{-0.9f, 0.4f}, {0.9f, 0.8f}});
   edit.cursor = -1;
   style.align = Vec2{0, 0};
   draw(u"\u2588", &b, 100, false, Rect{{-0.9f, -0.2f}, {0.9f, 0.2f}});
   style.align = Vec2{-1, 0};
   draw(u"", &c, 100, false, Rect{{-0.9f, -0.8f}, {0.9f, -0.4f}});
   edit.cursor = 2; edit.selection = 1;    // the band over line A's space, drawn over what is there
   style.align = Vec2{1, 0};
   draw(u"\u2588 \u2588", &a, 100, false, Rect{{-0.9f, 0.4f}, {0.9f, 0.8f}});
   present();

   // window pixels of a screen point
   const auto at = [&](Flt x, Flt y) { return shown(Int((x + 1) / 2 * Fixture::Width), Int((1 - y) / 2 * Fixture::Height)); };
   const Flt adv = block->width * px, gapW = space->width * px;
   const Flt topA = 0.7f, inkTop = topA - (block->top + 1) * py; // a pixel into the block's ink
   const Flt inkBottom = topA - (block->top + block->height) * py;
   const Flt midA = (inkTop + inkBottom) / 2;
   EXPECT_TRUE(Fixture::Near(at(-0.9f + adv / 2, midA), {255, 255, 255})) << "white ink";
   EXPECT_TRUE(Fixture::Near(at(-0.9f + adv + gapW + adv * 1.5f, midA), {255, 0, 0})) << "the colour piece's ink";
   const Fixture::Rgb shadow = at(-0.9f + adv / 2 + 2 * px, inkBottom - 0.5f * py);
   EXPECT_LT(shadow.r, 80) << "the shadow below the ink, one pixel right and down";
   EXPECT_TRUE(Fixture::Near(at(-0.9f + adv + gapW / 2, midA), {255, 255, 0})) << "the selection over the space";
   const Fixture::Rgb caret = at(-0.9f + 3 * adv + gapW + 0.5f * px, midA);
   EXPECT_GT(caret.r, 150) << "the caret inverts the grey";
   EXPECT_TRUE(Fixture::Near(at(-0.9f + 3 * adv + gapW + 0.05f, midA), {96, 96, 96})) << "nothing after the caret";
   EXPECT_TRUE(Fixture::Near(at(0, 0), {0, 255, 0})) << "the image centred on the anchor";
   EXPECT_TRUE(Fixture::Near(at(0.9f - 0.5f * px - 0.005f, -0.6f), {0, 0, 255})) << "the panel's right border ends at the anchor";
   EXPECT_TRUE(Fixture::Near(at(0.9f + 0.02f, -0.6f), {96, 96, 96})) << "beyond the panel";
   {
      const ScopedSyncLock guard(D.GpuLock);
      dejaVu.reset();
   }
   a.del(); b.del(); c.del();
}

} // namespace
} // namespace TG
