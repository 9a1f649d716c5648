#include "Game/PathGraph.h"

namespace TG::Game {

void PathGrid::create()
{
   if(width == Side && height == Side) return;
   cells.setNumDiscard(Side * Side);
   for(Int y = 0; y < Side; y++)
      for(Int x = 0; x < Side; x++) cells[y * Side + x] = {0, 0, x, y};
   width = height = Side;
   counter = 0;
}

} // namespace TG::Game
