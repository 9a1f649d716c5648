// Image copies on the GPU: one textured quad drawn through the immediate-mode buffer.
#include "Graphics/Image/Image.h"

#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/RenderingScope.h"
#include "Graphics/Display/RestingLayout.h"
#include "Graphics/Display/Swapchain.h"
#include "Graphics/Gpu/ImageLayout.h"
#include "Graphics/Renderer/DisplayState.h"
#include "Graphics/Renderer/ImageRT.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Renderer/VertexIndex.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Misc/Shape.h"

#include <cmath>
#include <cstring>

namespace TG {

namespace {

constexpr CChar8 *CopySourceImage = "Img"; // what "Draw00", the "Main" set's plain image drawing, samples

Int RoundHalfAway(const Dbl v) { return Int(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

struct SavedTargets {
   ImageRT *color[RendererColorTargets];
   ImageRT *depth;
   Bool     view;
};

// The swapchain image cannot be sampled (it has no view of its own): it is blitted instead, the
// source rectangle into the destination rectangle (null: whole), both clipped to their images with
// the scale kept. A destination covered whole or free to drop its contents starts from undefined
// contents; any other keeps what lies outside the rectangle. It is left in its resting layout.
// False when there is nothing to blit.
Bool BlitSwapchain(ImageRT &dest, const Recti *srcRect, const Recti *destRect)
{
   const VkCommandBuffer cb = VkCurrentCommandBuffer;
   if(!cb || !dest.vkImage || VkImageIndex < 0 || VkImageIndex >= VkSwapchainImages.elms()) return false;
   const Int sw = Renderer.swapchainColor.w, sh = Renderer.swapchainColor.h;
   Dbl s[2][2] = {{0, Dbl(sw)}, {0, Dbl(sh)}}, d[2][2] = {{0, Dbl(dest.w)}, {0, Dbl(dest.h)}}; // [axis][min, max]
   if(srcRect)  { s[0][0] = srcRect->min.x;  s[0][1] = srcRect->max.x;  s[1][0] = srcRect->min.y;  s[1][1] = srcRect->max.y; }
   if(destRect) { d[0][0] = destRect->min.x; d[0][1] = destRect->max.x; d[1][0] = destRect->min.y; d[1][1] = destRect->max.y; }
   Int so[2][2], dof[2][2];
   const Int sLimit[2] = {sw, sh}, dLimit[2] = {dest.w, dest.h};
   for(Int a = 0; a < 2; a++)
   {
      if(s[a][1] <= s[a][0] || d[a][1] <= d[a][0]) return false;
      const Dbl scale = (d[a][1] - d[a][0]) / (s[a][1] - s[a][0]); // destination pixels per source pixel
      // Clipped on the source, then on the destination, each moving the other side's edge along.
      Dbl s0 = std::max(s[a][0], 0.0), s1 = std::min(s[a][1], Dbl(sLimit[a]));
      Dbl d0 = d[a][0] + (s0 - s[a][0]) * scale, d1 = d[a][1] - (s[a][1] - s1) * scale;
      if(d0 < 0)             { s0 += -d0 / scale; d0 = 0; }
      if(d1 > dLimit[a])     { s1 -= (d1 - dLimit[a]) / scale; d1 = dLimit[a]; }
      so[a][0] = RoundHalfAway(s0); so[a][1] = RoundHalfAway(s1);
      dof[a][0] = RoundHalfAway(d0); dof[a][1] = RoundHalfAway(d1);
      if(so[a][1] <= so[a][0] || dof[a][1] <= dof[a][0]) return false;
   }
   VkEndRendering();                       // a destination drawn in the open scope rests first: its layout is known after this
   VkFlushRenderTargetBarriers();
   const Bool whole = dof[0][0] <= 0 && dof[1][0] <= 0 && dof[0][1] >= dest.w && dof[1][1] >= dest.h;
   const VkImageLayout from = whole || dest.discardPending ? VK_IMAGE_LAYOUT_UNDEFINED : VkImageLayout(dest.vkLayout);
   const VkImage source = VkSwapchainImages[VkImageIndex];
   VkTransitionImageLayout(cb, source, VkImageLayout(VkSwapchainLayout), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT,
                           VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT);
   VkSwapchainLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL; // the next scope moves it back
   VkTransitionImageLayout(cb, dest.vkImage, from, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
   VkImageBlit blit{};
   blit.srcSubresource = blit.dstSubresource = VkImageSubresourceLayers{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
   blit.srcOffsets[0] = VkOffset3D{so[0][0], so[1][0], 0};
   blit.srcOffsets[1] = VkOffset3D{so[0][1], so[1][1], 1};
   blit.dstOffsets[0] = VkOffset3D{dof[0][0], dof[1][0], 0};
   blit.dstOffsets[1] = VkOffset3D{dof[0][1], dof[1][1], 1};
   vkCmdBlitImage(cb, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dest.vkImage, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_NEAREST);
   VkTransitionImageLayout(cb, dest.vkImage, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VkRestingLayout(false), VK_IMAGE_ASPECT_COLOR_BIT);
   dest.vkLayout = UInt(VkRestingLayout(false));
   dest.discardPending = false;
   return true;
}

} // namespace

void Image::copyGpu(ImageRT &dest, const Bool restoreTargets, const Recti *srcRect, const Recti *destRect)const
{
   if(this == &dest) return;
   if(this == &Renderer.swapchainColor) {
      if(!destRect || (destRect->min.x <= 0 && destRect->min.y <= 0 && destRect->max.x >= dest.w && destRect->max.y >= dest.h)) dest.discard();
      if(BlitSwapchain(dest, srcRect, destRect) && restoreTargets) Renderer.targetsInvalid = true; // the blit ended the open scope
      if(restoreTargets) Renderer.setTargets(Renderer.cur[0], Renderer.cur[1], Renderer.cur[2], Renderer.cur[3], Renderer.curDepth, !D.viewport.full);
      return;
   }
   if(!destRect || (destRect->min.x <= 0 && destRect->min.y <= 0 && destRect->max.x >= dest.w && destRect->max.y >= dest.h)) dest.discard();
   SavedTargets saved{};
   if(restoreTargets) {
      std::memcpy(saved.color, Renderer.cur, sizeof(saved.color));
      saved.depth = Renderer.curDepth;
      saved.view = !D.viewport.full;
   }
   // The main colour stored linear with an sRGB hardware type: drawn through the destination's twin view so the bytes go over unconverted.
   const Bool twin = this == Renderer.main && type == IMAGE_R8G8B8A8 && hwType == IMAGE_R8G8B8A8_SRGB && dest.twinView;
   if(twin) { dest.swapView(); dest.swapViewFormat(); }
   Renderer.setTargets(&dest, nullptr, nullptr, nullptr, nullptr);
   const AlphaMode alpha = SetAlphaMode(ALPHA_NONE); // the source's pixels replace the destination's, alpha included
   if(ShaderImage *const image = FindShaderImage(CopySourceImage)) image->set(this);
   VI.shader(Sh.shader ? Sh.shader->find(Str8("Draw00")) : nullptr);
   VI.setType(VI_2D_TEX, VI_STRIP);
   if(Byte *const v = VI.addVtx(4)) {
      Flt x0 = -1, x1 = 1, y0 = 1, y1 = -1;
      if(destRect) {
         x0 = 2.0f * destRect->min.x / dest.hwW - 1;
         x1 = 2.0f * destRect->max.x / dest.hwW - 1;
         y0 = 1 - 2.0f * destRect->min.y / dest.hwH;
         y1 = 1 - 2.0f * destRect->max.y / dest.hwH;
      }
      Flt u0 = 0, u1 = 1, v0 = 0, v1 = 1;
      if(srcRect) {
         Int gw, gh, gd;
         gpuSize(gw, gh, gd);
         u0 = Flt(srcRect->min.x) / gw; u1 = Flt(srcRect->max.x) / gw;
         v0 = Flt(srcRect->min.y) / gh; v1 = Flt(srcRect->max.y) / gh;
      }
      const Flt quad[16] = {x0, y0, u0, v0, x1, y0, u1, v0, x0, y1, u0, v1, x1, y1, u1, v1}; // top-left, top-right, bottom-left, bottom-right
      std::memcpy(v, quad, sizeof(quad));
   }
   VI.end();
   if(twin) { dest.swapView(); dest.swapViewFormat(); }
   SetAlphaMode(alpha);                    // with its blend class and the scene factor cleared, as any 2D path leaves them
   if(restoreTargets) Renderer.setTargets(saved.color[0], saved.color[1], saved.color[2], saved.color[3], saved.depth, saved.view);
}

void CopyScreenRanges(const Rect &screen, const Int sw, const Int sh, const Int tw, const Int th, Recti &src, Recti &dst)
{
   const Dbl width = D.screenSize.x, height = D.screenSize.y, halfW = width / 2, halfH = height / 2;
   const Dbl u[2] = {(screen.min.x + halfW) / width, (screen.max.x + halfW) / width};
   const Dbl v[2] = {(halfH - screen.max.y) / height, (halfH - screen.min.y) / height}; // the top edge first
   // Per axis the smaller side is rounded and the larger follows it by integer scaling.
   const auto axis = [](const Dbl f0, const Dbl f1, const Int s, const Int t, Int &s0, Int &s1, Int &t0, Int &t1) {
      if(t < s) { t0 = RoundHalfAway(f0 * t); t1 = RoundHalfAway(f1 * t); s0 = t0 * s / t; s1 = t1 * s / t; }
      else      { s0 = RoundHalfAway(f0 * s); s1 = RoundHalfAway(f1 * s); t0 = s0 * t / s; t1 = s1 * t / s; }
   };
   axis(u[0], u[1], sw, tw, src.min.x, src.max.x, dst.min.x, dst.max.x);
   axis(v[0], v[1], sh, th, src.min.y, src.max.y, dst.min.y, dst.max.y);
}

void Image::copyScreenRect(ImageRT &dest, const Rect &screen)const
{
   Int sw, sh, sd, tw, th, td;
   gpuSize(sw, sh, sd);
   dest.gpuSize(tw, th, td);
   Recti src, dst;
   CopyScreenRanges(screen, sw, sh, tw, th, src, dst);
   copyGpu(dest, false, &src, &dst);
}

} // namespace TG
