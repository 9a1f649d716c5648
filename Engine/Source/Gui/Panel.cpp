/*
 * Reads versioned binary style records into a Panel, then draws and measures the frame they
 * describe. Loading takes the fixed block and the references into locals, assigns the fields,
 * resolves the images, and finally converts older versions to the current meaning of the fields.
 * Drawing multiplies the colours by a tint or takes them as stored, and passes them to paint,
 * which runs the layers back to front. The measuring methods repeat the placement arithmetic of
 * the painting ones, so the two must change together. PanelPtr counts references into the shared
 * cache, and a flag set at process end stops it from touching the cache afterwards.
 */
#include "Gui/Panel.h"

#include "File/Cache.h"
#include "File/File.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Renderer/DisplayState.h"
#include "Graphics/Renderer/Draw2D.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Renderer/VertexIndex.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Gui/Font.h"
#include "Misc/Path.h"
#include "Misc/Str.h"
#include "Misc/UID.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace TG {

Cache PanelCache("Panel");

namespace {

// Set once the cache's elements are gone at process end: a holder destroyed after that only
// forgets its pointer.
constinit Bool PanelCacheClosed = false;

// The cast relies on PanelCache being typed with Panel, which the setup object below does.
Bool LoadPanel(const Ptr elm, const Str &name) { return static_cast<Panel *>(elm)->load(name); }

// Built after the cache in this module, so destroyed before it.
struct PanelCacheSetup {
   PanelCacheSetup() { PanelCache.setType<Panel>(LoadPanel); }
  ~PanelCacheSetup() { PanelCacheClosed = true; }
} const Setup;

constexpr Color Transparent{0, 0, 0, 0};
constexpr Flt   FadeInner = 0.03f, FadeOuter = 0.01f; // a fitted edge image fades in over x0 - 0.01 .. x0 + 0.03, out likewise
constexpr Int   BlurMarginPixels = 10;

// A tint channel of 255 leaves the value as it is, and 0 gives 0. For 200 and 128 the result is
// (25600 + 128) / 255 = 100.
Color Tinted(const Color &c, const Color &t)
{
   return Color{ColorByteMul(c.r, t.r), ColorByteMul(c.g, t.g), ColorByteMul(c.b, t.b), ColorByteMul(c.a, t.a)};
}

// An image that can be drawn: held, with a size. A failed load leaves the cache's empty placeholder.
Bool Usable(const ImagePtr &p) { return p && p->w > 0 && p->h > 0; }
// Width over height, so 200 x 50 gives 4. Callers that divide by the result check Usable first,
// which rules out zero.
Flt  Aspect(const Image &image) { return image.h > 0 ? Flt(image.w) / Flt(image.h) : 0; }
// The V coordinate that paintBorder gives to the edge of the border lying on the rectangle; the
// other edge has V 0.
Flt  UsedV (const Image &image) { return image.partial ? image.partialScale[1] : 1; }

// Mirrored images are passed around as rectangles with min beyond max. Bounds and fade tests need
// them sorted first.
Rect Ordered(const Rect &r)
{
   return Rect{{std::fmin(r.min.x, r.max.x), std::fmin(r.min.y, r.max.y)}, {std::fmax(r.min.x, r.max.x), std::fmax(r.min.y, r.max.y)}};
}

void Include(Rect &bounds, const Rect &r)
{
   const Rect o = Ordered(r);
   bounds.min.x = std::fmin(bounds.min.x, o.min.x); bounds.min.y = std::fmin(bounds.min.y, o.min.y);
   bounds.max.x = std::fmax(bounds.max.x, o.max.x); bounds.max.y = std::fmax(bounds.max.y, o.max.y);
}

// The index must be 0 or 1. The stored parameter is preferred, then a lookup by name; if neither
// exists, nothing is set.
void SetColorConstant(const Int i, const Vec4 &value)
{
   static constexpr CChar8 *Names[2] = {"Color[0]", "Color[1]"};
   if(ShaderParam *const p = Sh.ColorParam[i] ? Sh.ColorParam[i] : FindShaderParam(Names[i])) p->set(&value);
}

// One textured quad in the colour technique, top-left, top-right, bottom-left, bottom-right; the
// sampler (null: the default) for this batch only.
void TexturedQuad(const Image &image, const Color &color, VkSampler_T *const sampler, const Rect &r, const Vec2 (&uv)[4])
{
   if(sampler) VI.overrideSampler(sampler);
   Set2DColors(color, Transparent);
   Set2DImage(image);
   VI.setType(VI_2D_TEX, VI_STRIP | VI_SP_COL);
   // With y up, the top corners take max.y. The order must match that of uv, since both are read
   // with the same index.
   const Vec2 corners[4] = {{r.min.x, r.max.y}, {r.max.x, r.max.y}, {r.min.x, r.min.y}, {r.max.x, r.min.y}};
   // A vertex is four floats, position then UV, and the pointer advances by the stride of the
   // current vertex type. If no space is given, the writing is skipped but the batch is still
   // ended.
   if(Byte *v = VI.addVtx(4))
      for(Int i = 0; i < 4; i++, v += VI.stride)
      {
         const Flt f[4] = {corners[i].x, corners[i].y, uv[i].x, uv[i].y};
         std::memcpy(v, f, sizeof(f));
      }
   VI.end();
}

void StretchedImage(const Image &image, const Color &color, const Rect &r)
{
   if(SamplerAnisoClamp.sampler) VI.overrideSampler(SamplerAnisoClamp.sampler);
   DrawImageColor(image, color, Transparent, r);
}

// The file's fixed block as the fields of its version, read at byte offsets.
struct Block {
   // Borrowed, not owned, and not range checked: each offset must lie inside BlockBytes for the
   // version being read.
   const Byte *b;
   Byte  byte (Int at)const { return b[at]; }
   // Copied instead of read through a Flt pointer, because fields can be unaligned: version 2 has
   // a float at offset 14.
   Flt   flt  (Int at)const { Flt v; std::memcpy(&v, b + at, 4); return v; }
   Vec2  vec2 (Int at)const { return Vec2{flt(at), flt(at + 4)}; }
   Color rgba (Int at)const { return Color{b[at], b[at + 1], b[at + 2], b[at + 3]}; }
   Color bgra (Int at)const { return Color{b[at + 2], b[at + 1], b[at], b[at + 3]}; }
   Color color(Int at, Bool bgr)const { return bgr ? bgra(at) : rgba(at); }
};

// The index is the version itself, so the caller must reject anything above 9 first. The largest
// size equals the buffer in load.
Int BlockBytes(const UInt version)
{
   static constexpr Int Sizes[10] = {28, 32, 54, 54, 78, 88, 88, 99, 100, 100};
   return Sizes[version];
}

// A reference as the file holds it: an id, or a name still to be checked.
struct FileRef {
   UID  id{};
   Str  name;
   Bool byId = false;
};

} // namespace

