#pragma once
// One drawing layer of a face handle's text: the plain glyphs, or one font effect's. It knows where
// each glyph sits in which texture and how to make each texture; the document engine runs that
// when it first needs the texture, and the layer composes its pixels from the glyph map then.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "FontSource.h"
#include "GlyphAtlas.h"
#include "RmlUi/Core/CallbackTexture.h"
#include "RmlUi/Core/FontEffect.h"

namespace Rml {
class RenderManager;
}

namespace TG {

struct GlyphBox {                  // one glyph in one layer
   Rml::Vector2f origin;           // top left of its quad from the pen on the baseline, y down
   Rml::Vector2f dimensions;       // pixels
   Rml::Vector2f texcoords[2];     // top left, bottom right, 0 to 1 across the texture
   int32_t       texture = -1;     // into the layer's textures; -1: not drawn in this layer
};

class FontLayer {
public:
   explicit FontLayer(std::shared_ptr<const Rml::FontEffect> effect);   // none: the base layer, opaque white
   FontLayer(const FontLayer &) = delete;                               // its texture callbacks hold its address
   FontLayer &operator=(const FontLayer &) = delete;

   // Boxes and texture sources for every glyph of the map, which must outlive the sources; new
   // glyphs go on pages when they can. False when some glyph fits no 1024 × 1024 sheet.
   bool Generate(const FontGlyphMap &glyphs, const FontLayer *clone, bool cloneGlyphOrigins);

   Rml::ColourbPremultiplied GetColour     (float opacity)const;
   int32_t                   GetNumTextures()const { return int32_t(textures->size()); }
   Rml::Texture              GetTexture    (Rml::RenderManager &renderManager, int32_t index)const;   // none outside the list
   const GlyphBox           *GetGlyphBox   (uint32_t key)const;                                        // null: the glyph has no box here
   const std::shared_ptr<const Rml::FontEffect> &GetFontEffect()const { return effect; }

private:
   bool addNewGlyphs  (const FontGlyphMap &glyphs);
   void reset         ();
   void cloneFrom     (const FontGlyphMap &glyphs, const FontLayer &clone, bool cloneGlyphOrigins);
   bool generateSheets(const FontGlyphMap &glyphs);
   bool makeSheet     (const FontGlyphMap &glyphs, int32_t sheet, const Rml::CallbackTextureInterface &textureInterface);
   bool makePage      (const FontGlyphMap &glyphs, int32_t page, const Rml::CallbackTextureInterface &textureInterface)const;
   void copyGlyph     (Rml::byte *destination, int32_t stride, Rml::Vector2i dimensions, const Rml::FontGlyph &glyph)const;
   bool glyphMetrics  (Rml::Vector2i &origin, Rml::Vector2i &dimensions, const Rml::FontGlyph &glyph)const;   // true without an effect

   std::shared_ptr<const Rml::FontEffect>        effect;
   Rml::Colourb                                  colour;
   std::unordered_map<uint32_t, GlyphBox>        boxes;            // by glyph key
   AtlasLayout                                   layout;           // the full layout, on sheets
   int32_t                                       sheetCount = 0;   // also the texture index of the first page
   GlyphPageSet                                  pages;            // glyphs added since
   std::vector<Rml::CallbackTextureSource>       ownTextures;      // the sheets, then the pages
   const std::vector<Rml::CallbackTextureSource> *textures = &ownTextures;   // own, or a clone partner's
};

} // namespace TG
