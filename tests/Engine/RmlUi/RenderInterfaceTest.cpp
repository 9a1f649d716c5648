// The render interface's batches and vertices as the 2D pipeline receives them.
#include <gtest/gtest.h>

#include "BackendFixture.h"

#include <RmlUi/Core/Vertex.h>

#include <deque>
#include <functional>

using namespace TG;
using Fixture::DrawRecord;

namespace {

// Draws small squares through the render interface and reads what reached the pipeline from
// DrawRecord: batches begun and ended, triangles, clips and type selections. A batch stays open
// after a draw, so the number of ends usually trails the number of batches by one.
class RenderBatches : public Fixture::Backend {
protected:
   // A square of 10 px at the top-left corner, white, texture corners 0..1.
   Rml::CompiledGeometryHandle square(std::vector<int> indices = {0, 1, 2, 2, 1, 3})
   {
      // Corners in the order top-left, top-right, bottom-left, bottom-right; the default indices
      // split the square along the diagonal from 1 to 2. Other indices can be passed to try
      // incomplete or invalid triangles.
      const Rml::Vertex v[4] = {{{0, 0}, {255, 255, 255, 255}, {0, 0}}, {{10, 0}, {255, 255, 255, 255}, {1, 0}},
                                {{0, 10}, {255, 255, 255, 255}, {0, 1}}, {{10, 10}, {255, 255, 255, 255}, {1, 1}}};
      return render().CompileGeometry({v, 4}, {indices.data(), indices.size()});
   }
   Rml::TextureHandle texture(TG::Image &image) { return owned.emplace_back(RmlUiBackend::RmlUiTexture{&image, nullptr}), Rml::TextureHandle(&owned.back()); }
   void TearDown() override
   {
      for(const Rml::CompiledGeometryHandle g : geometry) render().ReleaseGeometry(g);
      // A test may finish with its batch open; the flag is cleared by hand before the base fixture
      // goes.
      render().batchOpen = false;
      Backend::TearDown();
   }

