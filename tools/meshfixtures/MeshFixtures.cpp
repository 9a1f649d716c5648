/*
 * Turns generated shapes into renders, cuts those into meshlets with meshoptimizer, and writes
 * both as byte sections. Data flows from Grid or Ball, optionally through Skin, into Build, then
 * optionally Quantise, and last into Section or LegacySection. Skin has to come before Build,
 * which reads the component mask to decide whether the payload is skinned, and Quantise has to
 * follow Build because it walks the finished meshlets. Cutting and bounds work from the float
 * positions, while the sections write the packed vertex bytes, so the two must describe the same
 * vertices.
 */
#include "MeshFixtures.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace TG::MeshFixtures {

// Section writes whole arrays of these structs as raw memory, so their layout is the file layout.
// A new field or padding would shift everything stored after it.
static_assert(sizeof(Meshlet) == 80 && sizeof(Group) == 32, "the stored record sizes");

// Writes the low seven bits first and sets 0x80 while more follow: 300 becomes 0xAC 0x02. The test
// comes after the push, so zero still takes one byte.
Writer &Writer::var(std::uint32_t v)
{
   do {
      std::uint8_t byte = v & 0x7F;
      v >>= 7;
      if(v) byte |= 0x80;
      b.push_back(byte);
   } while(v);
   return *this;
}

// Copies bytes in the host's memory order, so the little-endian output of u16 to u64 relies on a
// little-endian host.
Writer &Writer::raw(const void *data, std::size_t n)
{
   const auto *const p = static_cast<const std::uint8_t *>(data);
   b.insert(b.end(), p, p + n);
   return *this;
}

// With bit16 set each index is cut to its low 16 bits, so the flag must match the vertex count, as
// PackPositions sets it.
Bytes Render::indexBytes()const
{
   Writer w;
   for(const std::uint32_t i : indices) bit16 ? w.u16(std::uint16_t(i)) : w.u32(i);
   return w.b;
}

