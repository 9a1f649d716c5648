// The display state's setters, the 2D clip, the draw colour and the alpha mode.
#include "Graphics/Renderer/DisplayState.h"

#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/RenderingScope.h"
#include "Graphics/Lighting/Sky.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Graphics/SRGBTables.h"

#include <algorithm>
#include <cstring>

namespace TG {

DisplayState          DisplayStates[DisplayStateCount];
VkRenderStateRecord  &VkRenderState = DisplayStates[0].render;
BlendClassParamRecord BlendClassParam;

namespace {

Bool Empty(const Recti &r) { return r.min.x >= r.max.x || r.min.y >= r.max.y; }
Bool Same (const Recti &a, const Recti &b) { return a.min.x == b.min.x && a.min.y == b.min.y && a.max.x == b.max.x && a.max.y == b.max.y; }

// Vulkan refuses negative scissor offsets: a rectangle reaching past the left or top edge is cut there.
VkRect2D ScissorOf(const Recti &r)
{
   const Int x = std::max(r.min.x, 0), y = std::max(r.min.y, 0);
   return {{x, y}, {UInt(std::max(r.max.x - x, 0)), UInt(std::max(r.max.y - y, 0))}};
}

// Element 0 shares the draw preparation's record of what its command buffer holds, so that neither sends twice.
void RecordScissor(const DisplayState &s, VkCommandBuffer cb, const VkRect2D &rect)
{
   if(s.index == 0)
   {
      Int (&c)[4] = VkDrawState.scissor;
      const Int v[4] = {rect.offset.x, rect.offset.y, Int(rect.extent.width), Int(rect.extent.height)};
      if(std::equal(v, v + 4, c)) return;
      std::copy(v, v + 4, c);
   }
   vkCmdSetScissor(cb, 0, 1, &rect);
}

void RecordViewport(const DisplayState &s, VkCommandBuffer cb, const Recti &r)
{
   const Int v[4] = {r.min.x, r.min.y, r.width(), r.height()};
   if(s.index == 0)
   {
      Int (&c)[4] = VkDrawState.viewport;
      if(c[2] && std::equal(v, v + 4, c)) return;
      std::copy(v, v + 4, c);
   }
   // Flipped: y grows upwards in clip space, so the origin is the rectangle's bottom edge.
   const VkViewport viewport{Flt(v[0]), Flt(v[1] + v[3]), Flt(v[2]), -Flt(v[3]), 0, 1};
   vkCmdSetViewport(cb, 0, 1, &viewport);
}

void SetBlendColor(DisplayState &s, const Color &c)
{
   const Vec4 linear = ColorToVec4(c);
   Flt (&k)[4] = s.render.blendConstants;
   k[0] = linear.x; k[1] = linear.y; k[2] = linear.z; k[3] = linear.w;
}

Color Unpack(UInt packed) { return Color{Byte(packed), Byte(packed >> 8), Byte(packed >> 16), Byte(packed >> 24)}; }
UInt  Pack  (const Color &c) { return UInt(c.r) | UInt(c.g) << 8 | UInt(c.b) << 16 | UInt(c.a) << 24; }

// The clip rectangle in pixels against the current render size (an empty one becomes all zeros)
// and the GPU scissor on it. The rectangle is stored before scissoring is switched on, so that
// switching on sends it and no stale one goes first.
void ScissorOnClip()
{
   DisplayState &s = DisplayStates[0];
   const Bool enable = D.clipOn && D.clipAllowed;
   if(!enable) { s.setScissorEnabled(false); return; }
   Recti r = D.screenToPixelI(D.clipRect, Renderer.renderSize());
   if(Empty(r)) r = Recti{{0, 0}, {0, 0}};
   const Bool moved = !Same(r, s.scissor);
   s.scissor = r;
   if(!s.scissorEnabled) s.setScissorEnabled(true);
   else if(moved) s.sendScissor();
}

// The whole vector, also into a constant declared wider than it.
void WriteBlendClass()
{
   const BlendClassParamRecord &p = BlendClassParam;
   if(p.used && p.param) p.param->setFirst(&p.value, sizeof(p.value));
}

} // namespace

DisplayState::DisplayState()
{
   render.blend        = ALPHA_BLEND;
   render.depthWrite   = 1;
   render.depthCompare = 2;                // greater: depth is reversed
   render.blendConstants[0] = render.blendConstants[1] = render.blendConstants[2] = render.blendConstants[3] = 1;
}

VkCommandBuffer DisplayState::recording()const
{
   if(index) return commandBuffer;
   return VkCommandRecording ? VkCurrentCommandBuffer : VK_NULL_HANDLE;
}

void DisplayState::sendScissor()const
{
   if(const VkCommandBuffer cb = recording()) RecordScissor(*this, cb, ScissorOf(scissor));
}

void DisplayState::sendViewportScissor()const
{
   const VkCommandBuffer cb = recording();
   if(!cb || Empty(viewport)) return;
   RecordScissor(*this, cb, ScissorOf(viewport));
}

void DisplayState::sendViewport()const
{
   const VkCommandBuffer cb = recording();
   if(!cb || Empty(viewport)) return;
   RecordViewport(*this, cb, viewport);
}

void DisplayState::setScissorEnabled(Bool on)
{
   if(scissorEnabled == on) return;
   scissorEnabled = on;
   if(on) sendScissor();
   else   sendViewportScissor();
}

void DisplayState::setViewport(const Recti &rect)
{
   if(Same(rect, viewport)) return;
   viewport = rect;
   sendViewport();
}

void DisplayState::prepareDraw()const
{
   const VkCommandBuffer cb = recording();
   if(!cb) return;
   // A draw needs a viewport: without a sized one the whole target takes its place.
   const Recti view = Empty(viewport) ? Recti{{0, 0}, Renderer.renderSize()} : viewport;
   RecordViewport(*this, cb, view);
   RecordScissor(*this, cb, ScissorOf(scissorEnabled ? scissor : view));
}

void Display::clip(const Rect *rect)
{
   if(!rect)
   {
      clipOn = false;
      DisplayStates[0].setScissorEnabled(false);
      return;
   }
   if(clipOn && rect->min.x == clipRect.min.x && rect->min.y == clipRect.min.y && rect->max.x == clipRect.max.x && rect->max.y == clipRect.max.y) return;
   clipRect = *rect;
   clipOn = true;
   ScissorOnClip();
}

void Display::clipAllow(Bool allow)
{
   clipAllowed = allow;
   ScissorOnClip();
}

const Flt *ColorTable() { return D.colorSpaceSRGB ? SRGBToLinearTable : ByteToFloatTable; }

Vec4 ColorToVec4(const Color &c) { return ColorToVec4(c, ColorTable()); }

void SetDrawColor(const Color &color)
{
   DisplayState &s = DisplayStates[0];
   const UInt packed = Pack(color);
   if(packed == s.drawColor) return;
   s.drawColor = packed;
   SetBlendColor(s, color);
}

Int AlphaBlendClass(AlphaMode mode)
{
   switch(mode)
   {
      case 2: case 9:                                  return 3;
      case 3: case 5: case 6: case 10:                 return 2;
      case 4: case 13: case 14: case 15: case 16: case 17: return 0;
      default:                                         return 1;
   }
}

void SetAlphaModeParam(AlphaMode mode)
{
   BlendClassParamRecord &p = BlendClassParam;
   if(!p.used) return;
   const Flt blendClass = Flt(AlphaBlendClass(mode));
   if(p.value.y == blendClass) return;
   p.value.y = blendClass;
   WriteBlendClass();
}

void LinkBlendClassParam(ShaderParam *param)
{
   BlendClassParamRecord &p = BlendClassParam;
   p.param = param;
   p.used = param != nullptr;
   p.value.x = D.colorSpaceSRGB ? 1.0f : 0.0f;
   p.value.y = Flt(AlphaBlendClass(DisplayStates[0].alphaMode()));
   WriteBlendClass();
}

AlphaMode SetAlphaMode(AlphaMode mode)
{
   DisplayState &s = DisplayStates[0];
   const AlphaMode old = s.render.blend;
   s.render.blend = mode;
   ClearSceneFactor();
   SetAlphaModeParam(mode);
   return old;
}

void DisplayState::restore()
{
   static constexpr CChar8 *Defaults[] = {"Frame", "Camera", "ObjMatrix", "ObjMatrixPrev", "Mesh", "Material", "Viewport", "Color"};
   ShaderBuffer *buffers[8];
   for(Int i = 0; i < 8; i++) buffers[i] = GetShaderBuffer(Defaults[i]);

   DisplayState &s = DisplayStates[0];
   const DisplayState saved = s;
   // Everything forgotten, so that every setter below sees a change and the next draw binds anew.
   s.viewport = s.scissor = Recti{{-1, -1}, {-1, -1}};
   s.scissorEnabled = !saved.scissorEnabled;
   s.drawColor = ~saved.drawColor;
   std::fill(std::begin(s.lastApplied), std::end(s.lastApplied), VkNoViewport);
   VkDrawState = VkDrawStateRecord{};
   for(Int i = 0; i < ShaderBufferSlots; i++)
      if(!(VkSlotTable.pinned >> i & 1)) VkSlotTable.buffers[i] = VkBufferSlot{VkBuffer(~UIntPtr(0)), VkSlotNotGiven, VkSlotNotGiven};
   for(VkImageSlot &slot : VkSlotTable.images) slot = VkImageSlot{};
   VkSlotTable.setDirty = VkSlotTable.offsetsDirty = true;
   for(Int slot = 7; slot >= 0; slot--) buffers[slot]->bind(slot);

   s.scissor = saved.scissor;
   s.sendScissor();
   s.setViewport(saved.viewport);
   s.render = saved.render;                // the depth, cull, face, wireframe, key and depth-bias bytes and the alpha mode
   s.setScissorEnabled(saved.scissorEnabled);
   SetDrawColor(Unpack(saved.drawColor));
   D.setColorSpace(!D.colorSpaceSRGB);
   D.setColorSpace(!D.colorSpaceSRGB);
}

void Display::setColorSpace(Bool srgb)
{
   colorSpaceSRGB = srgb;
   SetBlendColor(DisplayStates[0], Unpack(DisplayStates[0].drawColor));
   // Vertex colours are bytes too: the shaders decode them while this says sRGB.
   BlendClassParam.value.x = srgb ? 1.0f : 0.0f;
   WriteBlendClass();
}

} // namespace TG
