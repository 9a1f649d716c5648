#pragma once
// The library keeps one render manager per render interface, from first use to Shutdown.
#include "RmlUi/Core/Types.h"

namespace Rml {

class RenderManager;

RenderManager *renderManagerFor(RenderInterface *render_interface);   // null for none

} // namespace Rml
