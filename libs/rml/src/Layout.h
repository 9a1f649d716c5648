#pragma once
// Block, inline, inline-block and absolute layout of a styled document.
#include "RmlUi/Core/Types.h"

namespace Rml {

class TextLayoutCache;

struct LayoutCounts;

// With everything set no box keeps its layout from before.
void layoutDocument(Context &context, ElementDocument &document, TextLayoutCache &cache, bool everything, LayoutCounts &counts);

} // namespace Rml
