// The render size, the aspect ratio and the screen rectangle in screen units, the viewport, and the
// conversions between screen units and pixels. Every conversion rounds half away from zero.
#include "Graphics/Display/Display.h"
#include "Graphics/Renderer/DisplayState.h"

#include "Application/Application.h"
#include "Application/Seams.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Gui/GUI.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace TG {

namespace {

// A wanted aspect at or below this counts as not set, and the monitor's is used.
constexpr Flt AspectEpsilon = 1.0f / 32768;

// side x g / 128 rounded, at least 1.
Int DensityScaled(Int side, Int g)
{
   // The product is a Long so that it cannot overflow. Adding 1 after the shift rounds halves up:
   // side 3 with g 64 gives 192, that is 1.5, and the result is 2.
   const Long x = Long(side) * g;
   return std::max(x >= 64 ? Int(((x - 64) >> 7) + 1) : 0, 1);
}

// A zero side gives 1, so a window or monitor without a size does not lead to a zero aspect that
// is divided by later.
Flt Ratio(Flt w, Flt h) { return w && h ? w / h : 1; }

Flt TowardZero(Flt v) { return std::nextafter(v, 0.0f); }

// The "Coords" parameter of the linked main shader set; before the link there is nothing to write.
void SendCoords(Display &d)
{
   ShaderParam *const p = FindShaderParam("Coords");
   // Leaving here keeps coordsChanged set, so the next setCoords tries again even if the mapping
   // is the same.
   if(!p || p->cpuSize < sizeof(Vec4)) return;
   p->setFirst(&d.coords, sizeof(d.coords));
   d.coordsChanged = false;
}

// The monitor's shape: the window's monitor, else the desktop as found at start-up.
Flt MonitorAspect()
{
   if(const Monitor *const m = D.curMonitor()) return Ratio(Flt(m->full.right - m->full.left), Flt(m->full.bottom - m->full.top));
   return Ratio(Flt(App.screen[0]), Flt(App.screen[1]));
}

// The pixel size of the target drawing goes to: the renderer's current one, the render size without one.
Vec2i CurrentTargetSize() { return Renderer.renderSize(); }

Bool Differs(const Vec4 &a, const Vec4 &b) { return a.x != b.x || a.y != b.y || a.z != b.z || a.w != b.w; }
Bool Differs(const Recti &a, const Recti &b) { return a.min.x != b.min.x || a.min.y != b.min.y || a.max.x != b.max.x || a.max.y != b.max.y; }

} // namespace

Vec2i Display::updateRenderSize()
{
   for(;;)
   {
      // Density is stored one below its value in 128ths: 127 draws at window size, 255 at twice
      // that.
      const Int g = density + 1;
      renderSize = {DensityScaled(width, g), DensityScaled(height, g)};
      const Int longest = std::max(width, height);
      // Only densities above window size are lowered to fit the texture limit; a window that is
      // itself too large is left as it is.
      if(std::max(renderSize.x, renderSize.y) <= maxTexSize || maxTexSize <= 0 || density < 128 || longest <= 0) break;
      const Int fits = Int(std::lround(Dbl(maxTexSize) / longest * 128)) - 1;
      // Going down by at least 1 each round makes the loop end. A 1920 x 1080 window at density
      // 255 wants 3840 x 2160; with a limit of 3000 the density becomes 199 and the next round
      // gives 3000 x 1688.
      density = Byte(std::min(std::clamp(fits, 0, 255), density - 1));
   }
   temporalRenderSize = renderSize;
   if(temporalReady() && _temporalScalable)
   {
      const Flt scale = std::clamp(_temporalScale, 0.5f, 1.0f);
      // With a tier each side follows the clamped scale; without one it is halved and rounded up,
      // so 1081 gives 541.
      const auto side = [&](Int s) { return _temporalTier ? std::max(Int(std::lround(s * scale)), 1) : std::max((s + 1) / 2, 1); };
      temporalRenderSize = {side(renderSize.x), side(renderSize.y)};
   }
   return renderSize;
}

