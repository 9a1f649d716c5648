#include "Game/World.h"

namespace TG::Game {
namespace {

// Searched from the end, the last element filling the hole: the lists keep no order.
void RemoveFrom(Memc<Area *> &list, const Area *area)
{
   for(Int i = list.elms(); i-- > 0; )
      if(list[i] == area)
      {
         list.remove(i, false);
         return;
      }
}

} // namespace

// Without the area files' saving yet: the area leaves its state list, its data goes and it counts
// as changed.
void WorldManager::unloadArea(Area &area)
{
   switch(area.state)
   {
      case 1: RemoveFrom(cachedAreas,   &area); break;
      case 2: RemoveFrom(inactiveAreas, &area); break;
      case 3: RemoveFrom(activeAreas,   &area); break;
      default: return;
   }
   delete area.data;
   area.data = nullptr;
   area.objs.del();
   area.advanceChanges();
   area.state = 0;
}

} // namespace TG::Game
