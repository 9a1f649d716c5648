// Edge-collapse simplification: identity, borders and seams, the refusals, attribute transfer, parts
// and levels, cancelling, and randomised inputs under the sanitizers.
#include "MeshTestUtil.h"

#include "Mesh/Mesh.h"
#include "Mesh/MeshSimplify.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>

namespace meshtest {
namespace {

// An n x n vertex grid over the unit square in x-y, quads split into triangles, z from the function.
template<typename F> void Grid(MeshGeometry &g, Int n, ULong extra, F height)
{
   g.createPlane(n, n).quadToTri(2);
   g.include(extra);
   for(Int i = 0; i < g.vtxs(); i++) g.pos()[i].z = height(g.pos()[i]);
}

void FlatGrid(MeshGeometry &g, Int n, ULong extra = 0) { Grid(g, n, extra, [](const Vec &) { return 0.0f; }); }

Bool SameBytes(const MeshGeometry &a, const MeshGeometry &b)
{
   if(a.components() != b.components() || a.vtxs() != b.vtxs() || a.tris() != b.tris() || a.quads() != b.quads()) return false;
   const Int sizes[] = {12, 12, 12, 12, 12, 8, 8, 8, 8, 4, 4, 8, 4, 4};
   for(Int c = 0; c < 14; c++)
      if(a.array(c) && std::memcmp(a.array(c), b.array(c), size_t(sizes[c]) * a.vtxs())) return false;
   if(a.tris() && std::memcmp(a.triVtx(), b.triVtx(), sizeof(VecI3) * a.tris())) return false;
   if(a.quads() && std::memcmp(a.quadVtx(), b.quadVtx(), sizeof(VecI4) * a.quads())) return false;
   return true;
}

Bool HasPosition(const MeshGeometry &g, const Vec &p)
{
   for(Int i = 0; i < g.vtxs(); i++) if(g.pos()[i] == p) return true;
   return false;
}

// Every face index in range, every position finite, triangles only.
void ExpectSound(const MeshGeometry &g)
{
   EXPECT_EQ(g.quads(), 0);
   for(Int t = 0; t < g.tris(); t++)
      for(Int k = 0; k < 3; k++) ASSERT_LT(UInt(g.triVtx()[t].c[k]), UInt(g.vtxs()));
   for(Int i = 0; i < g.vtxs(); i++) ASSERT_TRUE(std::isfinite(g.pos()[i].x) && std::isfinite(g.pos()[i].y) && std::isfinite(g.pos()[i].z));
}

using Simplify = MeshTest;

TEST_F(Simplify, intensityZeroOrBelowLeavesTheGeometryByteForByte)
{
   for(const Flt intensity : {0.0f, -1.0f}) {
      MeshGeometry g, before;
      Grid(g, 6, VERTEX_NORMAL | VERTEX_UV0, [](const Vec &p) { return p.x * p.y; });
      for(Int i = 0; i < g.vtxs(); i++) { g.normal()[i] = Vec(0, 0, 1); g.uv(0)[i] = Vec2(g.pos()[i].x, g.pos()[i].y); }
      before.copy(g, COMPONENTS_ALL);
      SimplifySettings s;
      s.intensity = intensity;
      g.simplify(s);
      EXPECT_TRUE(SameBytes(g, before)) << intensity;
   }
}

TEST_F(Simplify, fullIntensityOnAFlatGridStopsOnlyAtTheQueueAndKeepsThePlane)
{
   MeshGeometry g;
   FlatGrid(g, 16);
   SimplifySettings s;
   s.intensity = 1;
   g.simplify(s);
   ExpectSound(g);
   EXPECT_LT(g.tris(), 40);                         // from 450: nothing but the queue stops a free plane
   for(Int i = 0; i < g.vtxs(); i++) EXPECT_NEAR(g.pos()[i].z, 0, 1e-6f);

   // A bound of 0 stops at the first edge that costs anything: a curved surface keeps most faces.
   MeshGeometry curved;
   Grid(curved, 16, 0, [](const Vec &p) { return p.x * p.x + p.y * p.y; });
   s.maxError = 0;
   curved.simplify(s);
   EXPECT_GT(curved.tris(), 300);
}

TEST_F(Simplify, quadsAreSimplifiedAsTheirTwoTrianglesAndDegenerateFacesDropFirst)
{
   // Two quads; a sliver whose corners weld into two equal ones is dropped before anything else.
   MeshGeometry g;
   Build(g, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}, {2, 1, 0.000001f}},
         {{{2, 5, 6}}}, {{{0, 1, 2, 3}}, {{1, 4, 5, 2}}});
   SimplifySettings s;
   s.intensity = 0.01f;                              // rounds to no face of the 5: only the clean-up shows
   g.simplify(s);
   ExpectSound(g);
   EXPECT_EQ(g.tris(), 4);
   EXPECT_EQ(g.vtxs(), 6);

