/*
 * Runs the triangle reordering at two levels: OptimizeFaces on raw index and adjacency arrays, and
 * MeshGeometry::optimizeFaces on whole meshes. The raw tests read the remap, in which entry i
 * names the old face that goes to place i. The mesh tests compare triangles by position, because
 * the mesh call also renumbers vertices and their indices can't be matched across it. Larger
 * inputs come from a grid shuffled with a fixed seed, so each run sees the same mesh.
 */
#include "MeshTestUtil.h"

#include "Mesh/FaceOptimizer.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>

using namespace meshtest;

using FaceOrder = MeshTest;

namespace {

// Serves three roles: no neighbour across a side, a missing corner index, and a remap place that
// received no face.
constexpr UInt None = 0xFFFFFFFFu;

// The remap is filled with 77, which is no face number in the small inputs passed here, so a place
// left unwritten can't match an expected order.
std::vector<UInt> Order(const std::vector<UInt> &indices, const std::vector<UInt> &adjacency)
{
   std::vector<UInt> remap(indices.size() / 3, 77);
   EXPECT_EQ(OptimizeFaces(indices.data(), remap.size(), adjacency.data(), remap.data()), S_OK);
   return remap;
}

// A 100 x 100 vertex grid of triangles with its vertices and triangles shuffled.
void ShuffledGrid(MeshGeometry &g, Int side)
{
   MeshGeometry plane;
   plane.createPlane(side, side).quadToTri(2);
   // Both shuffles draw from this one generator, so the seed and the order of the two calls decide
   // the mesh. Changing either changes the digests pinned in shuffledMeshesKeepTheirExactOrder.
   std::mt19937 rng(12345);
   std::vector<Int> vertexOrder(size_t(plane.vtxs())), triOrder(size_t(plane.tris()));
   for(size_t i = 0; i < vertexOrder.size(); i++) vertexOrder[i] = Int(i);
   for(size_t i = 0; i < triOrder.size(); i++) triOrder[i] = Int(i);
   std::shuffle(vertexOrder.begin(), vertexOrder.end(), rng);
   std::shuffle(triOrder.begin(), triOrder.end(), rng);
   g.create(plane.vtxs(), 0, plane.tris(), 0, 0);
   // vertexOrder maps old number to new: if vertexOrder[5] is 9, plane vertex 5 lands at 9 and
   // each corner naming 5 must name 9. triOrder works the other way and gives the old triangle for
   // a new place.
   for(Int v = 0; v < plane.vtxs(); v++) g.pos()[vertexOrder[size_t(v)]] = plane.pos()[v];
   for(Int t = 0; t < plane.tris(); t++)
      for(Int k = 0; k < 3; k++) g.triVtx()[t].c[k] = vertexOrder[size_t(plane.triVtx()[triOrder[size_t(t)]].c[k])];
}

// Average cache miss ratio: vertices transformed per triangle in a simulated cache of the given
// size. It is 3 when no vertex is reused, and lower is better.
Flt Acmr(const MeshGeometry &g, UInt cache)
{
   const meshopt_VertexCacheStatistics stats = meshopt_analyzeVertexCache(reinterpret_cast<const UInt *>(g.triVtx()),
      size_t(g.tris()) * 3, size_t(g.vtxs()), cache, 0, 0);
   return stats.acmr;
}

using PositionTriangle = std::array<Flt, 9>;

// Every triangle as its corner positions, starting at its smallest corner so rotations compare equal.
std::vector<PositionTriangle> PositionTriangles(const MeshGeometry &g)
{
   std::vector<PositionTriangle> out;
   for(Int t = 0; t < g.tris(); t++) {
      std::array<Vec, 3> p;
      for(Int k = 0; k < 3; k++) p[size_t(k)] = g.pos()[g.triVtx()[t].c[k]];
      const auto less = [](const Vec &a, const Vec &b) { return a.x != b.x ? a.x < b.x : a.y != b.y ? a.y < b.y : a.z < b.z; };
      // Only the starting corner moves, so winding survives: (b, c, a) becomes (a, b, c), while a
      // flipped triangle still compares different.
      const size_t first = size_t(std::min_element(p.begin(), p.end(), less) - p.begin());
      PositionTriangle row;
      for(size_t k = 0; k < 3; k++) {
         const Vec &v = p[(first + k) % 3];
         row[k * 3] = v.x; row[k * 3 + 1] = v.y; row[k * 3 + 2] = v.z;
      }
      out.push_back(row);
   }
   // Sorting drops the face order, which the optimiser is free to change, but keeps duplicates, so
   // a lost or doubled triangle shows.
   std::sort(out.begin(), out.end());
   return out;
}

} // namespace

