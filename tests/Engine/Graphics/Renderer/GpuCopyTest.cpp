// Copies between images on the GPU, drawn with the built "Main" set's plain image technique on a
// real display, the destinations read back after the frame: stretched rectangles, blending off
// and the caller's alpha mode back, a copy onto itself, the twin view for the main colour, and a
// screen rectangle.
#include "Graphics/Image/Image.h"
#include "Graphics/Renderer/DisplayState.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/SRGBTables.h"
#include "Misc/Shape.h"

#include "EngineDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace TG {
namespace {

struct Rgba { int r, g, b, a; };

::testing::AssertionResult Near(const Rgba &got, const Rgba &want)
{
   if(std::abs(got.r - want.r) <= 1 && std::abs(got.g - want.g) <= 1 && std::abs(got.b - want.b) <= 1 && std::abs(got.a - want.a) <= 1)
      return ::testing::AssertionSuccess();
   return ::testing::AssertionFailure() << got.r << ", " << got.g << ", " << got.b << ", " << got.a << " instead of " << want.r << ", " << want.g
                                        << ", " << want.b << ", " << want.a;
}

// The top level of a four-byte image as rows of pixels.
struct Pixels {
   Int w = 0, h = 0;
   std::vector<Byte> bytes;
   Rgba at(Int x, Int y)const { const Byte *p = &bytes[size_t(4 * (y * w + x))]; return {p[0], p[1], p[2], p[3]}; }
};

Pixels ReadBack(Image &image)
{
   Pixels out;
   if(!image.lock(LOCK_READ)) return out;
   out.w = image.w;
   out.h = image.h;
   for(Int y = 0; y < image.h; y++) out.bytes.insert(out.bytes.end(), image.lockData + y * image.pitch, image.lockData + y * image.pitch + 4 * image.w);
   image.unlock();
   return out;
}

template<typename F> Bool Fill(Image &image, F pixel)
{
   if(!image.lock(LOCK_WRITE)) return false;
   for(Int y = 0; y < image.h; y++)
      for(Int x = 0; x < image.w; x++) {
         const Rgba c = pixel(x, y);
         Byte *const p = image.lockData + y * image.pitch + 4 * x;
         p[0] = Byte(c.r); p[1] = Byte(c.g); p[2] = Byte(c.b); p[3] = Byte(c.a);
      }
   image.unlock();
   return true;
}

class GpuCopy : public Fixture::EngineDisplay {
protected:
   void SetUp() override
   {
      EngineDisplay::SetUp();
      if(IsSkipped() || HasFatalFailure()) return;
      ASSERT_TRUE(D.create());
   }
   void TearDown() override
   {
      for(ImageRTPtr *holder : {&dest, &other}) holder->clear();
      for(Image *image : {&checker, &grey}) image->del();
      UntrackImage(mainColor);
      mainColor.del();
      EngineDisplay::TearDown();
   }
   ImageRTPtr target(Int w, Int h)
   {
      ImageRTDesc d;
      d.w = w;
      d.h = h;
      d.rtClass = IMAGE_RT_RGBA;
      ImageRTPtr made;
      EXPECT_TRUE(made.find(d));
      return made;
   }
   // A 1 x 1 grey stretched over the whole target.
   void clear(ImageRT &rt)
   {
      if(!grey.vkImage) {
         ASSERT_TRUE(grey.create(1, 1, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1));
         ASSERT_TRUE(Fill(grey, [](Int, Int) { return Rgba{90, 90, 90, 255}; }));
      }
      grey.copyGpu(rt, false, nullptr, nullptr);
   }

