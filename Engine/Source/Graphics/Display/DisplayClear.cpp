// The display's clears: the current colour target (an attachment clear when the viewport covers it,
// else "SetCol" over the viewport) and, for the byte form, the current depth target as well.
#include "Graphics/Display/Display.h"

#include "Graphics/Display/Device.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/RenderingScope.h"
#include "Graphics/Pixel/ImageType.h"
#include "Graphics/Renderer/DisplayState.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/SRGBTables.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Display/DisplayParams.h"
#include "Misc/Number.h"
#include "Platform/Platform.h"

#include <algorithm>

namespace TG {

namespace {

// The open scope, begun on the renderer's current targets when none is open; false without one.
Bool ScopeOpen()
{
   if(!VkRenderingActive) VkBeginRendering(Renderer.cur, Renderer.curDepth);
   return VkRenderingActive;
}

VkClearRect ScopeRect(const ImageRT &target)
{
   return VkClearRect{{{0, 0}, {UInt(std::max(0, std::min(target.w, VkRenderExtent[0]))), UInt(std::max(0, std::min(target.h, VkRenderExtent[1])))}}, 0, 1};
}

// TG_VK_DS_LOADOP_CLEAR, read once: a depth format without stencil may fold its clear into the
// next scope's load operation.
Bool DepthLoadOpClear()
{
   static const Bool on = [] { CChar8 *const v = Platform::GetEnv("TG_VK_DS_LOADOP_CLEAR"); return v && TextToInt(v) != 0; }();
   return on;
}

} // namespace

void Display::clearCol(const Color &srgb)
{
   clearCol(Vec4(SRGBToLinearTable[srgb.r], SRGBToLinearTable[srgb.g], SRGBToLinearTable[srgb.b], srgb.a / 255.0f));
}

void Display::clearCol(const Vec4 &linear)
{
   if(DisplaySeam.clear) DisplaySeam.clear(linear);
   ImageRT *const target = Renderer.cur[0];
   if(!target || !VkCurrentCommandBuffer) return;
   if(viewportActive.full)
   {
      if(!ScopeOpen()) return;
      for(UInt slot = 0; slot < RendererColorTargets; slot++)
         if(Renderer.cur[slot] == target)
         {
            VkClearAttachment clear{VK_IMAGE_ASPECT_COLOR_BIT, slot, {}};
            clear.clearValue.color = VkClearColorValue{{linear.x, linear.y, linear.z, linear.w}};
            const VkClearRect rect = ScopeRect(*target);
            if(rect.rect.extent.width && rect.rect.extent.height) vkCmdClearAttachments(VkCurrentCommandBuffer, 1, &clear, 1, &rect);
            return;
         }
      return;
   }
   Shader *const setCol = Sh.SetCol;
   if(!setCol) return;
   SetParamPadded(Sh.ColorParam[0], &linear, sizeof(linear));
   DisplayState &state = DisplayStates[0];
   const Bool scissor = state.scissorEnabled;
   const AlphaMode alpha = SetAlphaMode(ALPHA_NONE);
   state.setScissorEnabled(false);         // the scissor follows the viewport
   setCol->draw();
   state.setScissorEnabled(scissor);
   SetAlphaMode(alpha);
}

void Display::clear(Byte r, Byte g, Byte b, Byte a)
{
   clearCol(Vec4(SRGBToLinearTable[r], SRGBToLinearTable[g], SRGBToLinearTable[b], a / 255.0f));
   ImageRT *const depth = Renderer.curDepth;
   if(!VkCurrentCommandBuffer || !depth || !depth->vkImage) return;
   const Bool stencil = ImageTypeInfos[depth->hwType].s > 0;
   if(!stencil && DepthLoadOpClear())
   {
      VkDepthClearPending = true;
      VkDepthClearStencil = 0;
      return;
   }
   if(!ScopeOpen()) return;
   Bool attached = false;
   for(Int i = 0; i < VkRenderingScope.elms(); i++) attached |= VkRenderingScope[i].target == depth;
   if(!attached) return;
   VkClearAttachment clear{UInt(VK_IMAGE_ASPECT_DEPTH_BIT) | (stencil ? UInt(VK_IMAGE_ASPECT_STENCIL_BIT) : 0u), 0, {}};
   clear.clearValue.depthStencil = VkClearDepthStencilValue{0, 0};
   const VkClearRect rect = ScopeRect(*depth);
   if(rect.rect.extent.width && rect.rect.extent.height) vkCmdClearAttachments(VkCurrentCommandBuffer, 1, &clear, 1, &rect);
}

} // namespace TG
