// Textured quads and nine-cell grids on VI.
#include "Graphics/Renderer/Draw2D.h"

#include "Graphics/Display/Display.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Renderer/DisplayState.h"
#include "Graphics/Renderer/VertexIndex.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Gui/GUI.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TG {

namespace {

// Draws small 2D batches through the shared vertex writer VI and holds a few pure rectangle
// helpers. A draw sets its image and colour parameters, calls setType, copies vertices into the
// memory addVtx returns, and closes with VI.end. Plain quads are four-vertex strips, while shadows
// and faded images write 4 x 4 vertices and send them through the shared nine-cell index buffer.
// The colours live in shader parameters that outlast a draw, so each tinted path sets the ones it
// depends on. The grid, fitting and comparison code at the end touches no graphics state.
constexpr Int GridIndices = 54, BorderIndices = 48; // the shared grid's order: top cells, bottom cells, left and right, the centre last

struct Used { Flt x, y; };                 // fractions of the stored extent that hold the image
Used UsedOf(const Image &image) { return image.partial ? Used{image.partialScale[0], image.partialScale[1]} : Used{1, 1}; }

// The constant's CPU copy holds value already: a write would only flag the buffer for another upload.
[[gnu::always_inline]] inline Bool Holds(const ShaderParam &p, const Vec4 &value)
{
   // The test is on bytes, not on float values: 0 and -0 count as different, which costs one extra
   // write and nothing else. A parameter without data or translations gives false, so the caller
   // goes on to set it.
   const Int n = p.optimizedTranslation.elms();
   if(!p.data || !n) return false;
   const ShaderParam::Translation &first = p.optimizedTranslation[0];
   if(n == 1 && first.cpuOffset == 0 && first.size == Int(sizeof(Vec4)))
   {
#if defined(__SSE2__)
      // in one register each: halves reloaded from a 16-byte store stall the forwarding
      const __m128i held = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p.data + first.gpuOffset));
      const __m128i want = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&value));
      // Each of the 16 equal bytes contributes one mask bit, so 0xFFFF means the whole vector
      // matches.
      return _mm_movemask_epi8(_mm_cmpeq_epi8(held, want)) == 0xFFFF;
#else
      return std::memcmp(p.data + first.gpuOffset, &value, sizeof(Vec4)) == 0;
#endif
   }
   const Byte *const src = reinterpret_cast<const Byte *>(&value);
   for(Int k = 0; k < n; k++)
   {
      const ShaderParam::Translation &t = p.optimizedTranslation[k];
      // A piece reaching outside the 16 bytes of value cannot be compared without reading past it,
      // so it counts as not held.
      if(t.cpuOffset < 0 || t.size < 0 || t.cpuOffset + t.size > Int(sizeof(Vec4))) return false;
      if(std::memcmp(p.data + t.gpuOffset, src + t.cpuOffset, size_t(t.size))) return false;
   }
   return true;
}

// The main shader's links once the display made them, else the names: a lookup by name costs
// more than a whole panel's vertices.
// i: 0 "Color[0]", the multiplied colour; 1 "Color[1]", the added one.
[[gnu::always_inline]] inline void SetColorParam(const Int i, const Vec4 &value)
{
   static constexpr CChar8 *Names[2] = {"Color[0]", "Color[1]"};
   // A parameter found neither by link nor by name is skipped without an error.
   if(ShaderParam *const p = Sh.ColorParam[i] ? Sh.ColorParam[i] : FindShaderParam(Names[i]))
      if(!Holds(*p, value)) p->set(&value);
}

void Tint(const Color &color, const Color &add) { Set2DColors(color, add); }
void UseImage(const Image &image) { Set2DImage(image); }

// The four corners in strip order: top left, top right, bottom left, bottom right.
void Quad(const Rect &r, const Vec2 (&uv)[4])
{
   const Vec2 corners[4] = {{r.min.x, r.max.y}, {r.max.x, r.max.y}, {r.min.x, r.min.y}, {r.max.x, r.min.y}};
   // When no vertex memory is available the quad is dropped, and the caller's VI.end still closes
   // the batch.
   Byte *v = VI.addVtx(4);
   if(!v) return;
   for(Int i = 0; i < 4; i++, v += VI.stride)
   {
      const Flt f[4] = {corners[i].x, corners[i].y, uv[i].x, uv[i].y};
      std::memcpy(v, f, sizeof(f));
   }
}