   std::vector<Rml::CompiledGeometryHandle> geometry;
   // A deque because the handles are addresses of its elements: growing at the end leaves them in
   // place, where a vector could move them.
   std::deque<RmlUiBackend::RmlUiTexture> owned;   // records over images of the test: never released through the interface
};

TEST_F(RenderBatches, aBatchLastsWhileTheTextureStaysAndEndsOnEveryStateChange)
{
   TG::Image a, b;
   const Rml::CompiledGeometryHandle g = geometry.emplace_back(square());
   const Rml::TextureHandle A = texture(a), B = texture(b);
   for(const Rml::TextureHandle t : {A, A, B, A}) render().RenderGeometry(g, {0, 0}, t);
   // A, A, B, A makes three batches, as the second A joins the first. The last is still open,
   // hence two ends, and four squares give eight triangles.
   ASSERT_EQ(DrawRecord::batches.size(), 3u);
   EXPECT_EQ(DrawRecord::batches[0], &a);
   EXPECT_EQ(DrawRecord::batches[1], &b);
   EXPECT_EQ(DrawRecord::ends, 2);
   EXPECT_EQ(DrawRecord::triangles.size(), 8u);

   struct { const char *change; std::function<void(RmlUiBackend::TallgrimRenderInterface &)> act; } changes[] = {
      {"scissor on", [](auto &r) { r.EnableScissorRegion(true); }},
      {"scissor region", [](auto &r) { r.SetScissorRegion({{0, 0}, {5, 5}}); }},
      {"transform", [](auto &r) { const Rml::Matrix4f m = Rml::Matrix4f::Identity(); r.SetTransform(&m); }},
      {"no transform", [](auto &r) { r.SetTransform(nullptr); }},
   };
   for(const auto &c : changes)
   {
      // The first round continues the batch left open above and the later ones each open a new
      // one, so every change finds exactly one batch to end. Even an identity matrix counts as a
      // change.
      const Int before = DrawRecord::ends;
      render().RenderGeometry(g, {0, 0}, A);
      c.act(render());
      EXPECT_EQ(DrawRecord::ends, before + 1) << c.change;
      EXPECT_FALSE(render().batchOpen) << c.change;
   }
}

TEST_F(RenderBatches, onlyReleasingTheBatchTextureEndsTheBatch)
{
   const Rml::CompiledGeometryHandle g = geometry.emplace_back(square());
   // Made with new and not through texture(), because these two records are handed to
   // ReleaseTexture.
   RmlUiBackend::RmlUiTexture *const other = new RmlUiBackend::RmlUiTexture{new TG::Image, nullptr};
   RmlUiBackend::RmlUiTexture *const batch = new RmlUiBackend::RmlUiTexture{new TG::Image, nullptr};
   render().RenderGeometry(g, {0, 0}, Rml::TextureHandle(batch));
   render().ReleaseTexture(Rml::TextureHandle(other));
   EXPECT_EQ(DrawRecord::ends, 0);
   // The batch still draws with this texture, so it has to end when the texture is released.
   render().ReleaseTexture(Rml::TextureHandle(batch));
   EXPECT_EQ(DrawRecord::ends, 1);
   EXPECT_FALSE(render().batchOpen);
}

TEST_F(RenderBatches, verticesBecomeScreenPointsOfWholeTriangles)
{
   // 7 indices: two triangles, the seventh ignored; an index past the vertices drops its triangle
   const Rml::CompiledGeometryHandle seven = geometry.emplace_back(square({0, 1, 2, 2, 1, 3, 0}));
   render().RenderGeometry(seven, {640, 360}, 0);
   ASSERT_EQ(DrawRecord::triangles.size(), 2u);
   const DrawRecord::Vtx &centre = DrawRecord::triangles[0][0];
   EXPECT_NEAR(centre.x, 0, 1e-5);                 // pixel (640, 360) is the screen's centre
   EXPECT_NEAR(centre.y, 0, 1e-5);
   const DrawRecord::Vtx &corner = DrawRecord::triangles[1][2];
   // The screen is 2 * 16 / 9 wide and 2 high, with y pointing up: 10 px right is about 0.0278,
   // and 10 px down is -0.0278.
   EXPECT_NEAR(corner.x, 10 * 2 * (16.f / 9) / 1280, 1e-5); // pixel (650, 370)
   EXPECT_NEAR(corner.y, -10 * 2.f / 720, 1e-5);
   EXPECT_EQ(corner.a, 255);
   // Index 9 lies past the four vertices, so the count of triangles stays at two.
   const Rml::CompiledGeometryHandle outside = geometry.emplace_back(square({0, 1, 9}));
   render().RenderGeometry(outside, {0, 0}, 0);
   EXPECT_EQ(DrawRecord::triangles.size(), 2u);

   // a null texture draws the white fallback
   ASSERT_EQ(DrawRecord::batches.size(), 1u);
   // Both draws had the null texture, so they share this one batch, even though the second added
   // no triangle.
   EXPECT_EQ(DrawRecord::batches[0], RmlUiBackend::WhiteTexture());
}

TEST_F(RenderBatches, aTransformWithoutDivisorMovesPointsByItsXAndYRows)
{
   Rml::Matrix4f m = Rml::Matrix4f::Identity();
   float *const e = m.data();
   e[12] = 640; e[13] = 360;                       // a translation to the centre
   // These are entries of the W row, whose remaining one, e[11], is already 0 in the identity. W
   // is then 0 for every point, and dividing by it would send the square to infinity instead of
   // the centre.
   e[3] = e[7] = e[15] = 0;                        // W = 0: taken as 1
   render().SetTransform(&m);
   render().RenderGeometry(geometry.emplace_back(square()), {0, 0}, 0);
   ASSERT_FALSE(DrawRecord::triangles.empty());
   EXPECT_NEAR(DrawRecord::triangles[0][0].x, 0, 1e-5);
   EXPECT_NEAR(DrawRecord::triangles[0][0].y, 0, 1e-5);
}

TEST_F(RenderBatches, aPartialImageScalesTheTextureCoordinates)
{
   TG::Image partial;
   partial.partial = true;
   // Two different factors, so swapped axes would show: corner (1, 1) has to become (0.5, 0.25).
   partial.partialScale[0] = 0.5f;
   partial.partialScale[1] = 0.25f;
   render().RenderGeometry(geometry.emplace_back(square()), {0, 0}, texture(partial));
   ASSERT_EQ(DrawRecord::triangles.size(), 2u);
   const DrawRecord::Vtx &last = DrawRecord::triangles[1][2]; // texture corner (1, 1)
   EXPECT_FLOAT_EQ(last.u, 0.5f);
   EXPECT_FLOAT_EQ(last.v, 0.25f);
}

TEST_F(RenderBatches, aTypeResetInsideTheBatchSelectsTheTypeAgain)
{
   const Rml::CompiledGeometryHandle g = geometry.emplace_back(square());
   render().RenderGeometry(g, {0, 0}, 0);
   DrawRecord::typeWasReset = true;               // something flushed VI and cleared its type
   // Same texture and an open batch, so nothing else would prompt a new selection. The type has to
   // be checked on this draw too, and chosen again without opening a second batch.
   render().RenderGeometry(g, {0, 0}, 0);
   EXPECT_EQ(DrawRecord::typeSelections, 1);
   EXPECT_EQ(DrawRecord::batches.size(), 1u);
}

TEST_F(RenderBatches, theScissorIsSetInScreenUnitsOnlyWhileEnabled)
{
   render().SetScissorRegion({{640, 0}, {1280, 360}}); // the top-right quarter
   // The region is only remembered while the scissor is off; enabling it applies the region
   // without it being set again.
   EXPECT_TRUE(DrawRecord::clips.empty());
   render().EnableScissorRegion(true);
   render().EnableScissorRegion(false);
   ASSERT_EQ(DrawRecord::clips.size(), 2u);
   // Left, bottom, right, top: pixel x 640 to 1280 becomes 0 to 16 / 9, and pixel y 360 up to 0
   // becomes 0 to 1.
   EXPECT_EQ(DrawRecord::clips[0], "0.000000 0.000000 1.777778 1.000000");
   EXPECT_EQ(DrawRecord::clips[1], "none");
}

} // namespace
