// A window's drawing: straight into the current target while opaque, else into a pooled
// screen-sized target composited back as a whole (its translucency and fade zoom apply to the
// window, not to each of its parts), or through the ripple effect.
#include "Gui/Window.h"

#include "Application/Application.h"
#include "Application/Error.h"
#include "File/Cache.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Renderer/DisplayState.h"
#include "Graphics/Renderer/Draw2D.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Gui/GUI.h"
#include "Gui/GuiSkin.h"
#include "Gui/Panel.h"
#include "Gui/TextDrawer.h"
#include "Gui/TextLine.h"
#include "Input/Mouse.h"

#include <algorithm>
#include <cmath>

namespace TG {

namespace {

// Paints one window per draw() call, either straight into the target in use or through an
// intermediate one. draw() works out how far the window is shifted on screen, picks the route, and
// has drawContent() paint panel, title, children and bar buttons the same way for both. On the
// indirect route it then restores the previous targets, which has to happen before the
// intermediate image is drawn onto them. The resize cursor comes last. The ripple lookup is shared
// by all windows and lasts until WindowRippleRelease(), while the clip set on D is global and is
// set again at each stage.
constexpr Flt OpaqueAlpha = 511.0f / 512; // at and above: drawn straight
// Alignment 1 starts the text at the box's left edge; the small margin lets a value just under 1
// still count as left.
constexpr Flt LeftAlign   = 1 - 1.0f / 32768;

Rect Moved(const Rect &r, Flt dx, Flt dy) { return Rect{{r.min.x + dx, r.min.y + dy}, {r.max.x + dx, r.max.y + dy}}; }

// "Ripple" of "Effects 2D" and its "Rppl", found on the first rippling window and kept.
struct RippleShader {
   // Set before the lookup, so a technique that was not found is not searched for again on each
   // frame.
   Bool         looked = false;
   Shader      *technique = nullptr;
   ShaderParam *param = nullptr;
};
RippleShader Ripple;

} // namespace

Int WindowRippleLookups = 0;

// Resetting 'looked' along with the pointers makes the next rippling window look them up again;
// the counter keeps its total.
void WindowRippleRelease() { Ripple = RippleShader{}; }

namespace {

void LinkRipple()
{
   if(Ripple.looked) return;
   Ripple.looked = true;
   WindowRippleLookups++;
   // Without the file the technique stays null and draw() skips the ripple pass, whereas a missing
   // parameter ends the program.
   if(ShaderFile *const file = static_cast<ShaderFile *>(ShaderFileCache.require(u"Effects 2D", nullptr, false)))
      Ripple.technique = file->get("Ripple");
   Ripple.param = FindShaderParam("Rppl");
   if(!Ripple.param) FatalExit(Str("Shader Param \"") + "Rppl" + "\" not found.");
}

} // namespace

void Window::draw(const GuiPC &gpc)
{
   if(!visible) return;
   const Bool active = GUI.kbWindow == this && App.active;
   const GuiPC c = childContext(gpc);
   // The client area's left-top corner is (min.x, max.y) because y grows upwards. With
   // clientRect.min.x 0.10 and c.offset.x 0.30 the shift is 0.20, so a rect.min.x of 0.08 lands at
   // 0.28.
   const Vec2 shift{c.offset.x - clientRect.min.x, c.offset.y - clientRect.max.y}; // the snapped child origin's
   const Rect w = Moved(rect, shift.x, shift.y);

   // At the threshold 511/512 x 255 is about 254.5, which the composite would round to 255 anyway,
   // so drawing directly loses no translucency.
   const Bool offscreen = drawAlpha < OpaqueAlpha || effect;
   ImageRTPtr target, depth;
   ImageRT *const mainColor = Renderer.cur[0], *const mainDepth = Renderer.curDepth;
   Rect outer{};
   if(offscreen) {
      if(effect) LinkRipple();             // before any target is taken: a missing parameter ends the program here
      // A clip left by earlier drawing would cut the clearing below; the parent's clip is applied
      // when compositing.
      D.clip(nullptr);
      ImageRTDesc desc;
      const Vec2i size = Renderer.renderSize();
      desc.w = size.x;
      desc.h = size.y;
      desc.rtClass = mainColor ? ColorTargetClass(*mainColor) : IMAGE_RT_SRGBA;
      target.get(desc);
      depth.getDepth(desc.w, desc.h, 1);
      Renderer.setTargets(target.get(), nullptr, nullptr, nullptr, depth.get());
      const Rect o = outerRect();
      outer = Moved(o, shift.x, shift.y);
      // The ripple pass covers the whole screen, so the whole target must be clean; the plain
      // composite reads only the window's rectangle.
      if(effect) D.clearCol(Vec4{0, 0, 0, 0});
      else {
         const Rect screen{{D.screenRect[0], D.screenRect[1]}, {D.screenRect[2], D.screenRect[3]}};
         // Cut to the screen, then grown by a pixel on each side, so that filtering at the
         // window's edge does not pick up old pixels.
         const Rect clear{{std::max(outer.min.x, screen.min.x) - D.unitPerPixel.x, std::max(outer.min.y, screen.min.y) - D.unitPerPixel.y},
                          {std::min(outer.max.x, screen.max.x) + D.unitPerPixel.x, std::min(outer.max.y, screen.max.y) + D.unitPerPixel.y}};
         // With blending on, drawing transparent black would leave the old contents in place.
         const AlphaMode previous = SetAlphaMode(ALPHA_NONE);
         clear.draw(Vec4{0, 0, 0, 0});
         SetAlphaMode(previous);
      }
   } else D.clip(&gpc.clip);

   drawContent(gpc, c, w, active);

   if(offscreen) {
      // The target must be unbound before it can be read as a texture; the depth buffer is no
      // longer needed and is released at once.
      Renderer.setTargets(mainColor, nullptr, nullptr, nullptr, mainDepth);
      depth.clear();
      D.clip(&gpc.clip);
      const ImageRT &img = *target.get();
      const Flt sw = D.screenRect[2] - D.screenRect[0], sh = D.screenRect[3] - D.screenRect[1];
      // screen units to the target's texture coordinates: the screen covers the target's used part
      const Vec2i size = Renderer.renderSize();
      // The image may be larger than the area rendered: 1920 used pixels in a 2048 wide image give
      // fu = 0.9375, the u of the screen's right edge. v is flipped, as screen y grows upwards.
      const Flt fu = img.w > 0 ? Flt(size.x) / img.w : 1, fv = img.h > 0 ? Flt(size.y) / img.h : 1;
      const auto u = [&](Flt x) { return (x - D.screenRect[0]) / sw * fu; };
      const auto v = [&](Flt y) { return (D.screenRect[3] - y) / sh * fv; };
      if(!effect) {
         const AlphaMode previous = SetAlphaMode(ALPHA_PREMULT);
         // Rounded and limited before the cast to Byte: drawAlpha 0.5 gives 127.5, hence 128. All
         // four channels take the value because the image is premultiplied.
         const Flt a255 = std::round(drawAlpha * 255);
         const Byte a = Byte(a255 <= 0 ? 0 : a255 >= 255 ? 255 : Int(a255));
         const Color draw{a, a, a, a};     // made linear on the way: (a', a', a', a / 255)
         const Flt s = std::clamp(GUI.fadeScale, 0.0f, 2.0f);
         const Rect texRect{{u(outer.min.x), v(outer.max.y)}, {u(outer.max.x), v(outer.min.y)}};
         Rect quad = outer;
         if(std::fabs(GUI.fadeScale - 1) > 1.0f / 32768) {
            // Zoom runs from s at fadeLevel 0 to 1 when fully faded in: s = 0.8 at fadeLevel 0.5
            // gives 0.9. Only the quad shrinks or grows about its centre; texRect stays, so the
            // whole window is scaled.
            const Flt k = s + (1 - s) * fadeLevel;
            const Flt cx = (outer.min.x + outer.max.x) / 2, cy = (outer.min.y + outer.max.y) / 2;
            const Flt hw = (outer.max.x - outer.min.x) / 2 * k, hh = (outer.max.y - outer.min.y) / 2 * k;
            quad = Rect{{cx - hw, cy - hh}, {cx + hw, cy + hh}};
         }
         DrawImagePart(img, draw, Color{0, 0, 0, 0}, quad, texRect);
         SetAlphaMode(previous);
      } else {
         Ripple.param->set(effect);        // the record's first 16 bytes: centre, phase, amplitude
         if(Ripple.technique) {            // the target holds the window premultiplied over transparent black
            const AlphaMode previous = SetAlphaMode(ALPHA_PREMULT);
            Set2DImage(img);
            Ripple.technique->drawRect(D.screenToPixelI(Rect{{D.screenRect[0], D.screenRect[1]}, {D.screenRect[2], D.screenRect[3]}}, size));
            SetAlphaMode(previous);
         }
      }
      // Released only after the composite has read it.
      target.clear();
   }

   // the resize cursor at the pointer
   if(resizeEdges && GUI.ms == this) {
      const ImagePtr *pick = nullptr;
      switch(resizeEdges) {
         case WIN_EDGE_RIGHT: case WIN_EDGE_LEFT  : pick = &GUI.imageResizeX ; break;
         case WIN_EDGE_TOP  : case WIN_EDGE_BOTTOM: pick = &GUI.imageResizeY ; break;
         case WIN_EDGE_RIGHT | WIN_EDGE_TOP       : pick = &GUI.imageResizeRU; break;
         case WIN_EDGE_LEFT  | WIN_EDGE_TOP       : pick = &GUI.imageResizeLU; break;
         case WIN_EDGE_RIGHT | WIN_EDGE_BOTTOM    : pick = &GUI.imageResizeRD; break;
         case WIN_EDGE_LEFT  | WIN_EDGE_BOTTOM    : pick = &GUI.imageResizeLD; break;
         default: break;                   // opposite edges together: no cursor
      }
      if(pick)
         if(const Image *const img = pick->image()) {
            D.clip(&gpc.clip);
            const Flt aspect = img->h > 0 ? Flt(img->w) / img->h : 1;
            // Half the picture's size left of and above the pointer centres it there: an aspect of
            // 2 gives 0.1 by 0.05, starting 0.05 to the left and 0.025 up.
            const Vec2 lt = D.screenAlignToPixel(Vec2{Ms.pos.x - 0.025f * aspect, Ms.pos.y + 0.025f});
            DrawImage(*img, Rect{{lt.x, lt.y - 0.05f}, {lt.x + 0.05f * aspect, lt.y}});
         }
   }
}

void Window::drawContent(const GuiPC &gpc, const GuiPC &c, const Rect &w, Bool active)
{
   // Without a skin the panel and title are left out, but children and buttons are still drawn.
   if(const GuiSkin *const s = activeSkin()) {
      const WindowSkin &ws = s->window;
      if(const Panel *const p = panel(active)) p->draw(active ? ws.activeColor : ws.normalColor, w);
      const TextStyle *const from = (active ? ws.activeTextStyle : ws.normalTextStyle).get();
      if(barVisible && from && (title.is() || titleRich.elms())) {
         // Padding and text size are fractions of the bar's height, so the title scales with the
         // bar.
         const Flt h = rect.max.y - clientRect.max.y, m = h * ws.textPadding, size = h * ws.textSize;
         const Flt dx = w.min.x - rect.min.x;             // the window's screen shift
         Rect box{{clientRect.min.x + dx + m, w.max.y - h}, {clientRect.max.x + dx - m, w.max.y}};
         // A local copy, because size, colour and alignment are changed below and the skin's style
         // is shared.
         TextStyle style;
         style.spacing = from->spacing; style.pixelAlign = from->pixelAlign; style.shadow = from->shadow; style.shade = from->shade;
         style.imageColor = from->imageColor; style.selectionColor = from->selectionColor; style.space = from->space;
         style.lineSpacing = from->lineSpacing; style.font = from->font ? from->font : s->font.get();
         style.align = from->align;
         style.size = Vec2{size, size};
         // Full highlight adds 28 to each colour channel, capped at 255 (240 becomes 255); alpha
         // is kept.
         const Int add = Int(std::lround(msHighlight * 28.05f));
         const auto bright = [add](Byte v) { return Byte(std::min(255, v + add)); };
         style.color = Color{bright(from->color.r), bright(from->color.g), bright(from->color.b), from->color.a};
         CChar *const text = title.is() ? title.data() : u"";
         Flt textW = 0;
         {
            TextWalker walker;
            Memc<TextLine> lines;
            // This first pass only measures: textW is needed to place the title before the real
            // split at the final box width.
            SplitTextLines(walker, lines, style, 0, false, nullptr, text, titleRich.data(), titleRich.elms(), &textW);
         }
         // the buttons' side keeps the title clear of the first visible one
         const Flt shiftX = c.offset.x;    // the buttons' rectangles are relative to the client origin
         // Left edge of the text for an alignment: in a box from 0 to 1 with textW 0.4, alignment
         // 1 starts at 0, 0 at 0.3 and -1 at 0.6.
         const auto startFor = [&](const Rect &b) { return b.min.x + (b.max.x - b.min.x - textW) * (0.5f - style.align.x / 2); };
         Bool adjusted = false;
         if(!GUI.barButtonsRight) {
            Flt limit = box.min.x;
            // Stops at the first visible button in index order, so the title clears the others
            // only if that one is nearest to it.
            for(Int i = 0; i < 3; i++) if(buttons[i].visible) { limit = buttons[i].rect.max.x + shiftX + m; break; }
            if(style.align.x >= LeftAlign) box.min.x = std::max(box.min.x, limit);
            else if(startFor(box) < limit) { box.min.x = limit; adjusted = true; }
         } else {
            Flt limit = box.max.x;
            for(Int i = 0; i < 3; i++) if(buttons[i].visible) { limit = buttons[i].rect.min.x + shiftX - m; break; }
            // A centred title stays centred on the full bar until it would reach the buttons: box
            // 0 to 1, textW 0.6 and limit 0.75 end at 0.8, so the box is cut to 0.75 and the text
            // starts at 0.075.
            if(style.align.x < LeftAlign && startFor(box) + textW > limit) { box.max.x = limit; adjusted = true; }
         }
         // A title too long for the narrowed box is left-aligned, so its beginning stays readable
         // and its end is clipped.
         if(adjusted && textW > box.max.x - box.min.x) style.align.x = 1;
         const Rect clip{{std::max(box.min.x, gpc.clip.min.x), std::max(box.min.y, gpc.clip.min.y)},
                         {std::min(box.max.x, gpc.clip.max.x), std::min(box.max.y, gpc.clip.max.y)}};
         D.clip(&clip);
         TextDrawer drawer;
         SplitTextLines(drawer, GuiTextLines, style, box.max.x - box.min.x, true, nullptr, text, titleRich.data(), titleRich.elms());
         if(GuiTextLines.elms()) drawer.drawLines(style, box, GuiTextLines);
         // Undoes the title's narrow clip before the children and buttons draw.
         D.clip(&gpc.clip);
      }
   }
   for(Int i = 0; i < childList.elms(); i++) childList[i]->draw(c);
   GuiPC b = c;
   // The bar buttons lie outside the client area, so they take the window's own clip instead of
   // the children's; in an inactive window they draw as disabled.
   b.clip = gpc.clip;
   b.enabled = c.enabled && active;
   for(Button &button : buttons) button.draw(b);
}

} // namespace TG
