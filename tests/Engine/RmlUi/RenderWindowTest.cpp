// A document shown by the shell's test application through the engine's backend on lavapipe, with
// the validation layer on, on an X server of the test's own: what the window shows is read back from
// the server's root window.
#include "Graphics/Image/Image.h"
#include "RmlUi/Font/FontLayer.h"
#include "RmlUi/Font/FontSource.h"
#include "Misc/Color.h"
#include "Misc/Str.h"
#include "Misc/Text.h"

#include <RmlUi/Core/RenderManager.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace TG {
namespace {

// Eight by four: the outer quarters blue, then red and green in the middle. Made before Xlib and
// the system's lock names come in, whose macros would rename the engine's.
bool WriteBands(const std::string &path)
{
   Image bands;
   if(!bands.createMemory(8, 4, IMAGE_R8G8B8A8) || !bands.lock(LOCK_WRITE)) return false;
   for(Int y = 0; y < 4; y++)
      for(Int x = 0; x < 8; x++)
         bands.setColor(x, y, x < 2 || x > 5 ? Color{0, 0, 255, 255} : x < 4 ? Color{255, 0, 0, 255} : Color{0, 255, 0, 255});
   bands.unlock();
   return bands.exportFile(FromUTF8(path.c_str()));
}

// Keeps the pixels of the one texture it is asked to make.
struct SheetRecorder : Rml::RenderInterface {
   Rml::CompiledGeometryHandle CompileGeometry(Rml::Span<const Rml::Vertex>, Rml::Span<const int>)override { return 0; }
   void RenderGeometry(Rml::CompiledGeometryHandle, Rml::Vector2f, Rml::TextureHandle)override {}
   void ReleaseGeometry(Rml::CompiledGeometryHandle)override {}
   Rml::TextureHandle LoadTexture(Rml::Vector2i &, const Rml::String &)override { return 0; }
   Rml::TextureHandle GenerateTexture(Rml::Span<const Rml::byte> source, Rml::Vector2i dimensions)override
   {
      pixels.assign(source.begin(), source.end());
      size = dimensions;
      return 1;
   }
   void ReleaseTexture(Rml::TextureHandle)override {}
   void EnableScissorRegion(bool)override {}
   void SetScissorRegion(Rml::Rectanglei)override {}
   std::vector<Rml::byte> pixels;
   Rml::Vector2i size;
};

// The base layer's sheet of Lato at 16 as the test application builds it: its coverage, and which
// of its pixels lie in a glyph's box.
struct Sheet {
   Rml::Vector2i size;
   std::vector<int> coverage;
   std::vector<bool> boxed;
};

bool BuildSheet(Sheet &sheet)
{
   std::ifstream in("/usr/share/fonts/truetype/lato/Lato-Regular.ttf", std::ios::binary);
   const std::vector<Rml::byte> file{std::istreambuf_iterator<char>(in), {}};
   if(!FontSource::Initialise()) return false;
   bool made = false;
   if(FT_Face face = FontSource::LoadFace(file.data(), int32_t(file.size()), "Lato", 0, 0))
   {
      FontGlyphMap glyphs;
      Rml::FontMetrics metrics;
      FontLayer layer(nullptr);
      SheetRecorder recorder;
      if(FontSource::PrepareFaceSize(face, 16, glyphs, metrics, true) && layer.Generate(glyphs, nullptr, false) && layer.GetNumTextures() == 1)
      {
         Rml::RenderManager manager(&recorder);
         manager.Render(0, layer.GetTexture(manager, 0));
         sheet.size = recorder.size;
         sheet.coverage.assign(size_t(sheet.size.x * sheet.size.y), 0);
         sheet.boxed.assign(sheet.coverage.size(), false);
         for(size_t i = 0; i < sheet.coverage.size() && i * 4 < recorder.pixels.size(); i++) sheet.coverage[i] = recorder.pixels[i * 4];
         for(const auto &[key, glyph] : glyphs)
            if(const GlyphBox *box = layer.GetGlyphBox(key); box && box->texture == 0)
            {
               const int x0 = int(box->texcoords[0].x * float(sheet.size.x) + 0.5f), y0 = int(box->texcoords[0].y * float(sheet.size.y) + 0.5f);
               for(int y = y0; y < y0 + int(box->dimensions.y); y++)
                  for(int x = x0; x < x0 + int(box->dimensions.x); x++) sheet.boxed[size_t(y * sheet.size.x + x)] = true;
            }
         made = sheet.size.x > 0 && !recorder.pixels.empty();
      }
      FontSource::ReleaseFace(face);
   }
   FontSource::Shutdown();
   return made;
}

} // namespace
} // namespace TG

