#include "Gui/PanelImage.h"

#include "File/Cache.h"
#include "File/File.h"
#include "Graphics/Renderer/Draw2D.h"
#include "Graphics/Renderer/VertexIndex.h"
#include "Misc/Str.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TG {

Cache PanelImageCache("Panel Image");

namespace {

// Set once the cache's elements are gone at process end: a holder destroyed after that only
// forgets its pointer.
constinit Bool PanelImageCacheClosed = false;

Bool LoadPanelImage(const Ptr elm, const Str &name) { return static_cast<PanelImage *>(elm)->load(name); }

// Built after the cache in this module, so destroyed before it.
struct PanelImageCacheSetup {
   PanelImageCacheSetup() { PanelImageCache.setType<PanelImage>(LoadPanelImage); }
  ~PanelImageCacheSetup() { PanelImageCacheClosed = true; }
} const Setup;

// Where each vertex lies: its row line, the row whose inner columns it takes, and its column (0
// outer left, 1 inner left, 2 inner right, 3 outer right). The 16-vertex grid is 4 x row line +
// column over the top row's columns; the 20-vertex layout gives the middle and bottom rows their own.
struct VertexPlace { Byte row, columnsOf, column; };
constexpr VertexPlace GridPlaces[16] = {
   {0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3},
   {1, 0, 0}, {1, 0, 1}, {1, 0, 2}, {1, 0, 3},
   {2, 0, 0}, {2, 0, 1}, {2, 0, 2}, {2, 0, 3},
   {3, 0, 0}, {3, 0, 1}, {3, 0, 2}, {3, 0, 3},
};
constexpr VertexPlace VariantPlaces[20] = {
   {0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3},
   {1, 0, 0}, {1, 0, 1}, {1, 0, 2}, {1, 0, 3},
   {1, 1, 1}, {1, 1, 2},
   {2, 1, 0}, {2, 1, 1}, {2, 1, 2}, {2, 1, 3},
   {2, 2, 1}, {2, 2, 2},
   {3, 2, 0}, {3, 2, 1}, {3, 2, 2}, {3, 2, 3},
};
constexpr Int NinePatchIndices = 54;       // nine cells of two triangles in either layout

// The vertices of one layout in the VI_2D_TEX layout (x, y, u, v: 16 bytes): with the layout and
// the direction known when compiled and the loop unrolled, every index below is a constant.
template<Int N, const VertexPlace (&Places)[N], Bool Vertical>
void PutVertices(Byte *at, const PanelImageLines &l, const Flt (&us)[3][4], const Flt (&vs)[4])
{
#pragma GCC unroll 20
   for(Int i = 0; i < N; i++, at += 16)
   {
      const VertexPlace p = Places[i];
      const Flt a = l.columns[p.columnsOf][p.column], b = l.rows[p.row];
      const Flt f[4] = {Vertical ? b : a, Vertical ? a : b, us[p.columnsOf][p.column], vs[p.row]};
      std::memcpy(at, f, sizeof(f));
   }
}
static_assert(sizeof(Flt) * 4 == 16, "a VI_2D_TEX vertex is four floats");

#if defined(__SSE2__)
// The same vertices four lanes at a time: a row's four column lines in one register, its row line
// and v broadcast. One row line's vertices (columns 0 to 3, or only the inner 1 and 2) go out in
// the layout's order: (a, b, u, v) with a along the columns, turned to (b, a, u, v) for Vertical.
template<Bool Vertical>
inline Flt *PutRow(Flt *o, const __m128 columns, const __m128 us, const __m128 row, const __m128 v, const Bool innerOnly)
{
   const __m128 lo = Vertical ? _mm_unpacklo_ps(row, columns) : _mm_unpacklo_ps(columns, row); // a0 b a1 b (b a0 b a1)
   const __m128 hi = Vertical ? _mm_unpackhi_ps(row, columns) : _mm_unpackhi_ps(columns, row);
   const __m128 uvLo = _mm_unpacklo_ps(us, v), uvHi = _mm_unpackhi_ps(us, v);            // u0 v u1 v, u2 v u3 v
   if(!innerOnly) { _mm_storeu_ps(o, _mm_movelh_ps(lo, uvLo)); o += 4; }
   _mm_storeu_ps(o,     _mm_movehl_ps(uvLo, lo));
   _mm_storeu_ps(o + 4, _mm_movelh_ps(hi, uvHi));
   o += 8;
   if(!innerOnly) { _mm_storeu_ps(o, _mm_movehl_ps(uvHi, hi)); o += 4; }
   return o;
}

template<Int Lane> inline __m128 Broadcast(const __m128 x) { return _mm_shuffle_ps(x, x, _MM_SHUFFLE(Lane, Lane, Lane, Lane)); }
#endif

// The loader's fixed block: four flags, then 24 floats (the 16 of innerPadding only in version 1).
constexpr Int FlagBytes = 4, FloatsV0 = 24, FloatsV1 = 28;

} // namespace

