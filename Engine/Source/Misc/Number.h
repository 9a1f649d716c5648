#pragma once
// Number text without the C runtime's formatted output. The formatting functions write into a
// caller's 256-byte buffer so that the text ends at the buffer's end, and return its start.
#include "Misc/Base.h"

namespace TG {

using NumberText = Char8[256];

Char8 *IntToText (Long  value, NumberText &buffer, Int group = 0); // a space before every group of digits when group > 0
Char8 *UIntToText(ULong value, NumberText &buffer, Int group = 0);

} // namespace TG
