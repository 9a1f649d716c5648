/*
 * Assembles byte streams by appending to a vector, so the order of the calls is the file layout.
 * Small writers put out integers and floats with the low byte first on any host, and the mesh and
 * convex builders combine them into whole streams. Nothing is validated: a wrong version, an empty
 * list or an index past the vertices is written as given, which lets tests make streams that a
 * reader has to refuse. The cube helpers supply one shape for both kinds of stream.
 */
#pragma once
// Cooked mesh streams written from their layout tables, for tests: the triangle-mesh versions
// 1, 9, 12 and 15 and the convex versions 3 and 13 (hull versions 6 to 9).
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

namespace CookedStreamBuilder {

using Bytes = std::vector<std::uint8_t>;
struct Point { float x, y, z; };
struct Tri   { std::uint32_t a, b, c; };

// p must not point into b, because the insertion may move b's storage.
inline void Raw(Bytes &b, const void *p, std::size_t n) { const auto *s = static_cast<const std::uint8_t *>(p); b.insert(b.end(), s, s + n); }
inline void U32(Bytes &b, std::uint32_t v) { for(int i = 0; i < 4; i++) b.push_back(std::uint8_t(v >> (8 * i))); }
inline void U16(Bytes &b, std::uint16_t v) { b.push_back(std::uint8_t(v)); b.push_back(std::uint8_t(v >> 8)); }
inline void F32(Bytes &b, float f) { std::uint32_t v; std::memcpy(&v, &f, 4); U32(b, v); }
// Takes exactly four characters and no terminator, so t needs at least four.
inline void Tag(Bytes &b, const char *t) { Raw(b, t, 4); }
inline void Nxs(Bytes &b) { const std::uint8_t m[4] = {0x4E, 0x58, 0x53, 0x01}; Raw(b, m, 4); }
inline void Ice(Bytes &b) { const std::uint8_t m[4] = {0x49, 0x43, 0x45, 0x01}; Raw(b, m, 4); }
inline void Points(Bytes &b, const std::vector<Point> &p) { for(const Point &q : p) { F32(b, q.x); F32(b, q.y); F32(b, q.z); } }

// A value too large for the width loses its high bytes without notice: 257 at width 1 becomes 1.
// Any width other than 1 and 2 writes four bytes.
inline void Index(Bytes &b, std::uint32_t v, int width)
{
   if(width == 1) b.push_back(std::uint8_t(v));
   else if(width == 2) U16(b, std::uint16_t(v));
   else U32(b, v);
}

// flags chosen by the version's own bits for the index width (1, 2 or 4 bytes)
inline Bytes Mesh(std::uint32_t version, const std::vector<Point> &points, const std::vector<Tri> &tris, int width)
{
   Bytes b;
   Nxs(b); Tag(b, "MESH"); U32(b, version);
   // Version 1 marks the width with other bits than the later versions: 8 means one byte there but
   // two bytes elsewhere. Four-byte indices have no bit in either scheme.
   const std::uint32_t flags = version == 1 ? (width == 1 ? 8 : width == 2 ? 0x10 : 0) : (width == 1 ? 4 : width == 2 ? 8 : 0);
   // The flags stand first and are followed by three zero words in version 1, by one in the
   // others; version 15 puts its zero word before the flags. An unlisted version such as 10 takes
   // the last branch.
   if(version == 1) { U32(b, flags); U32(b, 0); U32(b, 0); U32(b, 0); }
   else if(version == 15) { U32(b, 0); U32(b, flags); }
   else { U32(b, flags); U32(b, 0); }
   U32(b, std::uint32_t(points.size())); U32(b, std::uint32_t(tris.size()));
   Points(b, points);
   for(const Tri &t : tris) { Index(b, t.a, width); Index(b, t.b, width); Index(b, t.c, width); }
   return b;
}

// A polygon is a run of count entries in the shared index list, starting at entry base.
struct Polygon { std::uint16_t base; std::uint8_t count; };

inline Bytes Convex13(std::uint32_t hull, const std::vector<Point> &points, const std::vector<Polygon> &polys, const std::vector<std::uint8_t> &index)
{
   Bytes b;
   Nxs(b); Tag(b, "CVXM"); U32(b, 13); U32(b, 0);
   Ice(b); Tag(b, "CLHL"); U32(b, hull);
   // Hull version 9 has a single heading; the earlier ones repeat the version under a second one.
   if(hull != 9) { Ice(b); Tag(b, "CVHL"); U32(b, hull); }
   U32(b, std::uint32_t(points.size())); U32(b, 0); U32(b, std::uint32_t(polys.size())); U32(b, std::uint32_t(index.size()));
   Points(b, points);
   // Only hull version 6 has these two extra bytes between the points and the polygons.
   if(hull == 6) U16(b, 0);
   // Twenty bytes a polygon: four plane floats, left at zero, then base, count and one zero byte.
   for(const Polygon &p : polys) { for(int i = 0; i < 4; i++) F32(b, 0); U16(b, p.base); b.push_back(p.count); b.push_back(0); }
   Raw(b, index.data(), index.size());
   return b;
}

// Stores triangles directly instead of polygons, with one byte an index.
inline Bytes Convex3(const std::vector<Point> &points, const std::vector<Tri> &tris)
{
   Bytes b;
   Nxs(b); Tag(b, "CVXM"); U32(b, 3); U32(b, 0);
   Ice(b); Tag(b, "CLHL"); U32(b, 0); Ice(b); Tag(b, "CVHL"); U32(b, 5);
   U32(b, std::uint32_t(points.size())); U32(b, std::uint32_t(tris.size()));
   for(int i = 0; i < 4; i++) U32(b, 0);
   Points(b, points);
   U32(b, 0);
   for(const Tri &t : tris) { b.push_back(std::uint8_t(t.a)); b.push_back(std::uint8_t(t.b)); b.push_back(std::uint8_t(t.c)); }
   return b;
}

// The unit cube: vertex x + 2y + 4z, quads wound outward.
inline std::vector<Point> Cube()
{
   std::vector<Point> p;
   for(int z = 0; z < 2; z++) for(int y = 0; y < 2; y++) for(int x = 0; x < 2; x++) p.push_back({float(x), float(y), float(z)});
   return p;
}
// The faces come in the order z = 0, z = 1, y = 0, y = 1, x = 0, x = 1.
constexpr std::uint8_t CubeQuads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};

// Cuts each quad along its second and fourth corners and keeps the winding: {0, 2, 3, 1} gives (0,
// 2, 1) and (1, 2, 3). A fan from the first corner would cut the other diagonal.
inline std::vector<Tri> CubeTriangles()
{
   std::vector<Tri> t;
   for(const auto &q : CubeQuads) { t.push_back({q[0], q[1], q[3]}); t.push_back({q[3], q[1], q[2]}); }
   return t;
}

inline Bytes CubeHull(std::uint32_t hull)
{
   std::vector<Polygon> polys;
   std::vector<std::uint8_t> index;
   // The base is taken before the quad's corners are appended, so the bases run 0, 4, 8 up to 20.
   for(const auto &q : CubeQuads) { polys.push_back({std::uint16_t(index.size()), 4}); index.insert(index.end(), q, q + 4); }
   return Convex13(hull, Cube(), polys, index);
}

} // namespace CookedStreamBuilder
