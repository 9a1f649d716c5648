#pragma once
// The water of a generated area: one river body and one lake body at most, each a water record with
// its geometry, box and render mesh, rebuilt from the world description every time.
#include "Graphics/Shader/WaterMesh.h"
#include "Memory/Memc.h"
#include "Misc/Vec.h"

namespace TG {
namespace ProcGen {

constexpr Byte WATER_RIVER = 0, WATER_LAKE = 1; // the records' kind byte (WaterMesh::flag)

// Replaces the list's content. A record's value holds the float 100, its params the box as half
// extents then centre, in area-local units with y up.
void buildAreaWater(Memc<WaterMesh> &water, const Vec2i &key, Flt areaSize, Flt seaLevel, const WaterMaterialPtr &material);

} // namespace ProcGen
} // namespace TG