// Any tint has to be set before this call, because the batch is opened and ended here. VI_SP_COL
// in flags selects the technique that uses it.
void ImageQuad(const Image &image, Int flags, const Rect &rect, const Vec2 (&uv)[4])
{
   UseImage(image);
   VI.setType(VI_2D_TEX, flags);
   Quad(rect, uv);
   VI.end();
}

// Scales fractions of the visible picture to fractions of the stored extent. With half the width
// in use, a part from x 0.5 to 1 samples u 0.25 to 0.5. t.min.y goes to the two top corners,
// matching the corner order of Quad.
void PartUVs(const Image &image, const Rect &t, Vec2 (&uv)[4])
{
   const Used u = UsedOf(image);
   uv[0] = {t.min.x * u.x, t.min.y * u.y};
   uv[1] = {t.max.x * u.x, t.min.y * u.y};
   uv[2] = {t.min.x * u.x, t.max.y * u.y};
   uv[3] = {t.max.x * u.x, t.max.y * u.y};
}

// Stretches the shadow image as a nine-patch: the corners keep their size while edges and centre
// follow r. For r from x 0 to 1 and size 0.1 the columns lie at -0.1, 0, 1 and 1.1 and sample u 0,
// 1/3, 2/3 and 1 of the used width.
void ShadowGrid(Byte opacity, const Rect &r, Flt size, Int indices)
{
   const Image *const image = GuiShadowImage();
   if(!image) return;
   UseImage(*image);
   SetColorParam(0, Vec4{0, 0, 0, ShadowAlpha(opacity)});
   // The added colour is cleared too, or the one left by an earlier tinted draw would show in the
   // shadow.
   SetColorParam(1, Vec4{0, 0, 0, 0});
   VI.setType(VI_2D_TEX, VI_SP_COL);
   const Used u = UsedOf(*image);
   const Flt xs[4] = {r.min.x - size, r.min.x, r.max.x, r.max.x + size}, ys[4] = {r.max.y + size, r.max.y, r.min.y, r.min.y - size};
   constexpr Flt Thirds[4] = {0, 1 / 3.0f, 2 / 3.0f, 1};
   if(Byte *v = VI.addVtx(16))
      for(Int row = 0; row < 4; row++)
         for(Int col = 0; col < 4; col++, v += VI.stride)
         {
            const Flt f[4] = {xs[col], ys[row], Thirds[col] * u.x, Thirds[row] * u.y};
            std::memcpy(v, f, sizeof(f));
         }
   VI.flushIndexed(IndBufNinePatch, indices);
   VI.end();
}

} // namespace

void Set2DColors(const Color &color, const Color &colorAdd)
{
   const Flt *const table = ColorTable();
   SetColorParam(0, ColorToVec4(color, table));
   SetColorParam(1, ColorToVec4(colorAdd, table));
}

void Set2DImage(const Image &image)
{
   // VI.image is set even when no shader image is found. It keeps the address of image, not a
   // copy.
   if(ShaderImage *const img = Sh.Img[0] ? Sh.Img[0] : FindShaderImage("Img")) img->set(&image);
   VI.image = &image;
}

// The anisotropic clamping sampler filters linearly between mip levels with the display's
// anisotropy; without a device (null) the slot keeps its sampler.
void UseMipMappedSampler2D()
{
   if(SamplerAnisoClamp.sampler) VI.overrideSampler(SamplerAnisoClamp.sampler);
}

void DrawImage(const Image &image, const Rect &rect)
{
   const Used u = UsedOf(image);
   ImageQuad(image, VI_STRIP, rect, {{0, 0}, {u.x, 0}, {0, u.y}, {u.x, u.y}});
}

void DrawImageColor(const Image &image, const Color &color, const Color &colorAdd, const Rect &rect)
{
   Tint(color, colorAdd);
   const Used u = UsedOf(image);
   ImageQuad(image, VI_STRIP | VI_SP_COL, rect, {{0, 0}, {u.x, 0}, {0, u.y}, {u.x, u.y}});
}

void DrawImageRotatedColor(const Image &image, const Color &color, const Rect &rect)
{
   // Zero is written for the added colour because the parameter still holds whatever the last
   // tinted draw put there.
   Tint(color, Color{0, 0, 0, 0});
   const Used u = UsedOf(image);
   ImageQuad(image, VI_STRIP | VI_SP_COL, rect, {{u.y, 0}, {u.y, u.x}, {0, 0}, {0, u.x}});
}

