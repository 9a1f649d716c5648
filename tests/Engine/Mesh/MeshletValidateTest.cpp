// Meshlet payloads cut by meshoptimizer, loaded headless with CPU copies, and the edits that each
// check of the validation must catch (or, within its tolerance, let through).
#include "MeshSectionTestUtil.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace meshtest;

namespace {

// Counts how often bounds are recomputed, which is how the tests tell a real validation from a
// remembered result.
Int BoundsCalls = 0;
// Forwards to meshoptimizer unchanged, so the computed values stay real and only the count is
// added.
meshopt_Bounds CountedBounds(const unsigned *v, const unsigned char *t, size_t n, const float *p, size_t count, size_t stride)
{
   BoundsCalls++;
   return meshopt_computeMeshletBounds(v, t, n, p, count, stride);
}

// The bounds function is a global pointer, so it is swapped for the counting one during a case and
// put back before the base fixture restores its own state.
struct MeshletValidate : MeshSection {
   MeshletBoundsFunc savedBounds = nullptr;
   void SetUp() override
   {
      MeshSection::SetUp();
      savedBounds = MeshletBounds;
      MeshletBounds = CountedBounds;
      BoundsCalls = 0;
   }
   void TearDown() override
   {
      MeshletBounds = savedBounds;
      MeshSection::TearDown();
   }
};

// The loader's line for a payload it drops. Tests compare it whole, so rewording the message means
// changing it here too.
const char *const Rejected = "MeshRender: rejected malformed meshlet payload; using classic indexed rendering";

// The line validation logs when stored bounds disagree with recomputed ones, naming the meshlet by
// index and the check that failed.
std::string Mismatch(Int meshlet, const char *check)
{
   return "MeshRender: meshlet " + std::to_string(meshlet) + " " + check +
          " does not match the geometry it indexes; meshlet payload rejected, falling back to classic rendering";
}

// Loading already validates, and the result is remembered for the render's current generation. A
// second call costs nothing until the generation changes.
TEST_F(MeshletValidate, meshoptimizerPayloadsValidateOncePerGeneration)
{
   // The last field is the expected boneCount, the highest bone index in use plus one: a highest
   // index of 4 gives 5, and unskinned geometry gives 0.
   struct Case { const char *what; std::function<mf::Render()> render; Int levels; bool groups, quantise; UInt bones; };
   const Case cases[] = {
      {"grid, two levels with groups", [] { return mf::Grid(12); }, 2, true, false, 0},
      {"grid, two levels without groups", [] { return mf::Grid(12); }, 2, false, false, 0},
      {"ball, two levels with groups, quantised", [] { return mf::Ball(10); }, 2, true, true, 0},
      {"ball, one level", [] { return mf::Ball(6); }, 1, false, false, 0},
      // Palette entries 1 to 4 and vertex bones 1 to 3: the palette's 4 is the highest.
      {"skinned grid, quantised", [] { mf::Render r = mf::Grid(10); mf::Skin(r); return r; }, 2, true, true, 5},
      {"skinned grid, bones from the vertices", [] { mf::Render r = mf::Grid(10); mf::Skin(r); return r; }, 2, false, false, 5},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(c.what);
      const mf::Render render = c.render();
      mf::Payload p = mf::Build(render, c.levels, c.groups);
      if(c.quantise) mf::Quantise(p, render);
      // More meshlets than levels means that at least one level was really split, so the counts
      // below say something.
      ASSERT_GT(p.meshlets.size(), size_t(c.levels));
      BoundsCalls = 0;
      MeshRender r;
      ASSERT_TRUE(Load(r, mf::Section(13, render, &p)));
      EXPECT_TRUE(r.hasMeshlets());
      EXPECT_EQ(r.meshlets.elms(), Int(p.meshlets.size()));
      EXPECT_EQ(BoundsCalls, Int(p.meshlets.size())) << "every meshlet's bounds recomputed once";
      EXPECT_EQ(r.boneCount, c.bones);
      EXPECT_TRUE(Logged().empty());

      EXPECT_TRUE(r.validateMeshlets());
      EXPECT_EQ(BoundsCalls, Int(p.meshlets.size())) << "an unchanged payload is not checked again";
      // Raising the generation makes the remembered result stale, so each meshlet is computed
      // again and the total doubles.
      r.generation++;
      EXPECT_TRUE(r.validateMeshlets());
      EXPECT_EQ(BoundsCalls, 2 * Int(p.meshlets.size())) << "a new generation is checked again";
   }
}

// A unit-sized grid: the tolerance of its spheres is 1e-5.
TEST_F(MeshletValidate, boundsOutsideTheirToleranceAreReportedAndRejected)
{
   // A null check marks an edit that must pass; otherwise it names the check expected in the log.
   // The cone edits lower positive bytes and raise the others, so a value at the end of the signed
   // range doesn't wrap: 127 becomes 125.
   struct Case { const char *what; std::function<void(mf::Meshlet &)> edit; const char *check; };
   const Case cases[] = {
      {"centre off by 2e-5", [](mf::Meshlet &m) { m.center[0] += 2e-5f; }, "bounding-sphere center"},
      {"centre off by 5e-6", [](mf::Meshlet &m) { m.center[0] += 5e-6f; }, nullptr},
      {"radius 1e-4 short", [](mf::Meshlet &m) { m.radius -= 1e-4f; }, "bounding-sphere radius"},
      {"radius within the tolerance", [](mf::Meshlet &m) { m.radius -= 2e-6f; }, nullptr},
      {"cone cutoff off by 2", [](mf::Meshlet &m) { m.cone[3] = std::int8_t(m.cone[3] > 0 ? m.cone[3] - 2 : m.cone[3] + 2); }, "backface cone"},
      {"cone cutoff off by 1", [](mf::Meshlet &m) { m.cone[3] = std::int8_t(m.cone[3] > 0 ? m.cone[3] - 1 : m.cone[3] + 1); }, nullptr},
      {"cone axis off by 2", [](mf::Meshlet &m) { m.cone[2] = std::int8_t(m.cone[2] > 0 ? m.cone[2] - 2 : m.cone[2] + 2); }, "backface cone"},
   };
   const mf::Render render = mf::Grid(12);
   for(const Case &c : cases) {
      SCOPED_TRACE(c.what);
      Logged().clear();
      // Both report counters persist between loads and limit logging, so they restart for each
      // case; otherwise later cases could lose the lines they expect.
      MeshletRejectReports = MeshletMismatchReports = 0;
      mf::Payload p = mf::Build(render, 2, true);
      // Only meshlet 1 is altered, so the reported index must be 1 and not merely the first one
      // checked.
      c.edit(p.meshlets[1]);
      MeshRender r;
      ASSERT_TRUE(Load(r, mf::Section(13, render, &p))) << "a rejected payload never fails the load";
      if(!c.check) {
         EXPECT_TRUE(r.hasMeshlets());
         EXPECT_TRUE(Logged().empty());
         continue;
      }
      EXPECT_FALSE(r.hasMeshlets());
      EXPECT_EQ(r.triCount, Int(render.indices.size() / 3)) << "the classic buffers stay";
      EXPECT_EQ(r.vb.vtxs(), render.vtxs());
      // Two lines in this order: validation names the failing check first, then the loader says it
      // falls back.
      ASSERT_EQ(Logged().size(), 2u);
      EXPECT_EQ(Logged()[0], Mismatch(1, c.check));
      EXPECT_EQ(Logged()[1], Rejected);
   }
}

// These payloads break structural rules or disagree with the index buffer. They are dropped with
// the loader's line alone, since the mismatch line is kept for bounds that were recomputed and
// differ.
TEST_F(MeshletValidate, malformedPayloadsFailWithoutAMismatchLine)
{
   // The last field says whether the payload is built with groups. Cases that turn it off reach
   // the checks made on levels without them.
   struct Case { const char *what; std::function<void(mf::Render &, mf::Payload &)> edit; bool groups = true; };
   const Case cases[] = {
      {"65 vertices", [](mf::Render &, mf::Payload &p) { p.meshlets[0].vertexCount = 65; }},
      {"125 triangles", [](mf::Render &, mf::Payload &p) { p.meshlets[0].triangleCount = 125; }},
      {"no triangles", [](mf::Render &, mf::Payload &p) { p.meshlets[0].triangleCount = 0; }},
      {"a triangle byte past the run", [](mf::Render &, mf::Payload &p) { p.triangles[p.meshlets[0].triangleOffset] = std::uint8_t(p.meshlets[0].vertexCount); }},
      {"a vertex past the buffer", [](mf::Render &r, mf::Payload &p) { p.vertices[0] = std::uint32_t(r.vtxs()); }},
      {"coarsest parentError 1e38", [](mf::Render &, mf::Payload &p) { p.meshlets.back().parentError = 1e38f; p.groups.back().error = 1e38f; }},
      {"coarsest parentError 1e38, no groups", [](mf::Render &, mf::Payload &p) { p.meshlets.back().parentError = 1e38f; }, false},
      {"extraBone 1 unskinned", [](mf::Render &, mf::Payload &p) { p.meshlets[0].extraBone = 1; }},
      {"a member listed twice", [](mf::Render &, mf::Payload &p) { p.members[1] = p.members[0]; }},
      {"a member's parent sphere not its group's", [](mf::Render &, mf::Payload &p) { p.meshlets[0].parentCenter[1] += 1e-3f; }},
      {"a negative radius", [](mf::Render &, mf::Payload &p) { p.meshlets[0].lodRadius = -1; }},
      {"level 1 without its parent key", [](mf::Render &, mf::Payload &p) { p.meshlets.back().lodError *= 2; }, false},
      {"lodLevels 33", [](mf::Render &, mf::Payload &p) { p.lodLevels = 33; }},
      {"one triangle's winding reversed", [](mf::Render &r, mf::Payload &) { std::swap(r.indices[1], r.indices[2]); }},
      // Found by fuzzing: the library's cone computation asserted on the normal of so long a triangle.
      {"a vertex far beyond the others", [](mf::Render &r, mf::Payload &p) {
          // An unskinned vertex is 12 bytes, three position floats, so the index times 12 is the
          // byte offset of x. The vertex chosen is one that the payload uses.
          const float far = 1e30f;
          std::memcpy(&r.vertices[size_t(p.vertices[0]) * 12], &far, 4);
       }},
      {"a triangle listed twice in place of another", [](mf::Render &r, mf::Payload &) { std::copy_n(r.indices.begin(), 3, r.indices.begin() + 3); }},
      {"a triangle missing from the meshlets", [](mf::Render &, mf::Payload &p) { p.meshlets[0].triangleCount--; }},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(c.what);
      Logged().clear();
      MeshletRejectReports = 0;
      mf::Render render = mf::Grid(12);
      mf::Payload p = mf::Build(render, 2, c.groups);
      // The edit comes after the payload is built, so changing the render's indices leaves the
      // meshlets describing the old triangles. Swapping two corners, for example, turns (a, b, c)
      // into (a, c, b), which no rotation can undo.
      c.edit(render, p);
      MeshRender r;
      ASSERT_TRUE(Load(r, mf::Section(13, render, &p)));
      EXPECT_FALSE(r.hasMeshlets());
      ASSERT_EQ(Logged().size(), 1u);
      EXPECT_EQ(Logged()[0], Rejected);
   }
}

// Meshlets must cover the same triangles as the index buffer, but neither the order of the
// triangles nor the corner each starts from matters. One payload, built from the original grid, is
// loaded with both rearranged buffers.
TEST_F(MeshletValidate, coverageIgnoresTriangleOrderAndRotation)
{
   const mf::Render grid = mf::Grid(12);
   mf::Payload p = mf::Build(grid, 2, true);
   mf::Render reordered = grid, rotated = grid;
   const size_t tris = grid.indices.size() / 3;
   for(size_t t = 0; t < tris; t++) {
      // Puts the triangles in reverse order and keeps the corners of each as they were.
      for(int k = 0; k < 3; k++) reordered.indices[t * 3 + size_t(k)] = grid.indices[(tris - 1 - t) * 3 + size_t(k)];
      // Turns each (a, b, c) into (b, c, a), which keeps the winding; a swap of two corners would
      // reverse it and be rejected.
      std::rotate(rotated.indices.begin() + long(t * 3), rotated.indices.begin() + long(t * 3) + 1, rotated.indices.begin() + long(t * 3) + 3);
   }
   for(const mf::Render *r : {&reordered, &rotated}) {
      MeshRender render;
      ASSERT_TRUE(Load(render, mf::Section(13, *r, &p)));
      EXPECT_TRUE(render.hasMeshlets());
   }
   EXPECT_TRUE(Logged().empty());
}

TEST_F(MeshletValidate, zeroWeightsStillCountTheBonePalette)
{
   mf::Render render = mf::Grid(8);
   mf::Skin(render);
   // A skinned vertex is 20 bytes: 12 of position, then 8 of skinning data, which are cleared
   // here.
   for(int v = 0; v < render.vtxs(); v++) std::fill_n(&render.vertices[size_t(v) * 20 + 12], 8, 0);
   mf::Payload p = mf::Build(render, 2, true);
   // With each palette entry at 0 the highest bone index is 0, so boneCount must be 1 and not 0,
   // even though no vertex has any weight.
   std::fill(p.bones.begin(), p.bones.end(), 0);
   MeshRender r;
   ASSERT_TRUE(Load(r, mf::Section(13, render, &p)));
   EXPECT_TRUE(r.hasMeshlets());
   EXPECT_EQ(r.boneCount, 1u);

   // The palette's length has to match the meshlet count exactly, so one entry too few drops the
   // payload. Loading into the same render also shows that the earlier valid meshlets don't
   // survive.
   p.bones.pop_back();                              // 16 entries a meshlet, exactly
   ASSERT_TRUE(Load(r, mf::Section(13, render, &p)));
   EXPECT_FALSE(r.hasMeshlets());
}

TEST_F(MeshletValidate, quantisedPositionsMustDecodeNearTheVertices)
{
   const mf::Render ball = mf::Ball(8);
   struct Case { const char *what; std::function<void(mf::Payload &)> edit; bool valid; };
   const Case cases[] = {
      {"as quantised", [](mf::Payload &) {}, true},
      {"one step off", [](mf::Payload &p) { p.qVerts[0] += p.qVerts[0] & 0xFFFF ? std::uint32_t(-2) : 2u; }, false},
      {"a word missing", [](mf::Payload &p) { p.qVerts.resize(p.qVerts.size() - 4); }, false},
      {"a negative step", [](mf::Payload &p) { p.quantStep[0] = -p.quantStep[0]; }, false},
      {"skin words without skinning", [](mf::Payload &p) { p.skinVerts.assign(p.qVerts.size() / 2, 0); }, false},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(c.what);
      mf::Payload p = mf::Build(ball, 1, false);
      mf::Quantise(p, ball);
      c.edit(p);
      MeshRender r;
      ASSERT_TRUE(Load(r, mf::Section(13, ball, &p)));
      // The load succeeds in each case; only the presence of meshlets tells whether the quantised
      // data was accepted.
      EXPECT_EQ(r.hasMeshlets(), c.valid);
   }
}

// Starting from 6, the first call is the seventh report and is logged plainly, the second is the
// eighth and adds the note on suppression, and the third is silent.
TEST_F(MeshletValidate, onlyTheFirstEightMismatchesAreLogged)
{
   MeshletMismatchReports = 6;
   for(Int i = 0; i < 3; i++) MeshRender::reportMeshletMismatch(i, "backface cone");
   ASSERT_EQ(Logged().size(), 2u);
   EXPECT_EQ(Logged()[0], Mismatch(0, "backface cone"));
   EXPECT_EQ(Logged()[1], Mismatch(1, "backface cone") + " (further reports suppressed)");
   EXPECT_EQ(MeshletRejectReports.load(), 0) << "the loader's counter is its own";
}

} // namespace