static_assert(std::is_standard_layout_v<PanelImage> && offsetof(PanelImage, image) == 0, "the image comes first");

PanelImage::PanelImage()
{
   del();
}

void PanelImage::del()
{
   image.del();
   uniformColumns = extend = extendRelativeX = extendRelativeY = false;
   leftTop = rightTop = leftMiddle = rightMiddle = leftBottom = rightBottom = 0;
   top = bottom = 0;
   texLeftTop = texRightTop = texLeftMiddle = texRightMiddle = texLeftBottom = texRightBottom = 0;
   texTop = texBottom = 0;
   minSize = extendSize = Vec2{0, 0};
   for(Int i = 0; i < 4; i++) reserved[i] = innerPadding[i] = 0;
}

// ---------------------------------------------------------------------------------------------
// geometry

Flt PanelImage::borderScale(const Flt w, const Flt h, Bool &scaled)const
{
   scaled = true;
   if(minSize.x > w)
   {
      Flt s = w / minSize.x;
      if(minSize.y * s > h) s = h / (minSize.y * s) * s;
      return s;
   }
   if(minSize.y > h) return h / minSize.y;
   scaled = false;
   return 1;
}

PanelImageLines PanelImage::lines(const Rect &r, const Bool vertical)const
{
   // In the panel's own frame: a runs along its columns, b along its rows (b0 is the top side).
   const Flt width = r.max.x - r.min.x, height = r.max.y - r.min.y;
   const Flt W = vertical ? height : width, H = vertical ? width : height;
   Bool scaled;
   const Flt s = borderScale(W, H, scaled);
   const Flt ex = extend ? extendSize.x * (extendRelativeX ? W : s) : 0;
   const Flt ey = extend ? extendSize.y * (extendRelativeY ? H : s) : 0;
   const Flt aMin = vertical ? r.min.y : r.min.x, aMax = vertical ? r.max.y : r.max.x;
   const Flt lefts[3] = {leftTop, leftMiddle, leftBottom}, rights[3] = {rightTop, rightMiddle, rightBottom};

   PanelImageLines l;
   l.scale = s;
   for(Int row = 0; row < 3; row++)
   {
      l.columns[row][0] = aMin - ex;
      l.columns[row][1] = aMin + lefts[row] * s;
      l.columns[row][2] = aMax - rights[row] * s;
      l.columns[row][3] = aMax + ex;
   }
   if(vertical) // the top row at r's left side
   {
      l.rows[0] = r.min.x - ey;
      l.rows[1] = r.min.x + top * s;
      l.rows[2] = r.max.x - bottom * s;
      l.rows[3] = r.max.x + ey;
   }
   else
   {
      l.rows[0] = r.max.y + ey;
      l.rows[1] = r.max.y - top * s;
      l.rows[2] = r.min.y + bottom * s;
      l.rows[3] = r.min.y - ey;
   }
   return l;
}

Bool PanelImage::extendedRect(const Rect &r, Rect &out)const
{
   if(!extend) { out = r; return false; }
   const PanelImageLines l = lines(r, false);
   out = Rect{{l.columns[0][0], l.rows[3]}, {l.columns[0][3], l.rows[0]}};
   return true;
}

// ---------------------------------------------------------------------------------------------
// drawing

void PanelImage::draw(const Color &color, const Color &colorAdd, const Rect &r)const
{
   drawRect(color, colorAdd, r, false);
}

void PanelImage::drawVertical(const Color &color, const Color &colorAdd, const Rect &r)const
{
   drawRect(color, colorAdd, r, true);
}

