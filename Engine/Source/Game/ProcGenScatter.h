#pragma once
// Sea level and the scatter of an area: placements decided from the world seed and the area key
// alone, through the registered scatter objects' candidates or the built-in hash grid.
#include "Game/AreaData.h"

namespace TG {
struct Heightmap;
namespace ProcGen {

Flt seaLevel();                            // the world map's, else TG_PROCGEN_SEA (at least 0) or 35, kept for the process
Bool scatterOn();                          // TG_PROCGEN_SCATTER, read once: absent on, else on when non-zero
void scatterCells(Flt areaSize, Int &k, Flt &cellSize); // cells per side (1..12) and their size

// Appends the area's placements to data.scatter and sets data.scatterBounds (all 0 without any);
// heightmap holds the area's heights divided by areaSize.
void scatterArea(Game::Area::Data &data, Int seed, const Vec2i &key, Flt areaSize, const Heightmap &heightmap);

} // namespace ProcGen
} // namespace TG
