#pragma once
// The order boxes are drawn in, which is also the order the pointer finds them in, topmost last.
#include <optional>
#include <vector>

#include "RmlUi/Core/Types.h"

namespace Rml {

void                           paintOrder    (Element &root, std::vector<Element *> &out);   // root first
std::vector<ElementDocument *> shownDocuments(Element &root);        // of the context's root, bottom first
std::optional<Rectanglef>      clipRectOf    (const Element &e);     // its clipping ancestors' clips met; none without one

} // namespace Rml
