#include "Game/World.h"

namespace TG::Game {

// The streaming pass and the object pass over the registered classes come with the area states;
// until then a world has nothing to stream.
void WorldManager::update() {}

void WorldManager::objectPass() {}

} // namespace TG::Game
