#include "File/Caches.h"

namespace TG {

// "Enum", "Object", "Waypoint", "Mesh", "Text Style", "Font", "Physics Material", "PhysBody", "Animation",
// "Skeleton", "Environment", "Material", "Particles", "Water Material", "Panel", "Panel Image", "ImageAtlas" and "Gui Skin" live with their
// types. Each resource type moves its cache beside itself and sets the type there, after construction in the same module.
Cache ClothMeshCache      ("Cloth Mesh");

} // namespace TG
