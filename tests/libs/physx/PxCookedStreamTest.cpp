// The cooked stream reader: every readable layout, the index widths, the convex fans, and the
// streams it must refuse before the sink sizes anything.
#include "cooking/PxCookedStream.h"

#include "CookedStreamBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace CookedStreamBuilder;
using physx::PxCookedKind;

// Hands the reader memory of exactly the size it asks for and counts the requests, so a test can
// see whether anything was sized before a stream was refused. Three indices are reserved for each
// triangle.
struct Sink : physx::PxCookedSink {
   std::vector<physx::PxVec3> v;
   std::vector<physx::PxU32>  t;
   int asked = 0;
   physx::PxVec3 *vertices(physx::PxU32 n) override { asked++; v.resize(n); return v.data(); }
   physx::PxU32 *triangles(physx::PxU32 n) override { asked++; t.resize(n * 3); return t.data(); }
};

std::vector<physx::PxU32> Flat(const std::vector<Tri> &tris)
{
   std::vector<physx::PxU32> f;
   for(const Tri &x : tris) { f.push_back(x.a); f.push_back(x.b); f.push_back(x.c); }
   return f;
}

// Runs one stream through the reader; left, when given, receives the number of bytes not consumed.
PxCookedKind Read(const Bytes &b, Sink &sink, physx::PxU64 *left = nullptr)
{
   physx::PxCookedMemory src(b.data(), b.size());
   const PxCookedKind k = physx::PxReadCookedStream(src, sink);
   if(left) *left = src.left();
   return k;
}

const std::vector<Point> Quad = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
const std::vector<Tri>   QuadTris = {{0, 1, 2}, {0, 2, 3}};

TEST(PxCookedStream, mesh15With16BitFlagReadsTwelveIndexBytesAndNoMore)
{
   Bytes b = Mesh(15, Quad, QuadTris, 2);
   b.insert(b.end(), {0xEE, 0xEE, 0xEE, 0xEE});        // the rest of a stream is not read
   Sink s;
   physx::PxU64 left = 0;
   ASSERT_EQ(Read(b, s, &left), PxCookedKind::eTRIANGLE_MESH);
   // Two triangles with 16-bit indices take 12 bytes. Reading them as 32-bit would need 24, more
   // than the 16 that follow the points, and reading them as 8-bit would leave more than these
   // four.
   EXPECT_EQ(left, 4u);
   EXPECT_EQ(s.t, Flat(QuadTris));
   ASSERT_EQ(s.v.size(), 4u);
   EXPECT_EQ(s.v[2], physx::PxVec3(1, 0, 1));
}

TEST(PxCookedStream, everyMeshVersionReadsEveryIndexWidth)
{
   // Together the two triangles use all four vertices, and the second runs downwards, so a reader
   // that assumes rising indices would fail.
   const std::vector<Tri> tris = {{0, 1, 2}, {3, 2, 1}};
   for(std::uint32_t version : {1u, 9u, 12u, 15u})
      for(int width : {1, 2, 4})
      {
         Sink s;
         EXPECT_EQ(Read(Mesh(version, Quad, tris, width), s), PxCookedKind::eTRIANGLE_MESH) << version << " " << width;
         EXPECT_EQ(s.t, Flat(tris)) << version << " " << width;
      }
}

