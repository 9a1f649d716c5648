// Font files as the font engine opens them: any bytes through LoadFace, then the face's style,
// named instances, a size with its default glyphs and a few more, kerning, and the base layer's
// textures composed from those glyphs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "RmlUi/Core/Core.h"
#include "RmlUi/Core/RenderManager.h"
#include "RmlUi/Font/FontLayer.h"
#include "RmlUi/Font/FontSource.h"
#include "font_engine_peers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   static QuietSystem quiet;
   static const bool initialised = (Rml::SetSystemInterface(&quiet), TG::FontSource::Initialise());
   if(!initialised || size > (1u << 24)) return 0;
   const int32_t length = int32_t(size);
   std::vector<TG::NamedInstanceInfo> instances;
   TG::FontSource::ListNamedInstances(data, length, 0, instances);
   const TG::FT_Face face = TG::FontSource::LoadFace(data, length, "fuzz input", 0, instances.empty() ? 0 : instances.front().instance);
   if(!face) return 0;
   Rml::String family;
   Rml::Style::FontStyle style;
   Rml::Style::FontWeight weight;
   TG::FontSource::GetFaceStyle(face, &family, &style, &weight);
   {
      TG::FontGlyphMap glyphs;
      Rml::FontMetrics metrics;
      if(TG::FontSource::PrepareFaceSize(face, 13, glyphs, metrics, true))
      {
         for(uint32_t index = 0; index < 8; ++index) TG::FontSource::AppendGlyphForIndex(face, 13, index, 0x110000 + index, glyphs);
         TG::FontSource::AppendGlyphForCharacter(face, 13, Rml::Character(0x4E00), glyphs);
         TG::FontSource::GetKerning(face, 13, Rml::Character('A'), Rml::Character('V'));
         CheckingRender render;
         Rml::RenderManager manager(&render);
         TG::FontLayer layer(nullptr);
         if(layer.Generate(glyphs, nullptr, false))
            for(int32_t i = 0; i < layer.GetNumTextures(); ++i) manager.Render(0, layer.GetTexture(manager, i));
      }
   }
   TG::FontSource::ReleaseFace(face);
   return 0;
}
