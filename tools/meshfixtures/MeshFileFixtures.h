#pragma once
// Writers of whole mesh files from the values each record version stores: geometry sections (0 to 5),
// packed index arrays, part records (0 to 9, and the inline records of bodies 0 and 1), level records,
// mesh bodies (0 to 9), variation tables, bone maps in every layout, "MESH", "MSHG" (0 to 3), "MSHB",
// "MSHL" and "MSHR" files. Fields a version lacks are ignored.
#include "MeshFixtures.h"

#include <string>

namespace TG::MeshFixtures {

using Id = std::array<std::uint8_t, 16>;              // a compact id; all zero for none

Bytes Id16(const Id &id);                             // its length byte and the bytes up to the last non-zero one
Bytes Str(const std::string &s);                      // varInt length and 8-bit characters
Bytes StrLegacy(const std::string &s);                // the older length coding
Bytes StrFixed(const std::string &s);                 // u32 count and 8-bit characters
Bytes Str8Raw(const std::string &s);                  // u32 length, the characters and their zero
Bytes NameField(const std::string &s, int size);      // zero-padded

Bytes Indexes(int widthBits, const std::vector<std::uint32_t> &indices); // the width byte and each index's low bytes

struct Geometry {                                     // one geometry section
   std::uint32_t version = 5;
   std::uint64_t mask = 0x1;                          // the legacy word for versions 0 to 3
   std::uint32_t vtxs = 0, edges = 0, tris = 0, quads = 0;
   Bytes arrays;                                      // every array after the header, as the version orders them
};
Bytes GeometrySection(const Geometry &g);
Geometry Triangle(std::uint32_t version = 5);         // positions (0,0,0) (1,0,0) (0,1,0), one triangle with 8-bit indices

struct Part {
   std::uint32_t version = 9;
   std::string   name = "part";
   std::uint8_t  flags = 0;                           // the stored byte
   float         m = 0;
   std::uint32_t drawMask = 1, drawGroupId = 0;
   std::array<std::string, 4> materialNames;          // 0 to 4: the material, then extra 0 to 2
   std::array<Id, 4> extraIds{};                      // 5 to 9
   Id            materialId{};
   std::vector<Id> variations;
   Bytes geometry, render;                            // the two sections
};
Bytes PartRecord(const Part &p);
Bytes LegacyPartRecord(std::uint32_t body, const Part &p); // the inline records of bodies 0 and 1
Part  TrianglePart(std::uint32_t version = 9);        // a triangle's geometry and an empty render section

struct Level { std::uint32_t version = 0; float dist2 = 0; std::vector<Part> parts; };
Bytes LevelRecord(const Level &l);

struct VariationTable { std::vector<std::pair<std::uint32_t, std::uint32_t>> entries; Bytes names; }; // {id, name offset}
Bytes VariationTableBytes(const VariationTable &t);

struct Bone { std::uint8_t type = 0, typeIndex = 0, typeSubIndex = 0; std::uint16_t parent = 0xFFFF; std::string name; };
Bytes BoneMapBytes(char form, const std::vector<Bone> &bones); // form 'A' to 'E' as the bodies store them

struct Body {
   std::uint32_t version = 9;
   float ext[3] = {1, 1, 1}, center[3] = {0, 0, 0};   // written as min, max for versions 0 to 7
   float refCenter[3] = {0, 0, 0};
   std::vector<Level> levels;                         // at least one
   std::vector<Bone> bones;
   VariationTable variations;
   std::string skeletonName, enumName;                // 4, 5
   Id skeletonId{}, enumId{};                         // 6 to 9
};
Bytes BodyBytes(const Body &b);
Bytes MeshFile(const Body &b);                        // "MESH" and the body

struct GroupMesh { Body body; std::uint32_t selected = 0; }; // selected: group version 1
Bytes GroupFile(std::uint32_t version, const std::vector<GroupMesh> &meshes, const float (&ext)[3], const float (&center)[3]);

Bytes Record(const char (&magic)[5], const Bytes &payload); // "MSHB", "MSHL", "MSHR" and their payload

struct WaterMesh {                                    // the water-mesh record world areas store
   std::uint32_t version = 0;
   std::uint8_t  flag = 1;
   std::int32_t  value = -4;
   float         params[6] = {1, 2, 3, 4, 5, 6};
   Bytes         geometry;                            // empty: "MSHB" and a triangle's geometry section
   Bytes         render;                              // empty: "MSHR" and an empty render section
   std::string   material;                            // fixed-count name
};
Bytes WaterMeshRecord(const WaterMesh &w);

} // namespace TG::MeshFixtures
