#pragma once
// Mesh: the engine's renderable mesh resource. A mesh has one or more levels of detail; level 0 is the
// mesh itself (its first two fields, laid out exactly as a MeshLod) and level i >= 1 is lods[i - 1].
// Each level is a squared draw distance and its parts; each part holds its CPU geometry, its GPU form,
// its materials and variations, a name, a flag byte and a draw-group mask. Whole-mesh operations visit
// the levels from the last down to level 0, and the parts of a level from the last to the first.
//
// Ownership: a mesh owns its levels, parts, bone map and variation table; a part owns its geometry,
// render, variations and the counted material references it holds. The skeleton and the draw-group
// enumeration are borrowed, never counted. One thread edits a mesh at a time.
#include "Animation/BoneMap.h"
#include "Graphics/Gpu/MaterialCache.h"
#include "Mesh/MeshGeometry.h"
#include "Mesh/MeshRender.h"
#include "Memory/Mems.h"
#include "Misc/Str.h"
#include "Misc/UID.h"

namespace TG {

struct Enum;
struct Shader;
struct Skeleton;
struct SimplifySettings;

enum : Byte {                                      // MeshPart::flags; other bits are kept but do nothing
   MESH_PART_NO_JOIN   = 0x1,                      // left out when one geometry is built from the whole mesh
   MESH_PART_NO_BOUNDS = 0x2,                      // left out of its level's box and of simplification
   MESH_PART_MODE1     = 0x4,                      // shader mode 1
   MESH_PART_MODE2     = 0x8,                      // shader mode 2, when MODE1 is clear
};

// Names of the part variations: one block of count 8-byte entries {id, nameOffset} followed by the
// packed zero-terminated names; nameOffset counts from the start of the names.
struct VariationEntry {
   UInt id;
   UInt nameOffset;
};

struct VariationTable {
   VariationTable() = default;
   VariationTable(const VariationTable &src);
   VariationTable &operator=(const VariationTable &src); // exact bytes
  ~VariationTable() { del(); }

   Long alloc(Int count, Int namesSize);           // a new zeroed block; its size
   void del  ();

   Int                   elms     ()const { return _count; }
   Int                   namesSize()const;         // the last entry's offset + its length + 1; 0 when empty
   VariationEntry       *entries  ()      { return reinterpret_cast<VariationEntry *>(_data); }
   const VariationEntry *entries  ()const { return reinterpret_cast<const VariationEntry *>(_data); }
   Char8                *names    ()      { return reinterpret_cast<Char8 *>(_data + Long(_count) * 8); }
   CChar8               *names    ()const { return reinterpret_cast<CChar8 *>(_data + Long(_count) * 8); }
   CChar8               *name     (Int i)const { return names() + entries()[i].nameOffset; } // unchecked index

   Bool load(File &f);                             // false empties it; offsets past the names or names without their zero fail
   Bool save(File &f)const;

private:
   Byte *_data  = nullptr;
   Int   _count = 0;
   Long  _size  = 0;                               // bytes of the block
};

struct MeshPart {
   struct Variation {
      Int         slot         = -1;               // -1 on construction, reset and copy; read by nobody here
      MaterialPtr material;
      const Material *drawMaterial;                // what the renderer binds; never null
      Shader     *shaders[11]  = {};               // chosen by DefaultShaders::set; slot 9 the position shader
      UID         lazyId;                          // a material remembered but not loaded yet; zero for none
      Str         lazyFolder;                      // folder of the mesh file that named lazyId
      Byte        lod          = 0;                // level used when the remembered material is resolved
      ULong       shaderData   = 0;                // DefaultShaders::set's second result

      Variation();
     ~Variation();
      Variation(const Variation &) = delete;
      Variation &operator=(const Variation &) = delete;

      void reset             ();                   // material released, constructed values
      void copy              (const Variation &source);
      void updateDrawMaterial();                   // the material, or a default one (the renderer's position shaders draw with those)
   };

   MeshGeometry     geometry;
   MeshRender       render;
   Char8            name[32]    = {};              // zero-terminated, at most 31 characters
   Byte             flags       = 0;               // MESH_PART_*
   UInt             drawMask    = 1;               // one bit per draw group
   UInt             drawGroupId = 0;               // last four bytes of a draw-group element's id; 0 = none
   Variation        variation;
   Mems<Variation>  variations;                    // entry i named by the mesh's variationTable entry i
   MaterialPtr      extraMaterials[4];
   const MultiMaterial *multiMaterial = nullptr;   // the cached combination of the part's materials

   MeshPart() = default;
  ~MeshPart();
   MeshPart(const MeshPart &) = delete;
   MeshPart &operator=(const MeshPart &) = delete;

   MeshPart &del           ();                     // back to the constructed state
   MeshPart &copy          (const MeshPart &source);
   MeshPart &copyProperties(const MeshPart &source, Bool keepShaders); // all but geometry and render
   MeshPart &exclude       (ULong mask);           // components removed from both forms