Panel::Panel() { reset(); }

// The defaults are visible: a ring shadow, a white flat centre and a white border of zero width.
// Failed loads end here too, so a panel is never left half filled.
void Panel::reset()
{
   centerStretch = shadowShifted = false;
   shadowOpacity = 170;
   imageMode = 0;
   centerColor = borderColor = imageColor = Color{255, 255, 255, 255};
   barColor = blurColor = Transparent;
   shadowSize = 0.035f;
   shadowOffset = 0;
   centerScale = 1;
   barHeight = borderSize = 0;
   imageMinScale = 1;
   topHeight = bottomHeight = sideWidth = topCornerHeight = bottomCornerHeight = 0.1f;
   topOffset = bottomOffset = 0;
   sideOffset = topCornerOffset = bottomCornerOffset = Vec2{0, 0};
   for(ImagePtr *p : {&centerImage, &barImage, &borderImage, &topImage, &bottomImage, &sideImage, &topCornerImage, &bottomCornerImage}) p->clear();
   panelImage.clear();
}

// ---------------------------------------------------------------------------------------------
// "GSTL"

Bool Panel::load(const Str &name)
{
   File f;
   // The paks are tried before the disk. Only when both fail is the panel reset without any
   // parsing.
   if(!f.readFromPaks(name, nullptr, nullptr, false) && !f.readStd(name)) { reset(); return false; }
   // The file's own folder is passed on, so that its references can be resolved relative to it.
   const Bool ok = load(f, PathDirectory(name));
   f.del();
   return ok;
}