void Display::updateAspect(Bool keepGui)
{
   const Flt monitor = MonitorAspect(), wanted = aspectWanted > AspectEpsilon ? aspectWanted : monitor;
   if(!VkLogicalDevice) return;
   const Bool vrActive = VirtualRealityActive(), vrGuiMode = vrActive && vrGui;
   const Vec2i vrSize = vrGuiMode ? VirtualRealityGuiSize() : Vec2i{0, 0};
   const Flt window = Ratio(Flt(width), Flt(height));
   // Full screen stretches the picture over the monitor, so the wanted aspect holds directly. A
   // window gets its share of that stretch: a square window on a 16:9 monitor with 4:3 wanted has
   // aspect 0.75.
   aspect = vrGuiMode ? Ratio(Flt(vrSize.x), Flt(vrSize.y)) : full ? wanted : window * wanted / monitor;
   pixelAspect = vrGuiMode ? 1 : wanted / (full ? window : monitor);
   // One half extent is always 1. Mode 1 fixes the width, mode 2 does so only for upright
   // pictures, and otherwise the height is fixed: aspect 0.5 gives (1, 2) in mode 2 but (0.5, 1)
   // in mode 0.
   screenHalf = aspectMode == 1 || (aspectMode == 2 && aspect < 1) ? Vec2(1, 1 / aspect) : Vec2(aspect, 1);

   // Saved before it is overwritten, because the interface and the callback need the old extent at
   // the end.
   const Rect old{{screenRect[0], screenRect[1]}, {screenRect[2], screenRect[3]}};
   const Flt hx = screenHalf.x / screenScale, hy = screenHalf.y / screenScale;
   screenRect[0] = -hx; screenRect[1] = -hy; screenRect[2] = hx; screenRect[3] = hy;
   screenSize = {2 * hx, 2 * hy};

   const Vec2i pixels = vrGuiMode ? vrSize : Vec2i{width, height};
   const Int p = std::max(pixels.x, 1), q = std::max(pixels.y, 1);
   unitPerPixel = {screenSize.x / p, screenSize.y / q};
   unitPerPixelHalf = {unitPerPixel.x / 2, unitPerPixel.y / 2};
   pixelPerUnit = {1 / unitPerPixel.x, 1 / unitPerPixel.y};
   // Dividing by one less than the pixel count makes the steps between the first and last pixel
   // span the whole rectangle: 5 pixels over 2 units give just under 0.5. The y step is negative
   // because pixels count downwards.
   pixelSnap = {TowardZero(screenSize.x / std::max(p - 1, 1)), -TowardZero(screenSize.y / std::max(q - 1, 1))};
   if(vrActive) { pixelSnap.x *= VirtualRealityPixelScale(); pixelSnap.y *= VirtualRealityPixelScale(); }
   pixelToScreenScale[0] = unitPerPixel.x; pixelToScreenScale[1] = -unitPerPixel.y;
   pixelToScreenOffset[0] = -hx;           pixelToScreenOffset[1] = hy;

   // A partial viewport keeps its place in screen units, so its pixels are worked out again from
   // viewRect and applied only if they moved.
   if(viewport.full) setFullViewport();
   else if(const Recti r = screenToPixelI(viewRect); Differs(r, viewport.rect)) { viewport.setRect(r); applyViewport(); }

   // An old rectangle without positive extent gives nothing to convert from, so nobody is told.
   // The callback receives the old half extents.
   if(keepGui || old.max.x <= 0 || old.max.y <= 0) return;
   GUI.screenRectChanged(old, Rect{{-hx, -hy}, {hx, hy}});
   if(screenChanged) screenChanged(old.max.x, old.max.y);
}

void Display::setCoords()
{
   const Flt hx = screenRect[2], hy = screenRect[3];
   Vec4 c{1 / hx, 1 / hy, 0, 0};
   if(!viewportActive.full)
   {
      const Recti &v = viewportActive.rect;
      const Vec2i t = CurrentTargetSize();
      const Flt w = Flt(v.max.x - v.min.x), h = Flt(v.max.y - v.min.y);
      if(w <= 0 || h <= 0) return; // an empty viewport draws nothing: the last mapping stays
      // Maps the viewport's part of the screen to -1..1. With hx 1, a target 1000 wide and a
      // viewport over pixels 0 to 500, scale 2 and offset 1 take screen x -1 to -1 and 0 to 1.
      c = {t.x / (w * hx), t.y / (h * hy), -(v.max.x + v.min.x - t.x) / w, (v.max.y + v.min.y - t.y) / h};
   }
   if(Differs(c, coords))
   {
      coords = c;
      coordsChanged = true;
   }
   if(coordsChanged) SendCoords(*this);
}

