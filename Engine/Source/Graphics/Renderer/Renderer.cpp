#include "Graphics/Renderer/Renderer.h"

#include "Graphics/Display/Display.h"
#include "Graphics/Display/RenderingScope.h"
#include "Graphics/Display/Swapchain.h"
#include "Graphics/Display/VulkanBinding.h"

namespace TG {

RendererClass Renderer;

Vec2i RendererClass::renderSize()const
{
   const ImageRT *const target = cur[0] ? cur[0] : curDepth;
   return target ? Vec2i{target->w, target->h} : D.renderSize;
}

void RendererClass::describeSwapchain()
{
   swapchainColor.hwType = IMAGE_TYPE(BackBuffer.type);
   swapchainColor.w = swapchainDepth.w = BackBuffer.width;
   swapchainColor.h = swapchainDepth.h = BackBuffer.height;
   swapchainColor.mode = IMAGE_RT;
   swapchainDepth.mode = IMAGE_DS;
   main = &swapchainColor;
   mainDepth = &swapchainDepth;
   if(!curMain) curMain = main;
   if(!curMainDepth) curMainDepth = mainDepth;
}

void RendererClass::setTargets(ImageRT *color0, ImageRT *color1, ImageRT *color2, ImageRT *color3, ImageRT *depth, Bool begin)
{
   VkEndRendering();
   cur[0] = color0;
   cur[1] = color1;
   cur[2] = color2;
   cur[3] = color3;
   curDepth = depth;
   VkDepthReadOnlyPass = false;
   if(begin) VkBeginRendering(cur, curDepth);
}

void RendererClass::setMainTargets() { setTargets(curMain, nullptr, nullptr, nullptr, curMainDepth); }

} // namespace TG