Bool Panel::load(File &f, const Str &path)
{
   Byte magic[4];
   f.getZeroFill(magic, 4);
   const UInt version = f.getVarUInt();
   // The version bound has to hold before BlockBytes indexes its ten sizes.
   if(std::memcmp(magic, "GSTL", 4) || version > 9 || !f.ok()) { reset(); return false; }
   Byte bytes[100];
   if(!f.get(bytes, BlockBytes(version))) { reset(); return false; }

   // The references in the version's order and coding, every one read before any is required.
   enum Slot { CENTER, BAR, BORDER, TOP, BOTTOM, SIDE, TOP_CORNER, BOTTOM_CORNER, PANEL_IMAGE, SLOTS };
   FileRef refs[SLOTS];
   // These lists are both the reading and the resolving order. A slot missing from a version's
   // list is never resolved, so the conversions further down must clear or replace it; otherwise
   // the reference held before the load would survive.
   static constexpr Slot Order79[] = {CENTER, BAR, BORDER, TOP, BOTTOM, SIDE, TOP_CORNER, BOTTOM_CORNER, PANEL_IMAGE};
   static constexpr Slot Order56[] = {CENTER, BORDER, TOP, BOTTOM, SIDE, TOP_CORNER, BOTTOM_CORNER, PANEL_IMAGE};
   static constexpr Slot Order4[]  = {TOP, CENTER, BORDER, TOP_CORNER, BOTTOM, SIDE};
   static constexpr Slot Order03[] = {TOP, CENTER, BORDER, TOP_CORNER};
   // Generic because the order arrays differ in length. The version picks how a reference is
   // coded: ids from 6 on, and four different string codings before that.
   const auto read = [&](const auto &order) {
      for(const Slot s : order)
      {
         FileRef &r = refs[s];
         if(version >= 6)      { r.id = f.getID16(); r.byId = true; }
         else if(version == 5) r.name = f.getResourceName();
         else if(version == 4) f.getStrLegacy(r.name);
         else if(version >= 2) r.name = f.getStrFixedCount();
         else                  r.name = f.getStr8Raw();
         // Stops at the first failed read; the check after the calls turns that into a failed load
         // before any field has changed.
         if(!f.ok()) return;
      }
   };
   if(version >= 7)      read(Order79);
   else if(version >= 5) read(Order56);
   else if(version == 4) read(Order4);
   else                  read(Order03);
   if(!f.ok()) { reset(); return false; }

   // The fields not stored by the version keep their defaults; the references are replaced below.
   const PanelImagePtr keepPanelImage = panelImage;
   // Listed in the order of Slot, because resolveOrder indexes this array with a slot.
   ImagePtr *const images[8] = {&centerImage, &barImage, &borderImage, &topImage, &bottomImage, &sideImage, &topCornerImage, &bottomCornerImage};
   ImagePtr kept[8];
   // The copies carry the old references past reset, which would otherwise drop them before the
   // new ones are required.
   for(Int i = 0; i < 8; i++) kept[i] = *images[i];
   reset();
   for(Int i = 0; i < 8; i++) *images[i] = kept[i];
   panelImage = keepPanelImage;

   const Block b{bytes};
   Flt factor = 0;                         // versions 0 to 4: the shadow offset as a fraction of its size
   Bool barFromTop = false;
   if(version >= 7)
   {
      const Int s = version == 7 ? 1 : 0;  // version 7 lacks imageMode: every later field one byte earlier
      // These first bytes lie before the gap or at it, so only the fields after imageMode subtract
      // s. For example, centerColor is at 4 in version 8 and at 3 in version 7.
      centerStretch = b.byte(0); shadowShifted = b.byte(1); shadowOpacity = b.byte(2);
      imageMode = version == 7 ? 0 : b.byte(3);
      centerColor = b.rgba(4 - s); barColor = b.rgba(8 - s); borderColor = b.rgba(12 - s); imageColor = b.rgba(16 - s);
      blurColor = b.rgba(20 - s);
      shadowSize = b.flt(24 - s); shadowOffset = b.flt(28 - s); centerScale = b.flt(32 - s); barHeight = b.flt(36 - s);
      borderSize = b.flt(40 - s); imageMinScale = b.flt(44 - s);
      topHeight = b.flt(48 - s); bottomHeight = b.flt(52 - s); sideWidth = b.flt(56 - s);
      topCornerHeight = b.flt(60 - s); bottomCornerHeight = b.flt(64 - s);
      topOffset = b.flt(68 - s); bottomOffset = b.flt(72 - s);
      sideOffset = b.vec2(76 - s); topCornerOffset = b.vec2(84 - s); bottomCornerOffset = b.vec2(92 - s);
   }
   else if(version >= 5)
   {
      centerStretch = b.byte(0); barFromTop = b.byte(1); shadowShifted = b.byte(2); shadowOpacity = b.byte(3);
      centerColor = b.rgba(4); borderColor = b.rgba(8); imageColor = b.rgba(12); blurColor = b.rgba(16);
      // The border size is stored with the opposite sign: a stored 0.02 becomes -0.02, a border
      // that runs inwards.
      shadowSize = b.flt(20); shadowOffset = b.flt(24); borderSize = -b.flt(28); centerScale = b.flt(32);
      topHeight = b.flt(36); bottomHeight = b.flt(40); sideWidth = b.flt(44);
      topCornerHeight = b.flt(48); bottomCornerHeight = b.flt(52);
      // topOffset is measured to the image's lower edge, so half the height comes off: a centre at
      // 0.05 with height 0.1 gives 0, an image standing on the top edge. The bottom image hangs
      // from its upper edge, so there half the height is added. The heights must be read before
      // these lines.
      topOffset = b.flt(56) - topHeight / 2;   // stored as the image's centre
      bottomOffset = b.flt(60) + bottomHeight / 2;
      const Vec2 side = b.vec2(64), top = b.vec2(72), bottom = b.vec2(80);
      // Only x is converted, from the centre to the edge nearest the panel; y stays the image's
      // middle, which is how the drawing uses it.
      sideOffset = Vec2{side.x - sideWidth / 2, side.y};
      // Half the height is taken off x as well, since the record holds no corner width and no
      // image has been resolved yet.
      topCornerOffset = Vec2{top.x - topCornerHeight / 2, top.y - topCornerHeight / 2};
      bottomCornerOffset = Vec2{bottom.x - bottomCornerHeight / 2, bottom.y + bottomCornerHeight / 2};
   }
   else if(version >= 2)
   {
      const Bool bgr = version == 2;
      centerStretch = b.byte(0) != 0; shadowOpacity = b.byte(1);
      centerColor = b.color(2, bgr); borderColor = b.color(6, bgr); blurColor = b.color(10, bgr);
      factor = b.flt(14); shadowSize = b.flt(18); borderSize = -b.flt(22); centerScale = b.flt(26);
      topCornerHeight = b.flt(30); topHeight = b.flt(34);
      // Version 4 has two more floats at 38 and 42, which push the later fields on by 8 bytes: the
      // corner from 38 to 46, the top offset from 50 to 58.
      const Int cornerAt = version == 4 ? 46 : 38, topAt = version == 4 ? 58 : 50;
      const Vec2 corner = b.vec2(cornerAt);
      topCornerOffset = Vec2{corner.x - topCornerHeight / 2, corner.y - topCornerHeight / 2};
      topOffset = b.flt(topAt) - topHeight / 2;
      if(version == 4)
      {
         bottomHeight = b.flt(38); sideWidth = b.flt(42);
         bottomOffset = b.flt(66) + bottomHeight / 2;
         const Vec2 side = b.vec2(70);
         sideOffset = Vec2{side.x - sideWidth / 2, side.y};
      }
   }
   else
   {
      // Without those four bytes the later fields move forward, so centerScale is read at 12
      // instead of 16.
      const Int s = version == 0 ? 4 : 0; // version 0 lacks blurColor
      shadowOpacity = b.byte(0); centerStretch = b.byte(1) != 0;
      centerColor = b.bgra(4); borderColor = b.bgra(8);
      blurColor = version == 0 ? Transparent : b.bgra(12);
      centerScale = b.flt(16 - s);
      // One size serves the border, the top image and the corners. With 0.1 the border runs 0.1
      // inwards and topOffset is -0.05, so the top image lies half above and half below the top
      // edge.
      const Flt size = b.flt(20 - s);
      shadowSize = b.flt(24 - s); factor = b.flt(28 - s);
      borderSize = -size; topHeight = topCornerHeight = size;
      topOffset = -size / 2;
      topCornerOffset = Vec2{-size / 2, -size / 2};
   }

   // The images, each replacing the reference held before; names only when they stay inside the data.
   const auto resolve = [&](const Slot s, auto &ptr) {
      const FileRef &r = refs[s];
      // An id goes straight to the cache; the name check below applies to the string versions
      // only.
      if(r.byId) { ptr.require(r.id, path.is() ? path.data() : nullptr); return; }
      Str use;
      Bool withFolder = false;
      // An empty or refused name is not a load failure: the slot is cleared and the panel draws
      // without that image. The check also supplies the name to use and whether the folder goes
      // with it.
      if(r.name.is() && GuiSafeFileName(r.name, path, use, withFolder))
         ptr.requireName(use.data(), withFolder && path.is() ? path.data() : nullptr);
      else ptr.clear();
   };
   const auto resolveOrder = [&](const auto &order) {
      for(const Slot s : order)
      {
         // The panel image has its own pointer type, and its slot number is one past the end of
         // images.
         if(s == PANEL_IMAGE) { resolve(s, panelImage); continue; }
         resolve(s, *images[s]);
      }
   };
   if(version >= 7)      resolveOrder(Order79);
   else if(version >= 5) resolveOrder(Order56);
   else if(version == 4) resolveOrder(Order4);
   else                  resolveOrder(Order03);

   // Older versions, in this order.
   if(version <= 4)
   {
      imageColor = borderColor;
      // The factor becomes a distance: 0.5 with a shadow size of 0.04 gives 0.02. The
      // shadowShifted test below reads this result, so it has to come later.
      shadowOffset = factor * shadowSize;
      bottomCornerHeight = topCornerHeight;
      bottomCornerImage = topCornerImage;
      // The bottom corner mirrors the top one: -0.05 from the top edge becomes +0.05 from the
      // bottom edge, the same overlap into the rectangle.
      bottomCornerOffset = Vec2{topCornerOffset.x, -topCornerOffset.y};
      panelImage.clear();
      shadowShifted = std::fabs(shadowOffset) > 1.0f / 32768;
   }
   if(version <= 3)
   {
      // These versions have no bottom or side reference, so whatever was held before the load is
      // dropped here.
      bottomImage.clear();
      sideImage.clear();
      sideWidth = bottomHeight = 0.1f;
      bottomOffset = 0;
      sideOffset = Vec2{0, 0};
   }
   // Has to run before the barFromTop step, which fills the same bar fields and would be undone by
   // this one.
   if(version <= 6)
   {
      imageMode = 0;
      barColor = Transparent;
      barHeight = 0;
      barImage.clear();
      imageMinScale = 1;
   }
   if((version == 5 || version == 6) && barFromTop && topImage)
   {
      barColor = imageColor;
      barHeight = topHeight;
      // barImage was cleared just above, so the swap moves the image to the bar and leaves the top
      // slot empty; it is not drawn twice.
      std::swap(barImage, topImage);
   }
   // In these versions a blur alpha marks the two colours as exchanged. A centre of (10, 20, 30,
   // 255) with a blur of (200, 200, 200, 128) becomes a centre of (200, 200, 200, 128) and a blur
   // of (10, 20, 30, 0). The remaining red, green and blue still switch the backdrop on when
   // drawing.
   if(version >= 1 && version <= 8 && blurColor.a)
   {
      std::swap(centerColor, blurColor);
      blurColor.a = 0;
   }
   if(!f.ok()) { reset(); return false; }
   return true;
}