   // A face naming a vertex that is not there is left out rather than read past the arrays.
   MeshGeometry bad;
   Build(bad, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{{0, 1, 2}}, {{0, 2, 7}}, {{-1, 1, 2}}});
   bad.simplify(s);
   ExpectSound(bad);
   EXPECT_EQ(bad.tris(), 1);

   s.intensity = 0.5f;                               // 4 faces stay after set-up: target 4 - 2 = 2
   MeshGeometry h;
   Build(h, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}, {2, 1, 0.000001f}},
         {{{2, 5, 6}}}, {{{0, 1, 2, 3}}, {{1, 4, 5, 2}}});
   h.simplify(s);
   ExpectSound(h);
   EXPECT_EQ(h.tris(), 2);

   // Nothing but slivers, and nothing at all: no edge is left to queue, and nothing is kept.
   MeshGeometry slivers, none;
   Build(slivers, {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}}, {{{0, 1, 2}}, {{2, 1, 0}}});
   slivers.simplify(s);
   none.simplify(s);
   EXPECT_EQ(slivers.tris(), 0);
   EXPECT_EQ(none.tris(), 0);
}

TEST_F(Simplify, lockedBordersKeepEveryOutlineVertex)
{
   MeshGeometry g, before;
   FlatGrid(g, 32);
   before.copy(g, COMPONENTS_ALL);
   SimplifySettings s;
   s.intensity = 1;
   s.lockBorders = true;
   g.simplify(s);
   ExpectSound(g);
   EXPECT_LT(g.tris(), before.tris() / 4);
   for(Int i = 0; i < before.vtxs(); i++) {
      const Vec &p = before.pos()[i];
      if(p.x == 0 || p.y == 0 || p.x == 1 || p.y == 1) { EXPECT_TRUE(HasPosition(g, p)) << p.x << ", " << p.y; }
   }
}

// The largest x-y distance of a vertex on the result's open outline from the unit square's outline.
Flt OutlineDeviation(const MeshGeometry &g)
{
   MeshGeometry e;
   e.copy(g, COMPONENTS_ALL);
   e.weldVertices(VERTEX_POSITION, 1e-6f, -1).buildEdges();
   Flt worst = 0;
   for(Int i = 0; i < e.edges(); i++) {
      if(e.edgeFace()[i].c[0] >= 0 && e.edgeFace()[i].c[1] >= 0) continue;
      for(Int k = 0; k < 2; k++) {
         const Vec &p = e.pos()[e.edgeVtx()[i].c[k]];
         worst = std::fmax(worst, std::fmin(std::fmin(std::fabs(p.x), std::fabs(1 - p.x)), std::fmin(std::fabs(p.y), std::fabs(1 - p.y))));
      }
   }
   return worst;
}

TEST_F(Simplify, borderPlanesKeepANoisyOutlineCloser)
{
   Flt deviation[2];
   for(Int w = 0; w < 2; w++) {
      std::mt19937 rng(7);
      std::uniform_real_distribution<Flt> noise(-0.02f, 0.02f);
      MeshGeometry g;
      Grid(g, 24, 0, [&](const Vec &) { return noise(rng); });
      SimplifySettings s;
      s.intensity = 0.9f;
      s.maxError = 10;
      s.borderWeight = Flt(w == 0 ? 1 : 0);
      g.simplify(s);
      ExpectSound(g);
      deviation[w] = OutlineDeviation(g);
   }
   EXPECT_LT(deviation[0], deviation[1]);
}

