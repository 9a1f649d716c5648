// Real text through the whole road: the font engine's meshes drawn by the backend with the engine
// pak's 2D technique on a real display, on an X server of the suite's own, read back from the
// root window (kept as a picture beside the test program), with the validation layer watching.
#include "File/PakSet.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/PipelineCache.h"
#include "Graphics/Gpu/PipelineLayer.h"
#include "Graphics/Renderer/VertexIndex.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderParam.h"
#include "RmlUi/RmlUiBackend.h"
#include "RmlUi/Font/FontRegistry.h"
#include "RmlUi/Font/SizedFontFace.h"

#include "Engine/Graphics/Display/RealDisplay.h"
#include "FontTestFonts.h"

#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/ElementDocument.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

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
      setenv("DISPLAY", server->name.c_str(), 1);
      GpuTestEnv::use();
      if(!Platform::VideoStart()) return;
      App.window.handle = Platform::WindowCreate("fonts", 40, 40, Fixture::Width, Fixture::Height,
                                                 Platform::WindowStyle{true, false, false, false, false, false}, false, false);
   }
   static void TearDownTestSuite()
   {
      RealDisplay::TearDownTestSuite();
      server.reset();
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

   static inline std::unique_ptr<Fixture::PrivateServer> server;
   ShaderFile file;
   bool       started = false;
};

TEST_F(FontsOnScreen, latinCyrillicAndJapaneseLinesShowInkAndNoReplacementBox)
{
   ASSERT_TRUE(RmlUiBackend::LoadFontFace("/usr/share/fonts/truetype/lato/Lato-Regular.ttf", false));
   ASSERT_TRUE(RmlUiBackend::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", true));
   ASSERT_TRUE(RmlUiBackend::LoadFontFace("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", true, 0));
   Rml::Context *const context = RmlUiBackend::CreateContext("fonts");
   ASSERT_NE(context, nullptr);
   std::string body;
   for(const Line &line : Lines) body += std::string("<p>") + line.text + "</p>";
   Rml::ElementDocument *const document = context->LoadDocumentFromMemory(
      "<rml><head><style>body { width: 100%; height: 100%; background-color: #fff; color: #000; font-family: Lato; font-size: 24px; }"
      " p { display: block; height: 40px; line-height: 40px; margin: 0; padding-left: 8px; }</style></head><body>" + body + "</body></rml>");
   ASSERT_NE(document, nullptr);
   document->Show();
   for(int frame = 0; frame < 2; ++frame)   // glyphs met while laying out get their boxes at the first drawing
   {
      RmlUiBackend::UpdateContext(context);
      {
         const ScopedSyncLock guard(D.GpuLock);
         RmlUiBackend::RenderContext(context);
      }
      present();
   }

   const Screen screen = dump(std::filesystem::path(ARTEFACTS) / "fonts-on-screen.ppm");
   ASSERT_GT(screen.width, 0);
   EXPECT_EQ(screen.red(Fixture::Width - 2, Fixture::Height - 2), 255) << "the document's white";
   for(const Line &line : Lines)
   {
      int ink = 0;
      for(int y = line.top; y < line.top + 40; ++y)
         for(int x = 0; x < Fixture::Width; ++x) ink += screen.red(x, y) < 128;
      EXPECT_GT(ink, 60) << line.text;
   }

   // Every character of the lines has a face: none of them was drawn as U+FFFD's box.
   TG::SizedFontFace *const lato = TG::FontRegistry::FindFaceHandle("lato", Rml::Style::FontStyle::Normal, Rml::Style::FontWeight::Normal, 24);
   ASSERT_NE(lato, nullptr);
   for(const Line &line : Lines)
      for(const char *p = line.text; *p;)
      {
         Rml::Character c = Rml::StringUtilities::ToCharacter(p, p + std::strlen(p));
         for(++p; (static_cast<unsigned char>(*p) & 0xC0) == 0x80; ++p) {}
         const Rml::Character asked = c;
         EXPECT_NE(lato->FindOrLoadCharacterGlyph(c, true), nullptr) << line.text;
         EXPECT_EQ(c, asked) << "U+" << std::hex << uint32_t(asked);
      }
   document->Close();
}

} // namespace
} // namespace TG
