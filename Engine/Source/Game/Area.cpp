/*
 * Ties an Area's lifetime to its grid cell: one callback allocates it, the other deletes it along
 * with its data.
 */
#include "Game/Area.h"

#include "Game/Cells.h"
#include "Game/World.h"

namespace TG::Game {

constexpr Int StashBlockBytes = 1024;

Area::Area(const Vec2i &k, WorldManager *const w) : key(k), world(w) { stash.writeMemBlocks(StashBlockBytes); }

Area::~Area()
{
   delete data;
   data = nullptr;
}

// The cast is unchecked, so w must really point to a WorldManager.
void Area::CellCreate(_Cell &cell, const Vec2i &xy, const Ptr w) { cell.data = new Area(xy, static_cast<WorldManager *>(w)); }

void Area::CellDelete(_Cell &cell)
{
   delete static_cast<Area *>(cell.data);
   cell.data = nullptr;
}

} // namespace TG::Game