// Whether a result triangle has corners on both sides of x = 0.5.
Bool CrossesMiddle(const MeshGeometry &g)
{
   for(Int t = 0; t < g.tris(); t++) {
      Bool left = false, right = false;
      for(Int k = 0; k < 3; k++) {
         const Flt x = g.pos()[g.triVtx()[t].c[k]].x;
         left = left || x < 0.5f - 1e-4f;
         right = right || x > 0.5f + 1e-4f;
      }
      if(left && right) return true;
   }
   return false;
}

TEST_F(Simplify, texturesThatWrapAreNoSeamRealSeamsAndGroupChangesAre)
{
   struct Case { const char *name; Flt rightShift; Bool rightScalar; Bool seam; };
   const Case cases[] = {
      {"wrapped by exactly 1", 1.0f, false, false},
      {"texture seam",         0.3f, false, true},
      {"group change",         0.0f, true,  true},
   };
   for(const Case &c : cases) {
      // Two halves of a 17 x 17 grid meeting at x = 0.5, each its own vertices.
      MeshGeometry halves[2];
      for(Int h = 0; h < 2; h++) {
         MeshGeometry &g = halves[h];
         g.createPlane(9, 17).quadToTri(2);
         g.include(VERTEX_UV0 | (h && c.rightScalar ? ULong(VERTEX_SCALAR) : ULong(0)));
         for(Int i = 0; i < g.vtxs(); i++) {
            Vec &p = g.pos()[i];
            p.x = p.x * 0.5f + 0.5f * h;
            g.uv(0)[i] = Vec2(p.x + (h ? c.rightShift : 0), p.y);
            if(g.scalar()) g.scalar()[i] = 0;
         }
      }
      Mesh mesh;
      mesh.create(2);
      for(Int h = 0; h < 2; h++) mesh.parts[h].geometry.copy(halves[h], COMPONENTS_ALL);
      SimplifySettings s;
      s.intensity = 0.95f;
      s.maxUvError = 1;
      mesh.simplify(s);
      Bool crosses = false;
      for(Int p = 0; p < mesh.parts.elms(); p++) { ExpectSound(mesh.parts[p].geometry); crosses = crosses || CrossesMiddle(mesh.parts[p].geometry); }
      EXPECT_EQ(crosses, !c.seam) << c.name;
   }
}

// A 5 x 5 flat grid whose middle vertex alone differs in one attribute; its collapses all cost nothing.
struct Spike { const char *name; ULong component; void (*set)(MeshGeometry &, Int, Bool); void (*limit)(SimplifySettings &, Bool raised); };

Int SpikeFaces(const Spike &sp, Bool raised)
{
   MeshGeometry g;
   FlatGrid(g, 5, sp.component);
   for(Int i = 0; i < g.vtxs(); i++) sp.set(g, i, i == 12);
   SimplifySettings s;
   s.intensity = 1;
   s.maxFaceTurn = 3.14159265f;
   sp.limit(s, raised);
   g.simplify(s);
   ExpectSound(g);
   return g.tris();
}

