#include "File/Caches.h"

namespace TG {

// "Enum", "Object", "Waypoint", "Mesh", "Text Style", "Font", "Physics Material", "PhysBody", "Animation",
// "Skeleton", "Environment", "Material", "Particles", "Water Material", "Panel", "Panel Image", "ImageAtlas" and "Cloth Mesh" live with their
// types. Each resource type moves its cache beside itself and sets the type there, after construction in the same module.
Cache GuiSkinCache        ("Gui Skin");

} // namespace TG