void PanelImage::drawRect(const Color &color, const Color &colorAdd, const Rect &r, const Bool vertical)const
{
   if(image.mips > 1) UseMipMappedSampler2D();
   Set2DColors(color, colorAdd);
   Set2DImage(image);
   VI.setType(VI_2D_TEX, VI_SP_COL);
   const Int count = uniformColumns ? 16 : 20;
   Byte *const at = VI.addVtx(count);
   if(!at) { VI.end(); return; }
   const Flt su = image.partial ? image.partialScale[0] : 1, sv = image.partial ? image.partialScale[1] : 1;
#if defined(__SSE2__)
   // lines' values, each computed by the same operations (a - b as a + -b, x as x * 1): the same bits
   const Flt width = r.max.x - r.min.x, height = r.max.y - r.min.y;
   const Flt W = vertical ? height : width, H = vertical ? width : height;
   Bool scaled;
   const Flt s = borderScale(W, H, scaled);
   const Flt ex = extend ? extendSize.x * (extendRelativeX ? W : s) : 0;
   const Flt ey = extend ? extendSize.y * (extendRelativeY ? H : s) : 0;
   const Flt aMin = vertical ? r.min.y : r.min.x, aMax = vertical ? r.max.y : r.max.x;
   const __m128 byScale = _mm_setr_ps(1, s, s, 1), outerInner = _mm_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f), innerOuter = _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f);
   const __m128 aLines = _mm_setr_ps(aMin, aMin, aMax, aMax);
   const auto columns = [&](const Flt left, const Flt right) {   // aMin - ex, aMin + left s, aMax - right s, aMax + ex
      return _mm_add_ps(aLines, _mm_xor_ps(_mm_mul_ps(_mm_setr_ps(ex, left, right, ex), byScale), outerInner));
   };
   const __m128 reach = _mm_mul_ps(_mm_setr_ps(ey, top, bottom, ey), byScale);
   const __m128 rows = vertical ? _mm_add_ps(_mm_setr_ps(r.min.x, r.min.x, r.max.x, r.max.x), _mm_xor_ps(reach, outerInner))  // the top row at the left side
                                : _mm_add_ps(_mm_setr_ps(r.max.y, r.max.y, r.min.y, r.min.y), _mm_xor_ps(reach, innerOuter));
   const __m128 notFirst = _mm_castsi128_ps(_mm_setr_epi32(0, -1, -1, -1)); // u and v start at an exact 0
   const __m128 uScale = _mm_set1_ps(su);
   const auto us = [&](const Flt left, const Flt right) { return _mm_and_ps(_mm_mul_ps(_mm_setr_ps(0, left, right, 1), uScale), notFirst); };
   const __m128 vs = _mm_and_ps(_mm_mul_ps(_mm_setr_ps(0, texTop, texBottom, 1), _mm_set1_ps(sv)), notFirst);
   const __m128 row0 = Broadcast<0>(rows), row1 = Broadcast<1>(rows), row2 = Broadcast<2>(rows), row3 = Broadcast<3>(rows);
   const __m128 v0 = Broadcast<0>(vs), v1 = Broadcast<1>(vs), v2 = Broadcast<2>(vs), v3 = Broadcast<3>(vs);
   const __m128 cTop = columns(leftTop, rightTop), uTop = us(texLeftTop, texRightTop);
   const auto emit = [&](const auto turned) {
      constexpr Bool Vertical = decltype(turned)::value;
      Flt *o = reinterpret_cast<Flt *>(at);
      if(uniformColumns)                   // every row line over the top row's columns
      {
         o = PutRow<Vertical>(o, cTop, uTop, row0, v0, false);
         o = PutRow<Vertical>(o, cTop, uTop, row1, v1, false);
         o = PutRow<Vertical>(o, cTop, uTop, row2, v2, false);
         PutRow<Vertical>(o, cTop, uTop, row3, v3, false);
         return;
      }
      // the table's order: each inner row line closes one row and opens the next with its own columns
      const __m128 cMid = columns(leftMiddle, rightMiddle), uMid = us(texLeftMiddle, texRightMiddle);
      const __m128 cBot = columns(leftBottom, rightBottom), uBot = us(texLeftBottom, texRightBottom);
      o = PutRow<Vertical>(o, cTop, uTop, row0, v0, false);
      o = PutRow<Vertical>(o, cTop, uTop, row1, v1, false);
      o = PutRow<Vertical>(o, cMid, uMid, row1, v1, true);
      o = PutRow<Vertical>(o, cMid, uMid, row2, v2, false);
      o = PutRow<Vertical>(o, cBot, uBot, row2, v2, true);
      PutRow<Vertical>(o, cBot, uBot, row3, v3, false);
   };
   if(vertical) emit(std::true_type{}); else emit(std::false_type{});