TEST_F(Simplify, eachAttributeLimitRefusesItsOwnSpikeAndAcceptsWhenRaised)
{
   const Spike spikes[] = {
      {"colour", VERTEX_COLOR,
       [](MeshGeometry &g, Int i, Bool s) { g.color()[i] = s ? Color{255, 0, 0, 255} : Color{255, 255, 255, 255}; },
       [](SimplifySettings &s, Bool r) { s.maxColorError = r ? 1 : 0.02f; }},
      {"blend", VERTEX_MATERIAL_BLEND,
       [](MeshGeometry &g, Int i, Bool s) { g.blend()[i] = s ? VecB4{{0, 255, 0, 0}} : VecB4{{255, 0, 0, 0}}; },
       [](SimplifySettings &s, Bool r) { s.maxBlendError = r ? 1 : 0.02f; }},
      {"uv", VERTEX_UV0,
       [](MeshGeometry &g, Int i, Bool s) { g.uv(0)[i] = Vec2(g.pos()[i].x, g.pos()[i].y + (s ? 0.4f : 0)); },
       [](SimplifySettings &s, Bool r) { s.maxUvError = r ? 1 : 0.01f; }},
      {"normal", VERTEX_NORMAL,
       [](MeshGeometry &g, Int i, Bool s) { g.normal()[i] = s ? Vec(0.6f, 0, 0.8f) : Vec(0, 0, 1); },
       [](SimplifySettings &s, Bool r) { s.maxNormalAngle = r ? 3.14159265f : 0.05f; }},
      {"skin", VERTEX_BONES | VERTEX_WEIGHTS,
       [](MeshGeometry &g, Int i, Bool s) { g.bones()[i] = VecUS4{{UShort(s ? 2 : 1), 0, 0, 0}}; g.weights()[i] = VecB4{{255, 0, 0, 0}}; },
       [](SimplifySettings &s, Bool r) { s.maxSkinError = r ? 1 : 0.1f; }},
   };
   for(const Spike &sp : spikes) {
      const Int limited = SpikeFaces(sp, false), raised = SpikeFaces(sp, true);
      EXPECT_GT(limited, raised) << sp.name;
   }
}

// A dart around one inner vertex O, its ring labelled from a different corner by rotation: collapsing O
// onto either wing tip would fold a face over; onto the notch or the tip it only flattens two faces.
void Dart(MeshGeometry &g, Int rotation)
{
   const Vec ring[4] = {{-1, 0, 0}, {0, 0.5f, 0}, {1, 0, 0}, {0, 2, 0}};
   std::vector<Vec> points{{0, 1, 0}};
   for(Int i = 0; i < 4; i++) points.push_back(ring[(i + rotation) % 4]);
   std::vector<VecI3> faces;
   for(Int i = 0; i < 4; i++) faces.push_back(VecI3{{0, 1 + (i + 4 - rotation) % 4, 1 + (i + 5 - rotation) % 4}});
   Build(g, points, faces);
}

TEST_F(Simplify, aCollapseThatWouldTurnAFaceOverIsRefused)
{
   Bool foldedWithoutCheck = false;
   for(const Bool check : {true, false})
      for(Int rotation = 0; rotation < 4; rotation++) {
         MeshGeometry g;
         Dart(g, rotation);
         SimplifySettings s;
         s.intensity = 0.5f;
         s.lockBorders = true;                      // O may only move onto a ring vertex
         if(!check) s.maxFaceTurn = 3.14159265f;
         g.simplify(s);
         ExpectSound(g);
         ASSERT_EQ(g.tris(), 2) << rotation;
         Bool folded = false;
         for(Int t = 0; t < g.tris(); t++) folded = folded || TriCross(g, t).z < 0;
         if(check) { EXPECT_FALSE(folded) << rotation; }
         foldedWithoutCheck = foldedWithoutCheck || (!check && folded);
      }
   EXPECT_TRUE(foldedWithoutCheck);
}

TEST_F(Simplify, linearRampsSurviveOnTheSimplifiedCorners)
{
   MeshGeometry g;
   FlatGrid(g, 12, VERTEX_UV0 | VERTEX_COLOR | VERTEX_MATERIAL_BLEND);
   const auto ramp = [](const Vec &p) { return Int(p.x * 200 + 0.5f); };
   for(Int i = 0; i < g.vtxs(); i++) {
      const Vec &p = g.pos()[i];
      g.uv(0)[i] = Vec2(p.x * 2, p.y * 3);
      const Byte r = Byte(ramp(p));
      g.color()[i] = Color{r, Byte(255 - r), 0, 255};
      g.blend()[i] = VecB4{{r, 0, 0, 0}};
   }
   const Int before = g.tris();
   SimplifySettings s;
   s.intensity = 0.75f;
   s.maxColorError = 0.03f;
   g.simplify(s);
   ExpectSound(g);
   EXPECT_LT(g.tris(), before);
   for(Int i = 0; i < g.vtxs(); i++) {
      const Vec &p = g.pos()[i];
      EXPECT_NEAR(g.uv(0)[i].x, p.x * 2, 1e-4f);
      EXPECT_NEAR(g.uv(0)[i].y, p.y * 3, 1e-4f);
      EXPECT_LE(std::abs(Int(g.color()[i].r) - ramp(p)), 1);
      EXPECT_LE(std::abs(Int(g.color()[i].g) - (255 - ramp(p))), 1);
      EXPECT_LE(std::abs(Int(g.blend()[i].c[0]) - ramp(p)), 1);
   }
}