TEST_F(FaceOrder, refusalsLeaveTheRemapUnwritten)
{
   const UInt tri[3] = {0, 1, 2}, noNeighbours[3] = {None, None, None};
   // Face 0 repeats vertex 0 and is degenerate, yet its second side names face 7 of only 2.
   // Neighbour numbers must be checked even for a face that is otherwise skipped.
   const UInt skipped[6] = {0, 0, 1, 0, 1, 2}, badOfSkipped[6] = {None, 7, None, None, None, None};
   const struct { const char *name; const UInt *indices; size_t faces; const UInt *adjacency; HRESULT status; } cases[] = {
      {"null indices", nullptr, 1, noNeighbours, E_INVALIDARG},
      {"null adjacency", tri, 1, nullptr, E_INVALIDARG},
      {"no faces", tri, 0, noNeighbours, E_INVALIDARG},
      {"too many faces", tri, 0xFFFFFFFFu, noNeighbours, E_ARITHMETIC_OVERFLOW},
      {"skipped face points outside", skipped, 2, badOfSkipped, E_UNEXPECTED},
   };
   for(const auto &c : cases) {
      SCOPED_TRACE(c.name);
      // A refusal has to come before the first write, so both entries must still hold 77
      // afterwards.
      UInt remap[2] = {77, 77};
      EXPECT_EQ(OptimizeFaces(c.indices, c.faces, c.adjacency, remap), c.status);
      EXPECT_EQ(remap[0], 77u);
      EXPECT_EQ(remap[1], 77u);
   }
   EXPECT_EQ(E_ARITHMETIC_OVERFLOW, HRESULT(0x80070216u));
}

TEST_F(FaceOrder, linksThatAreNoAdjacencyDoNotSteerTheOrder)
{
   // Faces 2 and 3 are a true pair. Faces 0 and 1 claim each other, which a genuine neighbour pair
   // would place after faces 3 and 2, and otherwise (no neighbours at all) before them.
   const struct { const char *name; UInt face1[3]; std::vector<UInt> remap; } cases[] = {
      {"opposite winding: neighbours", {1, 0, 3}, {3, 2, 1, 0}},
      {"same winding", {0, 1, 3}, {1, 0, 3, 2}},
      {"degenerate", {1, 0, 0}, {1, 0, 3, 2}},
   };
   for(const auto &c : cases) {
      SCOPED_TRACE(c.name);
      const std::vector<UInt> indices = {0, 1, 2, c.face1[0], c.face1[1], c.face1[2], 4, 5, 6, 5, 4, 7};
      // Three entries per face, one per side, with side 0 running from corner 0 to corner 1. Entry
      // 6 is side 0 of face 2 and names face 3; entry 9 names face 2 back.
      const std::vector<UInt> adjacency = {1, None, None, 0, None, None, 3, None, None, 2, None, None};
      EXPECT_EQ(Order(indices, adjacency), c.remap);
   }
}

TEST_F(FaceOrder, unplacedFaceLeavesItsSlotEmpty)
{
   // Face 1 lacks a corner and is not placed. Faces 2 and 0 close up into places 0 and 1, and the
   // spare place at the end holds None.
   EXPECT_EQ(Order({0, 1, 2, 1, None, 2, 2, 1, 3}, {2, None, None, None, None, None, None, None, None}),
             (std::vector<UInt>{2, 0, None}));   // face 2 lists nobody, so face 0 keeps no neighbour
}

