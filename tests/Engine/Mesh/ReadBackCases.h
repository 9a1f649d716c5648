#pragma once
// The read-back cases shared by the headless and the lavapipe runs: a geometry holding every vertex
// component a buffer stores, built into a render in each stored form and read back.
#include "MeshTestUtil.h"

#include "Graphics/Gpu/MeshVtxLayout.h"
#include "Mesh/MeshRender.h"

namespace meshtest {

// Four vertices with orthonormal frames (vertex 1 left-handed), unit-range positions and texture
// coordinates, and exact byte fields.
inline void EveryComponent(MeshGeometry &g)
{
   g.create(4, 0, 1, 1, VERTEX_NORMAL | VERTEX_TANGENT | VERTEX_BINORMAL | VERTEX_AUX_POSITION | VERTEX_UV0 | VERTEX_UV2 |
                         VERTEX_BONES | VERTEX_WEIGHTS | VERTEX_SCALAR | VERTEX_MATERIAL_BLEND | VERTEX_COLOR);
   const Vec pos[4] = {{0.5f, -0.25f, 0.75f}, {-0.9f, 0.3f, 0.1f}, {0.123f, 0.456f, -0.789f}, {-0.01f, 0.99f, -0.5f}};
   const Vec n[4] = {{0, 0, 1}, {0, 0, 1}, {0.6f, 0, 0.8f}, {0, 1, 0}};
   const Vec t[4] = {{1, 0, 0}, {1, 0, 0}, {0.8f, 0, -0.6f}, {0, 0, 1}};
   const Vec b[4] = {{0, 1, 0}, {0, -1, 0}, {0, 1, 0}, {1, 0, 0}};
   for(Int v = 0; v < 4; v++) {
      g.pos()[v] = pos[v];
      g.auxPos()[v] = pos[v] * -0.5f;
      g.normal()[v] = n[v];
      g.tangent()[v] = t[v];
      g.binormal()[v] = b[v];
      g.uv(0)[v] = Vec2(0.1f * Flt(v), 1 - 0.3f * Flt(v));
      g.uv(2)[v] = Vec2(0.77f, 0.01f * Flt(v));
      g.bones()[v] = {{UShort(v + 1), UShort(200 + v), 0, 7}};
      g.weights()[v] = {{200, 55, 0, 0}};
      g.scalar()[v] = 3.5f * Flt(v) - 2;
      g.blend()[v] = {{Byte(10 * v), 20, 30, 40}};
      g.color()[v] = {Byte(255 - v), 1, 2, Byte(v)};
   }
   g.triVtx()[0] = {{0, 1, 2}};
   g.quadVtx()[0] = {{0, 1, 2, 3}};
}

struct ReadBackForm {
   const char *name;
   Byte        compression;
};

inline constexpr ReadBackForm ReadBackForms[] = {
   {"floats", 0},
   {"half positions", COMPRESS_POS_HALF},
   {"signed 16-bit positions", COMPRESS_POS_SNORM16},
   {"normal bytes", COMPRESS_NORMAL},
   {"packed tangent", COMPRESS_NORMAL | COMPRESS_TAN_BIN},
   {"packed tangent beside float normals", COMPRESS_TAN_BIN},
   {"half texture coordinates", COMPRESS_UV_HALF},
   {"unsigned 16-bit texture coordinates", COMPRESS_UV_UNORM16},
   {"every compact form", COMPRESS_POS_SNORM16 | COMPRESS_NORMAL | COMPRESS_TAN_BIN | COMPRESS_UV_UNORM16},
};

// The render of g in that form, read back: every component within the form's step, the faces as
// the index buffer holds them (the quad as two triangles).
inline void ExpectReadBackInEveryForm(const MeshGeometry &g)
{
   for(const ReadBackForm &form : ReadBackForms) {
      SCOPED_TRACE(form.name);
      const Byte c = form.compression;
      MeshRender r;
      ASSERT_TRUE(r.create(g, c));
      ASSERT_EQ(r.compression, c);
      const MeshGeometry back(r);
      ASSERT_EQ(back.vtxs(), 4);
      EXPECT_EQ(back.components(), (g.components() & 0x3FFF) | TRI_VERTICES);

      const Flt posStep = c & COMPRESS_POS_HALF ? 1.0f / 2048 : c & COMPRESS_POS_SNORM16 ? 1.0f / 32767 : 0;
      const Flt dirStep = c & COMPRESS_NORMAL ? 1.0f / 127 : 1e-6f;
      const Flt tanStep = c & COMPRESS_TAN_BIN ? 1.5f / 127 : 1e-6f; // the binormal crosses two decoded directions
      const Flt uvStep  = c & COMPRESS_UV_HALF ? 1.0f / 2048 : c & COMPRESS_UV_UNORM16 ? 1.0f / 65535 : 0;
      for(Int v = 0; v < 4; v++) {
         SCOPED_TRACE(testing::Message() << "vertex " << v);
         ExpectNear(back.pos()[v], g.pos()[v], posStep);
         ExpectNear(back.auxPos()[v], g.auxPos()[v], posStep);
         ExpectNear(back.normal()[v], g.normal()[v], dirStep);
         ExpectNear(back.tangent()[v], g.tangent()[v], tanStep);
         ExpectNear(back.binormal()[v], g.binormal()[v], tanStep);
         for(const Int set : {0, 2}) {
            EXPECT_NEAR(back.uv(set)[v].x, g.uv(set)[v].x, uvStep);
            EXPECT_NEAR(back.uv(set)[v].y, g.uv(set)[v].y, uvStep);
         }
         EXPECT_EQ(std::memcmp(back.bones()[v].c, g.bones()[v].c, 8), 0);
         EXPECT_EQ(std::memcmp(back.weights()[v].c, g.weights()[v].c, 4), 0);
         EXPECT_EQ(std::memcmp(back.blend()[v].c, g.blend()[v].c, 4), 0);
         EXPECT_EQ(std::memcmp(&back.color()[v], &g.color()[v], 4), 0);
         EXPECT_EQ(back.scalar()[v], g.scalar()[v]);
      }
      ASSERT_EQ(back.tris(), 3);
      EXPECT_EQ(back.quads(), 0);
      const VecI3 faces[3] = {{{0, 1, 2}}, {{0, 1, 3}}, {{3, 1, 2}}};
      for(Int f = 0; f < 3; f++) ExpectLinks3(back.triVtx()[f], faces[f]);
   }
}

} // namespace meshtest
