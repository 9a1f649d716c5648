// The atmosphere's look-up tables bound to the sky shaders' slots on lavapipe: the two 1x1
// fallbacks made and cleared once, read back after the frame, the tables that exist bound in
// their place, and the renderer's targets as they were before the binding.
#include <gtest/gtest.h>

#include "Engine/Graphics/Display/FrameRecording.h"
#include "Engine/Graphics/Gpu/Recorders.h"
#include "RendererFixture.h"

#include "Graphics/Lighting/Sky.h"
#include "Graphics/Shader/ShaderParam.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace TG {
namespace {

// Decodes an IEEE half: sign in bit 15, exponent in bits 10 to 14, mantissa in the low 10 bits.
// For example 0x3C00 has exponent 15 and mantissa 0, giving 1024 * 2^(15 - 25) = 1.
Flt HalfToFloat(const UShort h)
{
   const Int exponent = h >> 10 & 31, mantissa = h & 1023;
   const Flt sign = h & 0x8000 ? -1.0f : 1.0f;
   // Zero and subnormals have no implicit leading bit, so the mantissa counts steps of 2^-24
   // directly.
   if(!exponent) return sign * std::ldexp(Flt(mantissa), -24);
   if(exponent == 31) return mantissa ? NAN : sign * INFINITY;
   // OR-ing in 1024 restores the implicit bit. The mantissa is then an integer scaled by 2^10,
   // hence 25 rather than the bias of 15.
   return sign * std::ldexp(Flt(mantissa | 1024), exponent - 25);
}

// Global, so it carries over between tests; a test that counts has to zero it first.
Int FailedCreations = 0;
Bool FailingCreate(ImageRT &) { FailedCreations++; return false; }

class AtmosphereLuts : public Fixture::RendererDevice {
protected:
   Fixture::FrameRecording recording;
   // AtmosphereLinks holds raw pointers to these members, so the links must be dropped before the
   // fixture is destroyed; the release in TearDown does that.
   ShaderImage slots[AtmosphereLutSlots], distant;
   ImageRTPtr scene;                       // the frame's own target, current before each binding

