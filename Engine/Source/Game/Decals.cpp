#include "Game/Decals.h"

namespace TG::Game {

void WorldDecals::clear() {}

} // namespace TG::Game
