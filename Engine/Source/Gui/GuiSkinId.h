#pragma once
// The id of the engine's own default skin, the one the GUI requires at start-up. The build's
// GUI data generator writes the skin under this id's 24-character name into the engine pak.
#include "Misc/Base.h"

namespace TG {

inline constexpr Byte GuiDefaultSkinIdBytes[16] = {0x56, 0x48, 0x47, 0x55, 0x49, 0x53, 0x4B, 0x4E, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD5};

} // namespace TG