#else
   const PanelImageLines l = lines(r, vertical);
   const Flt us[3][4] = {{0, texLeftTop * su, texRightTop * su, su}, {0, texLeftMiddle * su, texRightMiddle * su, su},
                         {0, texLeftBottom * su, texRightBottom * su, su}};
   const Flt vs[4] = {0, texTop * sv, texBottom * sv, sv};
   if(uniformColumns) (vertical ? PutVertices<16, GridPlaces, true> : PutVertices<16, GridPlaces, false>)(at, l, us, vs);
   else               (vertical ? PutVertices<20, VariantPlaces, true> : PutVertices<20, VariantPlaces, false>)(at, l, us, vs);
#endif
   VI.flushIndexed(uniformColumns ? IndBufNinePatch : IndBufNinePatchVariant, NinePatchIndices);
   VI.end();
}

// ---------------------------------------------------------------------------------------------
// "PIMG"

Bool PanelImage::load(const Str &name)
{
   File f;
   if(!f.read(name)) { del(); return false; }
   return load(f);
}

Bool PanelImage::load(File &f)
{
   Byte magic[4];
   f.getZeroFill(magic, 4);
   const UInt version = f.getVarUInt();
   if(std::memcmp(magic, "PIMG", 4) || version > 1 || !f.ok()) { del(); return false; }
   Byte flags[FlagBytes];
   Flt  values[FloatsV1];
   const Int floats = version == 1 ? FloatsV1 : FloatsV0;
   if(!f.get(flags, FlagBytes) || !f.get(values, floats * 4)) { del(); return false; }
   uniformColumns = flags[0]; extend = flags[1]; extendRelativeX = flags[2]; extendRelativeY = flags[3];
   const Flt *v = values;
   leftTop = v[0]; rightTop = v[1]; leftMiddle = v[2]; rightMiddle = v[3]; leftBottom = v[4]; rightBottom = v[5];
   top = v[6]; bottom = v[7];
   texLeftTop = v[8]; texRightTop = v[9]; texLeftMiddle = v[10]; texRightMiddle = v[11]; texLeftBottom = v[12]; texRightBottom = v[13];
   texTop = v[14]; texBottom = v[15];
   minSize = Vec2{v[16], v[17]};
   extendSize = Vec2{v[18], v[19]};
   for(Int i = 0; i < 4; i++) reserved[i] = v[20 + i];
   if(version == 1) for(Int i = 0; i < 4; i++) innerPadding[i] = v[24 + i];
   else
   {
      innerPadding[0] = leftMiddle; innerPadding[1] = bottom; innerPadding[2] = rightMiddle; innerPadding[3] = top;
   }
   if(!image.load(f) || !f.ok()) { del(); return false; }
   return true;
}

// ---------------------------------------------------------------------------------------------
// PanelImagePtr

PanelImagePtr::PanelImagePtr(const PanelImagePtr &p)
{
   if(p._elm && !PanelImageCacheClosed) PanelImageCache.incRef(p._elm);
   _elm = PanelImageCacheClosed ? nullptr : p._elm;
}

PanelImagePtr &PanelImagePtr::operator=(const PanelImagePtr &p) { return *this = p._elm; }

PanelImagePtr &PanelImagePtr::operator=(PanelImage *const elm)
{
   if(_elm == elm) return *this;
   if(PanelImageCacheClosed) { _elm = nullptr; return *this; }
   PanelImageCache.incDecRef(elm, _elm);
   _elm = elm;
   return *this;
}

void PanelImagePtr::replace(const Ptr counted)
{
   PanelImage *const old = _elm;
   _elm = static_cast<PanelImage *>(counted);
   if(old && !PanelImageCacheClosed) PanelImageCache.decRef(old);
   if(PanelImageCacheClosed) _elm = nullptr;
}

PanelImagePtr &PanelImagePtr::clear()
{
   replace(nullptr);
   return *this;
}

PanelImagePtr &PanelImagePtr::require(const UID &id, CChar *path)
{
   replace(id.is() && !PanelImageCacheClosed ? PanelImageCache.requireUID(id, path) : nullptr);
   return *this;
}

PanelImagePtr &PanelImagePtr::requireName(CChar *name, CChar *path)
{
   replace(name && *name && !PanelImageCacheClosed ? PanelImageCache.require(name, path) : nullptr);
   return *this;
}

} // namespace TG
