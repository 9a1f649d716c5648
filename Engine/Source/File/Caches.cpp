#include "File/Caches.h"

namespace TG {

// "Enum", "Mesh", "Physics Material", "PhysBody", "Animation", "Skeleton", "Environment", "Material", "Particles" and
// "Water Material" live with their types. Each resource type moves its cache beside itself and sets the type there,
// after construction in the same module.
Cache ObjectCache         ("Object");
Cache TextStyleCache      ("Text Style");
Cache FontCache           ("Font");
Cache GuiSkinCache        ("Gui Skin");
Cache PanelCache          ("Panel");
Cache PanelImageCache     ("Panel Image");
Cache ImageAtlasCache     ("ImageAtlas");
Cache ClothMeshCache      ("Cloth Mesh");
Cache WaypointCache       ("Waypoint");

} // namespace TG
