// Enlarging (and nearly unscaled) 2D resizes: each destination row walks a window of K source
// columns of K tap rows that slides along the row, so that a source pixel near the row is fetched
// once per row instead of once per tap. The values are those of the samplers of the same filter.
#include "Graphics/Pixel/ImageCopyRows.h"

#include <cmath>

namespace TG {

namespace {

enum WINDOW_KIND { WINDOW_LINEAR, WINDOW_CUBIC, WINDOW_WIDE };

Int SlotOf(const Int column, const Int k) { const Int r = column % k; return r < 0 ? r + k : r; }

void Gather(const Image &src, Flt  *out, const Int *xs, const Int nx, const Int *ys, const Int ny) { src.gatherF     (out, xs, nx, ys, ny); }
void Gather(const Image &src, Vec4 *out, const Int *xs, const Int nx, const Int *ys, const Int ny) { src.gatherColorF(out, xs, nx, ys, ny); }

// Weighted sums of one destination pixel: one float, or a colour (ColorSums).
struct ValueSum {
   Flt sum = 0, weights = 0;
   void add(const Flt w, const Flt v, Bool) { sum += w * v; weights += w; }
};
void Store(const ImageCopyContext &c, Byte *pixel, ValueSum &s, const Bool normalized)
{
   SetPixelF(pixel, c.dst.hwType, normalized ? s.sum : s.sum / s.weights);
}
void Store(const ImageCopyContext &c, Byte *pixel, ColorSums &s, const Bool normalized)
{
   if(normalized) FinishAlphaWeightedNormalized(s.acc, s.plain, c.alphaWeight, c.alphaLimit);
   else           FinishAlphaWeighted(s.acc, s.plain, s.weights, c.alphaWeight, c.alphaLimit);
   c.writer(pixel, c.dst.type, c.dst.hwType, s.acc);
}

template<WINDOW_KIND Kind, typename V, typename Sum> void EnlargeRow(const ImageCopyContext &c, const Int row)
{
   constexpr Int K = Kind == WINDOW_LINEAR ? 2 : Kind == WINDOW_CUBIC ? 4 : 6;
   constexpr Int O = 1 - K / 2;            // the first tap column or row relative to floor(p)
   const Image &src = c.src;
   Image       &dst = c.dst;
   const Int dh = dst.lockH, z = row / dh, y = row % dh;
   const Flt fy = y * c.scaleY + c.offsetY;
   const Int iy = Int(FloorTap(fy));
   Int rows[K];
   Flt dy2 [K];
   for(Int j = 0; j < K; j++) {
      const Int t = iy + O + j;
      dy2 [j] = (fy - t) * (fy - t);
      rows[j] = MapTap(t, src.lockH, c.clamp);
   }
   const Flt v = fy - iy;

   V   slot[K][K];                         // slot[column mod K][tap row]
   Int ix = Int(FloorTap(c.offsetX));
   {
      Int cols[K];
      V   block[K * K];
      for(Int n = 0; n < K; n++) cols[n] = MapTap(ix + O + n, src.lockW, c.clamp);
      Gather(src, block, cols, K, rows, K);
      for(Int n = 0; n < K; n++)
         for(Int j = 0; j < K; j++) slot[SlotOf(ix + O + n, K)][j] = block[j * K + n];
   }
   Byte *out = dst.lockData + size_t(z) * dst.pitch2 + size_t(y) * dst.pitch;
   for(Int x = 0; x < dst.lockW; x++, out += dst.bytePP) {
      const Flt fx = x * c.scaleX + c.offsetX;
      const Int jx = Int(FloorTap(fx));
      if(jx != ix) { // columns still in the window stay; a step of K or more refetches all of them
         for(Int col = jx + O; col < jx + O + K; col++) {
            if(col >= ix + O && col < ix + O + K) continue;
            const Int mapped = MapTap(col, src.lockW, c.clamp);
            Gather(src, slot[SlotOf(col, K)], &mapped, 1, rows, K);
         }
         ix = jx;
      }
      Sum sum;
      if constexpr(Kind == WINDOW_LINEAR) {
         const Flt u = fx - ix;
         const V *left = slot[SlotOf(ix, K)], *right = slot[SlotOf(ix + 1, K)];
         sum.add((1 - u) * (1 - v), left [0], c.alphaWeight);
         sum.add(u * (1 - v),       right[0], c.alphaWeight);
         sum.add((1 - u) * v,       left [1], c.alphaWeight);
         sum.add(u * v,             right[1], c.alphaWeight);
      } else {
         constexpr Flt Limit   = Kind == WINDOW_CUBIC ? 4.0f : 6.25f;
         constexpr Flt Stretch = Kind == WINDOW_CUBIC ? 1.0f : WideKernelScale;
         for(Int j = 0; j < K; j++)
            for(Int n = 0; n < K; n++) {
               const Int col = ix + O + n;
               const Flt dx  = fx - col;
               const Flt s   = dx * dx + dy2[j];
               if(s >= Limit) continue;
               sum.add(c.kernel(Kind == WINDOW_CUBIC ? s : s * Stretch), slot[SlotOf(col, K)][j], c.alphaWeight);
            }
      }
      Store(c, out, sum, Kind == WINDOW_LINEAR);
   }
}

template<WINDOW_KIND Kind> void Enlarge(const ImageCopyContext &c, const Int row)
{
   if(c.singleValue) EnlargeRow<Kind, Flt,  ValueSum>(c, row);
   else              EnlargeRow<Kind, Vec4, ColorSums>(c, row);
}

} // namespace

void ImageCopyContext::enlargeLinearRow(const Int row)const { Enlarge<WINDOW_LINEAR>(*this, row); }
void ImageCopyContext::enlargeCubicRow (const Int row)const { Enlarge<WINDOW_CUBIC >(*this, row); }
void ImageCopyContext::enlargeWideRow  (const Int row)const { Enlarge<WINDOW_WIDE  >(*this, row); }

void EnlargeLinearRow(const Int row, const Ptr context, Int) { static_cast<const ImageCopyContext *>(context)->enlargeLinearRow(row); }
void EnlargeCubicRow (const Int row, const Ptr context, Int) { static_cast<const ImageCopyContext *>(context)->enlargeCubicRow(row); }
void EnlargeWideRow  (const Int row, const Ptr context, Int) { static_cast<const ImageCopyContext *>(context)->enlargeWideRow(row); }

} // namespace TG
