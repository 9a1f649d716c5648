#include "File/Caches.h"

namespace TG {

// Every cache lives with its type: "Enum", "Object", "Waypoint", "Mesh", "Text Style", "Font",
// "Physics Material", "PhysBody", "Animation", "Skeleton", "Environment", "Material", "Particles",
// "Water Material", "Panel", "Panel Image", "ImageAtlas", "Cloth Mesh" and "Gui Skin". Each resource
// type defines its cache beside itself and sets the type there, after construction in the same module.

} // namespace TG
