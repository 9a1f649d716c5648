#pragma once
// A water surface as world areas store it: three values the world code keeps, its geometry, its
// render mesh and the water material it is drawn with (an empty reference: the default material).
#include "Graphics/Shader/WaterMtrl.h"
#include "Mesh/MeshGeometry.h"
#include "Mesh/MeshRender.h"

namespace TG {

struct WaterMesh {
   Int              value  = 0;            // the world code's; kept and stored
   Byte             flag   = 0;
   Flt              params[6] = {};
   MeshGeometry     base;
   MeshRender       render;
   WaterMaterialPtr material;

   WaterMesh() = default;
  ~WaterMesh() { del(); }
   WaterMesh(const WaterMesh &) = delete;
   WaterMesh &operator=(const WaterMesh &) = delete;

   // Version 0: byte, int, 24 bytes, "MSHB" geometry, "MSHR" render, the material's name. Success
   // links the water shaders; any failure clears the record and gives false.
   Bool load(File &f);
   Bool save(File &f)const;                // false when the geometry or render cannot be written
   void del ();                            // geometry emptied, render and material released, values zero
};

} // namespace TG
