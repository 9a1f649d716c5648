#pragma once
// The world's own decals and mesh overlays; their records are added with the decal code.
namespace TG::Game {

struct WorldDecals {
   void clear();                           // every decal and mesh overlay of the world removed
};

} // namespace TG::Game
