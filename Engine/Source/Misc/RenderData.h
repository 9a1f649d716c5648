#pragma once
// Helpers the foundation offers the rendering code: the material record (Graphics/Gpu/Material.h),
// and the triangle list of a mesh part's index buffer.
#include "Graphics/Gpu/Material.h"
#include "Misc/Base.h"

namespace TG {

// Writes the triangles, then two triangles (a, b, d), (d, b, c) per quad (a, b, c, d), as 16-bit indexes
// (low halves, unchecked) when bit16 is non-zero, else as 32-bit ones. dest holds 3·(triangles + 2·quads)
// indexes; a null triangle or quad array writes zeros in its slots.
void FillTriangleIndexes(Ptr dest, const Int *triangles, Int triangleCount, const Int *quads, Int quadCount, Byte bit16);

} // namespace TG
