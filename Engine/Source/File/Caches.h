#pragma once
// The engine's named caches, one per resource type, built before main. A cache whose resource
// type is not built yet stays empty: every load fails, update and del do nothing.
#include "File/Cache.h"

namespace TG {

extern Cache EnumCache;                    // "Enum": enumerations
extern Cache ObjectCache;                  // "Object": game object parameters
extern Cache TextStyleCache;               // "Text Style"
extern Cache FontCache;                    // "Font"
extern Cache EnvironmentCache;             // "Environment"
extern Cache MeshCache;                    // "Mesh"
extern Cache PhysBodyCache;                // "PhysBody": physical bodies
extern Cache WaterMaterialCache;           // "Water Material": WaterMtrl (Graphics/Shader/WaterMtrl.h)
extern Cache Materials;                    // "Material"
extern Cache GuiSkinCache;                 // "Gui Skin"
extern Cache PanelCache;                   // "Panel": GUI panels
extern Cache PanelImageCache;              // "Panel Image"
extern Cache ImageAtlasCache;              // "ImageAtlas"
extern Cache AnimationCache;               // "Animation": skeletal animations
extern Cache SkeletonCache;                // "Skeleton"
extern Cache PhysicsMaterialCache;         // "Physics Material": PhysMtrl (Physics/PhysMtrl.h)
extern Cache ParticlesCache;               // "Particles": particle descriptions
extern Cache ClothMeshCache;               // "Cloth Mesh": ClothMesh (Physics/ClothMesh.h)
extern Cache WaypointCache;                // "Waypoint": waypoint paths

} // namespace TG
