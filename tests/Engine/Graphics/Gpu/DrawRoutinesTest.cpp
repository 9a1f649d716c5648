// The small routines: index packing, the material texture-index lookup and the jittered projections.
#include "File/File.h"
#include "Graphics/Gpu/DrawRoutines.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Misc/Matrix.h"

#include "Engine/Graphics/Display/FatalText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace TG {
namespace {

TEST(PackIndexData, theWidthFollowsTheVertexCount)
{
   const Int indices[3] = {1, 0x0302, 0x7F0605};
   // The narrowest width that holds the largest index is chosen: 256 vertices end at index 255 and
   // fit 8 bits, while 257 need 16. A count of 0 gives the full 32 bits. Bytes are stored lowest
   // first and higher ones are dropped, so 0x7F0605 becomes 5 in 8 bits.
   const struct { Int vtxs; Byte bits; std::vector<Byte> bytes; } cases[] = {
      {256, 8, {1, 2, 5}},
      {257, 16, {1, 0, 2, 3, 5, 6}},
      {65537, 24, {1, 0, 0, 2, 3, 0, 5, 6, 0x7F}},
      {0, 32, {1, 0, 0, 0, 2, 3, 0, 0, 5, 6, 0x7F, 0}},
   };
   for(const auto &c : cases)
   {
      File f;
      f.writeMemBlocks(256);
      EXPECT_TRUE(PackIndexData(f, indices, 3, c.vtxs));
      f.setPos(0);
      // One leading byte holds the width and the packed indices follow: at 16 bits that is 1 + 3 *
      // 2 = 7 bytes.
      EXPECT_EQ(f.size(), Long(1 + c.bytes.size())) << c.vtxs;
      EXPECT_EQ(f.getByte(), c.bits);
      std::vector<Byte> rest(c.bytes.size());
      f.get(rest.data(), Int(rest.size()));
      EXPECT_EQ(rest, c.bytes) << c.vtxs;
   }
}

// Registers a named parameter backed by a slice of the buffer, as one block of the given size with
// equal CPU and GPU layout. The parameter points into the buffer's memory, so create must have
// been called first.
ShaderParam &Constant(CChar8 *name, ShaderBuffer &buffer, Int at, UInt bytes)
{
   ShaderParam &p = *ShaderParams.lockedGet(name);
   p.data = buffer.data + at;
   p.changed = &buffer.changed;
   p.gpuSize = p.cpuSize = bytes;
   p.translation.setNum(1);
   p.translation[0] = ShaderParam::Translation{0, 0, Int(bytes)};
   ShaderParam::optimizeTranslation(p.translation, p.optimizedTranslation);
   return p;
}

TEST(MtrlTexIdx, theSecondParameterIsRequiredOnceTheFirstExists)
{
   MtrlTexIdx = {};
   EXPECT_FALSE(MtrlTexIdx.findMtrlTexIdx()); // missing: asked again next time
   ShaderBuffer &b = *ShaderBuffers.lockedGet("MtrlTexIdxBuffer");
   b.create(64);
   Constant("MtrlTexIdx", b, 0, 16);
   // The death test runs its statement in a child process, so this process carries on with only
   // the first parameter registered.
   EXPECT_DEATH({ Fixture::FatalTextToStderr(); MtrlTexIdx.findMtrlTexIdx(); }, "Shader Param \"MtrlTexIdx2\" not found\\.");
   Constant("MtrlTexIdx2", b, 16, 16);
   EXPECT_TRUE(MtrlTexIdx.findMtrlTexIdx());
   EXPECT_EQ(MtrlTexIdx.mtrlTexIdx2, FindShaderParam("MtrlTexIdx2"));
   EXPECT_TRUE(MtrlTexIdx.findMtrlTexIdx());
}

TEST(ProjMatrixJitter, eachVectorMovesByTheJitterTimesItsW)
{
   ShaderBuffer &b = *ShaderBuffers.lockedGet("ProjectionBuffer");
   b.create(256);
   const ShaderParam &proj = Constant("ProjMatrix", b, 0, 64), &prev = Constant("ProjMatrixPrev", b, 64, 64);
   ShaderParam &reference = Constant("ProjectionReference", b, 128, 64);
   const Matrix4 m{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 0.5f}};
   const Flt jx = 0.25f, jy = -0.5f;
   Matrix4 moved = m;
   // The first vector has w = 4, so x becomes 1 + 0.25 * 4 = 2 and y becomes 2 - 0.5 * 4 = 0.
   for(Vec4 *v : {&moved.x, &moved.y, &moved.z, &moved.pos}) { v->x += jx * v->w; v->y += jy * v->w; }
   const auto same = [&](const ShaderParam &p, const Matrix4 &expected) {
      // The expected matrix is written through a parameter of the same shape, so both sides are
      // compared in the form in which set stores them.
      reference.set(expected);
      return std::memcmp(p.data, reference.data, 64) == 0;
   };
   Renderer.temporalJitter = true;
   Renderer.jitterOffset[0] = jx;
   Renderer.jitterOffset[1] = jy;
   Renderer.temporalMode = 0;
   SetProjMatrixJittered(m, m);
   EXPECT_TRUE(same(proj, moved));
   EXPECT_TRUE(same(prev, moved));
   Renderer.temporalMode = 9;              // uploaded as given
   SetProjMatrixJittered(m, moved);
   EXPECT_TRUE(same(proj, m));
   EXPECT_TRUE(same(prev, moved));
   Renderer.temporalJitter = false;
   Renderer.temporalMode = 0;
   // The offsets are still non-zero here, so only the switched-off flag keeps the matrix
   // unchanged.
   SetProjMatrixJittered(moved, m);
   EXPECT_TRUE(same(proj, moved));
   Renderer.jitterOffset[0] = Renderer.jitterOffset[1] = 0;
}

} // namespace
} // namespace TG