   void SetUp() override
   {
      RendererDevice::SetUp();
      // A fatal assertion in the base SetUp only returns from that function, so without this check
      // recording would begin on a device that was not set up.
      if(HasFatalFailure()) return;
      recording.begin(gpu);
      ImageRTDesc d;
      d.w = d.h = 8;
      d.rtClass = IMAGE_RT_RGBA;
      ASSERT_TRUE(scene.find(d));
      for(Int i = 0; i < AtmosphereLutSlots; i++) AtmosphereLinks.lutSlots[i] = &slots[i];
   }
   void TearDown() override
   {
      // The recorded commands are finished before the images they use are released. A test that
      // read pixels back has already called this, and then it runs again with cb null.
      finish();
      Atmosphere.release();                // its images go before the device
      AtmosphereFallbackCreate = nullptr;
      scene.clear();
      // These globals outlive the fixture; resetting them keeps the next test from seeing this
      // one's command buffer, scope or barriers.
      VkCurrentCommandBuffer = VK_NULL_HANDLE;
      VkRenderingScope.clear();
      VkPendingRTBarriers.clear();
      VkCommandRecording = VkRenderingActive = false;
      RendererDevice::TearDown();
   }
   void finish()
   {
      recording.finish(gpu);
      recording.cb = VK_NULL_HANDLE;
   }
   // The target checks also run when the binding fails, so a refused fallback must restore the
   // scene too. They are non-fatal, and the caller still gets the result.
   Bool bindFromTheScene()
   {
      Renderer.setTargets(scene.get(), nullptr, nullptr, nullptr, nullptr);
      const Bool bound = Atmosphere.bindLuts();
      EXPECT_EQ(Renderer.cur[0], scene.get()) << "the targets before the binding are current again";
      EXPECT_EQ(Renderer.cur[1], nullptr);
      EXPECT_EQ(Renderer.curDepth, nullptr);
      return bound;
   }
   // Reads the first texel, four halves in 8 bytes, so the image must be IMAGE_F16_4. Call
   // finish() first, or the recorded clear has not reached the image. A failed lock yields -1 in
   // each channel, which matches no expected colour.
   static Vec4 pixel(ImageRT &image)
   {
      Vec4 c{-1, -1, -1, -1};
      if(!image.lock(LOCK_READ)) return c;
      UShort h[4];
      std::memcpy(h, image.lockData, sizeof h);
      image.unlock();
      return Vec4(HalfToFloat(h[0]), HalfToFloat(h[1]), HalfToFloat(h[2]), HalfToFloat(h[3]));
   }
};

void ExpectColor(const Vec4 &got, const Vec4 &want, const char *what)
{
   // Exact comparison is fine here because 0 and 1 are exact in half precision; a NaN fails it.
   EXPECT_TRUE(got.x == want.x && got.y == want.y && got.z == want.z && got.w == want.w)
      << what << ": " << got.x << ", " << got.y << ", " << got.z << ", " << got.w;
}

TEST_F(AtmosphereLuts, withoutTablesTheSlotsSampleTheClearedFallbacks)
{
   AtmosphereLinks.distantLut = &distant;
   Fixture::ClearCounter clears;
   ASSERT_TRUE(bindFromTheScene());
   EXPECT_EQ(clears.count, 2);
   EXPECT_TRUE(AtmosphereLinks.fallbacksReady);
   EXPECT_EQ(Atmosphere.fallbackA.hwType, IMAGE_F16_4);
   EXPECT_EQ(Atmosphere.fallbackA.w, 1);
   EXPECT_EQ(slots[0].image[0], &Atmosphere.fallbackA);
   for(Int i = 1; i < AtmosphereLutSlots; i++) EXPECT_EQ(slots[i].image[0], &Atmosphere.fallbackB) << i;
   EXPECT_EQ(distant.image[0], &Atmosphere.fallbackB);
   // Vulkan requires rendering to end before its command buffer does, so this precedes finish().
   VkEndRendering();
   finish();
   ExpectColor(pixel(Atmosphere.fallbackA), Vec4(1, 1, 1, 1), "slot 0's fallback");
   ExpectColor(pixel(Atmosphere.fallbackB), Vec4(0, 0, 0, 1), "the others' fallback");
}

TEST_F(AtmosphereLuts, aSecondBindingClearsNothingAndBindsTheTablesThatExist)
{
   ASSERT_TRUE(bindFromTheScene());        // no "AtmoDistantLut" in the shader set: still bound
   EXPECT_EQ(AtmosphereLinks.distantLut, nullptr);
   ASSERT_TRUE(Atmosphere.luts[2].ensureRT(4, 4, IMAGE_F16_4, IMAGE_RT));
   // Emptied so that the checks below can only pass through the second binding, not through what
   // the first one left.
   for(ShaderImage &slot : slots) slot.set(nullptr);
   Fixture::ClearCounter clears;
   ASSERT_TRUE(bindFromTheScene());
   EXPECT_EQ(clears.count, 0);
   EXPECT_EQ(slots[0].image[0], &Atmosphere.fallbackA);
   EXPECT_EQ(slots[1].image[0], &Atmosphere.fallbackB);
   EXPECT_EQ(slots[2].image[0], &Atmosphere.luts[2]);
   EXPECT_EQ(slots[3].image[0], &Atmosphere.fallbackB);
   VkEndRendering();
}

TEST_F(AtmosphereLuts, aFallbackThatCannotBeMadeReleasesBothAndTheNextCallTriesAgain)
{
   // With A already made, only B reaches the failing hook, which is why one failed creation is
   // expected and A's release is a real check.
   ASSERT_TRUE(Atmosphere.fallbackA.ensureRT(1, 1, IMAGE_F16_4, IMAGE_RT)); // one made, the other refused
   AtmosphereFallbackCreate = FailingCreate;
   FailedCreations = 0;
   EXPECT_FALSE(bindFromTheScene());
   EXPECT_EQ(FailedCreations, 1);
   EXPECT_EQ(Atmosphere.fallbackA.type, IMAGE_NONE);
   EXPECT_EQ(Atmosphere.fallbackB.type, IMAGE_NONE);
   EXPECT_FALSE(AtmosphereLinks.fallbacksReady);
   EXPECT_EQ(slots[0].image[0], nullptr);
   AtmosphereFallbackCreate = nullptr;
   EXPECT_TRUE(bindFromTheScene());
   EXPECT_EQ(slots[0].image[0], &Atmosphere.fallbackA);
   VkEndRendering();
}

// Release deletes the tables 0, 1, 4, 2, 3, then the fallbacks and the further images; the exit
// destructor after it finds nothing left to delete.
TEST_F(AtmosphereLuts, releaseDeletesTheElevenImagesInItsOrderAndTheDestructorNothingMore)
{
   std::vector<uint64_t> expected;
   {
      AtmosphereClass atmosphere;
      ImageRT *const order[AtmosphereImageCount] = {&atmosphere.luts[0], &atmosphere.luts[1], &atmosphere.luts[4], &atmosphere.luts[2],
         &atmosphere.luts[3], &atmosphere.fallbackA, &atmosphere.fallbackB, &atmosphere.further[0], &atmosphere.further[1],
         &atmosphere.further[2], &atmosphere.further[3]};
      for(ImageRT *image : order)
      {
         ASSERT_TRUE(image->ensureRT(1, 1, IMAGE_F16_4, IMAGE_RT));
         // Handles are noted now because release resets the images.
         expected.push_back(Fixture::HandleOf(image->vkImage));
      }
      // Both flags start opposite to the values checked after release, so the checks prove that
      // release writes them.
      atmosphere.flags[1] = 0;
      atmosphere.flags[2] = 1;
      Fixture::DestroyLog::handles.clear();
      atmosphere.release();
      // Deletion is deferred to the frame slots; retiring each slot carries it out and fills the
      // log.
      for(Int slot = 0; slot < VkFrameSlots; slot++) VkRetireFrameSlot(slot);
      std::vector<uint64_t> destroyed;
      // Keeps just the eleven images' handles, in log order, so other logged objects do not
      // disturb the comparison.
      for(const uint64_t h : Fixture::DestroyLog::handles)
         if(std::find(expected.begin(), expected.end(), h) != expected.end()) destroyed.push_back(h);
      EXPECT_EQ(destroyed, expected);
      for(ImageRT *image : order) EXPECT_EQ(image->type, IMAGE_NONE);
      EXPECT_EQ(atmosphere.flags[1], 1);
      EXPECT_EQ(atmosphere.flags[2], 0);
      for(ShaderImage *slot : AtmosphereLinks.lutSlots) EXPECT_EQ(slot, nullptr);
      // Emptied before the scope closes, so anything logged from here on comes from the
      // destructor.
      Fixture::DestroyLog::handles.clear();
   }
   // Retired again, since a deletion queued by the destructor would otherwise stay pending and go
   // unnoticed.
   for(Int slot = 0; slot < VkFrameSlots; slot++) VkRetireFrameSlot(slot);
   EXPECT_TRUE(Fixture::DestroyLog::handles.empty());
}

} // namespace
} // namespace TG
