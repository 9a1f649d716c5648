#pragma once
// Surface detail that areas carry over the world geometry: decals (a material projected through the
// box a matrix spans) and mesh overlays (geometry cut from a mesh, drawn over it with a material).
// Their records are stored in the area data file; drawing them is the renderer's.
#include "Graphics/Gpu/MaterialCache.h"
#include "Memory/Mems.h"
#include "Mesh/MeshRender.h"
#include "Misc/Matrix.h"

namespace TG {

struct File;
struct Shader;
struct ShaderParam;

// Shared by every decal: the table slot index is pass * 16 + k * 4 + n * 8 + d + j', filled on first
// use and kept for the program's life. The parameters are looked up again whenever a slot is filled.
constexpr Int DecalShaderSlots = 48;
extern Shader      *DecalShaders[DecalShaderSlots];
extern ShaderParam *DecalParams, *DecalAnim, *DecalAngle;

struct Decal {
   Byte        flags = 0;                  // the renderer's; kept and stored
   Vec4        color{1, 1, 1, 1};
   Matrix      matrix;                     // the projection box's axes and position
   // draw state, not stored
   Int         drawIndex  = 0;
   Byte        drawA      = 1, drawB = 1;
   Byte        drawBytes[8] = {};
   Byte        drawC      = 0, drawD = 1;
   Int         drawFrame  = 0;
   MaterialPtr material;
   Shader     *shaders[3][2][2] = {};      // [pass][n][j]

   Decal();

   Bool load      (File &f);               // version 0; anything else, or a short record, resets and gives false
   void save      (File &f)const;          // version 0, as the area data file holds it
   void setShaders();                      // all null without a material with a colour map
   void reset     ();                      // the defaults, the material released
};

struct MeshOverlayPart {
   Int        tag = 0;                     // the renderer's; stored as is
   MeshRender render;
};

struct MeshOverlay {
   Byte                  params[36] = {};  // the renderer's: a 64-bit field, an int and six floats; stored as is
   Matrix                matrix;
   Mems<MeshOverlayPart> parts;            // exact size
   MaterialPtr           material;
   Shader               *shader = nullptr;

   MeshOverlay();
  ~MeshOverlay() { del(); }
   MeshOverlay(const MeshOverlay &) = delete;
   MeshOverlay &operator=(const MeshOverlay &) = delete;

   Bool load     (File &f);                // version 0; a failure gives the defaults and false
   Bool save     (File &f)const;           // false when a part's render cannot be written
   void setShader();                       // "Mesh Overlay" technique "0" + bump + textures, or null
   void del      ();                       // back to the defaults
};

namespace Game {

struct WorldDecals {
   void clear();                           // every decal and mesh overlay of the world removed
};

} // namespace Game
} // namespace TG