namespace {

// Copies each 12-byte position to the start of its vertex, so vtxSize must be at least 12. Indices
// fit 16 bits up to 65536 vertices, because the highest index is then 65535.
void PackPositions(Render &r)
{
   r.vertices.resize(std::size_t(r.vtxs()) * std::size_t(r.vtxSize));
   for(int v = 0; v < r.vtxs(); v++) std::memcpy(&r.vertices[std::size_t(v) * std::size_t(r.vtxSize)], &r.positions[std::size_t(v) * 3], 12);
   r.bit16 = r.vtxs() <= 65536;
}

struct Sphere { float c[3]; float r; };

// Centres the sphere on the bounding box and takes the farthest vertex as radius, which encloses
// all the points but needn't be the smallest sphere. For (0,0,0) and (2,0,0) it gives centre
// (1,0,0) and radius 1. An empty list gives a zero sphere, as the two start limits cancel.
Sphere Around(const Render &r, const std::vector<std::uint32_t> &vertices)
{
   float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
   for(const std::uint32_t v : vertices)
      for(int k = 0; k < 3; k++) { lo[k] = std::min(lo[k], r.positions[v * 3 + k]); hi[k] = std::max(hi[k], r.positions[v * 3 + k]); }
   Sphere s{{(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2}, 0};
   for(const std::uint32_t v : vertices) {
      float d = 0;
      for(int k = 0; k < 3; k++) d += (r.positions[v * 3 + k] - s.c[k]) * (r.positions[v * 3 + k] - s.c[k]);
      s.r = std::max(s.r, std::sqrt(d));
   }
   return s;
}

// One level's meshlets over the index list, appended to the payload; returns the first new meshlet.
std::size_t Cut(Payload &p, const Render &r, const std::vector<std::uint32_t> &indices)
{
   // The library fills caller-owned arrays, so they are sized for the worst case first; only the n
   // meshlets it returns are valid.
   const std::size_t bound = meshopt_buildMeshletsBound(indices.size(), 64, 124);
   std::vector<meshopt_Meshlet> cut(bound);
   std::vector<unsigned> vertices(bound * 64);
   std::vector<unsigned char> triangles(bound * 124 * 3);
   const std::size_t n = meshopt_buildMeshlets(cut.data(), vertices.data(), triangles.data(), indices.data(), indices.size(),
                                               r.positions.data(), std::size_t(r.vtxs()), 12, 64, 124, 0.25f);
   const std::size_t first = p.meshlets.size();
   for(std::size_t i = 0; i < n; i++) {
      const meshopt_Meshlet &m = cut[i];
      Meshlet out;
      // The library's offsets count from the start of this cut, but the payload may already hold
      // an earlier level. Taking the payload's current size rebases them: after 100 stored
      // vertices, the next meshlet starts at 100.
      out.vertexOffset = std::uint32_t(p.vertices.size());
      out.triangleOffset = std::uint32_t(p.triangles.size());
      out.vertexCount = std::uint16_t(m.vertex_count);
      out.triangleCount = std::uint16_t(m.triangle_count);
      p.vertices.insert(p.vertices.end(), vertices.begin() + m.vertex_offset, vertices.begin() + m.vertex_offset + m.vertex_count);
      // Triangles are three bytes each, indexing the meshlet's own vertex list rather than the
      // render's; 64 vertices at most keeps them within a byte.
      p.triangles.insert(p.triangles.end(), triangles.begin() + m.triangle_offset, triangles.begin() + m.triangle_offset + m.triangle_count * 3);
      const meshopt_Bounds b = meshopt_computeMeshletBounds(&vertices[m.vertex_offset], &triangles[m.triangle_offset], m.triangle_count,
                                                            r.positions.data(), std::size_t(r.vtxs()), 12);
      std::memcpy(out.center, b.center, 12);
      out.radius = b.radius;
      for(int k = 0; k < 3; k++) out.cone[k] = b.cone_axis_s8[k];
      out.cone[3] = b.cone_cutoff_s8;
      // The meshlet's own bounds serve as its LOD sphere with lodError left at 0, which is final
      // for level 0. Build overwrites these for level 1.
      std::memcpy(out.lodCenter, b.center, 12);
      out.lodRadius = b.radius;
      p.meshlets.push_back(out);
   }
   return first;
}

} // namespace

// Lays (n + 1)² vertices row by row, so the vertex above a is a + n + 1. With n = 2, the second
// quad has a = 1, b = 2, c = 4, d = 5 and gives triangles 1 2 5 and 1 5 4. n must be at least 1,
// since the positions divide by it.
Render Grid(int n, float size)
{
   Render r;
   for(int y = 0; y <= n; y++)
      for(int x = 0; x <= n; x++) r.positions.insert(r.positions.end(), {(float(x) / float(n) - 0.5f) * size, (float(y) / float(n) - 0.5f) * size, 0});
   for(int y = 0; y < n; y++)
      for(int x = 0; x < n; x++) {
         const std::uint32_t a = std::uint32_t(y * (n + 1) + x), b = a + 1, c = a + std::uint32_t(n + 1), d = c + 1;
         r.indices.insert(r.indices.end(), {a, b, d, a, d, c});
      }
   PackPositions(r);
   return r;
}

// Stores rings + 1 rows of 2 * rings vertices, and each pole is a full row of coinciding points.
// Four rings give 40 vertices and 48 triangles.
Render Ball(int rings, float radius)
{
   Render r;
   const int segments = rings * 2;
   for(int i = 0; i <= rings; i++) {
      const double t = M_PI * i / rings;
      for(int j = 0; j < segments; j++) {
         const double u = 2 * M_PI * j / segments;
         r.positions.insert(r.positions.end(), {float(radius * std::sin(t) * std::cos(u)), float(radius * std::sin(t) * std::sin(u)), float(radius * std::cos(t))});
      }
   }
   for(int i = 0; i < rings; i++)
      for(int j = 0; j < segments; j++) {
         // The modulo joins the last column to the first, so the seam needs no duplicate vertices.
         const std::uint32_t a = std::uint32_t(i * segments + j), b = std::uint32_t(i * segments + (j + 1) % segments);
         const std::uint32_t c = a + std::uint32_t(segments), d = b + std::uint32_t(segments);
         // In the first row a and b are both the pole, and in the last row c and d are, so the
         // triangle that would have no area is left out.
         if(i > 0) r.indices.insert(r.indices.end(), {a, c, b});
         if(i < rings - 1) r.indices.insert(r.indices.end(), {b, c, d});
      }
   PackPositions(r);
   return r;
}

// Rebuilds the vertex bytes from the positions, dropping earlier packing. The zero fill leaves the
// other three bone and weight bytes at 0, so the single weight of 255 is the whole sum.
void Skin(Render &r)
{
   r.components = 0x1 | 0x800 | 0x1000;
   r.vtxSize = 20;
   r.vertices.assign(std::size_t(r.vtxs()) * 20, 0);
   for(int v = 0; v < r.vtxs(); v++) {
      std::uint8_t *const at = &r.vertices[std::size_t(v) * 20];
      std::memcpy(at, &r.positions[std::size_t(v) * 3], 12);
      at[12] = std::uint8_t(v % 3 + 1);
      at[16] = 255;
   }
}

// Takes one or two levels: the group bounds below hold three entries, enough for two ranges. One
// sphere around the entire render serves as the parent of every meshlet, so a level 0 parent and
// the level 1 meshlets replacing it carry identical values.
Payload Build(const Render &r, int levels, bool groups)
{
   Payload p;
   p.lodLevels = std::uint8_t(levels);
   p.skinned = r.components & 0x800 ? 1 : 0;
   // The comma operator runs the cut before the size is read, so end0 is the number of level 0
   // meshlets.
   const std::size_t end0 = (Cut(p, r, r.indices), p.meshlets.size());
   std::vector<std::uint32_t> all(std::size_t(r.vtxs()));
   for(std::size_t i = 0; i < all.size(); i++) all[i] = std::uint32_t(i);
   const Sphere whole = Around(r, all);
   const float error0 = 0.01f;

   std::size_t end1 = end0;
   if(levels > 1) {
      std::vector<std::uint32_t> coarse(r.indices.size());
      float achieved = 0;
      // Aims for half the indices; simplification may stop earlier, so the list shrinks to the
      // count returned. If nothing survives, the full list is used so that level 1 still has
      // meshlets.
      coarse.resize(meshopt_simplify(coarse.data(), r.indices.data(), r.indices.size(), r.positions.data(), std::size_t(r.vtxs()), 12,
                                     r.indices.size() / 2, 0.5f, 0, &achieved));
      if(coarse.empty()) coarse = r.indices;
      Cut(p, r, coarse);
      end1 = p.meshlets.size();
   }
   for(std::size_t i = 0; i < p.meshlets.size(); i++) {
      Meshlet &m = p.meshlets[i];
      // With two levels and end0 = 5, meshlets 0 to 4 run from error 0 to 0.01, and those from 5
      // on from 0.01 to NoCoarserLevel. The ranges meet without a gap. With one level every
      // meshlet is coarsest and i never reaches end0.
      const bool coarsest = i >= (levels > 1 ? end0 : 0);
      if(i >= end0) {                                 // level 1: its own sphere is the group it replaces
         std::memcpy(m.lodCenter, whole.c, 12);
         m.lodRadius = whole.r;
         m.lodError = error0;
      }
      std::memcpy(m.parentCenter, whole.c, 12);
      m.parentRadius = whole.r;
      m.parentError = coarsest ? NoCoarserLevel : error0;
   }
   if(groups) {
      // Level l owns the meshlets from bounds[l] up to bounds[l + 1]. With 5 and 3 meshlets, the
      // groups start at members 0 and 5 and count 5 and 3.
      const std::size_t bounds[3] = {0, end0, end1};
      for(int l = 0; l < levels; l++) {
         Group g;
         std::memcpy(g.center, whole.c, 12);
         g.radius = whole.r;
         g.error = l == levels - 1 ? NoCoarserLevel : error0;
         g.firstMember = std::uint32_t(p.members.size());
         g.memberCount = std::uint16_t(bounds[l + 1] - bounds[l]);
         g.level = std::uint16_t(l);
         for(std::size_t i = bounds[l]; i < bounds[l + 1]; i++) p.members.push_back(std::uint32_t(i));
         p.groups.push_back(g);
      }
   }
   // Each meshlet gets 16 bone slots; the first four hold 1 to 4 and the rest stay 0. An unskinned
   // payload keeps the list empty.
   if(p.skinned) p.bones.assign(p.meshlets.size() * 16, 0);
   for(std::size_t i = 0; p.skinned && i < p.meshlets.size(); i++)
      for(int k = 0; k < 4; k++) p.bones[i * 16 + std::size_t(k)] = std::uint16_t(k + 1);
   return p;
}

// Stores each position as 16-bit steps across the render's bounding box. Output follows the
// meshlets' vertex lists, so a vertex shared by two meshlets is written twice. The render must be
// the one the payload was built from, because the payload's vertex numbers index it.
void Quantise(Payload &p, const Render &r)
{
   float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
   for(int v = 0; v < r.vtxs(); v++)
      for(int k = 0; k < 3; k++) { lo[k] = std::min(lo[k], r.positions[std::size_t(v) * 3 + std::size_t(k)]); hi[k] = std::max(hi[k], r.positions[std::size_t(v) * 3 + std::size_t(k)]); }
   for(int k = 0; k < 3; k++) { p.quantMin[std::size_t(k)] = lo[k]; p.quantStep[std::size_t(k)] = (hi[k] - lo[k]) / 65535; }
   p.uvQuant = {0, 0, 1.f / 65535, 1.f / 65535};
   p.qVerts.clear();
   p.skinVerts.clear();
   for(const Meshlet &m : p.meshlets)
      for(int i = 0; i < m.vertexCount; i++) {
         const std::uint32_t v = p.vertices[m.vertexOffset + std::uint32_t(i)];
         std::uint32_t q[3];
         for(int k = 0; k < 3; k++) {
            const float step = p.quantStep[std::size_t(k)];
            // A flat axis, such as z in a Grid, has step 0 and would divide by zero, so its value
            // is stored as 0.
            q[k] = step > 0 ? std::uint32_t(std::lround((r.positions[v * 3 + std::uint32_t(k)] - lo[k]) / step)) : 0;
         }
         // Four words a vertex: x in the low half of the first and y in the high half, then z. x =
         // 1 and y = 2 pack to 0x20001.
         p.qVerts.insert(p.qVerts.end(), {q[0] | q[1] << 16, q[2], 0, 0});
         if(p.skinned) {
            std::uint32_t bones, weights;
            // Offsets 12 and 16 are where Skin puts the four bone bytes and the four weight bytes.
            std::memcpy(&bones, &r.vertices[std::size_t(v) * std::size_t(r.vtxSize) + 12], 4);
            std::memcpy(&weights, &r.vertices[std::size_t(v) * std::size_t(r.vtxSize) + 16], 4);
            p.skinVerts.insert(p.skinVerts.end(), {bones, weights});
         }
      }
}

Bytes VertexBlock(std::int32_t vtxSize, std::int32_t vtxs, const Bytes &vertices)
{
   Writer w;
   w.var(0).i32(vtxSize).i32(vtxs).bytes(vertices);
   return w.b;
}

Bytes IndexBlock(bool bit16, std::int32_t inds, const Bytes &indices)
{
   Writer w;
   w.var(0).u8(bit16 ? 1 : 0).i32(inds).bytes(indices);
   return w.b;
}

// Writes the blocks in a fixed order, each list preceded by its element count, not its byte size;
// for triangles the elements are single bytes, so two triangles count 6. Groups or quantised data
// in the payload are dropped when the version is too old for them.
Bytes Section(std::uint32_t version, const Render &r, const Payload *p)
{
   Writer w;
   w.var(version).bytes(VertexBlock(r.vtxSize, r.vtxs(), r.vertices)).bytes(IndexBlock(r.bit16, std::int32_t(r.indices.size()), r.indexBytes()));
   // An empty render ends here, before the compression and component fields.
   if(!r.vtxs() && r.indices.empty()) return w.b;
   w.u8(r.compression).u64(r.components);
   if(!p || p->meshlets.empty()) { w.var(0); return w.b; }
   w.var(std::uint32_t(p->meshlets.size())).u8(p->lodLevels).u8(p->skinned).raw(p->meshlets.data(), p->meshlets.size() * sizeof(Meshlet));
   w.var(std::uint32_t(p->vertices.size())).raw(p->vertices.data(), p->vertices.size() * 4);
   w.var(std::uint32_t(p->triangles.size())).bytes(p->triangles);
   w.var(std::uint32_t(p->bones.size())).raw(p->bones.data(), p->bones.size() * 2);
   if(version >= 12) {
      w.var(std::uint32_t(p->groups.size())).raw(p->groups.data(), p->groups.size() * sizeof(Group));
      w.var(std::uint32_t(p->members.size())).raw(p->members.data(), p->members.size() * 4);
   }
   if(version >= 13) {
      w.var(std::uint32_t(p->qVerts.size()));
      // Without quantised vertices only the zero count is written; the ranges and the skin list
      // are left out.
      if(!p->qVerts.empty()) {
         w.raw(p->quantMin.data(), 16).raw(p->quantStep.data(), 16).raw(p->uvQuant.data(), 16);
         w.raw(p->qVerts.data(), p->qVerts.size() * 4);
         w.var(std::uint32_t(p->skinVerts.size())).raw(p->skinVerts.data(), p->skinVerts.size() * 4);
      }
   }
   return w.b;
}

Bytes LegacySection(std::uint32_t version, const Render &r, const Legacy &l)
{
   Writer w;
   w.var(version);
   // Each range takes 268 bytes: the table, the count and eight zeros. Version 1 stores the number
   // of ranges earlier, before the word, hence the switch for the count.
   const auto ranges = [&](bool count) {
      if(count) w.i32(std::int32_t(l.ranges.size()));
      for(const Range &range : l.ranges) { w.raw(range.table.data(), 256).i32(range.vtxs); for(int k = 0; k < 8; k++) w.u8(0); }
   };
   const std::int32_t tris = std::int32_t(r.indices.size() / 3);
   if(version <= 1) {
      if(version == 0) w.u8(0);
      w.i32(r.vtxs()).i32(tris);
      if(r.vtxs() <= 0 || tris <= 0) return w.b;
      // The width flag here is 0 for 16-bit indices, the reverse of IndexBlock. A triangle takes 6
      // or 12 bytes unless triBytes overrides it, which lets a test store a size that disagrees
      // with the data.
      w.u8(r.bit16 ? 0 : 1).i32(r.vtxSize).i32(l.triBytes >= 0 ? l.triBytes : r.bit16 ? 6 : 12);
      if(version == 1) w.i32(std::int32_t(l.ranges.size()));
      w.u32(l.word);
      if(version == 1) ranges(false);
      w.bytes(r.vertices).bytes(r.indexBytes());
      return w.b;
   }
   w.bytes(VertexBlock(r.vtxSize, r.vtxs(), r.vertices)).bytes(IndexBlock(r.bit16, std::int32_t(r.indices.size()), r.indexBytes()));
   if(!r.vtxs() && r.indices.empty()) return w.b;
   switch(version) {
      case 2: w.u8(l.c).u32(l.word); ranges(true); break;
      case 3: w.u8(l.c).u8(l.f).u32(l.word); ranges(true); break;
      case 4: case 5: w.u8(l.d).u32(l.word); ranges(true); break;
      case 6: w.u8(l.d).u32(l.word); break;
      case 7: w.u8(l.d).u64(l.mask); break;
      default:
         w.u8(l.compression).u64(l.mask);
         if(version == 9 || version == 10) {
            w.var(l.oldMeshlets);
            if(l.oldMeshlets) {
               if(version == 10) w.u8(0);
               // Records are filler bytes of 7, so three of them in version 9 take 120 bytes. The
               // two vertices and three triangle bytes after them don't depend on the record
               // count.
               w.bytes(Bytes(l.oldMeshlets * (version == 10 ? 72u : 40u), 7));
               w.var(2).u32(0).u32(1);
               w.var(3).u8(0).u8(1).u8(2);
            }
         }
         break;
   }
   return w.b;
}

} // namespace TG::MeshFixtures
