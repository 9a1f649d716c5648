// Any bytes as text shaped through real faces: Lato as the handle's own face with Debian's Arabic,
// Hebrew, Devanagari, Thai and DejaVu faces as fallback faces. The first byte picks the direction,
// the kerning and the letter spacing; the rest is the text, measured and drawn the way the
// document engine asks for it. Every record must name a glyph the handle can draw or the
// replacement key, gaps must only grow, and a second shaping must come from the cache.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <list>
#include <vector>

#include "RmlUi/Core/Core.h"
#include "RmlUi/Core/RenderManager.h"
#include "RmlUi/Font/FontRegistry.h"
#include "RmlUi/Font/HarfBuzzCache.h"
#include "RmlUi/Font/TextShaping.h"
#include "font_engine_peers.h"

namespace {

const char *const Fallbacks[] = {
   "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf", "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf",
   "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf", "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf",
   "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};

bool load(const char *path, const char *family, const bool fallback)
{
   static std::list<std::vector<Rml::byte>> files;   // read in place until exit
   std::ifstream in(path, std::ios::binary);
   std::vector<Rml::byte> &data = files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
   return TG::FontRegistry::LoadMemory({data.data(), data.size()}, 0, family, Rml::Style::FontStyle::Normal, Rml::Style::FontWeight::Normal, fallback);
}

TG::SizedFontFace *ownHandle()
{
   static QuietSystem quiet;
   Rml::SetSystemInterface(&quiet);
   // The provider goes before the HarfBuzz cache's storage at exit, destroying what the cache holds.
   TG::ReleaseHarfBuzzFace(nullptr);
   std::atexit(TG::FontRegistry::Destroy);
   if(!TG::FontRegistry::Create() || !load("/usr/share/fonts/truetype/lato/Lato-Regular.ttf", "own", false)) return nullptr;
   for(const char *const path : Fallbacks) load(path, "fallback", true);
   return TG::FontRegistry::FindFaceHandle("own", Rml::Style::FontStyle::Normal, Rml::Style::FontWeight::Normal, 18);
}

void check(TG::SizedFontFace &handle, const TG::ShapedText &shaped)
{
   const uint32_t faces = uint32_t(TG::FontRegistry::CountFallbackFaces()) + 1;
   int32_t gaps = 0;
   for(const TG::ShapedGlyph &glyph : shaped.glyphs)
   {
      if(glyph.key != TG::REPLACEMENT_GLYPH_KEY && (((glyph.key >> 16) & 0x3FFF) >= faces || !handle.GetGlyphs().count(glyph.key))) std::abort();
      if(glyph.gaps < gaps || glyph.gaps > shaped.gaps) std::abort();
      gaps = glyph.gaps;
   }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   static TG::SizedFontFace *const handle = ownHandle();
   if(!handle || size == 0 || size > (1u << 16)) return 0;
   const uint8_t settings = data[0];
   const Rml::String language = (settings & 0x40) ? "ar" : "";
   const Rml::TextShapingContext context{language, Rml::Style::Direction(settings % 3), Rml::Style::FontKerning((settings / 3) % 3),
                                         float(int8_t(settings & 0xB8)) / 8.f};
   const char *const begin = reinterpret_cast<const char *>(data + 1);
   const Rml::StringView text(begin, begin + (size - 1));

   const TG::ShapedText &shaped = TG::ShapeText(*handle, text, context);
   check(*handle, shaped);
   if(&TG::ShapeText(*handle, text, context) != &shaped) std::abort();

   if(handle->MeasureString(text, context, Rml::Character::Null) < 0) std::abort();
   // Reachable until exit, as the layers' texture sources stay known to it.
   static Rml::RenderManager *const manager = new Rml::RenderManager(new CheckingRender);
   Rml::TexturedMeshList meshes;
   if(handle->BuildStringMeshes(*manager, meshes, text, {3.f, 17.f}, Rml::ColourbPremultiplied(255, 255, 255, 255), 1.f, context, 0) < 0) std::abort();
   for(const Rml::TexturedMesh &mesh : meshes)
      if(mesh.mesh.vertices.size() % 4 != 0 || mesh.mesh.indices.size() != mesh.mesh.vertices.size() / 4 * 6) std::abort();
   return 0;
}
