// Real text through the whole road: the font engine's meshes drawn by the backend with the engine
// pak's 2D technique on a real display, on an X server of the suite's own, read back from the
// root window (kept as a picture beside the test program), with the validation layer watching.
#include "File/PakSet.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/RenderingScope.h"
#include "Graphics/Gpu/PipelineCache.h"
#include "Graphics/Gpu/PipelineLayer.h"
#include "Graphics/Gpu/PipelineStats.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Renderer/VertexIndex.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderParam.h"
#include "RmlUi/RmlUiBackend.h"
#include "RmlUi/Font/FontRegistry.h"
#include "RmlUi/Font/SizedFontFace.h"
#include "RmlUi/Font/TextShaping.h"
#include "RmlUi/Font/HarfBuzzCache.h"

#include "Engine/Graphics/Display/RealDisplay.h"
#include "FontTestFonts.h"

#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/ElementDocument.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Application/PrivateServer.h"   // last: Xlib's macros

namespace TG {
namespace {

struct Line {
   const char *text;
   int         top;   // context pixels; each line is 40 high
};
const Line Lines[] = {{"Varnhollow realm status", 0}, {"\xD0\xA1\xD1\x82\xD0\xB0\xD1\x82\xD1\x83\xD1\x81 \xD0\xBC\xD0\xB8\xD1\x80\xD0\xB0", 40},
                      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x81\x8A\xE7\x9F\xA5\xE3\x82\x89\xE3\x81\x9B", 80}};   // "Статус мира", "日本語のお知らせ"

class FontsOnScreen : public Fixture::RealDisplay {
protected:
   static void SetUpTestSuite()
   {
      const char *const shared = std::getenv("TG_TEST_DISPLAY");
      if(!shared || !*shared) return;
      server = std::make_unique<Fixture::PrivateServer>();
      if(!server->x) return;
      PointDisplayAt(server->name.c_str());
      GpuTestEnv::use();
      // Video still held (the clipboard starts it once and keeps it) stays on the server it opened:
      // let go of it, so that this suite's window is made on its own server; taken again after.
      for(heldVideo = 0; SDL_WasInit(SDL_INIT_VIDEO) && heldVideo < 16; heldVideo++) Platform::VideoStop();
      if(!Platform::VideoStart()) return;
      App.window.handle = Platform::WindowCreate("fonts", 40, 40, Fixture::Width, Fixture::Height,
                                                 Platform::WindowStyle{true, false, false, false, false, false}, false, false);
   }
   static void TearDownTestSuite()
   {
      RealDisplay::TearDownTestSuite();      // DISPLAY back to what the suites after this one were given
      server.reset();
      for(; heldVideo > 0; heldVideo--) Platform::VideoStart();
   }
   void SetUp() override
   {
      ASSERT_TRUE(Paks.add(ENGINE_PAK));
      RealDisplay::SetUp();
      if(IsSkipped()) return;
      ASSERT_TRUE(D.create());
      VkPsoSyncFramesSwitch = -1;   // every pipeline made at once, so that the frame under test draws
      VkPsoSyncFramesRead = true;
      ASSERT_TRUE(file.load("Main"));
      VIDefaultTechniques[VI_2D_TEX_COL] = file.find("Draw2DTexCol");
      ASSERT_NE(VIDefaultTechniques[VI_2D_TEX_COL], nullptr);
      const Vec4 coords{1 / D.screenRect[2], 1 / D.screenRect[3], 0, 0};   // screen to clip space
      ShaderParam *const c = FindShaderParam("Coords");
      ASSERT_TRUE(c);
      c->set(static_cast<CPtr>(&coords));
      ASSERT_TRUE(RmlUiBackend::Init());
      started = true;
   }
   void TearDown() override
   {
      if(started) RmlUiBackend::Shut();
      for(const Shader *&t : VIDefaultTechniques) t = nullptr;
      if(VkLogicalDevice)
      {
         VkPreShutdown();
         file.del();
      }
      if(!IsSkipped()) for(Int slot = 0; slot < VkFrameSlots; slot++) VkRetireFrameSlot(slot);
      RealDisplay::TearDown();
      Paks.del();
   }

   void present()
   {
      const ScopedSyncLock guard(D.GpuLock);
      VulkanEndFrame();
      D.finish();
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
   }

   // The whole root window, written as a picture; the window's pixels by context pixel.
   struct Screen {
      int                        width = 0, height = 0, windowX = 0, windowY = 0;
      std::vector<unsigned long> pixels;
      int red(int x, int y)const { return int(pixels[size_t((windowY + y) * width + windowX + x)] >> 16 & 0xFF); }
   };
   Screen dump(const std::filesystem::path &picture)
   {
      Screen s;
      SDL_SysWMinfo info;
      SDL_VERSION(&info.version);
      if(!SDL_GetWindowWMInfo(static_cast<SDL_Window *>(App.window.handle), &info) || info.subsystem != SDL_SYSWM_X11) return s;
      ::Display *const x = server->x;
      const ::Window root = DefaultRootWindow(x);
      ::Window child = 0;
      XSync(x, False);
      XTranslateCoordinates(x, info.info.x11.window, root, 0, 0, &s.windowX, &s.windowY, &child);
      XWindowAttributes attributes;
      XGetWindowAttributes(x, root, &attributes);
      XImage *const image = XGetImage(x, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
      if(!image) return s;
      s.width = attributes.width;
      s.height = attributes.height;
      std::filesystem::create_directories(picture.parent_path());
      std::ofstream out(picture, std::ios::binary);
      out << "P6\n" << s.width << " " << s.height << "\n255\n";
      for(int y = 0; y < s.height; ++y)
         for(int px = 0; px < s.width; ++px)
         {
            const unsigned long p = XGetPixel(image, px, y);
            s.pixels.push_back(p);
            const char rgb[3] = {char(p >> 16 & 0xFF), char(p >> 8 & 0xFF), char(p & 0xFF)};
            out.write(rgb, 3);
         }
      XDestroyImage(image);
      return s;
   }

   // One paragraph per text, black on white, drawn twice: glyphs met while laying out get their
   // boxes at the first drawing. Null when the context or the document cannot be made.
   Rml::ElementDocument *drawLines(const char *name, const std::vector<const char *> &texts, const char *family, const int fontSize,
                                   const int lineHeight)
   {
      Rml::Context *const context = RmlUiBackend::CreateContext(name);
      if(!context) return nullptr;
      std::string body;
      for(const char *const text : texts) body += std::string("<p>") + text + "</p>";
      const std::string height = std::to_string(lineHeight) + "px";
      Rml::ElementDocument *const document = context->LoadDocumentFromMemory(
         "<rml><head><style>body { width: 100%; height: 100%; background-color: #fff; color: #000; font-family: " + std::string(family) +
         "; font-size: " + std::to_string(fontSize) + "px; } p { display: block; height: " + height + "; line-height: " + height +
         "; margin: 0; padding-left: 8px; }</style></head><body>" + body + "</body></rml>");
      if(!document) return nullptr;
      document->Show();
      for(int frame = 0; frame < 2; ++frame)
      {
         RmlUiBackend::UpdateContext(context);
         {
            const ScopedSyncLock guard(D.GpuLock);
            RmlUiBackend::RenderContext(context);
         }
         present();
      }
      return document;
   }
   static int ink(const Screen &screen, const int top, const int bottom)   // dark pixels in those rows of the window
   {
      int dark = 0;
      for(int y = top; y < bottom; ++y)
         for(int x = 0; x < Fixture::Width; ++x) dark += screen.red(x, y) < 128;
      return dark;
   }
   // Every character of text has a face on the handle: none of them would be drawn as U+FFFD's box.
   static void expectEveryCharacterHasAFace(TG::SizedFontFace &handle, const char *const text)
   {
      for(const char *p = text; *p;)
      {
         Rml::Character c = Rml::StringUtilities::ToCharacter(p, p + std::strlen(p));
         for(++p; (static_cast<unsigned char>(*p) & 0xC0) == 0x80; ++p) {}
         const Rml::Character asked = c;
         EXPECT_NE(handle.FindOrLoadCharacterGlyph(c, true), nullptr) << text;
         EXPECT_EQ(c, asked) << "U+" << std::hex << uint32_t(asked);
      }
   }

   static inline std::unique_ptr<Fixture::PrivateServer> server;
   static inline int heldVideo = 0;      // video starts the suite let go of
   ShaderFile file;
   bool       started = false;
};

TEST_F(FontsOnScreen, latinCyrillicAndJapaneseLinesShowInkAndNoReplacementBox)
{
   ASSERT_TRUE(RmlUiBackend::LoadFontFace("/usr/share/fonts/truetype/lato/Lato-Regular.ttf", false));
   ASSERT_TRUE(RmlUiBackend::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", true));
   ASSERT_TRUE(RmlUiBackend::LoadFontFace("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", true, 0));
   std::vector<const char *> texts;
   for(const Line &line : Lines) texts.push_back(line.text);
   Rml::ElementDocument *const document = drawLines("fonts", texts, "Lato", 24, 40);
   ASSERT_NE(document, nullptr);

   const Screen screen = dump(std::filesystem::path(ARTEFACTS) / "fonts-on-screen.ppm");
   ASSERT_GT(screen.width, 0);
   EXPECT_EQ(screen.red(Fixture::Width - 2, Fixture::Height - 2), 255) << "the document's white";
   for(const Line &line : Lines) EXPECT_GT(ink(screen, line.top, line.top + 40), 60) << line.text;

   // Every character of the lines has a face: none of them was drawn as U+FFFD's box.
   TG::SizedFontFace *const lato = TG::FontRegistry::FindFaceHandle("lato", Rml::Style::FontStyle::Normal, Rml::Style::FontWeight::Normal, 24);
   ASSERT_NE(lato, nullptr);
   for(const Line &line : Lines) expectEveryCharacterHasAFace(*lato, line.text);
   document->Close();
}

// The first-frame warm-up changes no pixel, and the pipeline it makes is the one a document's
// draws then use: drawing the document makes none.
TEST_F(FontsOnScreen, theWarmUpChangesNoPixelAndMakesTheDocumentsPipeline)
{
   ASSERT_TRUE(RmlUiBackend::LoadFontFace("/usr/share/fonts/truetype/lato/Lato-Regular.ttf", false));
   const auto creations = [] { const ScopedSyncLock guard(VkPsoStatsLock); return VkPsoStats.drawCreations + VkPsoStats.workerCreations; };
   const UInt before = creations();
   {
      const ScopedSyncLock guard(D.GpuLock);
      if(!VkRenderingActive) VkBeginRendering(Renderer.cur, Renderer.curDepth);
      VkClearAttachment white{VK_IMAGE_ASPECT_COLOR_BIT, 0, {}};
      white.clearValue.color = VkClearColorValue{{1, 1, 1, 1}};
      const VkClearRect all{{{0, 0}, {UInt(Fixture::Width), UInt(Fixture::Height)}}, 0, 1};
      vkCmdClearAttachments(VkCurrentCommandBuffer, 1, &white, 1, &all);
      RmlUiBackend::WarmUpFirstFrame();
   }
   EXPECT_GT(creations(), before) << "the warm-up's draws made their pipeline";
   present();
   const Screen screen = dump(std::filesystem::path(ARTEFACTS) / "fonts-warm-up.ppm");
   ASSERT_GT(screen.width, 0);
   for(int y = 0; y < 8; ++y)
      for(int x = 0; x < 8; ++x) EXPECT_EQ(screen.red(x, y), 255) << x << ", " << y;

   const UInt warmed = creations();
   Rml::ElementDocument *const document = drawLines("warm-up", {Lines[0].text}, "Lato", 24, 40);
   ASSERT_NE(document, nullptr);
   EXPECT_EQ(creations(), warmed) << "the document drew with the warm-up's pipeline";
   document->Close();
}

} // namespace
} // namespace TG

namespace TG {
namespace {

// The launcher's faces in the order its start-up registers them, Lato as "LatoLatin" and the
// per-script Noto faces as fallback faces; read in place until the process ends.
void registerLauncherFonts()
{
   static std::list<std::vector<Rml::byte>> files;
   const auto load = [](const std::string &path, const char *family, const Rml::Style::FontWeight weight, const bool fallback, const int face = 0) {
      std::vector<Rml::byte> &data = files.emplace_back(FontFiles::read(path));
      return Rml::LoadFontFace({data.data(), data.size()}, family, Rml::Style::FontStyle::Normal, weight, fallback, face);
   };
   const std::string noto = "/usr/share/fonts/truetype/noto/";
   const Rml::Style::FontWeight regular = Rml::Style::FontWeight::Normal, bold = Rml::Style::FontWeight::Bold;
   ASSERT_TRUE(load(FontFiles::Lato, "LatoLatin", regular, false));
   ASSERT_TRUE(load(FontFiles::LatoBold, "LatoLatin", bold, false));
   ASSERT_TRUE(load(noto + "NotoSansArabic-Regular.ttf", "arabic-fallback", regular, true));
   ASSERT_TRUE(load(noto + "NotoSansArabic-Bold.ttf", "arabic-fallback", bold, true));
   ASSERT_TRUE(RmlUiBackend::LoadFontFace(FontFiles::DejaVu.c_str(), true));
   ASSERT_TRUE(load(FontFiles::CjkRegular, "cjk-fallback-face", regular, true, 0));
   const struct { const char *script, *family; } perScript[] = {
      {"Thai", "thai-fallback"}, {"Devanagari", "devanagari-fallback"}, {"Bengali", "bengali-fallback"}, {"Tamil", "tamil-fallback"}};
   for(const auto &s : perScript)
   {
      ASSERT_TRUE(load(noto + "NotoSans" + s.script + "-Regular.ttf", s.family, regular, true)) << s.script;
      ASSERT_TRUE(load(noto + "NotoSans" + s.script + "-Bold.ttf", s.family, bold, true)) << s.script;
   }
}

TEST_F(FontsOnScreen, everyScriptOfTheLauncherShowsShapedInkAndNoReplacementBox)
{
   struct ScriptLine {
      const char *name, *text;
   };
   const ScriptLine lines[] = {
      {"Latin", "Varnhollow realm status"}, {"Arabic", "مرحبا بالعالم"}, {"Hebrew", "שלום עולם"}, {"Urdu", "خوش آمدید"},
      {"Devanagari", "क्षत्रिय हिन्दी"}, {"Bengali", "স্বাগতম বাংলা"}, {"Tamil", "வணக்கம்"}, {"Japanese", "日本語のお知らせ"},
      {"Thai", "ภาษาไทย"},
   };
   constexpr int LineHeight = 26, FontSize = 18;
   registerLauncherFonts();
   if(HasFatalFailure()) return;
   std::vector<const char *> texts;
   for(const ScriptLine &line : lines) texts.push_back(line.text);
   Rml::ElementDocument *const document = drawLines("scripts", texts, "LatoLatin", FontSize, LineHeight);
   ASSERT_NE(document, nullptr);

   const Screen screen = dump(std::filesystem::path(ARTEFACTS) / "scripts-on-screen.ppm");
   ASSERT_GT(screen.width, 0);
   for(size_t i = 0; i < std::size(lines); ++i) EXPECT_GT(ink(screen, int(i) * LineHeight, int(i + 1) * LineHeight), 60) << lines[i].name;

   // What the lines were drawn from: shaped lines from their scripts' faces with no glyph taken
   // from the replacement key, the others with a face for every character.
   TG::SizedFontFace *const lato = TG::FontRegistry::FindFaceHandle("latolatin", Rml::Style::FontStyle::Normal, Rml::Style::FontWeight::Normal, FontSize);
   ASSERT_NE(lato, nullptr);
   const Rml::String language;
   for(const ScriptLine &line : lines)
   {
      SCOPED_TRACE(line.name);
      const Rml::StringView text(line.text, line.text + std::strlen(line.text));
      size_t codePoints = 0;
      for(const char *p = text.begin(); p < text.end(); ++p) codePoints += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
      if(!TG::NeedsComplexShaping(text))
      {
         expectEveryCharacterHasAFace(*lato, line.text);
         continue;
      }
      const TG::ShapedText &shaped = TG::ShapeText(*lato, text, Rml::TextShapingContext{language});
      ASSERT_FALSE(shaped.glyphs.empty());
      for(const TG::ShapedGlyph &glyph : shaped.glyphs) EXPECT_NE(glyph.key, TG::REPLACEMENT_GLYPH_KEY);
      if(std::string(line.name) == "Devanagari")
      {
         EXPECT_LT(shaped.glyphs.size(), codePoints) << "conjuncts join their letters";
      }
   }
   document->Close();
}

} // namespace
} // namespace TG
