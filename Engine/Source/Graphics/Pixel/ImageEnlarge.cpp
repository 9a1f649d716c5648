// Enlarging (and nearly unscaled) 2D resizes: each destination row walks a window of K source
// columns of K tap rows that slides along the row, so that a source pixel near the row is fetched
// once per row instead of once per tap. The values are those of the samplers of the same filter.
#include "Graphics/Pixel/ImageCopyRows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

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

constexpr Int WeightSets = 8;

// Four floats added lane by lane: each channel sees the very additions of ColorSums::add, in its order.
using Lanes = Flt __attribute__((vector_size(16)));
Lanes LanesOf(const Vec4 &c) { Lanes l; std::memcpy(&l, &c, sizeof l); return l; }

// The taps' weighted colours into s, as ColorSums::add over them would leave it.
template<typename Slot> void AddColors(ColorSums &s, const Flt *w, const Byte *column, const Byte *row, const Int count,
                                       const Slot &slot, const Int *slotOf, const Bool alphaWeight)
{
   Lanes acc = {0, 0, 0, 0}, plain = {0, 0, 0, 0};
   Flt   weights = 0;
   if(!alphaWeight)
      for(Int t = 0; t < count; t++) { weights += w[t]; acc += w[t] * LanesOf(slot[slotOf[column[t]]][row[t]]); }
   else
      for(Int t = 0; t < count; t++) {
         const Vec4 &c = slot[slotOf[column[t]]][row[t]];
         Lanes lit = LanesOf(c);
         const Flt wa = w[t] * c.w;
         weights += w[t];
         plain += w[t] * lit;
         lit[3] = 1;                       // wa * 1 is wa exactly
         acc += wa * lit;
      }
   std::memcpy(&s.acc, &acc, sizeof acc);
   s.plain   = Vec(plain[0], plain[1], plain[2]);
   s.weights = weights;
}

// The taps inside the radius for one fraction u of the sample position beyond its window's first
// column, rows outer and columns inner, with their kernel weights.
template<Int K> struct TapWeights {
   Flt  u;
   Int  count;
   Byte column[K * K], row[K * K];
   Flt  w[K * K];

   void fill(const Flt fraction, const Int firstColumn, const Flt *dy2, const KernelFunc kernel, const Flt limit, const Flt stretch)
   {
      u     = fraction;
      count = 0;
      for(Int j = 0; j < K; j++)
         for(Int n = 0; n < K; n++) {
            const Flt dx = fraction - (firstColumn + n);
            const Flt s  = dx * dx + dy2[j];
            if(s >= limit) continue;
            column[count] = Byte(n);
            row   [count] = Byte(j);
            w     [count] = kernel(stretch == 1 ? s : s * stretch);
            count++;
         }
   }
};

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
   Int slotOf[K];                          // the slot of window column n
   const auto placeWindow = [&] { for(Int n = 0; n < K; n++) slotOf[n] = SlotOf(ix + O + n, K); };
   {
      Int cols[K];
      V   block[K * K];
      for(Int n = 0; n < K; n++) cols[n] = MapTap(ix + O + n, src.lockW, c.clamp);
      Gather(src, block, cols, K, rows, K);
      placeWindow();
      for(Int n = 0; n < K; n++)
         for(Int j = 0; j < K; j++) slot[slotOf[n]][j] = block[j * K + n];
   }
   TapWeights<K> cache[WeightSets];
   Int cached = 0, next = 0;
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
         placeWindow();
      }
      const Flt u = fx - ix;
      Sum sum;
      if constexpr(Kind == WINDOW_LINEAR) {
         const V *left = slot[slotOf[0]], *right = slot[slotOf[1]];
         sum.add((1 - u) * (1 - v), left [0], c.alphaWeight);
         sum.add(u * (1 - v),       right[0], c.alphaWeight);
         sum.add((1 - u) * v,       left [1], c.alphaWeight);
         sum.add(u * v,             right[1], c.alphaWeight);
      } else {
         // The weights depend on the fraction alone within a row, and scales that reach these
         // workers repeat few fractions: the last sets are kept.
         const TapWeights<K> *weights = nullptr;
         for(Int i = 0; i < cached && !weights; i++)
            if(cache[i].u == u) weights = &cache[i];
         if(!weights) {
            TapWeights<K> &set = cache[next];
            next = (next + 1) % WeightSets;
            if(cached < WeightSets) cached++;
            set.fill(u, O, dy2, c.kernel, Kind == WINDOW_CUBIC ? 4.0f : 6.25f, Kind == WINDOW_CUBIC ? 1.0f : WideKernelScale);
            weights = &set;
         }
         if constexpr(std::is_same_v<Sum, ColorSums>) AddColors(sum, weights->w, weights->column, weights->row, weights->count, slot, slotOf, c.alphaWeight);
         else for(Int t = 0; t < weights->count; t++) sum.add(weights->w[t], slot[slotOf[weights->column[t]]][weights->row[t]], c.alphaWeight);
      }
      Store(c, out, sum, Kind == WINDOW_LINEAR);
   }
}