   Bool holdsMaterial      ()const;                // its variation's, any variation's or its first extra material
   void releaseMaterials   ();                     // every material reference, extra slots last first
   Int  shaderMode         ()const { return (flags & MESH_PART_MODE1) ? 1 : (flags & MESH_PART_MODE2) ? 2 : 0; }

   void setName(CChar8 *text);                     // at most 31 characters kept

   Bool load(File &f, CChar *folder, Int level);   // a part record of any version 0 to 9; false resets the part
   Bool save(File &f)const;                        // version 9; stops at the first failed write

   // materials (the "Material" cache): ids are loaded at once or remembered, by TG_LAZY_VARIATIONS
   static Bool loadMaterialId(Variation &variation, File &f, CChar *folder); // the File's ok flag
   void resolveMaterial(Variation &variation);     // a remembered material loaded, its folder forgotten
   void setMultiMaterial();                        // the cached combination of the five materials, or null
   void setShader(Int level);                      // default shaders and draw materials for this level; nothing without a device

private:
   Bool copyRender(const MeshRender &source);      // buffers duplicated through read locks, the payload's draw data; false on a failed lock or buffer
};

// A variable-length count, then one material id per entry; any failure leaves the list empty and false.
template<> Bool Mems<MeshPart::Variation>::load(File &f, CChar *folder);

Bool LazyVariations();                             // TG_LAZY_VARIATIONS, read once: absent on, else non-zero number on

struct MeshLod {
   Flt            dist2 = 0;                       // squared draw distance
   Mems<MeshPart> parts;

   MeshLod() = default;
   MeshLod(const MeshLod &) = delete;
   MeshLod &operator=(const MeshLod &) = delete;

   MeshLod &del        ();
   MeshLod &copy       (const MeshLod &source);
   Bool     boundingBox(Box &box)const;            // parts without MESH_PART_NO_BOUNDS; zeros and false for none
   Bool     load       (File &f, CChar *folder, Int level); // one level record; false leaves it empty
};

struct Mesh {
   // level 0, laid out as a MeshLod
   Flt            dist2 = 0;
   Mems<MeshPart> parts;

   Vec            ext       = {0, 0, 0};           // half size of the bounding box, never negative
   Vec            center    = {0, 0, 0};
   Vec            refCenter = {0, 0, 0};           // a second reference point, the box centre unless a file or merge gives another
   Skeleton      *skeleton      = nullptr;         // borrowed from the "Skeleton" cache
   Enum          *drawGroupEnum = nullptr;         // borrowed from the "Enum" cache
   Mems<MeshLod>  lods;                            // levels 1 and up
   BoneMap        boneMap;                         // the bones the parts' bone values refer to
   VariationTable variationTable;

   Mesh() = default;
  ~Mesh() { del(); }
   Mesh(const Mesh &) = delete;
   Mesh &operator=(const Mesh &) = delete;

   Int            lodCount()const { return lods.elms() + 1; }
   MeshLod       &lod(Int level);                  // 0 the mesh itself; unchecked
   const MeshLod &lod(Int level)const;

   Mesh &del          ();
   Mesh &create       (Int parts);
   Bool  setBox       ();
   Mesh &scaleMove    (const Vec &scale, const Vec &move);
   Mesh &removeLod    (Int level);
   Mesh &optimizeFaces();
   Mesh &simplify     (const SimplifySettings &settings); // every level from the last; levels left without parts removed
   Mesh &setSkeleton  (Skeleton *skeleton);
   Mesh &setDrawGroups(Enum *drawGroups);
   Mesh &copyParams   (const Mesh &source);

   Bool load(File &f, CChar *folder);              // one mesh body of any version 0 to 9; false leaves the mesh empty
   Bool load(const Str &name);                     // the file by name: "MESH", "MSHG", "MSHB", "MSHL" or "MSHR"
};

Bool SaveMeshBody(const Mesh &mesh, File &f);      // body version 9, as groups store it

// Called after each successful load by name, never from inside itself on one thread; null unless the
// application installs one.
using MeshLoadedFunc = void (*)(Mesh &mesh, const Str &name);
extern MeshLoadedFunc MeshLoaded;

// A group file in memory: a box and meshes, loaded from "MSHG" or "MESH" files and appended to.
struct MeshGroup {
   Vec        ext    = {0, 0, 0};
   Vec        center = {0, 0, 0};
   Mems<Mesh> meshes;

   MeshGroup &del       ();
   Bool       loadData  (File &f, CChar *folder); // the group after its magic; false empties the group
   Bool       load      (File &f);                // a whole file; appended when the group has meshes, unchanged on failure
   Bool       save      (File &f)const;           // "MSHG" version 3
   void       includeBox(const Box &box);
};

// Level 0 is handled through the mesh's first two fields as a MeshLod.
static_assert(offsetof(Mesh, dist2) == offsetof(MeshLod, dist2) && offsetof(Mesh, parts) == offsetof(MeshLod, parts));

} // namespace TG
