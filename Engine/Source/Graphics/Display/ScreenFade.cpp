// The screen fade: a captured picture of the screen cross-fades into the frames drawn after it.
// The frame step draws a running fade and captures for an asked-for one; the application's update
// lowers the progress with time and drops the picture at 0.
#include "Graphics/Display/Display.h"

#include "Graphics/Display/DisplayParams.h"
#include "Graphics/Renderer/DisplayState.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Pixel/ImageType.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderParam.h"

namespace TG {

namespace {

Shader *Technique(const Str8 &name) { return Sh.shader ? Sh.shader->find(name) : nullptr; }

void BindImage(CChar8 *name, const Image *image)
{
   if(ShaderImage *const slot = FindShaderImage(name)) slot->set(image);
}

} // namespace

void Display::fade(Dbl delta)
{
   if(!fadeImage) return;
   fadeProgress -= Flt(delta * fadeSpeed);
   if(fadeProgress > 0) return;
   const ScopedSyncLock guard(GpuLock);    // the picture goes back to the pool
   fadeImage.clear();
   fadeWanted = false;
   fadeProgress = 0;
}

void Display::fadeStep()
{
   if(fadeImage && fadeAllowed) drawFade();
   if(!fadeWanted) return;
   fadeWanted = false;
   fadeProgress = 1;
   ImageRT *const source = Renderer.main;
   if(!source) return;
   ImageRTDesc desc;
   desc.w = Renderer.swapchainColor.w;
   desc.h = Renderer.swapchainColor.h;
   desc.rtClass = ImageTypeInfos[Renderer.swapchainColor.hwType].highPrecision ? IMAGE_RT_SRGB_H : IMAGE_RT_SRGB;
   ImageRTPtr captured;
   if(!captured.find(desc)) { fadeImage.clear(); return; }
   source->copyGpu(*captured.get(), true, nullptr, nullptr);
   fadeImage = captured;
}

Bool Display::drawFade()
{
   if(!fadeImage) return false;
   ImageRT &picture = *fadeImage.get();
   Renderer.setTargets(Renderer.cur[0], Renderer.cur[1], Renderer.cur[2], Renderer.cur[3], Renderer.curDepth, !viewport.full);
   if(fadeProgress >= 1)
   {
      const AlphaMode alpha = SetAlphaMode(ALPHA_NONE);
      if(Shader *const draw = Technique(Str8("Draw00")))
      {
         BindImage("Img", &picture);
         draw->drawUV();
      }
      SetAlphaMode(alpha);
      return true;
   }
   const Vec4 progress(fadeProgress, 0, 0, 0);
   SetParamPadded(Sh.ColorParam[0], &progress, sizeof(progress));
   ImageRTPtr copy;
   Renderer.copyTarget(copy);
   if(!copy)
   {
      if(Shader *const drawA = Technique(Str8("DrawA")))
      {
         BindImage("Img", &picture);
         drawA->drawUV();
      }
      return true;
   }
   const AlphaMode alpha = SetAlphaMode(ALPHA_NONE);
   ImageRT *const target = Renderer.cur[0];
   // Through the linear twins all three carry the stored bytes, and the blend runs on those; a
   // target without a twin is written through its own view, so the pictures are sampled through
   // theirs too (a twin read into an sRGB view would be encoded twice).
   const Bool twins = target && target->twinView;
   const Bool pictureTwin = twins && picture.twinView, copyTwin = twins && copy->twinView;
   const auto swapViews = [&] {            // there and back: the target rebound with its depth either way
      if(pictureTwin) picture.swapView();
      if(copyTwin) copy->swapView();
      if(twins)
      {
         target->swapViewFormat();
         Renderer.targetsInvalid = true;
      }
      Renderer.setTargets(Renderer.cur[0], Renderer.cur[1], Renderer.cur[2], Renderer.cur[3], Renderer.curDepth, !viewport.full);
   };
   swapViews();
   BindImage("Img", &picture);
   BindImage("Img1", copy.get());
   if(Shader *const fadeDraw = Technique(TechniqueName("Fade", !pictureTwin, !copyTwin, !twins))) fadeDraw->drawUV();
   swapViews();
   SetAlphaMode(alpha);
   return true;
}

} // namespace TG
