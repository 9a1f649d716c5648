#pragma once
// The text field's lines, as laid out for its caret and for drawing.
#include <vector>

#include "RmlUi/Core/FontEngineInterface.h"
#include "RmlUi/Core/TextShapingContext.h"
#include "RmlUi/Core/Types.h"

namespace Rml {

struct FieldLine {
   size_t start = 0, end = 0;   // bytes of the value, end before any line break
};

struct FieldLayout {
   String                 value;       // as stored
   bool                   password = false, multiline = false;
   FontFaceHandle         face = 0;
   float                  line_height = 0.f;
   Vector2f               origin;      // content box's top left, context pixels
   Vector2f               size;        // content box
   String                 language;
   Style::Direction       direction = Style::Direction::Ltr;   // resolved
   Style::FontKerning     kerning = Style::FontKerning::Auto;
   float                  letter_spacing = 0.f;
   std::vector<FieldLine> lines;       // at least one

   TextShapingContext shaping()const { return {language, direction, kerning, letter_spacing}; }
   String shown(size_t start, size_t end)const;        // the bytes as drawn: one mask per code point for a password
   float  width(size_t start, size_t end)const;        // pixels of shown(start, end)
   size_t lineOf(size_t offset)const;                  // the line holding that byte offset
   float  caretX(size_t offset)const;                  // from the line's left end
};

inline constexpr float FieldCaretWidth = 1.f;   // px

FieldLayout layOutField(const Element &field);   // after its layout

} // namespace Rml
