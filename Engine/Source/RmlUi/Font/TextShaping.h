#pragma once
// Text that needs shaping (combining marks, right-to-left and complex scripts): visual bidi runs,
// each cut into segments one face can show, each segment shaped by HarfBuzz at the handle's size
// into glyph records (ShapeText, declared with the face handle), and the width and quads of those
// records. User-interface thread only: the shared HarfBuzz buffer and the records returned hold
// only until the next shaping call on the handle.
#include <cstddef>
#include <cstdint>

#include "SizedFontFace.h"

namespace TG {

constexpr uint32_t REPLACEMENT_GLYPH_KEY = 0xFFFD;   // recorded for a glyph no face could give
constexpr size_t   SHAPING_CACHE_LIMIT = 4096;       // texts per handle; the next miss empties the cache

int32_t MeasureShapedString(SizedFontFace &handle, Rml::StringView text, const Rml::TextShapingContext &context);   // pixels, never below 0
int32_t AppendShapedQuads  (const SizedFontFace &handle, const LayerQuads &draw, const ShapedText &shaped);        // one layer; its width

} // namespace TG