void DrawImagePartUntinted(const Image &image, const Rect &rect, const Rect &texRect)
{
   Vec2 uv[4];
   PartUVs(image, texRect, uv);
   ImageQuad(image, VI_STRIP, rect, uv);
}

void DrawImagePart(const Image &image, const Color &color, const Color &colorAdd, const Rect &rect, const Rect &texRect)
{
   Tint(color, colorAdd);
   Vec2 uv[4];
   PartUVs(image, texRect, uv);
   ImageQuad(image, VI_STRIP | VI_SP_COL, rect, uv);
}

// Reuses the nine-cell grid for a horizontal fade. The two upper rows share one y and so do the
// two lower ones, so the top and bottom cells have no height and only the middle row shows.
void DrawImageFadeSides(const Image &image, const Color &color, const Rect &r, Flt x0, Flt x1, Flt x2, Flt x3)
{
   UseImage(image);
   VI.setType(VI_2D_TEX_COL, 0);
   const Flt lo = std::fmin(r.min.x, r.max.x), hi = std::fmax(r.min.x, r.max.x);
   // The outer stops are clamped to the rectangle, which may be mirrored, and the inner stops to
   // the span between them. For x from 0 to 10 and stops -2, 2, 8, 12 the columns become 0, 2, 8,
   // 10.
   const Flt c0 = std::fmin(std::fmax(x0, lo), hi), c3 = std::fmin(std::fmax(x3, lo), hi);
   const Flt a = std::fmin(c0, c3), b = std::fmax(c0, c3);
   const Flt xs[4] = {c0, std::fmin(std::fmax(x1, a), b), std::fmin(std::fmax(x2, a), b), c3};
   const Flt ys[4] = {r.max.y, r.max.y, r.min.y, r.min.y}, vs[4] = {0, 0, 1, 1};
   const Flt width = r.max.x - r.min.x;
   const Used u = UsedOf(image);
   // Keeps the colour channels and drops only alpha, so the interpolation fades to transparent
   // without darkening.
   const Color clear{color.r, color.g, color.b, 0};
   if(Byte *v = VI.addVtx(16))
      for(Int row = 0; row < 4; row++)
         for(Int col = 0; col < 4; col++, v += VI.stride)
         {
            // u follows the position within r, so stops inside the rectangle crop the picture
            // instead of squeezing it. A zero width would divide by zero and takes u 0.
            const Flt f[4] = {xs[col], ys[row], (width ? (xs[col] - r.min.x) / width : 0) * u.x, vs[row] * u.y};
            const Bool inner = (row == 1 || row == 2) && (col == 1 || col == 2);
            std::memcpy(v, f, sizeof(f));
            std::memcpy(v + sizeof(f), inner ? &color : &clear, sizeof(Color));
         }
   VI.flushIndexed(IndBufNinePatch, GridIndices);
   VI.end();
}

Flt ShadowAlpha(Byte opacity)
{
   constexpr Flt InverseHalf = 4.671999f;  // 1 / L(0.5)
   // Opacity 0 gives L(0.5) * 4.672, about 1, hence alpha 0, and fmax catches a rounding error
   // below zero. Opacity 255 gives L(0) and alpha 1, and 128 gives about 0.76.
   return std::fmax(0.0f, 1 - SRGBToLinear(0.5f - opacity / 510.0f) * InverseHalf);
}

void DrawShadow      (Byte opacity, const Rect &rect, Flt size) { ShadowGrid(opacity, rect, size, GridIndices); }
// 48 indices stop just before the centre cell's six, which come last in the shared order.
void DrawShadowBorder(Byte opacity, const Rect &rect, Flt size) { ShadowGrid(opacity, rect, size, BorderIndices); }

void Rect::draw(const Vec4 &linear)const
{
   SetColorParam(0, linear);
   VI.setType(VI_2D_FLAT, VI_STRIP);
   const Vec2 corners[4] = {{min.x, max.y}, {max.x, max.y}, {min.x, min.y}, {max.x, min.y}};
   // One copy for all four corners relies on a flat vertex being a bare Vec2 with no padding
   // between vertices.
   if(Byte *const v = VI.addVtx(4)) std::memcpy(v, corners, sizeof(corners));
   VI.end();
}