TEST(PxCookedStream, convexHullsOfEveryVersionGiveTheCubesTwelveTriangles)
{
   for(std::uint32_t hull : {6u, 7u, 8u, 9u})
   {
      Sink s;
      ASSERT_EQ(Read(CubeHull(hull), s), PxCookedKind::eCONVEX_MESH) << hull;
      EXPECT_EQ(s.v.size(), 8u);
      // each quad (a, b, c, d) fans into (a, b, c), (a, c, d)
      std::vector<physx::PxU32> expect;
      // For the first quad {0, 2, 3, 1} this gives 0, 2, 3 and 0, 3, 1.
      for(const auto &q : CubeQuads) expect.insert(expect.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
      EXPECT_EQ(s.t, expect) << hull;
   }
   Sink s;
   ASSERT_EQ(Read(Convex3(Cube(), CubeTriangles()), s), PxCookedKind::eCONVEX_MESH);
   // Version 3 already holds triangles, so they must come back as stored, with the cube cut along
   // its other diagonals.
   EXPECT_EQ(s.t, Flat(CubeTriangles()));
}

TEST(PxCookedStream, aPolygonOfFiveVerticesFansFromItsFirst)
{
   const std::vector<Point> five = {{0, 0, 0}, {1, 0, 0}, {1.5f, 1, 0}, {0.5f, 2, 0}, {-0.5f, 1, 0}};
   Sink s;
   // The index list runs backwards to show that the fan starts at the polygon's first index entry,
   // vertex 4, and not at vertex 0. Five corners give 5 - 2 = 3 triangles.
   ASSERT_EQ(Read(Convex13(9, five, {{0, 5}, {0, 2}}, {4, 3, 2, 1, 0}), s), PxCookedKind::eCONVEX_MESH);
   EXPECT_EQ(s.t, (std::vector<physx::PxU32>{4, 3, 2, 4, 2, 1, 4, 1, 0})); // the 2-vertex polygon adds nothing
}

TEST(PxCookedStream, streamsThatAreNotOneOfTheFormsAreRefused)
{
   // One vertex more than a one-byte hull index can reach, which is 0 to 255.
   std::vector<Point> many(257, Point{0, 0, 0});
   Bytes hugeClaim;                                        // 2^30 vertices claimed in 100 bytes
   Nxs(hugeClaim); Tag(hugeClaim, "MESH"); U32(hugeClaim, 15); U32(hugeClaim, 0); U32(hugeClaim, 8);
   U32(hugeClaim, 1u << 30); U32(hugeClaim, 1);
   // The header takes 28 bytes, so 72 zero bytes are left for points that would need 12 × 2^30.
   hugeClaim.resize(100);
   Bytes badTag = Mesh(15, Quad, QuadTris, 2);
   // Alters the last byte of the opening magic; all that follows is still a valid mesh.
   badTag[3] = 2;
   Bytes shortCube = CubeHull(9);
   // Removes the last hull index, so the header's counts promise one byte more than there is.
   shortCube.resize(shortCube.size() - 1);
   const struct { const char *what; Bytes stream; } cases[] = {
      {"MESH 10",                   Mesh(10, Quad, QuadTris, 2)},
      {"zero vertices",             Mesh(15, {}, QuadTris, 2)},
      {"zero triangles",            Mesh(15, Quad, {}, 2)},
      {"index past the vertices",   Mesh(15, Quad, {{0, 1, 4}}, 4)},
      {"2^30 vertices in 100 bytes", hugeClaim},
      {"another stream magic",      badTag},
      {"257 hull vertices",         Convex13(9, many, {{0, 3}}, {0, 1, 2})},
      {"zero polygons",             Convex13(9, Cube(), {}, {0, 1, 2})},
      {"zero index bytes",          Convex13(9, Cube(), {{0, 0}}, {})},
      {"polygon past the indices",  Convex13(9, Cube(), {{1, 3}}, {0, 1, 2})},
      {"hull index past vertices",  Convex13(9, Cube(), {{0, 3}}, {0, 1, 8})},
      {"hull version 10",           Convex13(10, Cube(), {{0, 3}}, {0, 1, 2})},
      {"CVXM 12",                   [] { Bytes b = CubeHull(9); b[8] = 12; return b; }()},
      {"short convex stream",       shortCube},
      {"257 version-3 vertices",    Convex3(many, {{0, 1, 2}})},
   };
   for(const auto &c : cases)
   {
      Sink s;
      EXPECT_EQ(Read(c.stream, s), PxCookedKind::eNONE) << c.what;
      // Refusal alone is not enough here: the claimed count must be held against the bytes left
      // before the sink is asked, or the sink would try to allocate it. The other cases do not fix
      // when the refusal comes.
      if(std::string(c.what) == "2^30 vertices in 100 bytes") { EXPECT_EQ(s.asked, 0) << "sized before the check"; }
   }
}

} // namespace