// Cubic rows of 8-bit colour sources, in strips of destination pixels. Every gathered value is a
// finite fraction of 255 (never below +0), so a tap at or beyond the radius can take weight +0: its
// products are +0, which leave the sums unchanged because they start at +0 and never become -0.
// All 4 x 4 taps of a pixel then run unskipped, in the skipping order (rows outer, columns inner),
// read straight from the strip's gathered rows, and several pixels are summed side by side, so that
// their chains of additions overlap. Results are those of EnlargeRow, bit for bit.
Bool ByteColorSource(const IMAGE_TYPE type)
{
   switch(type) {
      case IMAGE_R8G8B8A8: case IMAGE_R8G8B8A8_SRGB: case IMAGE_R8G8B8: case IMAGE_R8G8B8_SRGB:
      case IMAGE_B8G8R8A8: case IMAGE_B8G8R8A8_SRGB: case IMAGE_L8A8: case IMAGE_L8A8_SRGB:
         return true;
      default:
         return false;
   }
}

constexpr Int StripPixels  = 64;           // destination pixels per gathered strip
constexpr Int StripColumns = StripPixels + 8; // source columns of a strip: enough for scales up to 1.0001
constexpr Int RowSets      = 16;           // distinct fractions kept per row; further ones are weighted per pixel

struct PaddedWeights {
   Flt u, weights;                         // the fraction and the sum of the weights inside the radius
   Int strip;                              // the first pixel of the strip that last used the set
   Flt w[16];                              // [tap row][tap column], +0 beyond the radius
};

void FillPadded(PaddedWeights &set, const Flt u, const Flt *dy2, const KernelFunc kernel)
{
   set.u = u;
   Flt weights = 0;
   for(Int j = 0; j < 4; j++)
      for(Int n = 0; n < 4; n++) {
         const Flt dx = u - (n - 1);
         const Flt s  = dx * dx + dy2[j];
         const Flt w  = s >= 4 ? 0.0f : kernel(s);
         if(s < 4) weights += w;
         set.w[j * 4 + n] = w;
      }
   set.weights = weights;
}

// Destinations whose writer comes down to FltToByte on each channel in place.
enum STORE_KIND { STORE_WRITER, STORE_RGBA8, STORE_BGRA8 };
STORE_KIND StoreKindOf(const ImageCopyContext &c)
{
   if(c.writer != SetPixelVec4 || c.dst.type != c.dst.hwType) return STORE_WRITER;
   switch(c.dst.hwType) {
      case IMAGE_R8G8B8A8: case IMAGE_R8G8B8A8_SRGB: return STORE_RGBA8;
      case IMAGE_B8G8R8A8: case IMAGE_B8G8R8A8_SRGB: return STORE_BGRA8;
      default: return STORE_WRITER;
   }
}

using IntLanes = Int __attribute__((vector_size(16)));

// FltToByte on four lanes: the same rounding, clamping and NaN to 0.
void StoreBytes(Byte *p, const Lanes &v, const Bool bgra)
{
   const Lanes    zero = {0, 0, 0, 0}, full = {255, 255, 255, 255};
   const Lanes    t    = v * 255.0f + 0.5f;
   const Lanes    kept = t >= 1.0f ? (t < 255.0f ? t : full) : zero; // NaN fails the first test
   const IntLanes b    = __builtin_convertvector(kept, IntLanes);
   p[0] = Byte(b[bgra ? 2 : 0]);
   p[1] = Byte(b[1]);
   p[2] = Byte(b[bgra ? 0 : 2]);
   p[3] = Byte(b[3]);
}

Lanes Load(const Vec4 *p) { Lanes l; std::memcpy(&l, p, sizeof l); return l; }

// G pixels' weighted sums, each pixel's additions in tap order as AddColors makes them; taps[g]
// points at the pixel's first tap column in the strip's first row, stride apart from row to row.
// With alpha weighting plain takes the unweighted sums.
template<Bool AlphaWeight, Int G> void SumPixels(Lanes *acc, Lanes *plain, const PaddedWeights *const *set, const Vec4 *const *taps, const Int stride)
{
   for(Int g = 0; g < G; g++) acc[g] = plain[g] = Lanes{0, 0, 0, 0};
   for(Int j = 0; j < 4; j++)
      for(Int n = 0; n < 4; n++)
         for(Int g = 0; g < G; g++) {
            const Flt w   = set[g]->w[j * 4 + n];
            Lanes     lit = Load(taps[g] + j * stride + n);
            if constexpr(!AlphaWeight) acc[g] += w * lit;
            else {
               const Flt wa = w * lit[3];
               plain[g] += w * lit;
               lit[3] = 1;                 // wa * 1 is wa exactly
               acc[g] += wa * lit;
            }
         }
}

