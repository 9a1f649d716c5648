// TG_VK_CS_TEST: once per run, "Main"'s "ComputeTest" is dispatched into a 16 x 16 storage target
// over three frames and one texel read back against the colour the stage writes.
#include "Graphics/Display/ComputeSelfTest.h"

#include "Graphics/Display/Device.h"
#include "Graphics/Gpu/ImageLayout.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Pixel/ImageType.h"
#include "Graphics/Pixel/PixelAccess.h"
#include "Graphics/Renderer/ImageRT.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Graphics/Display/VulkanBinding.h"
#include "Misc/Log.h"
#include "Misc/Number.h"
#include "Misc/Text.h"
#include "Platform/Platform.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace TG {

VkComputeSelfTestState VkCsTest;

namespace {

// A missing file is polled for from call 240 on and given up at call 3001. Finished lies above
// Dispatches, so one progress counter serves as both dispatch count and end mark.
constexpr Int WaitCalls = 240, GiveUpCall = 3001, Finished = 100, Dispatches = 3;

// Null until the test makes the target, and null again after a failed creation or the release.
std::unique_ptr<ImageRT> &Target() { static std::unique_ptr<ImageRT> t; return t; }

// Reads the environment only while enabled is negative, so a value of 0 or 1 set beforehand
// overrides the variable.
Bool SwitchOn()
{
   if(VkCsTest.enabled < 0)
   {
      CChar8 *const v = Platform::GetEnv("TG_VK_CS_TEST");
      VkCsTest.enabled = v && TextToInt(v) != 0 ? 1 : 0;
   }
   return VkCsTest.enabled > 0;
}

// Null both for no file and for a dummy held in its place, so the caller keeps waiting in either
// case.
ShaderFile *RealMain()
{
   ShaderFile *const file = VkCsTest.mainFile ? VkCsTest.mainFile() : Sh.shader;
   if(!file || ShaderFileCache.dummy(file)) return nullptr;
   return file;
}

// Ends the test with its verdict: later calls return at their first check. The target stays alive
// until the release.
void Finish(const Str &line)
{
   LogLine(line);
   VkCsTest.progress = Finished;
}

Str Three(Dbl v)
{
   char text[32];
   std::snprintf(text, sizeof(text), "%.3f", v);
   return Str(text);
}

} // namespace

// Each call does one step and returns, and the state kept between calls lets the next one resume.
// If no dispatch is skipped, calls 240, 241 and 242 dispatch and call 243 reads back.
void VkComputeShaderSelfTest()
{
   if(!SwitchOn() || VkCsTest.progress >= Finished) return;
   if(++VkCsTest.calls < WaitCalls) return;
   ShaderFile *const file = RealMain();
   if(!file)
   {
      if(VkCsTest.calls >= GiveUpCall) Finish("[CS_TEST] FAIL: 'Main' shader file never became real (pak not mounted)");
      return;
   }
   std::unique_ptr<ImageRT> &target = Target();
   if(!target)
   {
      target = std::make_unique<ImageRT>();
      if(!target->ensureRT(16, 16, IMAGE_F16_4, IMAGE_RT)) { target.reset(); Finish("[CS_TEST] FAIL: storage RT create failed"); return; }
      const Bool uav = VkFormatSupportsStorage(VkFormat(ImageTypeInfos[target->hwType].format));
      LogLine(Str("[CS_TEST] RT created 16x16 IMAGE_F16_4, hasUAV=") + (uav ? "1" : "0"));
      if(!uav) { Finish("[CS_TEST] FAIL: RT has no STORAGE usage (hasUAV=0)"); return; }
   }
   if(!VkCsTest.realLogged)
   {
      VkCsTest.realLogged = true;
      LogLine(Str("[CS_TEST] 'Main' real, computeShaders()=") + file->computeShaders.elms());
   }
   Str message;
   ComputeShader *const cs = file->computeFind("ComputeTest", &message);
   if(!cs)
   {
      Finish(Str("[CS_TEST] FAIL: computeFind(\"ComputeTest\")=null  computeShaders()=") + file->computeShaders.elms() + "  msg='" + message +
             "' (validate() may have failed to build the compute pipeline)");
      return;
   }
   if(VkCsTest.progress < Dispatches)
   {
      // the storage image's name lives only in the stage
      if(cs->storageImages.elms())
         if(ShaderRWImage *const slot = ShaderRWImages.lockedGet(cs->storageImages[0].name)) slot->set(target.get());
      // An unchanged skip counter after the commit means the dispatch went through; a skipped one
      // does not count and is tried again at the next call.
      const ULong before = VkSkippedDispatches;
      cs->commit(2, 2);
      if(VkSkippedDispatches == before) VkCsTest.progress++;
      return;
   }
   // Values outside the colour range: if the lock fails, the log shows -9 and an error of 999,
   // which tells a failed readback from a wrong colour.
   Dbl r = -9, g = -9, b = -9, a = -9, err = 999;
   Bool pass = false;
   if(target->lock(LOCK_READ))
   {
      Color c{};
      GetPixelColor(c, target->lockData, *target, false, 0, 0, 0);
      r = c.r / 255.0; g = c.g / 255.0; b = c.b / 255.0; a = c.a / 255.0;
      target->unlock();
      // The four channel errors are summed. A texel read as 64, 128, 191, 255 gives about 0.001 +
      // 0.002 + 0.001 + 0 = 0.004, well within the 0.05 allowed for rounding.
      err = std::fabs(r - 0.25) + std::fabs(g - 0.5) + std::fabs(b - 0.75) + std::fabs(a - 1);
      pass = err < 0.05;
   }
   Finish(Str("[CS_TEST] readback=(") + Three(r) + ", " + Three(g) + ", " + Three(b) + ", " + Three(a) + ")  expected=(0.25, 0.5, 0.75, 1)  err=" +
          Three(err) + "  => " + (pass ? "PASS" : "FAIL"));
}

void VkComputeSelfTestRelease()
{
   if(ShaderRWImages.lock.initialised())
   {
      // no slot may keep pointing at the target once it is gone
      const ScopedSyncLock guard(ShaderRWImages.lock);
      for(Int i = 0; i < ShaderRWImages.elms(); i++)
      {
         ShaderRWImage &slot = ShaderRWImages[i];
         // Without a target this matches only entries that are null already, so a release with
         // nothing to free changes nothing.
         for(const Image *&img : slot.image) if(img == Target().get()) img = nullptr;
      }
   }
   Target().reset();
}

Bool VkComputeSelfTestHasTarget() { return Target() != nullptr; }

} // namespace TG
