#pragma once
// One glyph's bitmap and placement, as a font engine keeps it.
#include <memory>

#include "Types.h"

namespace Rml {

enum class ColorFormat : unsigned char { RGBA8, A8 };

struct FontGlyph {
   int                     advance = 0;          // pixels
   Vector2i                bearing;              // from the pen position to the bitmap's top left, y up
   Vector2i                bitmap_dimensions;
   const byte             *bitmap_data = nullptr;
   std::unique_ptr<byte[]> bitmap_owned_data;    // when the glyph owns its pixels
   ColorFormat             color_format = ColorFormat::A8;
};

} // namespace Rml