// ---------------------------------------------------------------------------------------------
// geometry

Rect Panel::topImageRect(const Rect &r)const
{
   // Stretched and tiled images take the panel's width, a fitted one takes height times aspect.
   // With no usable image the fitted width is 0.
   const Flt a = Usable(topImage) ? Aspect(*topImage) : 0, h = topHeight, width = r.max.x - r.min.x;
   Flt w = imageMode == 1 || imageMode == 2 ? width : a * h, k = 1;
   if(imageMode == 0 && imageMinScale < 1 && w > width)
   {
      // Shrinks to the panel's width, but not below imageMinScale. With aspect 8, height 0.1 and a
      // panel 0.4 wide, the image wants 0.8: a minimum of 0.25 gives k = 0.5 and width 0.4, while
      // 0.75 gives 0.6, still wider than the panel.
      k = std::fmax(width / (a * h), imageMinScale);
      w = a * h * k;
   }
   const Flt mx = (r.min.x + r.max.x) / 2;
   // The offset shrinks with the height, so the image overlaps the edge by the same share of
   // itself at each scale.
   return Rect{{mx - w / 2, r.max.y + topOffset * k}, {mx + w / 2, r.max.y + (topOffset + h) * k}};
}

// Follows topImageRect, but the offset leads to the image's upper edge and the height extends
// downwards from there.
Rect Panel::bottomImageRect(const Rect &r)const
{
   const Flt a = Usable(bottomImage) ? Aspect(*bottomImage) : 0, h = bottomHeight, width = r.max.x - r.min.x;
   Flt w = imageMode == 1 || imageMode == 2 ? width : a * h, k = 1;
   if(imageMode == 0 && imageMinScale < 1 && w > width)
   {
      k = std::fmax(width / (a * h), imageMinScale);
      w = a * h * k;
   }
   const Flt mx = (r.min.x + r.max.x) / 2, top = r.min.y + bottomOffset * k;
   Rect out{{mx - w / 2, top - h * k}, {mx + w / 2, top}};
   // One image used at both ends is turned upside down here. The first test keeps two empty
   // pointers from counting as a shared image.
   if(bottomImage && bottomImage == topImage) std::swap(out.min.y, out.max.y);
   return out;
}