#include "Engine/Application/PrivateServer.h"
#include "Engine/Application/ShellRun.h"
#include "Engine/TempFolder.h"
#include "GpuTestDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>

namespace TG {
namespace {

using namespace Fixture;

struct Rgb { int r, g, b; };

// A byte of a colour the shaders output as it is, as an sRGB target stores it.
int Encoded(double linear)
{
   linear = std::clamp(linear, 0.0, 1.0);
   const double s = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
   return int(std::lround(s * 255));
}

::testing::AssertionResult Near(const Rgb &got, const Rgb &want)
{
   if(std::abs(got.r - want.r) <= 2 && std::abs(got.g - want.g) <= 2 && std::abs(got.b - want.b) <= 2) return ::testing::AssertionSuccess();
   return ::testing::AssertionFailure() << got.r << ", " << got.g << ", " << got.b << " instead of " << want.r << ", " << want.g << ", " << want.b;
}

// The whole root window at once, and the test application's window origin on it.
struct Dump {
   Dump(PrivateServer &server, unsigned long window)
   {
      ::Window child;
      XTranslateCoordinates(server.x, window, DefaultRootWindow(server.x), 0, 0, &left, &top, &child);
      XImage *const image = XGetImage(server.x, DefaultRootWindow(server.x), 0, 0, 1280, 720, AllPlanes, ZPixmap);
      for(int y = 0; y < 720; y++)
         for(int x = 0; x < 1280; x++) pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
      XDestroyImage(image);
   }
   Rgb at(int x, int y)const                // window pixels
   {
      const unsigned long p = pixels[size_t((top + y) * 1280 + left + x)];
      return {int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
   }
   int left = 0, top = 0;
   std::vector<unsigned long> pixels;
};

class DocumentWindow : public ::testing::Test {
protected:
   void SetUp() override
   {
      if(!TestDisplay()) GTEST_SKIP() << "no test display (TG_TEST_DISPLAY)";
      GpuTestEnv::use();                    // the child inherits lavapipe and the validation log
      logAt = GpuTestEnv::logSize();
      // Larger than every size the tests give the window: the display fits a windowed size to the work area.
      server = std::make_unique<PrivateServer>("1920x1080x24");
      ASSERT_NE(server->x, nullptr) << "Xvfb did not start";
   }
   std::unique_ptr<ShellChild> start(const std::string &body, const Vars &extra = {})
   {
      const std::string document = folder / "shown.rml";
      std::ofstream(document) << "<rml><head><style>body { font-family: Lato; font-size: 20px; }"
         "div { position: absolute; }" << style << "</style></head><body>" << body << "</body></rml>";
      Vars vars{{"DISPLAY", server->name}, {"SHELL_FLAGS", "90"}, {"SHELL_FRAMES", "1000000"}, {"SHELL_FRAME_MS", "5"}, {"SHELL_RMLUI", document},
                {"SHELL_RMLUI_FONT", "/usr/share/fonts/truetype/lato/Lato-Regular.ttf"}};
      for(const auto &[name, value] : extra) vars[name] = value;
      return std::make_unique<ShellChild>(SHELL_TEST_APP, vars);
   }
   // The last "rmlui rendered" line, once one has come after the frame given.
   static std::string renderedAfter(const ShellChild &child, int frame)
   {
      static const std::regex line("rmlui rendered (alpha=[0-9]+ clip=[0-9]) frame=([0-9]+)");
      for(int i = 0; i < 1500; i++)
      {
         std::string last;
         for(const auto &l : Lines(child.out()))
         {
            std::smatch m;
            if(std::regex_match(l, m, line) && std::stoi(m[2]) > frame) last = m[1];
         }
         if(!last.empty()) return last;
         std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return {};
   }
   void TearDown() override
   {
      if(!IsSkipped()) { EXPECT_EQ(GpuTestEnv::logSince(logAt), ""); }
   }

   TempFolder folder;
   std::string style;
   std::unique_ptr<PrivateServer> server;
   std::uintmax_t logAt = 0;
};

double Decoded(int byte)
{
   const double s = byte / 255.0;
   return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

// The document's colour c at coverage a over the colour under it, blended as light adds up: both
// decoded, mixed, and stored encoded by the sRGB swapchain.
Rgb Over(const Rgb &c, double a, const Rgb &under)
{
   const auto mix = [a](int top, int bottom) { return Encoded(Decoded(top) * a + Decoded(bottom) * (1 - a)); };
   return {mix(c.r, under.r), mix(c.g, under.g), mix(c.b, under.b)};
}

TEST_F(DocumentWindow, boxesAPictureAndTextShowThePremultipliedBlend)
{
   ASSERT_TRUE(WriteBands(folder / "bands.png"));
   style = "#back { left: 0; top: 0; width: 640px; height: 360px; background-color: #000000; }"
           "#opaque { left: 20px; top: 20px; width: 100px; height: 60px; background-color: #c86432; }"
           "#half { left: 70px; top: 50px; width: 100px; height: 60px; background-color: rgba(50, 100, 200, 128); }"
           "#picture { left: 200px; top: 20px; width: 100px; height: 100px; decorator: image(bands.png cover); }"
           "#words { left: 20px; top: 150px; color: #ffffff; }";
   const auto child = start("<div id=\"back\"/><div id=\"opaque\"/><div id=\"half\"/><div id=\"picture\"/><div id=\"words\">HH</div>");
   ASSERT_TRUE(child->waitFor("window ")) << child->out() << child->err();
   // Alpha mode 3 was current before the render: it is again, and no clip is left.
   ASSERT_EQ(renderedAfter(*child, 20), "alpha=3 clip=0") << child->out() << child->err();
   const Dump dump(*server, WindowId(*child));

   // The document's own colours; the half-transparent one reaches the shaders premultiplied.
   const Rgb opaque{200, 100, 50}, half{50, 100, 200}, black{0, 0, 0};
   const double a = 128 / 255.0;
   EXPECT_TRUE(Near(dump.at(30, 30), opaque)) << "the opaque box";
   EXPECT_TRUE(Near(dump.at(100, 70), Over(half, a, opaque))) << "the overlap";
   EXPECT_TRUE(Near(dump.at(150, 90), Over(half, a, black))) << "the half-transparent box over black";
   EXPECT_TRUE(Near(dump.at(10, 10), {0, 0, 0})) << "the background";
   // Cover shows the middle half of the 2:1 picture across the square box: red, then green, no blue.
   EXPECT_TRUE(Near(dump.at(220, 70), {255, 0, 0}));
   EXPECT_TRUE(Near(dump.at(280, 70), {0, 255, 0}));
   // The text's glyphs: full coverage somewhere on its line, and nothing lit past its end.
   int brightest = 0;
   for(int y = 150; y < 180; y++) for(int x = 20; x < 50; x++) brightest = std::max(brightest, dump.at(x, y).g);
   EXPECT_GE(brightest, 250) << "the text";
   EXPECT_TRUE(Near(dump.at(80, 165), {0, 0, 0})) << "after the two characters";
}

// The keyboard starts with the input method detached, so the first field to take the focus
// attaches it (at its caret): what is typed then reaches the field.
TEST_F(DocumentWindow, typingReachesATextFieldOnItsFirstFocus)
{
   style = "#field { display: block; width: 200px; height: 30px; background-color: #303030; color: #ffffff; }";
   const auto child = start("<input id=\"field\" type=\"text\"/>");
   ASSERT_TRUE(child->waitFor("window ")) << child->out() << child->err();
   ASSERT_FALSE(renderedAfter(*child, 5).empty()) << child->out() << child->err();
   const auto said = [&child](const std::string &line) { const auto lines = Lines(child->out()); return std::find(lines.begin(), lines.end(), line) != lines.end(); };
   EXPECT_TRUE(said("ime associated 0"));
   EXPECT_FALSE(said("ime associated 1")) << "attached before any field has the focus";
   int left = 0, top = 0;
   Window inner = 0;
   XTranslateCoordinates(server->x, WindowId(*child), DefaultRootWindow(server->x), 0, 0, &left, &top, &inner);
   XTestFakeMotionEvent(server->x, -1, left + 60, top + 15, CurrentTime);
   XTestFakeButtonEvent(server->x, 1, True, CurrentTime);
   XTestFakeButtonEvent(server->x, 1, False, CurrentTime);
   XFlush(server->x);
   std::this_thread::sleep_for(std::chrono::milliseconds(200));
   server->type({}, XK_a);
   server->type({}, XK_b);
   EXPECT_TRUE(child->waitFor("field ab")) << child->out() << child->err();
   EXPECT_TRUE(said("ime associated 1"));
}

TEST_F(DocumentWindow, theContextTakesTheNewSizeAtTheNextUpdate)
{
   const auto child = start("<div>x</div>");
   ASSERT_TRUE(child->waitFor("window ")) << child->out() << child->err();
   const unsigned long window = WindowId(*child);
   const auto sizes = [&] {
      std::vector<std::string> found;
      for(const auto &l : Lines(child->out()))
         if(l.rfind("rmlui context ", 0) == 0) found.push_back(l.substr(14, l.find(' ', 14) - 14));
      return found;
   };
   XResizeWindow(server->x, window, 1280, 720);
   XFlush(server->x);
   ASSERT_TRUE(child->waitFor("rmlui context 1280x720")) << child->out();
   const size_t before = sizes().size();
   XResizeWindow(server->x, window, 1600, 900);
   XFlush(server->x);
   ASSERT_TRUE(child->waitFor("rmlui context 1600x900")) << child->out();
   std::this_thread::sleep_for(std::chrono::milliseconds(300)); // frames at the new size
   EXPECT_EQ(sizes().size(), before + 1);  // once each: unchanged frames report nothing
   EXPECT_EQ(sizes().back(), "1600x900");
}

TEST_F(DocumentWindow, theBaseLayersSheetShowsItsCoverageInsideTheGlyphBoxesOnly)
{
   Sheet sheet;
   ASSERT_TRUE(BuildSheet(sheet));
   ASSERT_LE(sheet.size.x, 600);
   ASSERT_LE(sheet.size.y, 300);
   style = "#back { left: 0; top: 0; width: 640px; height: 360px; background-color: #000000; }";
   const auto child = start("<div id=\"back\"/>", {{"SHELL_RMLUI_SHEET", "20,30"}});
   ASSERT_TRUE(child->waitFor("window ")) << child->out() << child->err();
   ASSERT_NE(renderedAfter(*child, 20), "") << child->out() << child->err();
   ASSERT_TRUE(child->waitFor("rmlui sheet " + std::to_string(sheet.size.x) + "x" + std::to_string(sheet.size.y))) << child->out();
   const Dump dump(*server, WindowId(*child));
   int inked = 0, wrong = 0, stray = 0;
   for(int y = -2; y < sheet.size.y + 2; y++)
      for(int x = -2; x < sheet.size.x + 2; x++)
      {
         const Rgb got = dump.at(20 + x, 30 + y);
         const bool inside = x >= 0 && y >= 0 && x < sheet.size.x && y < sheet.size.y;
         const size_t i = inside ? size_t(y * sheet.size.x + x) : 0;
         if(inside && sheet.boxed[i])
         {
            const int v = Encoded(sheet.coverage[i] / 255.0);
            wrong += !Near(got, {v, v, v});
            inked += sheet.coverage[i] > 0;
         }
         else stray += got.r || got.g || got.b;
      }
   EXPECT_GT(inked, 500);                  // the glyphs are there
   EXPECT_EQ(wrong, 0) << "pixels inside a glyph's box that differ from its coverage";
   EXPECT_EQ(stray, 0) << "lit pixels outside every glyph's box";
}

} // namespace
} // namespace TG