void Rect::draw(const Color &color, Bool fill)const
{
   if(fill) { draw(ColorToVec4(color)); return; }
   SetColorParam(0, ColorToVec4(color));
   VI.setType(VI_2D_FLAT, VI_LINE | VI_STRIP);
   const Flt hx = D.unitPerPixelHalf.x, hy = D.unitPerPixelHalf.y;
   // The half-pixel inset keeps the line inside the rectangle's edges. The first point is repeated
   // as the fifth to close the strip.
   const Vec2 outline[5] = {{min.x + hx, min.y + hy}, {min.x + hx, max.y - hy}, {max.x - hx, max.y - hy}, {max.x - hx, min.y + hy}, {min.x + hx, min.y + hy}};
   if(Byte *const v = VI.addVtx(5)) std::memcpy(v, outline, sizeof(outline));
   VI.end();
}

// The count is a target, not a promise: 10 cells over a square become 3 x 3, while 10 over 4 x 2
// become 5 columns and 2 rows. An empty or inverted rectangle stays a single cell.
RectGrid &RectGrid::set(const Rect &r, Int count)
{
   rect = r;
   const Flt w = r.max.x - r.min.x, h = r.max.y - r.min.y;
   columns = rows = 1;
   if(count > 1 && w > 0 && h > 0)
   {
      const Flt d = std::sqrt(count / (w * h));
      // Integer count / n rounded to nearest, halves up: 10 over 4 gives (10 - 2) / 4 + 1 = 3.
      auto other = [count](Int n) { const Int half = (n + 1) / 2; return count < half ? 0 : (count - half) / n + 1; };
      if(w >= h) { rows = std::max(1, Int(h * d + 0.5f)); columns = other(rows); }
      else       { columns = std::max(1, Int(w * d + 0.5f)); rows = other(columns); }
      columns = std::max(columns, 1);
      rows = std::max(rows, 1);
   }
   cellWidth = w / columns;
   cellHeight = h / rows;
   return *this;
}

// Works on a copy with min below max and restores the orientation at the end, so out may be the
// same object as in. For a 4 x 2 rectangle and aspect 1, FIT_INSIDE narrows it to 2 x 2 and
// FIT_COVER heightens it to 4 x 4.
void FitRect(Rect &out, Flt aspect, const Rect &in, UInt mode)
{
   const Bool flipX = in.min.x > in.max.x, flipY = in.min.y > in.max.y;
   Rect r{{std::fmin(in.min.x, in.max.x), std::fmin(in.min.y, in.max.y)}, {std::fmax(in.min.x, in.max.x), std::fmax(in.min.y, in.max.y)}};
   const Flt w = r.max.x - r.min.x, h = r.max.y - r.min.y;
   const UInt choice = mode & 7;
   Bool changeHeight = false, changeWidth = false;
   if(choice == FIT_INSIDE)      (aspect > w / h ? changeHeight : changeWidth) = true;
   else if(choice == FIT_COVER)  (aspect < w / h ? changeHeight : changeWidth) = true;
   else if(choice == FIT_HEIGHT) changeHeight = true;
   else if(choice >= FIT_WIDTH)  changeWidth = true;
   if(changeHeight)
   {
      // A negative amount enlarges the rectangle. If both edge bits of an axis are set, bottom
      // wins over top and left over right.
      const Flt remove = h - w / aspect;
      if(mode & FIT_KEEP_BOTTOM)   r.max.y -= remove;
      else if(mode & FIT_KEEP_TOP) r.min.y += remove;
      else { r.min.y += remove / 2; r.max.y -= remove / 2; }
   }
   if(changeWidth)
   {
      const Flt remove = w - h * aspect;
      if(mode & FIT_KEEP_LEFT)       r.max.x -= remove;
      else if(mode & FIT_KEEP_RIGHT) r.min.x += remove;
      else { r.min.x += remove / 2; r.max.x -= remove / 2; }
   }
   if(flipX) std::swap(r.min.x, r.max.x);
   if(flipY) std::swap(r.min.y, r.max.y);
   out = r;
}

Int CompareRectI(const Recti &a, const Recti &b)
{
   // Compared by order rather than by subtraction, which could overflow for distant coordinates.
   const Int x[4] = {a.min.x, a.min.y, a.max.x, a.max.y}, y[4] = {b.min.x, b.min.y, b.max.x, b.max.y};
   for(Int i = 0; i < 4; i++)
      if(x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
   return 0;
}

} // namespace TG