void Display::setFullViewport()
{
   viewport.full = true;
   viewport.setRect({{0, 0}, CurrentTargetSize()});
   applyViewport();
}

void Display::applyViewport()
{
   // The field of view is set on the copy, so the requested viewport stays as the caller gave it.
   viewportActive = viewport;
   viewportActive.setFov();
   const Recti &r = viewportActive.rect;
   viewportActive.apply();
   UpdateFrustum();
   const Vec2i t = CurrentTargetSize();
   const Flt hx = screenRect[2], hy = screenRect[3], w = Flt(std::max(t.x, 1)), h = Flt(std::max(t.y, 1));
   // Pixels count down and screen units up, so the lower pixel edge, max.y, gives the rectangle's
   // min.y.
   viewRect = {{r.min.x * 2 * hx / w - hx, hy - r.max.y * 2 * hy / h}, {r.max.x * 2 * hx / w - hx, hy - r.min.y * 2 * hy / h}};
   viewCenter = {(viewRect.min.x + viewRect.max.x) / 2, (viewRect.min.y + viewRect.max.y) / 2};
   viewUnitPerPixel = {2 * hx / w, 2 * hy / h};
   if(VirtualRealityActive() && vrGui) { viewUnitPerPixel.x *= VirtualRealityPixelScale(); viewUnitPerPixel.y *= VirtualRealityPixelScale(); }
   // Reads viewportActive, so it has to follow the copy above.
   setCoords();
   const Flt fov = viewportActive.fov();
   // An orthographic fov is squared as it is, while a perspective one is an angle: 90 degrees
   // gives tan(45)^2, which is 1.
   viewFovTan2 = viewportActive.orthographic() ? fov * fov : std::pow(std::tan(fov / 2), 2.0f);
   setShadowRange();
}

Vec2 Display::pixelToScreen(const Vec2 &pixel)const
{
   return {pixel.x * unitPerPixel.x - screenRect[2], screenRect[3] - pixel.y * unitPerPixel.y};
}

void Display::screenAlignToPixel(Vec2 &screen)const
{
   const Flt hx = screenRect[2], hy = screenRect[3];
   // Rounds in pixels counted from the left edge: with hx 1 and 0.01 units per pixel, 0.014 is
   // pixel 101.4 and becomes 0.01. The line below counts from the top edge.
   screen.x = std::round((screen.x + hx) / unitPerPixel.x) * unitPerPixel.x - hx;
   screen.y = hy - std::round((hy - screen.y) / unitPerPixel.y) * unitPerPixel.y;
}

Vec2 Display::screenAlignToPixel(const Vec2 &screen)const
{
   Vec2 aligned = screen;
   screenAlignToPixel(aligned);
   return aligned;
}

Rect Display::screenRectAlignToPixel(const Rect &rect)const
{
   // Only the upper left corner is aligned and the whole rectangle moves with it, so its size is
   // kept and the far edges may fall between pixels.
   const Vec2 corner{rect.min.x, rect.max.y}, aligned = screenAlignToPixel(corner);
   const Flt dx = aligned.x - corner.x, dy = aligned.y - corner.y;
   return {{rect.min.x + dx, rect.min.y + dy}, {rect.max.x + dx, rect.max.y + dy}};
}

// Uses render pixels, which differ from the window pixels behind unitPerPixel unless density is
// 127.
Recti Display::screenToPixelI(const Rect &rect)const { return screenToPixelI(rect, renderSize); }

Recti Display::screenToPixelI(const Rect &rect, const Vec2i &pixels)const
{
   const Flt hx = screenRect[2], hy = screenRect[3], sx = pixels.x / (2 * hx), sy = pixels.y / (2 * hy);
   // Each edge is rounded by itself, not position and size, so rectangles that share an edge in
   // screen units also meet in pixels.
   return {{Int(std::lround((rect.min.x + hx) * sx)), Int(std::lround((hy - rect.max.y) * sy))},
           {Int(std::lround((rect.max.x + hx) * sx)), Int(std::lround((hy - rect.min.y) * sy))}};
}

} // namespace TG
