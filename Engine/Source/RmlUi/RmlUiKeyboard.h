#pragma once
// The one flag of the document backend the engine GUI reads, declared apart from the document
// engine's headers so that the GUI need not link it. Defined with the GUI's sources.
#include "Misc/Base.h"

namespace TG::RmlUiBackend {

extern Bool KeyboardActive;                // a document text field has the keyboard; the engine GUI reads it too

} // namespace TG::RmlUiBackend