// The second part brings components the first lacks, so the first's stored corners are laid out again
// with the normal before its texture coordinates: its ramp must come through that unchanged.
TEST_F(Simplify, rampsOfAnEarlierPartSurviveALaterPartsNewComponents)
{
   Mems<MeshPart> parts;
   parts.setNum(2);
   FlatGrid(parts[0].geometry, 12, VERTEX_UV0);
   FlatGrid(parts[1].geometry, 12, VERTEX_NORMAL | VERTEX_COLOR);
   const auto ramp = [](const Vec &p) { return Int(p.x * 200 + 0.5f); };
   for(Int i = 0; i < parts[0].geometry.vtxs(); i++) { const Vec &p = parts[0].geometry.pos()[i]; parts[0].geometry.uv(0)[i] = Vec2(p.x * 2, p.y * 3); }
   for(Int i = 0; i < parts[1].geometry.vtxs(); i++) {
      MeshGeometry &g = parts[1].geometry;
      g.pos()[i].z = 1;                              // a sheet of its own, above the first
      g.normal()[i] = Vec(0, 0, 1);
      g.color()[i] = Color{Byte(ramp(g.pos()[i])), 0, 0, 255};
   }
   const Int before = parts[0].geometry.tris();
   SimplifySettings s;
   s.intensity = 0.6f;
   s.maxColorError = 0.03f;
   MeshSimplify simplify(s);
   for(Int p = 0; p < 2; p++) simplify.addPart(parts[p].geometry, p, &parts[p]);
   simplify.run();
   simplify.store(parts, nullptr);
   ASSERT_EQ(parts.elms(), 2);
   const MeshGeometry &first = parts[0].geometry, &second = parts[1].geometry;
   EXPECT_LT(first.tris(), before);
   EXPECT_EQ(first.components() & (VERTEX_NORMAL | VERTEX_COLOR), 0u);
   for(Int i = 0; i < first.vtxs(); i++) {
      EXPECT_NEAR(first.uv(0)[i].x, first.pos()[i].x * 2, 1e-4f);
      EXPECT_NEAR(first.uv(0)[i].y, first.pos()[i].y * 3, 1e-4f);
   }
   ASSERT_TRUE(second.normal() && second.color());
   for(Int i = 0; i < second.vtxs(); i++) {
      EXPECT_EQ(second.normal()[i], Vec(0, 0, 1));
      EXPECT_LE(std::abs(Int(second.color()[i].r) - ramp(second.pos()[i])), 1);
   }
}

TEST_F(Simplify, skinAfterCollapseSumsTo255)
{
   MeshGeometry g;
   FlatGrid(g, 10, VERTEX_BONES | VERTEX_WEIGHTS);
   for(Int i = 0; i < g.vtxs(); i++) {
      const Int w = Int(g.pos()[i].x * 255 + 0.5f);
      g.bones()[i] = VecUS4{{1, 2, UShort(3 + i % 2), 0}};
      g.weights()[i] = VecB4{{Byte(w / 2), Byte(255 - w), Byte(w - w / 2), 0}};
   }
   SimplifySettings s;
   s.intensity = 0.8f;
   s.maxSkinError = 1;
   g.simplify(s);
   ExpectSound(g);
   for(Int i = 0; i < g.vtxs(); i++) {
      const VecB4 &w = g.weights()[i];
      EXPECT_EQ(w.c[0] + w.c[1] + w.c[2] + w.c[3], 255) << i;
   }
}

