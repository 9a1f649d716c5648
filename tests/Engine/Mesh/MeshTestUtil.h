#pragma once
// What the mesh tests share: a fixture that checks every case gives back all it allocated, and small
// builders and readers of geometry.
#include <gtest/gtest.h>

#include "Mesh/MeshGeometry.h"
#include "Memory/Mem.h"

#include <vector>

namespace meshtest {

using namespace TG;

struct MeshTest : testing::Test {
   Int start = 0;
   void SetUp() override
   {
      { SCOPED_TRACE("warm-up"); }                 // gtest keeps its trace stack's buffer: allocate it before counting
      start = LiveAllocationsNow();
   }
   void TearDown() override { EXPECT_EQ(LiveAllocationsNow(), start) << "allocations left behind"; }
};

inline void ExpectNear(const Vec &a, const Vec &b, Flt eps = 1e-5f)
{
   EXPECT_NEAR(a.x, b.x, eps);
   EXPECT_NEAR(a.y, b.y, eps);
   EXPECT_NEAR(a.z, b.z, eps);
}

inline void ExpectLinks3(const VecI3 &actual, const VecI3 &expected)
{
   for(Int k = 0; k < 3; k++) EXPECT_EQ(actual.c[k], expected.c[k]) << "entry " << k;
}

// A geometry of the given positions and faces, nothing else.
inline void Build(MeshGeometry &g, const std::vector<Vec> &points, const std::vector<VecI3> &tris, const std::vector<VecI4> &quads = {})
{
   g.create(Int(points.size()), 0, Int(tris.size()), Int(quads.size()), 0);
   for(size_t i = 0; i < points.size(); i++) g.pos()[i] = points[i];
   for(size_t i = 0; i < tris.size(); i++) g.triVtx()[i] = tris[i];
   for(size_t i = 0; i < quads.size(); i++) g.quadVtx()[i] = quads[i];
}

// cross(corner 1 - corner 0, last corner - corner 0) and the centroid of a face.
inline Vec TriCross(const MeshGeometry &g, Int t)
{
   const Int *const c = g.triVtx()[t].c;
   return Cross(g.pos()[c[1]] - g.pos()[c[0]], g.pos()[c[2]] - g.pos()[c[0]]);
}

inline Vec QuadCross(const MeshGeometry &g, Int q)
{
   const Int *const c = g.quadVtx()[q].c;
   return Cross(g.pos()[c[1]] - g.pos()[c[0]], g.pos()[c[3]] - g.pos()[c[0]]);
}

template<Int N> Vec Centroid(const MeshGeometry &g, const Int (&c)[N])
{
   Vec sum(0, 0, 0);
   for(Int v : c) sum += g.pos()[v];
   return sum / Flt(N);
}

inline std::vector<Vec> Corners(const MeshGeometry &g, const Int *c, Int n)
{
   std::vector<Vec> out;
   for(Int i = 0; i < n; i++) out.push_back(g.pos()[c[i]]);
   return out;
}

} // namespace meshtest