template<Bool AlphaWeight> Bool EnlargeCubicByteRow(const ImageCopyContext &c, const Int row)
{
   const Image &src = c.src;
   Image       &dst = c.dst;
   if(!(c.scaleX <= 1.0001f)) return false; // wider steps than a strip holds: the sliding window
   const Int dh = dst.lockH, z = row / dh, y = row % dh;
   const Flt fy = y * c.scaleY + c.offsetY;
   const Int iy = Int(FloorTap(fy));
   Int rows[4];
   Flt dy2 [4];
   for(Int j = 0; j < 4; j++) {
      const Int t = iy - 1 + j;
      dy2 [j] = (fy - t) * (fy - t);
      rows[j] = MapTap(t, src.lockH, c.clamp);
   }
   const STORE_KIND bytes = StoreKindOf(c);
   PaddedWeights sets[RowSets], spill[StripPixels];
   Int setCount = 0, last = 0, victim = 0;
   const PaddedWeights *setOf[StripPixels];
   Int   first[StripPixels];               // the first tap column of each pixel
   Int   cols[StripColumns];
   Vec4  strip[4 * StripColumns];          // [tap row][column]
   Byte *out = dst.lockData + size_t(z) * dst.pitch2 + size_t(y) * dst.pitch;
   for(Int x0 = 0; x0 < dst.lockW; x0 += StripPixels) {
      const Int count = std::min(StripPixels, dst.lockW - x0);
      for(Int i = 0; i < count; i++) {
         const Flt fx = (x0 + i) * c.scaleX + c.offsetX;
         const Int jx = Int(FloorTap(fx));
         const Flt u  = fx - jx;
         first[i] = jx - 1;
         // Scales that reach this worker repeat few fractions, mostly in a cycle: the one after the
         // last is tried first.
         PaddedWeights *found = nullptr;
         if(setCount) {
            const Int next = last + 1 < setCount ? last + 1 : 0;
            if(sets[next].u == u) { found = &sets[next]; last = next; }
            else for(Int k = 0; k < setCount; k++) if(sets[k].u == u) { found = &sets[k]; last = k; break; }
         }
         if(!found) {
            // A full table gives up its oldest set that no pixel of this strip uses yet.
            PaddedWeights *set = nullptr;
            if(setCount < RowSets) set = &sets[last = setCount++];
            else for(Int k = 0; k < RowSets && !set; k++, victim = victim + 1 < RowSets ? victim + 1 : 0)
               if(sets[victim].strip != x0) set = &sets[last = victim];
            if(!set) set = &spill[i];
            FillPadded(*set, u, dy2, c.kernel);
            found = set;
         }
         found->strip = x0;
         setOf[i] = found;
      }
      const Int start = first[0], span = first[count - 1] - start + 4;
      if(span > StripColumns || first[count - 1] < start) return false;
      for(Int k = 0; k < span; k++) cols[k] = MapTap(Long(start) + k, src.lockW, c.clamp);
      src.gatherColorF(strip, cols, span, rows, 4);
      const auto finish = [&](const Lanes &acc, const Lanes &plain, const PaddedWeights &set, Byte *pixel) {
         Lanes v;
         if constexpr(!AlphaWeight) v = acc / set.weights; // as FinishAlphaWeighted divides each channel
         else {
            Vec4 color;
            std::memcpy(&color, &acc, sizeof color);
            FinishAlphaWeighted(color, Vec(plain[0], plain[1], plain[2]), set.weights, true, c.alphaLimit);
            std::memcpy(&v, &color, sizeof v);
         }
         if(bytes != STORE_WRITER) { StoreBytes(pixel, v, bytes == STORE_BGRA8); return; }
         Vec4 color;
         std::memcpy(&color, &v, sizeof color);
         c.writer(pixel, dst.type, dst.hwType, color);
      };
      Int i = 0;
      for(; i + 4 <= count; i += 4) {
         const Vec4 *taps[4];
         for(Int g = 0; g < 4; g++) taps[g] = strip + (first[i + g] - start);
         Lanes acc[4], plain[4];
         SumPixels<AlphaWeight, 4>(acc, plain, setOf + i, taps, span);
         for(Int g = 0; g < 4; g++, out += dst.bytePP) finish(acc[g], plain[g], *setOf[i + g], out);
      }
      for(; i < count; i++, out += dst.bytePP) {
         const Vec4 *taps = strip + (first[i] - start);
         Lanes acc, plain;
         SumPixels<AlphaWeight, 1>(&acc, &plain, setOf + i, &taps, span);
         finish(acc, plain, *setOf[i], out);
      }
   }
   return true;
}

template<WINDOW_KIND Kind> void Enlarge(const ImageCopyContext &c, const Int row)
{
   if constexpr(Kind == WINDOW_CUBIC)
      if(!c.singleValue && ByteColorSource(c.src.hwType) && (c.alphaWeight ? EnlargeCubicByteRow<true>(c, row) : EnlargeCubicByteRow<false>(c, row))) return;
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