// Works from the stored colours and needs no tint: a tint cannot raise a zero alpha, so a layer
// skipped here is not painted by a tinted draw either.
Rect Panel::extendedRect(const Rect &r)const
{
   Rect e = r;
   if(panelImage) panelImage->extendedRect(r, e);
   if(shadowOpacity)
   {
      const Flt o = shadowOffset, s = shadowSize;
      // The shift is right and down, with the frame's size added all round. For a unit square with
      // offset 0.02 and size 0.04, x runs from -0.02 to 1.06 and y from -0.06 to 1.02.
      Include(e, Rect{{r.min.x + o - s, r.min.y - o - s}, {r.max.x + o + s, r.max.y - o + s}});
      // The ring is drawn around r itself while the shadow is not shifted.
      if(!shadowShifted) Include(e, Rect{{r.min.x - s, r.min.y - s}, {r.max.x + s, r.max.y + s}});
   }
   // A zero or negative border stays inside the rectangle and adds nothing to the bounds.
   if(borderColor.a && borderSize > 0)
      Include(e, Rect{{r.min.x - borderSize, r.min.y - borderSize}, {r.max.x + borderSize, r.max.y + borderSize}});
   if(!imageColor.a) return e;
   // A fitted image reaching the panel's sides is faded out within 0.01 beyond them.
   const auto edge = [&](const Rect &image) {
      // The bottom rectangle can arrive flipped, so it is sorted before clamping.
      Rect o = Ordered(image);
      if(imageMode == 0)
      {
         o.min.x = std::fmax(o.min.x, r.min.x - FadeOuter);
         o.max.x = std::fmin(o.max.x, r.max.x + FadeOuter);
         // After clamping, an inverted span means the image lies wholly beyond the fade range and
         // shows nothing.
         if(o.min.x > o.max.x) return;
      }
      Include(e, o);
   };
   if(Usable(topImage))    edge(topImageRect(r));
   if(Usable(bottomImage)) edge(bottomImageRect(r));
   if(Usable(sideImage))
   {
      const Flt a = Aspect(*sideImage), sx = sideOffset.x;
      // The height follows from the width: 0.1 wide with aspect 0.5 is 0.2 high, so half is 0.1.
      // Only fitted images use this and the y offset; the other modes run the panel's full height.
      const Flt mid = (r.min.y + r.max.y) / 2 + sideOffset.y, half = sideWidth / a / 2;
      const Flt y0 = imageMode == 0 ? mid - half : r.min.y, y1 = imageMode == 0 ? mid + half : r.max.y;
      Include(e, Rect{{r.max.x + sx, y0}, {r.max.x + sx + sideWidth, y1}});
      Include(e, Rect{{r.min.x - sx, y0}, {r.min.x - sx - sideWidth, y1}});
   }
   if(Usable(topCornerImage))
   {
      const Flt w = Aspect(*topCornerImage) * topCornerHeight, cx = topCornerOffset.x, y = r.max.y + topCornerOffset.y;
      Include(e, Rect{{r.max.x + cx, y}, {r.max.x + cx + w, y + topCornerHeight}});
      Include(e, Rect{{r.min.x - cx, y}, {r.min.x - cx - w, y + topCornerHeight}});
   }
   if(Usable(bottomCornerImage))
   {
      const Flt w = Aspect(*bottomCornerImage) * bottomCornerHeight, cx = bottomCornerOffset.x, y = r.min.y + bottomCornerOffset.y;
      Include(e, Rect{{r.max.x + cx, y - bottomCornerHeight}, {r.max.x + cx + w, y}});
      Include(e, Rect{{r.min.x - cx, y - bottomCornerHeight}, {r.min.x - cx - w, y}});
   }
   return e;
}

PanelPadding Panel::innerPadding(const Rect &r)const
{
   PanelPadding out{Rect{{0, 0}, {0, 0}}, false};
   if(panelImage)
   {
      const Flt w = r.max.x - r.min.x, h = r.max.y - r.min.y, mw = panelImage->minSize.x, mh = panelImage->minSize.y;
      Flt k = 1;
      // A minimum size of zero sets no limit on that axis, and skipping it avoids a division by
      // zero. The smaller ratio wins and is capped at 1: a panel 0.2 wide with a minimum of 0.4
      // halves all four paddings.
      if(mw > 0) k = std::fmin(k, w / mw);
      if(mh > 0) k = std::fmin(k, h / mh);
      const Flt *const p = panelImage->innerPadding;
      out.padding = Rect{{p[0] * k, p[1] * k}, {p[2] * k, p[3] * k}};
      out.scaled = w < mw || h < mh;
   }
   // Applied with or without a panel image, and whatever the alpha of barColor is.
   out.padding.max.y = std::fmax(out.padding.max.y, barHeight);
   return out;
}

// ---------------------------------------------------------------------------------------------
// drawing

void Panel::draw(const Color &tint, const Rect &r)const
{
   const Colors c{Tinted(centerColor, tint), Tinted(barColor, tint), Tinted(borderColor, tint), Tinted(imageColor, tint),
                  Tinted(blurColor, tint), ColorByteMul(shadowOpacity, tint.a)};
   // The tint is already applied, so a black tint also turns the backdrop off. The blur's alpha
   // does not count here, while the untinted draw accepts it too.
   paint(c, c.blur.r || c.blur.g || c.blur.b, r);
}

void Panel::draw(const Rect &r)const
{
   const Colors c{centerColor, barColor, borderColor, imageColor, blurColor, shadowOpacity};
   paint(c, c.blur.r || c.blur.g || c.blur.b || c.blur.a, r);
}

