#pragma once
// ClothMesh: the drawable and simulatable source of a piece of cloth, loaded from "CLMS" files
// through the "Cloth Mesh" cache. Its geometry's and render's bone indices refer to the bone map;
// binding a skeleton rewrites them when the skeleton's bones differ from the map's.
#include "Animation/BoneMap.h"
#include "Graphics/Gpu/MaterialCache.h"
#include "Graphics/Gpu/VertexBuffer.h"
#include "Graphics/Shader/DefaultShaders.h"
#include "Mesh/MeshGeometry.h"
#include "Mesh/MeshRender.h"
#include "Misc/Str.h"

namespace TG {

struct File;
struct Skeleton;

struct ClothShaders {                      // the selection key and what DefaultShaders::set chose from it
   DefaultShaders       key;
   DefaultShaderSet     set;
   const BlendLightSet *blendLight = nullptr;
};

constexpr ULong ClothVertexFlags = 0x23;   // position, normal and texture set 0 of the simulated vertices

struct ClothMesh {
   MeshGeometry     geometry;
   MeshRender       render;
   MaterialPtr      material;
   const Material  *overrideMaterial = nullptr; // chooses the shaders instead of material when set
   IndBuf           clothIndexes;          // triangles of the simulated cloth, 16- or 32-bit
   ClothShaders     meshShaders;           // for render's own vertex layout
   ClothShaders     clothShaders;          // for ClothVertexFlags
   Skeleton        *skeleton = nullptr;    // not counted: the "Skeleton" cache keeps it loaded
   BoneMap          boneMap;

   ClothMesh() = default;
  ~ClothMesh() { reset(); }
   ClothMesh(const ClothMesh &) = delete;
   ClothMesh &operator=(const ClothMesh &) = delete;

   ClothMesh &reset      ();
   ClothMesh &setSkeleton(Skeleton *skeleton);
   void       setShaders ();

   Bool load(const Str &fileName);         // false leaves the cloth mesh empty
   Bool load(File &f, CChar *folder);      // from the magic on; folder resolves relative names and may be null

   static Bool loadCache(Ptr elm, const Str &name);
};

} // namespace TG
