#pragma once
// Block, inline, inline-block and absolute layout of a styled document.
#include "RmlUi/Core/Types.h"

namespace Rml {

class TextLayoutCache;

void layoutDocument(Context &context, ElementDocument &document, TextLayoutCache &cache);

} // namespace Rml
