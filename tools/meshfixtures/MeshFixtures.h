#pragma once
// Writers of MeshRender file sections from the values each version stores, little-endian, with the
// variable-length counts of the engine's files; and meshlet payloads built by meshoptimizer over the
// same vertices, in one or two levels of detail, with or without LOD groups, optionally quantised and
// skinned. Tests mutate the returned structures and write them again.
#include <array>
#include <cstdint>
#include <vector>

namespace TG::MeshFixtures {

using Bytes = std::vector<std::uint8_t>;

struct Writer {
   Bytes b;
   Writer &u8 (std::uint8_t v)  { b.push_back(v); return *this; }
   Writer &u16(std::uint16_t v) { return raw(&v, 2); }
   Writer &u32(std::uint32_t v) { return raw(&v, 4); }
   Writer &i32(std::int32_t v)  { return raw(&v, 4); }
   Writer &u64(std::uint64_t v) { return raw(&v, 8); }
   Writer &f32(float v)         { return raw(&v, 4); }
   Writer &var(std::uint32_t v);                      // 7 bits a byte, low bits first
   Writer &raw(const void *data, std::size_t n);
   Writer &bytes(const Bytes &v) { return raw(v.data(), v.size()); }
};

struct Meshlet {                                      // 80 bytes, as stored
   std::uint32_t vertexOffset = 0, triangleOffset = 0;
   std::uint16_t vertexCount = 0, triangleCount = 0;
   float         center[3] = {}, radius = 0;
   std::int8_t   cone[4] = {};
   float         lodCenter[3] = {}, lodRadius = 0, lodError = 0;
   float         parentCenter[3] = {}, parentRadius = 0, parentError = 0;
   std::uint16_t lodBone = 0, parentBone = 0, extraBone = 0, unused = 0;
};

struct Group {                                        // 32 bytes
   float         center[3] = {}, radius = 0, error = 0;
   std::uint32_t firstMember = 0;
   std::uint16_t memberCount = 0, bone = 0, level = 0, unused = 0;
};

constexpr float NoCoarserLevel = 3e38f;

struct Render {                                       // the classic buffers and the data they came from
   std::uint8_t  compression = 0;
   std::uint64_t components = 0x1;                    // position only: 12-byte float vertices
   std::int32_t  vtxSize = 12;
   std::vector<float>         positions;              // 3 a vertex
   std::vector<std::uint32_t> indices;                // 3 a triangle
   Bytes vertices;                                    // vtxSize a vertex
   bool  bit16 = true;

   int   vtxs()const { return int(positions.size() / 3); }
   Bytes indexBytes()const;                           // 2 or 4 bytes an index
};

Render Grid(int n, float size = 1);                   // n x n quads over [-size/2, size/2]² at z = 0, two triangles each
Render Ball(int rings, float radius = 0.5f);          // a UV sphere
void   Skin(Render &r);                               // position, bone bytes and weight bytes: 20-byte vertices; bone v % 3 + 1, weight 255

struct Payload {
   std::uint8_t lodLevels = 1, skinned = 0;
   std::vector<Meshlet>       meshlets;
   std::vector<std::uint32_t> vertices;
   Bytes                      triangles;
   std::vector<std::uint16_t> bones;
   std::vector<Group>         groups;
   std::vector<std::uint32_t> members;
   std::array<float, 4> quantMin{}, quantStep{}, uvQuant{};
   std::vector<std::uint32_t> qVerts, skinVerts;
};

// Level 0 cuts the render's triangles (64 vertices, 124 triangles); a second level cuts a simplified
// index list over the same vertices. With groups, one group per level; without, the levels link
// through the parent spheres alone. The same meshlets serve both forms.
Payload Build(const Render &r, int levels, bool groups);
void    Quantise(Payload &p, const Render &r);        // qVerts (and skinVerts for a skinned render) from the positions

// Sections. Versions 11 to 13: the newest layout with the fields a version has.
Bytes Section(std::uint32_t version, const Render &r, const Payload *payload = nullptr);
Bytes VertexBlock(std::int32_t vtxSize, std::int32_t vtxs, const Bytes &vertices);
Bytes IndexBlock(bool bit16, std::int32_t inds, const Bytes &indices);

struct Range { std::array<std::uint8_t, 256> table{}; std::int32_t vtxs = 0; };

struct Legacy {                                       // the fields of versions 0 to 10
   std::uint8_t  c = 0, f = 0, d = 0, compression = 0; // compact flag (2, 3), state (3), flags (4 to 7), compression (8 to 10)
   std::uint32_t word = 0;                            // old component word (0 to 6)
   std::uint64_t mask = 0;                            // component mask (7 to 10)
   std::vector<Range> ranges;                         // 1 to 5
   std::uint32_t oldMeshlets = 0;                     // 9, 10: an old block of this many records
   std::int32_t  triBytes = -1;                       // 0, 1: bytes per triangle, -1 for the right one
};
Bytes LegacySection(std::uint32_t version, const Render &r, const Legacy &l);

} // namespace TG::MeshFixtures