// The order is what layers the frame: shadow, centre, bar, border, then the decorative images on
// top. paintBlur takes over the first two, because the shadow has to go between its copy of the
// screen and the blurred centre.
void Panel::paint(const Colors &c, const Bool blur, const Rect &r)const
{
   // Without targets to blur between or the techniques, the panel draws as one without blur.
   if(blur && Renderer.cur[0] && Renderer.curMain && Sh.BlurX[1] && Sh.BlurY[1] && Sh.DrawC) paintBlur(c, r);
   else
   {
      if(c.shadow) paintShadow(c.shadow, r);
      if(c.center.a) paintCenter(c.center, r);
   }
   if(c.bar.a && barHeight > 0) paintBar(c.bar, r);
   if(c.border.a) paintBorder(c.border, r);
   if(c.image.a) paintImages(c.image, r);
}

void Panel::paintShadow(const Byte opacity, const Rect &r)const
{
   // The ring follows the unmoved rectangle; only the full shadow uses shadowOffset.
   if(!shadowShifted) { DrawShadowBorder(opacity, r, shadowSize); return; }
   const Flt o = shadowOffset;
   DrawShadow(opacity, Rect{{r.min.x + o, r.min.y - o}, {r.max.x + o, r.max.y - o}}, shadowSize);
}

void Panel::paintCenter(const Color &c, const Rect &r)const
{
   // The panel image comes before the centre image, and the flat colour is the fallback when
   // neither can be drawn.
   if(panelImage)             { panelImage->draw(c, Transparent, r); return; }
   if(!Usable(centerImage))   { r.draw(c); return; }
   if(centerStretch)          { DrawImageColor(*centerImage, c, Transparent, r); return; }
   // The aspect keeps the tiles in proportion. A 0.4 x 0.2 panel with scale 5 and a 2:1 image
   // gives u = 2 and v = 2, so each tile is 0.2 x 0.1.
   const Flt u = (r.max.x - r.min.x) * centerScale, v = Aspect(*centerImage) * (r.max.y - r.min.y) * centerScale;
   TexturedQuad(*centerImage, c, SamplerLinearWrap.sampler, r, {{0, 0}, {u, 0}, {0, v}, {u, v}});
}

void Panel::paintBar(const Color &c, const Rect &r)const
{
   // The bar lies inside the rectangle, against its top edge, which is why innerPadding reserves
   // at least its height.
   const Rect bar{{r.min.x, r.max.y - barHeight}, {r.max.x, r.max.y}};
   if(Usable(barImage)) DrawImageColor(*barImage, c, Transparent, bar);
   else                 bar.draw(c);
}