TEST_F(Simplify, hardNormalsStayAcrossAUvSeamWhenSplitThere)
{
   // Two halves meeting at x = 0.5 with their own texture coordinates (the right shifted by 10.25) and one
   // normal (0, 0, 1) along the seam and on the whole right half; inside, the left half leans to -x.
   // Shared across the seam, a new normal on the right mixes in the left's lean; split there, never.
   for(const Bool split : {true, false}) {
      MeshGeometry halves[2];
      for(Int h = 0; h < 2; h++) {
         MeshGeometry &g = halves[h];
         g.createPlane(9, 17).quadToTri(2);
         g.include(VERTEX_NORMAL | VERTEX_UV0);
         for(Int i = 0; i < g.vtxs(); i++) {
            Vec &p = g.pos()[i];
            const Bool seam = (h == 0 && p.x == 1) || (h == 1 && p.x == 0);
            p.x = p.x * 0.5f + 0.5f * h;
            g.uv(0)[i] = Vec2(p.x + (h ? 10.25f : 0), p.y);
            g.normal()[i] = seam || h ? Vec(0, 0, 1) : Vec(-0.8f, 0, 0.6f);
         }
      }
      MeshGeometry g;
      g.join(halves, 2);
      SimplifySettings s;
      s.intensity = 0.9f;
      s.maxError = 100;
      s.seamWeight = 0;                             // the seam's vertices may leave it, so the sides' values differ
      s.splitNormalsAtUvSeams = split;
      g.simplify(s);
      ExpectSound(g);
      Bool mixed = false;
      for(Int i = 0; i < g.vtxs(); i++) mixed = mixed || (g.uv(0)[i].x > 5 && g.normal()[i].x < -1e-3f);
      EXPECT_EQ(mixed, !split) << split;
   }
}

Int Faces(const MeshPart &p) { return p.geometry.tris() + 2 * p.geometry.quads(); }

TEST_F(Simplify, skippedAndWeightedOutPartsStayAsTheyWere)
{
   MeshGeometry grid;
   Grid(grid, 9, 0, [](const Vec &p) { return 0.2f * p.x * p.y; });

   // Flag: the whole-mesh form leaves the part alone.
   {
      Mesh mesh;
      mesh.create(2);
      for(Int p = 0; p < 2; p++) mesh.parts[p].geometry.copy(grid, COMPONENTS_ALL);
      mesh.parts[0].flags = MESH_PART_NO_BOUNDS;
      SimplifySettings s;
      s.intensity = 0.5f;
      s.maxError = 10;
      mesh.simplify(s);
      ASSERT_EQ(mesh.parts.elms(), 2);
      EXPECT_TRUE(SameBytes(mesh.parts[0].geometry, grid));
      EXPECT_LT(Faces(mesh.parts[1]), grid.tris());
   }
   // Weight 0: untouched, still counted, so the other part loses a smaller share.
   Int lost[2];
   for(Int weighted = 0; weighted < 2; weighted++) {
      Mems<MeshPart> parts;
      parts.setNum(2);
      for(Int p = 0; p < 2; p++) parts[p].geometry.copy(grid, COMPONENTS_ALL);
      const Flt weights[] = {0, 1};
      SimplifySettings s;
      s.intensity = 0.75f;
      s.maxError = 10;
      MeshSimplify simplify(s, weighted ? CMemPtr<Flt>(weights, 2) : CMemPtr<Flt>(nullptr, 0));
      for(Int p = 0; p < 2; p++) simplify.addPart(parts[p].geometry, p, &parts[p]);
      simplify.run();
      simplify.store(parts, nullptr);
      ASSERT_EQ(parts.elms(), 2);
      if(weighted) { EXPECT_TRUE(SameBytes(parts[0].geometry, grid)); }
      lost[weighted] = grid.tris() - Faces(parts[1]);
   }
   // Three quarters of both parts' faces are asked for; without weights each part gives about that many,
   // with part 0 out, part 1 gives what is left of the target: half of its own.
   EXPECT_NEAR(lost[0], grid.tris() * 3 / 4, 2);
   EXPECT_NEAR(lost[1], grid.tris() / 2, 1);
}

