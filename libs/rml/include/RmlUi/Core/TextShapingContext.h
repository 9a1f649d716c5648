#pragma once
// How a run of text is to be shaped, from its element's computed style.
#include "StyleTypes.h"
#include "Types.h"

namespace Rml {

struct TextShapingContext {
   const String      &language;                                  // -rmlui-language
   Style::Direction   text_direction = Style::Direction::Auto;
   Style::FontKerning font_kerning = Style::FontKerning::Auto;
   float              letter_spacing = 0.f;                      // pixels
};

} // namespace Rml
