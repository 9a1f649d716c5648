#pragma once
// How the block decoders write: texel (x, y) of a block lands at dest + y * pitch + x * sizeof(T).
// A texel array is the case pitch = 4 * sizeof(T), so the texel-array and the pitch decoder of a
// family share one body and neither needs a copy.
#include "Misc/Base.h"

#include <cstring>

namespace TG {

template<typename T> constexpr Int ArrayPitch = 4 * Int(sizeof(T));

template<typename T> void Put(Byte *dest, const Int pitch, const Int x, const Int y, const T &texel)
{
   std::memcpy(dest + y * pitch + x * Int(sizeof(T)), &texel, sizeof(T));
}

template<typename T> Byte *ArrayRows(T *texels) { return reinterpret_cast<Byte *>(texels); }

} // namespace TG