// Each part's corners carry only the components its own geometry has; a later part with more of them must
// not shift or lose what the earlier parts hold.
TEST_F(Simplify, partsWithMoreComponentsLeaveTheEarlierPartsValues)
{
   Mesh mesh;
   mesh.create(3);
   FlatGrid(mesh.parts[0].geometry, 9);                                  // positions only
   FlatGrid(mesh.parts[1].geometry, 9, VERTEX_UV0);                      // a texture ramp
   FlatGrid(mesh.parts[2].geometry, 9, VERTEX_NORMAL | VERTEX_COLOR);    // one normal and one colour, ahead of the UVs
   for(Int p = 0; p < 3; p++) {
      MeshGeometry &g = mesh.parts[p].geometry;
      for(Int i = 0; i < g.vtxs(); i++) {
         Vec &pos = g.pos()[i];
         if(p == 1) g.uv(0)[i] = Vec2(pos.x * 2, pos.y * 3);
         if(p == 2) { g.normal()[i] = Vec(0, 0, 1); g.color()[i] = Color{10, 200, 30, 255}; }
         pos.x += 2 * p;                                                  // apart, so that no vertex is shared
      }
   }
   const Int before = mesh.parts[0].geometry.tris();
   SimplifySettings s;
   s.intensity = 0.6f;
   s.maxError = 10;
   mesh.simplify(s);
   ASSERT_EQ(mesh.parts.elms(), 3);
   EXPECT_LT(mesh.parts[1].geometry.tris(), before);                    // the part whose records were moved
   for(Int p = 0; p < 3; p++) {
      const MeshGeometry &g = mesh.parts[p].geometry;
      ExpectSound(g);
      EXPECT_EQ(g.uv(0) != nullptr, p == 1) << p;
      EXPECT_EQ(g.color() != nullptr, p == 2) << p;
      for(Int i = 0; i < g.vtxs(); i++) {
         const Vec &pos = g.pos()[i];
         EXPECT_NEAR(pos.x, 2 * p + 0.5f, 0.5f + 1e-5f) << p;
         if(p == 1) { EXPECT_NEAR(g.uv(0)[i].x, (pos.x - 2) * 2, 1e-4f); EXPECT_NEAR(g.uv(0)[i].y, pos.y * 3, 1e-4f); }
         if(p == 2) {
            EXPECT_NEAR(g.normal()[i].z, 1, 1e-5f);
            EXPECT_EQ(g.color()[i].r, 10); EXPECT_EQ(g.color()[i].g, 200); EXPECT_EQ(g.color()[i].b, 30); EXPECT_EQ(g.color()[i].a, 255);
         }
      }
   }
}

// A small closed tetrahedron: every collapse is cheap against a large bound, so it can vanish.
void Tetra(MeshGeometry &g, Flt size)
{
   Build(g, {{0, 0, 0}, {size, 0, 0}, {0, size, 0}, {0, 0, size}}, {{{0, 2, 1}}, {{0, 1, 3}}, {{0, 3, 2}}, {{1, 2, 3}}});
}

TEST_F(Simplify, fullyCollapsedPartsAndEmptiedLevelsAreRemoved)
{
   MeshGeometry grid;
   FlatGrid(grid, 5);
   Mesh mesh;
   mesh.create(2);
   Tetra(mesh.parts[0].geometry, 0.01f);
   mesh.parts[1].geometry.copy(grid, COMPONENTS_ALL);
   mesh.lods.setNum(1);
   mesh.lods[0].parts.setNum(1);
   Tetra(mesh.lods[0].parts[0].geometry, 0.01f);

   SimplifySettings s;
   s.intensity = 1;
   s.maxError = 100;
   s.maxFaceTurn = 3.14159265f;
   s.lockBorders = true;                            // the open grid keeps faces; the closed tetrahedra have no border
   mesh.simplify(s);
   EXPECT_EQ(mesh.lodCount(), 1);                   // the level of only a tetrahedron is gone
   ASSERT_EQ(mesh.parts.elms(), 1);                 // the tetrahedron part is gone, the grid part stays
   EXPECT_GT(mesh.parts[0].geometry.tris(), 0);
   EXPECT_NEAR(mesh.parts[0].geometry.pos()[0].z, 0, 1e-6f);

   // A mesh of nothing but a vanishing level 0 ends empty.
   Mesh lone;
   lone.create(1);
   Tetra(lone.parts[0].geometry, 0.01f);
   lone.simplify(s);
   EXPECT_EQ(lone.parts.elms(), 0);
   EXPECT_EQ(lone.lodCount(), 1);
}

