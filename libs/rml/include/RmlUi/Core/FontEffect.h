#pragma once
// A drawing layer of text besides the plain glyphs (shadow, outline, glow): where it puts each
// glyph and what pixels it draws there.
#include <memory>
#include <vector>

#include "FontGlyph.h"
#include "Types.h"

namespace Rml {

class FontEffect {
public:
   enum class Layer { Back, Front };   // behind or in front of the plain glyphs

   FontEffect() = default;
   virtual ~FontEffect();

   virtual bool HasUniqueTexture()const = 0;   // false: draws from the plain glyphs' textures
   // In: the glyph's own origin and size; out: the effect's. False: nothing drawn for the glyph.
   virtual bool GetGlyphMetrics    (Vector2i &origin, Vector2i &dimensions, const FontGlyph &glyph)const = 0;
   virtual void GenerateGlyphTexture(byte *destination_data, Vector2i destination_dimensions, int destination_stride,
                                     const FontGlyph &glyph)const = 0;   // RGBA pixels

   void    SetColour     (Colourb colour_) { colour = colour_; }
   Colourb GetColour     ()const { return colour; }
   void    SetLayer      (Layer layer_) { layer = layer_; }
   Layer   GetLayer      ()const { return layer; }
   void    SetFingerprint(size_t fingerprint_) { fingerprint = fingerprint_; }
   size_t  GetFingerprint()const { return fingerprint; }   // equal for effects that draw the same pixels

private:
   Layer   layer = Layer::Back;
   Colourb colour = Colourb(255, 255, 255, 255);
   size_t  fingerprint = 0;
};

using FontEffectList = std::vector<std::shared_ptr<const FontEffect>>;

} // namespace Rml
