// The renderer's shapes built on the start's worker are the very geometry the renderer would build
// itself, and a later display (nothing prepared for it) builds its own.
#include "Graphics/Renderer/BuiltInShapes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace TG {
namespace {

void ExpectSame(const MeshGeometry &a, const MeshGeometry &b)
{
   ASSERT_EQ(a.vtxs(), b.vtxs());
   ASSERT_EQ(a.tris(), b.tris());
   ASSERT_EQ(a.quads(), b.quads());
   ASSERT_GT(a.vtxs(), 0);
   EXPECT_EQ(std::memcmp(a.pos(), b.pos(), sizeof(Vec) * size_t(a.vtxs())), 0);
   if(a.tris())  EXPECT_EQ(std::memcmp(a.triVtx(),  b.triVtx(),  sizeof(VecI3) * size_t(a.tris())), 0);  // the cache order too
   if(a.quads()) EXPECT_EQ(std::memcmp(a.quadVtx(), b.quadVtx(), sizeof(VecI4) * size_t(a.quads())), 0);
}

void ExpectSame(const BuiltInShapes &a, const BuiltInShapes &b)
{
   const struct { const char *name; MeshGeometry BuiltInShapes::*member; } shapes[] = {
      {"lightBall", &BuiltInShapes::lightBall}, {"spotCone", &BuiltInShapes::spotCone}, {"box", &BuiltInShapes::box},
      {"boxInside", &BuiltInShapes::boxInside}, {"ball", &BuiltInShapes::ball}, {"skyBall", &BuiltInShapes::skyBall},
      {"skyDome", &BuiltInShapes::skyDome},
   };
   for(const auto &shape : shapes)
   {
      SCOPED_TRACE(shape.name);
      ExpectSame(a.*shape.member, b.*shape.member);
   }
}

TEST(BuiltInShapes, theWorkersShapesAreThoseBuiltHereAndALaterTakeBuildsItsOwn)
{
   BuiltInShapes here;
   here.build();
   PrepareBuiltInShapes();
   BuiltInShapes prepared;
   TakeBuiltInShapes(prepared);
   ExpectSame(prepared, here);
   BuiltInShapes later;                    // a second display in the process: no worker any more
   TakeBuiltInShapes(later);
   ExpectSame(later, here);
}

} // namespace
} // namespace TG