using SimplifyThreads = MeshTest;

TEST_F(SimplifyThreads, cancelFromAnotherThreadLeavesTheLevelUnstored)
{
   MeshGeometry grid;
   Grid(grid, 9, 0, [](const Vec &p) { return 0.2f * p.x * p.y; });
   Mesh mesh;
   mesh.create(1);
   mesh.parts[0].geometry.copy(grid, COMPONENTS_ALL);
   std::atomic<Bool> cancel{false};
   SimplifySettings s;
   s.intensity = 0.9f;
   s.cancel = &cancel;
   std::thread([&] { cancel.store(true); }).join();
   mesh.simplify(s);
   EXPECT_TRUE(SameBytes(mesh.parts[0].geometry, grid));

   // Set after the parts were added: the run stops before any collapse and nothing is stored.
   Mems<MeshPart> parts;
   parts.setNum(1);
   parts[0].geometry.copy(grid, COMPONENTS_ALL);
   cancel.store(false);
   MeshSimplify simplify(s);
   simplify.addPart(parts[0].geometry, 0, &parts[0]);
   std::thread([&] { cancel.store(true); }).join();
   simplify.run();
   simplify.store(parts, nullptr);
   EXPECT_TRUE(SameBytes(parts[0].geometry, grid));
}

TEST_F(Simplify, randomisedGridsBallsAndDegenerateInputsStaySound)
{
   std::mt19937 rng(1234);
   std::uniform_real_distribution<Flt> u(0, 1);
   for(Int round = 0; round < 12; round++) {
      MeshGeometry g;
      if(round % 2) g.createIcoBall(Ball{Vec(0, 0, 0), 1}, 2 + round % 3 / 2);
      else Grid(g, 6 + round, 0, [&](const Vec &) { return (u(rng) - 0.5f) * 0.1f; });
      g.include(VERTEX_NORMAL | VERTEX_UV0 | VERTEX_COLOR | VERTEX_BONES | VERTEX_WEIGHTS | VERTEX_MATERIAL_BLEND);
      for(Int i = 0; i < g.vtxs(); i++) {
         g.normal()[i] = g.pos()[i]; g.normal()[i].normalize();
         g.uv(0)[i] = Vec2(u(rng), u(rng));
         g.color()[i] = Color{Byte(u(rng) * 255), 0, 0, 255};
         g.bones()[i] = VecUS4{{UShort(1 + i % 3), 0, 0, 0}};
         g.weights()[i] = VecB4{{255, 0, 0, 0}};
         g.blend()[i] = VecB4{{Byte(u(rng) * 255), 0, 0, 0}};
      }
      // Degenerate faces: some corners pointed at a neighbour, some positions moved onto another.
      for(Int t = 0; t < g.tris(); t += 7) g.triVtx()[t].c[2] = g.triVtx()[t].c[0];
      for(Int i = 0; i + 1 < g.vtxs(); i += 11) g.pos()[i] = g.pos()[i + 1];
      SimplifySettings s;
      s.intensity = u(rng) * 1.2f;
      s.maxError = 10;
      s.lockBorders = round % 3 == 0;
      s.uvErrorWeight = round % 4 == 1 ? 1.0f : 0.0f;
      s.normalErrorWeight = round % 4 == 2 ? 1.0f : 0.0f;
      s.skinErrorWeight = round % 4 == 3 ? 1.0f : 0.0f;
      s.maxColorError = u(rng);
      s.maxUvError = u(rng);
      g.simplify(s);
      ExpectSound(g);
   }
}

} // namespace
} // namespace meshtest