TEST_F(FaceOrder, singleTriangleIsRenumberedInCornerOrder)
{
   MeshGeometry g;
   // Corners 2, 0, 1 become 0, 1, 2, so old vertex 2 at (0, 1, 0) moves to number 0, old 0 to 1
   // and old 1 to 2.
   Build(g, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {9, 9, 9}}, {{{2, 0, 1}}});
   g.include(TRI_NORMAL | TRI_FLAGS | TRI_TAG);
   g.optimizeFaces();
   ASSERT_EQ(g.tris(), 1);
   ExpectLinks3(g.triVtx()[0], {{0, 1, 2}});
   ExpectNear(g.pos()[0], Vec(0, 1, 0));
   ExpectNear(g.pos()[1], Vec(0, 0, 0));
   ExpectNear(g.pos()[2], Vec(1, 0, 0));
   ExpectNear(g.pos()[3], Vec(9, 9, 9));           // unused vertices follow in their old order
   EXPECT_EQ(g.components() & TRI_ALL, TRI_VERTICES); // normals, flags, tags and adjacency are gone
}

TEST_F(FaceOrder, quadBecomesTwoTriangles)
{
   MeshGeometry g;
   Build(g, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {}, {{{0, 1, 2, 3}}});
   // The expected split runs along the diagonal from vertex 1 to vertex 3.
   const std::vector<PositionTriangle> expected = [] {
      MeshGeometry split;
      Build(split, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{{0, 1, 3}}, {{3, 1, 2}}});
      return PositionTriangles(split);
   }();
   g.optimizeFaces();
   EXPECT_EQ(g.quads(), 0);
   ASSERT_EQ(g.tris(), 2);
   EXPECT_EQ(PositionTriangles(g), expected);
}