   Image checker, grey;
   ImageRT mainColor;
   ImageRTPtr dest, other;
};

// Cell (x, y) of the 4 x 4 checker; every other cell is fully transparent.
Rgba Cell(Int x, Int y) { return {16 + 64 * x, 16 + 64 * y, (x + y) % 2 ? 200 : 40, (x + y) % 2 ? 0 : 255}; }

// What the linear clamped sampler gives at texel coordinates (tx, ty) of the checker.
Rgba Filtered(Dbl tx, Dbl ty)
{
   tx -= 0.5;
   ty -= 0.5;
   const Int x0 = Int(std::floor(tx)), y0 = Int(std::floor(ty));
   const Dbl fx = tx - x0, fy = ty - y0;
   const auto cell = [](Int x, Int y) { return Cell(std::clamp(x, 0, 3), std::clamp(y, 0, 3)); };
   const Rgba a = cell(x0, y0), b = cell(x0 + 1, y0), c = cell(x0, y0 + 1), d = cell(x0 + 1, y0 + 1);
   const auto mix = [&](int Rgba::*ch) { return int(std::lround((a.*ch * (1 - fx) + b.*ch * fx) * (1 - fy) + (c.*ch * (1 - fx) + d.*ch * fx) * fy)); };
   return {mix(&Rgba::r), mix(&Rgba::g), mix(&Rgba::b), mix(&Rgba::a)};
}

TEST_F(GpuCopy, aCheckerStretchedOntoARectangleShowsItsCellsThereAndNothingElseChanges)
{
   ASSERT_TRUE(checker.create(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1));
   ASSERT_TRUE(Fill(checker, Cell));
   dest = target(256, 256);
   ASSERT_TRUE(dest);
   {
      const ScopedSyncLock guard(D.GpuLock);
      clear(*dest.get());
      SetAlphaMode(ALPHA_BLEND);
      const Recti rect{{64, 112}, {192, 144}}; // 128 x 32: cells of 32 x 8
      dest->discardPending = false;
      checker.copyGpu(*dest.get(), false, nullptr, &rect);
      EXPECT_FALSE(dest->discardPending) << "a part of the target was discarded";
      EXPECT_EQ(DisplayStates[0].alphaMode(), ALPHA_BLEND) << "the caller's alpha mode was not put back";

      Renderer.setMainTargets();           // a copy onto itself touches no target
      dest->copyGpu(*dest.get(), true, nullptr, nullptr);
      EXPECT_EQ(Renderer.cur[0], Renderer.curMain);
      EXPECT_FALSE(dest->discardPending);
      SetAlphaMode(ALPHA_NONE);
   }
   endFrame();
   const Pixels shown = ReadBack(*dest.get());
   ASSERT_EQ(shown.w, 256);
   for(Int y = 0; y < 4; y++)
      for(Int x = 0; x < 4; x++)             // transparent cells too: blending was off
         for(const Vec2i in : {Vec2i{16, 4}, Vec2i{2, 1}, Vec2i{29, 6}}) { // pixels of cells of 32 x 8
            const Int px = 64 + 32 * x + in.x, py = 112 + 8 * y + in.y;
            EXPECT_TRUE(Near(shown.at(px, py), Filtered((px + 0.5 - 64) / 32, (py + 0.5 - 112) / 8))) << "cell " << x << ", " << y << " at " << px << ", " << py;
         }
   const Rgba greyed{90, 90, 90, 255};
   for(const Vec2i p : {Vec2i{0, 0}, Vec2i{63, 120}, Vec2i{192, 120}, Vec2i{100, 111}, Vec2i{100, 144}, Vec2i{255, 255}})
      EXPECT_TRUE(Near(shown.at(p.x, p.y), greyed)) << p.x << ", " << p.y;
}

// The main colour is stored linear with an sRGB hardware type: through the destination's twin view
// its bytes arrive unchanged, where another source's are decoded on the way.
TEST_F(GpuCopy, theMainColourKeepsItsBytesThroughTheTwinView)
{
   ASSERT_TRUE(mainColor.ensureRT(8, 8, IMAGE_R8G8B8A8_SRGB, IMAGE_RT, 1, 1));
   const auto ramp = [](Int x, Int y) { const Int v = 4 * (8 * y + x); return Rgba{v, 255 - v, (v * 3) % 256, 255}; };
   ASSERT_TRUE(Fill(mainColor, ramp));
   mainColor.type = IMAGE_R8G8B8A8;
   dest = target(8, 8);
   other = target(8, 8);
   ASSERT_TRUE(dest && other && dest.get() != other.get());
   ASSERT_NE(dest->twinView, nullptr);
   const VkImageView view = dest->vkView;
   const UInt format = dest->currentFormat;
   {
      const ScopedSyncLock guard(D.GpuLock);
      ImageRT *const keptMain = Renderer.main;
      Renderer.main = &mainColor;
      mainColor.copyGpu(*dest.get(), false, nullptr, nullptr);
      Renderer.main = keptMain;
      mainColor.copyGpu(*other.get(), false, nullptr, nullptr);
   }
   EXPECT_EQ(dest->vkView, view);          // swapped back after the draw
   EXPECT_EQ(dest->currentFormat, format);
   endFrame();
   const Pixels kept = ReadBack(*dest.get()), decoded = ReadBack(*other.get());
   ASSERT_EQ(kept.w, 8);
   ASSERT_EQ(decoded.w, 8);
   const auto linear = [](int v) { return int(std::lround(SRGBToLinearTable[v] * 255)); };
   for(Int y = 0; y < 8; y++)
      for(Int x = 0; x < 8; x++) {
         const Rgba c = ramp(x, y);
         EXPECT_TRUE(Near(kept.at(x, y), c)) << x << ", " << y;
         EXPECT_TRUE(Near(decoded.at(x, y), Rgba{linear(c.r), linear(c.g), linear(c.b), 255})) << x << ", " << y;
      }
}

TEST_F(GpuCopy, aScreenRectangleCopiesTheSourcePixelsUnderIt)
{
   const Rgba quarters[2][2] = {{{200, 0, 0, 255}, {0, 200, 0, 255}}, {{0, 0, 200, 255}, {200, 200, 0, 255}}}; // [row][column], top row first
   other = target(64, 32);                 // stands for the full screen
   dest = target(32, 16);
   ASSERT_TRUE(dest && other);
   Image solid[2][2];
   const Flt hx = D.screenSize.x / 2, hy = D.screenSize.y / 2;
   {
      const ScopedSyncLock guard(D.GpuLock);
      for(Int y = 0; y < 2; y++)
         for(Int x = 0; x < 2; x++) {
            ASSERT_TRUE(solid[y][x].create(1, 1, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1));
            ASSERT_TRUE(Fill(solid[y][x], [&](Int, Int) { return quarters[y][x]; }));
            const Recti quarter{{32 * x, 16 * y}, {32 * x + 32, 16 * y + 16}};
            solid[y][x].copyGpu(*other.get(), false, nullptr, &quarter);
         }
      clear(*dest.get());
      other->copyScreenRect(*dest.get(), Rect{{0, 0}, {hx, hy}}); // the top right quarter: pixels (16, 0) to (32, 8)
   }
   endFrame();
   for(auto &row : solid) for(Image &image : row) image.del();
   const Pixels shown = ReadBack(*dest.get());
   ASSERT_EQ(shown.w, 32);
   for(const Vec2i p : {Vec2i{16, 0}, Vec2i{24, 4}, Vec2i{31, 7}})
      EXPECT_TRUE(Near(shown.at(p.x, p.y), quarters[0][1])) << p.x << ", " << p.y;
   for(const Vec2i p : {Vec2i{8, 4}, Vec2i{15, 4}, Vec2i{24, 8}, Vec2i{8, 12}})
      EXPECT_TRUE(Near(shown.at(p.x, p.y), Rgba{90, 90, 90, 255})) << p.x << ", " << p.y;
}

// The window's image has no view to sample: a screen rectangle of it is blitted into the part of
// the destination under it, clipped where the rectangle leaves the screen; the rest keeps its pixels.
TEST_F(GpuCopy, aScreenRectangleOfTheWindowIsBlittedClippedToTheScreen)
{
   ImageRT &window = Renderer.swapchainColor;
   ImageRTDesc d;
   d.w = window.w / 2;
   d.h = window.h / 2;
   d.rtClass = ColorTargetClass(window);
   ASSERT_TRUE(dest.find(d));
   const Flt hx = D.screenSize.x / 2, hy = D.screenSize.y / 2;
   {
      const ScopedSyncLock guard(D.GpuLock);
      clear(*dest.get());
      Renderer.setTargets(&window, nullptr, nullptr, nullptr, nullptr);
      D.clear(255, 255, 255, 255);         // white in any encoding the window's image has
      window.copyScreenRect(*dest.get(), Rect{{-2 * hx, -hy}, {0, 2 * hy}}); // the left half, reaching past the left and top edges
   }
   endFrame();
   const Pixels shown = ReadBack(*dest.get());
   ASSERT_EQ(shown.w, d.w);
   const Rgba kept = shown.at(d.w - 1, 0);
   EXPECT_LT(kept.r, 235);                 // the grey the destination was cleared to
   for(const Vec2i p : {Vec2i{0, 0}, Vec2i{d.w / 4, d.h / 2}, Vec2i{d.w / 2 - 1, d.h - 1}})
      EXPECT_TRUE(Near(shown.at(p.x, p.y), Rgba{255, 255, 255, 255})) << p.x << ", " << p.y;
   for(const Vec2i p : {Vec2i{d.w / 2, 0}, Vec2i{3 * d.w / 4, d.h / 2}, Vec2i{d.w - 1, d.h - 1}})
      EXPECT_TRUE(Near(shown.at(p.x, p.y), kept)) << p.x << ", " << p.y;
}

} // namespace
} // namespace TG
