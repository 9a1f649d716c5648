#pragma once
// The in-memory terrain record of one area: vertex heights, optional vertex colours, and up to five
// blended materials per vertex through a palette. Belongs to one thread at a time; not copyable.
#include "Graphics/Gpu/MaterialCache.h"
#include "Graphics/Image/Image.h"
#include "Memory/Memc.h"
#include "Memory/Mems.h"
#include "Misc/UID.h"

namespace TG {

struct Mesh;
constexpr Int HeightmapMeshScratch = 129 * 129 * 64; // 1,065,024 bytes

#pragma pack(push, 1)
struct MaterialCell {                      // palette indices of a vertex; slot i pairs with weight channel i
   Byte m0, m1, m2, m3, m4;
};
#pragma pack(pop)
static_assert(sizeof(MaterialCell) == 5);

// Two parallel columns in one array: `material` in first-use order (what cells index), and the
// (identity, slot) pairs sorted by identity, each naming the entry whose material has it.
struct HeightmapMaterial {
   UID         identity;                   // the material's id in the "Material" cache, zero without one
   Byte        slot = 0;
   Byte        pad[3] = {};
   MaterialPtr material;
};

struct Heightmap {
   Image                   heights;        // IMAGE_F32, heights divided by the area size; columns along x, rows along z
   Image                   colors;         // optional vertex colours, IMAGE_NONE when absent
   Image                   weights;        // IMAGE_R8G8B8A8 bytes or IMAGE_F32_4 floats of materials 0..3; 4 is the rest
   Mems<MaterialCell>      cells;          // res * res, index x + y * res
   Memc<HeightmapMaterial> palette;        // entry 0 is no material

   Heightmap() = default;
   Heightmap(const Heightmap &) = delete;
   Heightmap &operator=(const Heightmap &) = delete;

   Int  res()const { return weights.w; }   // vertices per side: 2^k + 1, 3..129, or 0 when empty

   void create (Int res, const MaterialPtr &material); // every vertex height 0 with that material alone; res < 1 clears
   void setSize(Int res);                  // images, cells and an empty palette with contents left to the caller; res < 1 clears
   void del    ();                         // images, cells and palette references released

   Int  materialIndex  (const MaterialPtr &material); // palette entry, added on first use; 0 for null or a full palette
   void setMaterials   (Int x, Int y, const MaterialPtr &m0, const MaterialPtr &m1, const MaterialPtr &m2, const MaterialPtr &m3, const MaterialPtr &m4,
                        Flt w0, Flt w1, Flt w2, Flt w3, Flt w4); // weights normalised; all zero puts everything on m0
   void makeFloatWeights();                // R8G8B8A8 weights converted in place to F32_4
   void materialWeights(Int x, Int y, Byte out[5])const; // x, y inside the grid

   // The terrain mesh in unit coordinates with up to four levels; scratch is the caller's vertex part
   // table of HeightmapMeshScratch bytes (16 {part, vertex} slots per vertex, rows of 129). Always true:
   // every failure ends the program.
   Bool buildMesh(Mesh &mesh, Ptr scratch);

   static Int RoundResolution(Int res);    // res >= 1 to 2^k + 1 within 3..129
};

} // namespace TG