TEST_F(FaceOrder, geometryWithoutFacesIsUnchanged)
{
   MeshGeometry g;
   Build(g, {{3, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {});
   g.optimizeFaces();
   ASSERT_EQ(g.vtxs(), 3);
   for(Int v = 0; v < 3; v++) ExpectNear(g.pos()[v], Vec(Flt(v == 0 ? 3 : v), 0, 0));
}

TEST_F(FaceOrder, triangleWithAMissingCornerGoesLastAndVerticesKeepTheirNumbers)
{
   MeshGeometry g;
   // The corner -1, read as UInt, has the same bits as None.
   Build(g, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{{1, -1, 2}}, {{0, 1, 2}}, {{2, 1, 3}}});
   g.optimizeFaces();
   ASSERT_EQ(g.tris(), 3);
   ExpectLinks3(g.triVtx()[2], {{1, -1, 2}});
   std::vector<Int> placed;
   for(Int t = 0; t < 2; t++) placed.push_back(g.triVtx()[t].c[0]);
   std::sort(placed.begin(), placed.end());
   EXPECT_EQ(placed, (std::vector<Int>{0, 2}));
}

TEST_F(FaceOrder, shuffledGridGetsACacheFriendlierOrderOfTheSameTriangles)
{
   MeshGeometry g;
   ShuffledGrid(g, 100);
   g.buildEdges();
   // Edge ends are stored as positions in edge order, to show that edges follow the renumbered
   // vertices without being reordered or turned round.
   std::vector<std::array<Flt, 6>> edgeEnds;
   for(Int e = 0; e < g.edges(); e++) {
      const Vec &a = g.pos()[g.edgeVtx()[e].c[0]], &b = g.pos()[g.edgeVtx()[e].c[1]];
      edgeEnds.push_back({a.x, a.y, a.z, b.x, b.y, b.z});
   }
   const std::vector<PositionTriangle> before = PositionTriangles(g);
   const Flt inputAcmr = Acmr(g, 32);

   // The direct call needs face adjacency in triFace. It writes only the remap, so the mesh is
   // still in its input order when optimizeFaces runs below.
   g.exclude(ADJACENCY_ALL).setFaceAdjacency();
   std::vector<UInt> remap(size_t(g.tris()), 77);
   ASSERT_EQ(OptimizeFaces(reinterpret_cast<const UInt *>(g.triVtx()), remap.size(), reinterpret_cast<const UInt *>(g.triFace()), remap.data()), S_OK);
   std::vector<UInt> sorted = remap;
   std::sort(sorted.begin(), sorted.end());
   for(size_t i = 0; i < sorted.size(); i++) ASSERT_EQ(sorted[i], UInt(i)) << "not a permutation";

   g.optimizeFaces();
   EXPECT_EQ(PositionTriangles(g), before);
   ASSERT_EQ(g.edges(), Int(edgeEnds.size()));
   for(Int e = 0; e < g.edges(); e++) {
      const Vec &a = g.pos()[g.edgeVtx()[e].c[0]], &b = g.pos()[g.edgeVtx()[e].c[1]];
      ASSERT_EQ((std::array<Flt, 6>{a.x, a.y, a.z, b.x, b.y, b.z}), edgeEnds[size_t(e)]) << "edge " << e;
   }
   const Flt optimisedAcmr = Acmr(g, 32);
   EXPECT_LT(optimisedAcmr, inputAcmr);
   for(Int v = 0, seen = 0; v < 3; v++) EXPECT_EQ(g.triVtx()[0].c[v], seen++); // first use numbers 0, 1, 2
}

TEST_F(FaceOrder, shuffledMeshesKeepTheirExactOrder)
{
   // FNV-1a of the optimised corner indices. The fins (triangles on sides that already have two faces, one
   // of them twice) and the lone triangle send some sides through the turn-around linking and leave the rest
   // to plain pairing; the digests were taken before either was sped up and pin the order itself.
   const auto digest = [](const MeshGeometry &g) {
      // Each step multiplies after mixing in an index, so the result depends on sequence: swapping
      // two faces or rotating one triangle's corners changes it.
      ULong h = 1469598103934665603ull;
      for(Int t = 0; t < g.tris(); t++)
         for(Int k = 0; k < 3; k++) { h ^= UInt(g.triVtx()[t].c[k]); h *= 1099511628211ull; }
      return h;
   };
   const auto withFins = [](MeshGeometry &g) {
      MeshGeometry out;
      const Int tris = g.tris(), vtxs = g.vtxs();
      out.create(vtxs + 3, 0, tris + 4, 0, 0);
      for(Int v = 0; v < vtxs; v++) out.pos()[v] = g.pos()[v];
      for(Int i = 0; i < 3; i++) out.pos()[vtxs + i] = Vec(Flt(i), 7, 3);
      for(Int t = 0; t < tris; t++) out.triVtx()[t] = g.triVtx()[t];
      const VecI3 a = g.triVtx()[tris / 3], b = g.triVtx()[tris / 2];
      // The first fin runs a's side 0-1 backwards, as a regular neighbour would; the second runs
      // it in a's own direction. The third runs b's side 1-2 backwards. The last triangle joins
      // the three fin tips and shares no side with them.
      out.triVtx()[tris]     = {{a.c[1], a.c[0], vtxs}};
      out.triVtx()[tris + 1] = {{a.c[0], a.c[1], vtxs + 1}};
      out.triVtx()[tris + 2] = {{b.c[2], b.c[1], vtxs + 2}};
      out.triVtx()[tris + 3] = {{vtxs, vtxs + 1, vtxs + 2}};
      g.swap(out);
   };
   const struct { const char *name; Int side; Bool fins; ULong expected; } cases[] = {
      {"grid", 60, false, 0xb8ba38842bb5b642ull},
      {"grid with fins", 47, true, 0x6caac454cabe4c91ull},
   };
   for(const auto &c : cases) {
      SCOPED_TRACE(c.name);
      MeshGeometry g;
      ShuffledGrid(g, c.side);
      if(c.fins) withFins(g);
      g.optimizeFaces();
      // On a mismatch the actual digest is printed in hex, the form used in the table.
      EXPECT_EQ(digest(g), c.expected) << std::hex << digest(g);
   }
}
