#pragma once
// What the drawing code shares with the GUI's text styles.
#include "Misc/Base.h"

namespace TG {

inline Bool TextStyleDrawing = false;      // glyphs are being drawn: the immediate-mode buffer leaves the depth-test byte alone

} // namespace TG