void Panel::paintBorder(const Color &c, const Rect &r)const
{
   const Flt C = borderSize;
   Rect R = r;
   // An inward or zero-width border frames only the part below the bar. An outward one goes round
   // the bar as well.
   if(barHeight > 0 && C <= 0) R.max.y = r.max.y - barHeight;
   const Flt x0 = R.min.x, y0 = R.min.y, x1 = R.max.x, y1 = R.max.y, W = x1 - x0, H = y1 - y0;
   if(Usable(borderImage))
   {
      // A zero width has no area and one image repeat of length zero: nothing to draw.
      if(C == 0) return;
      const Image &image = *borderImage;
      // L is the length of one image repeat along the border. It takes the sign of C, so it is
      // negative for an inward border.
      const Flt L = Aspect(image) * C, F = UsedV(image);
      // Corners run top left, top right, bottom right, bottom left, first on the rectangle and
      // then C away from it. U starts at 0 in the top left and runs both ways round. With W 0.4, H
      // 0.2 and L 0.04 the top goes 0 to 10 and the right side 10 to 5, while the left goes 0 to 5
      // and the bottom 5 to -5. The bottom right corner therefore needs two U values, which the
      // last two vertices supply.
      const Flt v[10][4] = {
         {x0, y1, 0, F}, {x1, y1, W / L, F}, {x1, y0, (W - H) / L, F}, {x0, y0, H / L, F},
         {x0 - C, y1 + C, -C / L, 0}, {x1 + C, y1 + C, (W + C) / L, 0}, {x1 + C, y0 - C, (W - H - C) / L, 0},
         {x0 - C, y0 - C, (H + C) / L, 0}, {x1, y0, (H - W) / L, F}, {x1 + C, y0 - C, (H - W - C) / L, 0},
      };
      if(SamplerLinearWCC.sampler) VI.overrideSampler(SamplerLinearWCC.sampler);
      Set2DColors(c, Transparent);
      Set2DImage(image);
      VI.setType(VI_2D_TEX, VI_SP_COL);
      if(Byte *at = VI.addVtx(10))
         for(Int i = 0; i < 10; i++, at += VI.stride) std::memcpy(at, v[i], sizeof(v[i]));
      // Four sides of two triangles each use 24 indices.
      VI.flushIndexed(IndBufFrameOffset, 24);
      VI.end();
      return;
   }
   // At zero width the two vertex rings below would coincide and cover no area, so the rectangle
   // draws itself instead.
   if(C == 0) { R.draw(c, false); return; }
   // With a negative size the first four points fall inside the other four, so the same indices
   // build an inward frame.
   const Vec2 v[8] = {{x0 - C, y0 - C}, {x0 - C, y1 + C}, {x1 + C, y1 + C}, {x1 + C, y0 - C}, // outer
                      {x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};                                 // inner
   Set2DColors(c, Transparent);
   VI.setType(VI_2D_FLAT, 0);
   if(Byte *at = VI.addVtx(8))
      for(Int i = 0; i < 8; i++, at += VI.stride) std::memcpy(at, &v[i], sizeof(v[i]));
   VI.flushIndexed(IndBufFrame, 24);
   VI.end();
}

void Panel::paintEdgeImage(const Image &image, const Color &c, const Rect &rect, const Rect &panel)const
{
   if(imageMode == 1) { StretchedImage(image, c, rect); return; }
   if(imageMode == 2)
   {
      const Flt h = std::fabs(rect.max.y - rect.min.y), a = Aspect(image);
      // The number of repeats: 0.8 wide and 0.1 high with aspect 2 gives 4. Absolute sizes are
      // used because the bottom rectangle may be flipped, and a flat one gives 0 instead of
      // dividing by zero.
      const Flt u = h > 0 && a > 0 ? std::fabs(rect.max.x - rect.min.x) / h / a : 0;
      TexturedQuad(image, c, SamplerLinearWCC.sampler, rect, {{0, 0}, {u, 0}, {0, 1}, {u, 1}});
      return;
   }
   const Rect o = Ordered(rect);
   // The slower fade path is used only near the sides: on a panel from 0 to 1 an image ending at
   // 0.98 passes 0.97 and fades, while one from 0.1 to 0.9 is drawn plainly. The unsorted rect is
   // what gets drawn, so that a flip survives.
   if(o.max.x > panel.max.x - FadeInner || o.min.x < panel.min.x + FadeInner)
      DrawImageFadeSides(image, c, rect, panel.min.x - FadeOuter, panel.min.x + FadeInner, panel.max.x - FadeInner, panel.max.x + FadeOuter);
   else DrawImageColor(image, c, Transparent, rect);
}

void Panel::paintSideImage(const Image &image, const Color &c, const Rect &rect)const
{
   if(imageMode == 1) { StretchedImage(image, c, rect); return; }
   if(imageMode == 2)
   {
      const Flt w = std::fabs(rect.max.x - rect.min.x);
      // Repeats along the height: 0.1 wide and 0.6 high with aspect 0.5 gives 3. The left image's
      // rectangle runs right to left, hence the absolute width.
      const Flt v = w > 0 ? std::fabs(rect.max.y - rect.min.y) / w * Aspect(image) : 0;
      TexturedQuad(image, c, SamplerLinearCWC.sampler, rect, {{0, 0}, {1, 0}, {0, v}, {1, v}});
      return;
   }
   DrawImageColor(image, c, Transparent, rect);
}

void Panel::paintImages(const Color &c, const Rect &r)const
{
   if(Usable(topImage))    paintEdgeImage(*topImage, c, topImageRect(r), r);
   if(Usable(bottomImage)) paintEdgeImage(*bottomImage, c, bottomImageRect(r), r);
   if(Usable(sideImage))
   {
      // The same placement as in extendedRect; a change to one without the other would make the
      // bounds wrong.
      const Flt a = Aspect(*sideImage), sx = sideOffset.x;
      const Flt mid = (r.min.y + r.max.y) / 2 + sideOffset.y, half = sideWidth / a / 2;
      const Flt y0 = imageMode == 0 ? mid - half : r.min.y, y1 = imageMode == 0 ? mid + half : r.max.y;
      paintSideImage(*sideImage, c, Rect{{r.max.x + sx, y0}, {r.max.x + sx + sideWidth, y1}});
      paintSideImage(*sideImage, c, Rect{{r.min.x - sx, y0}, {r.min.x - sx - sideWidth, y1}}); // mirrored
   }
   if(Usable(topCornerImage))
   {
      // The width follows from the height. cx leads outwards from either side, and the left
      // rectangle has min.x to the right of max.x, which mirrors the image.
      const Flt w = Aspect(*topCornerImage) * topCornerHeight, cx = topCornerOffset.x, y = r.max.y + topCornerOffset.y;
      DrawImageColor(*topCornerImage, c, Transparent, Rect{{r.max.x + cx, y}, {r.max.x + cx + w, y + topCornerHeight}});
      DrawImageColor(*topCornerImage, c, Transparent, Rect{{r.min.x - cx, y}, {r.min.x - cx - w, y + topCornerHeight}});
   }
   if(Usable(bottomCornerImage))
   {
      const Flt w = Aspect(*bottomCornerImage) * bottomCornerHeight, cx = bottomCornerOffset.x, y = r.min.y + bottomCornerOffset.y;
      Rect left{{r.min.x - cx, y - bottomCornerHeight}, {r.min.x - cx - w, y}}, right{{r.max.x + cx, y - bottomCornerHeight}, {r.max.x + cx + w, y}};
      // A corner image shared with the top is turned upside down, the arrangement that loading
      // versions 0 to 4 sets up.
      if(bottomCornerImage == topCornerImage) { std::swap(left.min.y, left.max.y); std::swap(right.min.y, right.max.y); }
      DrawImageColor(*bottomCornerImage, c, Transparent, left);
      DrawImageColor(*bottomCornerImage, c, Transparent, right);
   }
}

// The backdrop under the panel blurred at half resolution, tinted, with the centre colour over it.
void Panel::paintBlur(const Colors &c, const Rect &r)const
{
   // Both targets are remembered now, because the setTargets calls below change what the renderer
   // has bound.
   ImageRT *const current = Renderer.cur[0];
   ImageRT *const mainTarget = Renderer.curMain;
   ImageRTDesc desc;
   // A target one pixel wide would halve to 0, so the size is kept at 1 or more.
   desc.w = std::max(1, current->w / 2);
   desc.h = std::max(1, current->h / 2);
   desc.rtClass = ColorTargetClass(*current);
   ImageRTPtr first, second;
   first.get(desc);
   second.get(desc);

   // Ten pixels converted to screen units. The blur reads neighbours beyond the panel's edge, and
   // the margin gives it copied pixels there.
   const Flt mx = BlurMarginPixels * Renderer.pixelRatio[0], my = BlurMarginPixels * Renderer.pixelRatio[1];
   const Rect grown{{r.min.x - mx, r.min.y - my}, {r.max.x + mx, r.max.y + my}};
   current->copyScreenRect(*first.get(), grown);
   // The panel ends up on the main target, so what lies under it is brought there first when
   // drawing was going to another target.
   if(mainTarget && current != mainTarget) current->copyScreenRect(*mainTarget, r);

   Recti source, pixels;
   // Needs the same grown rectangle as the copy, so that both blur passes cover exactly the pixels
   // that were filled.
   CopyScreenRanges(grown, current->w, current->h, first->w, first->h, source, pixels);
   const AlphaMode previous = SetAlphaMode(ALPHA_NONE);
   // Horizontal from first to second, then vertical back into first: a pass cannot read the target
   // it writes. Blending is off so that each pass replaces the old contents.
   Renderer.setTargets(second.get(), nullptr, nullptr, nullptr, nullptr);
   Set2DImage(*first.get());
   Sh.BlurX[1]->drawRect(pixels);
   Renderer.setTargets(first.get(), nullptr, nullptr, nullptr, nullptr);
   Set2DImage(*second.get());
   Sh.BlurY[1]->drawRect(pixels);
   Renderer.setTargets(mainTarget, nullptr, nullptr, nullptr, Renderer.curMainDepth);

   // Drawn after the screen was copied, so the shadow is not blurred into the backdrop, and before
   // the centre that covers it.
   if(c.shadow) { SetAlphaMode(ALPHA_BLEND); paintShadow(c.shadow, r); }

   // Bound after the shadow, whose own drawing may have set another image.
   Set2DImage(*first.get());
   const Vec4 blur = ColorToVec4(c.blur), center = ColorToVec4(c.center);
   SetColorConstant(0, Vec4{blur.x, blur.y, blur.z, 0});
   if(current == mainTarget)
   {
      SetAlphaMode(ALPHA_BLEND);
      SetColorConstant(1, center);
   }
   else
   {
      // The centre's alpha moves into the draw colour, and the constant below gets alpha 1, so it
      // is not applied twice.
      SetDrawColor(Color{c.center.a, c.center.a, c.center.a, 255});
      SetAlphaMode(13);                    // blended by the draw colour
      SetColorConstant(1, Vec4{center.x, center.y, center.z, 1});
   }
   // The blurred copy covers the screen at half size: screen fractions address it.
   const Flt sw = D.screenSize.x, sh = D.screenSize.y;
   // Screen coordinates have their origin in the middle: for a width of 2, x = -1 gives 0 and x =
   // 0 gives 0.5. V is turned over because y points up.
   const auto u = [&](const Flt x) { return (x + sw / 2) / sw; };
   const auto v = [&](const Flt y) { return (sh / 2 - y) / sh; };
   VI.shader(Sh.DrawC);
   VI.setType(VI_2D_TEX, VI_STRIP);
   const Flt quad[16] = {r.min.x, r.max.y, u(r.min.x), v(r.max.y), r.max.x, r.max.y, u(r.max.x), v(r.max.y),
                         r.min.x, r.min.y, u(r.min.x), v(r.min.y), r.max.x, r.min.y, u(r.max.x), v(r.min.y)};
   if(Byte *at = VI.addVtx(4))
      for(Int i = 0; i < 4; i++, at += VI.stride) std::memcpy(at, quad + 4 * i, 16);
   VI.end();
   SetAlphaMode(previous);
}

// ---------------------------------------------------------------------------------------------
// PanelPtr

PanelPtr::PanelPtr(const PanelPtr &p)
{
   // Once the cache is closed the copy holds nothing, so there is no count to give back later.
   if(p._elm && !PanelCacheClosed) PanelCache.incRef(p._elm);
   _elm = PanelCacheClosed ? nullptr : p._elm;
}

PanelPtr &PanelPtr::operator=(const PanelPtr &p)
{
   // Covers self-assignment as well: the same element keeps its count unchanged.
   if(_elm == p._elm) return *this;
   if(PanelCacheClosed) { _elm = nullptr; return *this; }
   // Must come before _elm is overwritten, since it needs both the new and the old element.
   PanelCache.incDecRef(p._elm, _elm);
   _elm = p._elm;
   return *this;
}

// Takes over a reference the caller has already counted, or null. The old one is dropped last, so
// requiring the element already held raises its count before lowering it, and it never reaches
// zero in between.
void PanelPtr::replace(const Ptr counted)
{
   Panel *const old = _elm;
   _elm = static_cast<Panel *>(counted);
   if(old && !PanelCacheClosed) PanelCache.decRef(old);
   if(PanelCacheClosed) _elm = nullptr;
}

// The destructor comes through here too, so a holder destroyed after the cache closes only loses
// its pointer.
PanelPtr &PanelPtr::clear() { replace(nullptr); return *this; }

PanelPtr &PanelPtr::requireName(CChar *name, CChar *path)
{
   // A null or empty name skips the cache but still releases the reference held before.
   replace(name && *name && !PanelCacheClosed ? PanelCache.require(name, path) : nullptr);
   return *this;
}

PanelPtr &PanelPtr::requireId(const UID &id, CChar *path)
{
   replace(id.is() && !PanelCacheClosed ? PanelCache.requireUID(id, path) : nullptr);
   return *this;
}

} // namespace TG
