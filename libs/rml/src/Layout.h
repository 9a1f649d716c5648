#pragma once
// Block, inline, inline-block and absolute layout of a styled document.
#include "RmlUi/Core/FontEngineInterface.h"
#include "RmlUi/Core/Types.h"

namespace Rml {

class TextLayoutCache;

struct LayoutCounts;
struct ComputedValues;

float          lineHeightOf(const ComputedValues &c, FontFaceHandle face, FontEngineInterface *fonts);   // px; a normal line with no face is 0
FontFaceHandle faceOf      (const ComputedValues &c, FontEngineInterface *fonts);   // 0 without fonts or a face

// With everything set no box keeps its layout from before.
void layoutDocument(Context &context, ElementDocument &document, TextLayoutCache &cache, bool everything, LayoutCounts &counts);

} // namespace Rml
