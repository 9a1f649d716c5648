#pragma once
// One loaded face at one pixel size: the object behind every face handle the font engine gives the
// document engine. It owns the glyphs of that face and size (glyphs borrowed from a fallback face
// share that face's bitmap), the kerning of printable ASCII pairs, the drawing layers with the
// configurations that combine them, and the cache of shaped strings. User-interface thread only.
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "FontLayer.h"
#include "FontSource.h"
#include "RmlUi/Core/FontEffect.h"
#include "RmlUi/Core/FontMetrics.h"
#include "RmlUi/Core/Mesh.h"
#include "RmlUi/Core/StringUtilities.h"
#include "RmlUi/Core/TextShapingContext.h"
#include "TextHelpers.h"

namespace Rml {
class RenderManager;
}

namespace TG {

// Glyph keys: a code point (below 0x110000), or a glyph of face number n (0 this handle's own
// face, i + 1 the registry's fallback face i) by glyph index. The two never collide.
constexpr uint32_t SHAPED_GLYPH_KEY_BIT = 0x40000000;
constexpr uint32_t ShapedGlyphKey(const int32_t faceNumber, const uint32_t glyphIndex)
{
   return SHAPED_GLYPH_KEY_BIT | (uint32_t(faceNumber) & 0x3FFF) << 16 | (glyphIndex & 0xFFFF);
}

struct ShapedGlyph {     // one glyph of a shaped string
   uint32_t key = 0;     // into the glyph map
   int32_t  x = 0, y = 0;   // its origin from the string's origin, pixels, y down
   int32_t  gaps = 0;    // letter-spacing gaps before it
};

struct ShapedText {
   std::vector<ShapedGlyph> glyphs;   // drawing order, left to right
   int32_t                  width = 0;   // summed advance, pixels
   int32_t                  gaps = 0;    // letter-spacing gaps of the whole string
};

struct LayerQuads {                        // what one layer of a string is drawn into
   const FontLayer          &layer;
   Rml::TexturedMesh        *meshes;       // the layer's first mesh; a box's texture index counts from it
   Rml::Vector2f             position;     // the string's origin on the baseline
   Rml::ColourbPremultiplied colour;       // the layer's
   bool                      base;         // the base layer: colour glyphs drawn white at the colour's alpha
   int32_t                   spacing;      // letter spacing, whole pixels
};
using QuadPlacer = std::function<int32_t(const LayerQuads &)>;   // appends one layer's quads, gives its width

class SizedFontFace {
public:
   SizedFontFace();
   ~SizedFontFace();
   SizedFontFace(const SizedFontFace &) = delete;   // its layers' texture callbacks read its glyph map
   SizedFontFace &operator=(const SizedFontFace &) = delete;

   bool Prepare(FT_Face face, int32_t size, bool defaultGlyphs);   // false when the face takes no such size

   const Rml::FontGlyph *FindOrLoadCharacterGlyph(Rml::Character &character, bool fallback);   // may turn it into U+FFFD
   bool                  LoadShapedGlyph         (int32_t faceNumber, uint32_t glyphIndex, uint32_t key);   // with the shaper
   int32_t               PairKerning             (Rml::Character left, Rml::Character right, bool &sizeSet);  // pixels

   int32_t MeasureString    (Rml::StringView text, const Rml::TextShapingContext &context, Rml::Character prior);   // pixels, never below 0
   int32_t BuildStringMeshes(Rml::RenderManager &renderManager, Rml::TexturedMeshList &meshes, Rml::StringView text, Rml::Vector2f position,
                             Rml::ColourbPremultiplied colour, float opacity, const Rml::TextShapingContext &context, int32_t configuration);

   // The unshaped forms and the mesh frame, for the shaper's branches.
   int32_t MeasureUnshaped   (Rml::StringView text, const Rml::TextShapingContext &context, Rml::Character prior);
   int32_t AppendUnshapedQuads(const LayerQuads &draw, Rml::StringView text, const Rml::TextShapingContext &context);
   int32_t BuildMeshes       (Rml::RenderManager &renderManager, Rml::TexturedMeshList &meshes, Rml::StringView text, Rml::Vector2f position,
                              Rml::ColourbPremultiplied colour, float opacity, const Rml::TextShapingContext &context, int32_t configuration,
                              const QuadPlacer &placeLayer);   // from the layer refresh on, each layer's quads by the placer
   static void    AddGlyphQuad (const LayerQuads &draw, const GlyphBox &box, const Rml::FontGlyph &glyph, Rml::Vector2f origin);
   static int32_t LetterSpacing(const Rml::TextShapingContext &context);   // truncated toward zero

   int32_t    ConfigureEffects(const Rml::FontEffectList &effects);          // configuration index, 0 without effects
   FontLayer *LayerForEffect  (const std::shared_ptr<const Rml::FontEffect> &effect);
   bool       RegenerateLayer (FontLayer &layer);
   bool       RefreshLayers   ();                                              // true when it regenerated

   const Rml::FontMetrics &GetMetrics  ()const { return metrics; }
   int32_t                 GetVersion  ()const { return version; }
   FT_Face                 GetFace     ()const { return face; }
   int32_t                 GetOwnWeight();                                      // the face's CSS weight, read once
   const FontGlyphMap     &GetGlyphs   ()const { return glyphs; }

private:
   friend const ShapedText &ShapeText(SizedFontFace &handle, Rml::StringView text, const Rml::TextShapingContext &context);

   static constexpr size_t PRINTABLE_COUNT = 126 - 32 + 1;   // code points 32 to 126
   int32_t TablePairKerning(uint32_t left, uint32_t right, bool &sizeSet);

   struct CachedLayer {
      size_t     fingerprint;
      FontLayer *layer;
   };

   std::unordered_map<std::string, ShapedText> shapingCache;   // by shaping key, at most 4096
   std::vector<BidiRun>                        runScratch;
   int32_t                                     ownWeight = -1;
   FontGlyphMap                                glyphs;
   FontLayer                                  *baseLayer = nullptr;
   std::vector<std::unique_ptr<FontLayer>>     layers;         // creation order; each knows its effect
   std::vector<CachedLayer>                    layerCache;     // sorted by fingerprint
   std::unordered_map<uint16_t, int16_t>       kerningPairs;   // left × 256 + right, code points 32 to 126; the non-zero ones asked so far
   bool                                        hasKerning = false;
   std::bitset<PRINTABLE_COUNT * PRINTABLE_COUNT> kerningAsked; // the printable pairs looked up so far
   bool                                        layersDirty = false;
   int32_t                                     version = 0;
   std::vector<std::vector<FontLayer *>>       configurations; // 0: the base layer alone
   Rml::FontMetrics                            metrics;
   FT_Face                                     face = nullptr; // the owning LoadedFontFace's
};

// The shaped glyph records of text on a handle, cached per direction, kerning mode, language and
// text; valid until the next call that shapes on the handle.
const ShapedText &ShapeText(SizedFontFace &handle, Rml::StringView text, const Rml::TextShapingContext &context);

} // namespace TG
