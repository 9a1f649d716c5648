// The exact 2:1 reductions of mip-map building: the 2x2 and 2x2x2 boxes on bytes or linear floats,
// the 8x8 radial Catmull-Rom on bytes in integer arithmetic and the 8x8 radial B-spline on floats.
#include "Graphics/Pixel/ImageCopyRows.h"
#include "Graphics/SRGBTables.h"

#include <cmath>
#include <cstring>

namespace TG {

namespace {

// The tables are symmetric about both middles: the upper-left quarter gives the rest.
template<typename T> struct Footprint { T w[8][8]; };

// Expands a quarter into the full 8x8 table by reflecting indices past the middle: row 6 reads
// quarter row 7 - 6 = 1, column 4 reads quarter column 3. Evaluated at compile time, so the tables
// below need no start-up code.
template<typename T> constexpr Footprint<T> Mirror(const T (&quarter)[4][4])
{
   Footprint<T> f{};
   for(Int r = 0; r < 8; r++)
      for(Int c = 0; c < 8; c++) f.w[r][c] = quarter[r < 4 ? r : 7 - r][c < 4 ? c : 7 - c];
   return f;
}

// Taps sit at 0.5, 1.5, 2.5 and 3.5 source pixels from the centre, half that in destination
// pixels. The zeros are the taps beyond radius 2: entry (0, 1) lies 1.75 and 1.25 away, a squared
// distance of 4.625, past the limit of 4. Equal distances share a weight, as (0, 3) and (1, 1) do
// at 3.125.
constexpr Int CRQuarter[4][4] = {
   {0, 0, -31, -154}, {0, -154, -500, -537}, {-31, -500, -199, 1328}, {-154, -537, 1328, 5603}};
// The same kernel at about 257 times the resolution, for averages that divide by the table's sum
// directly. The two tables are not interchangeable: each goes with its own sum.
constexpr Int CRFineQuarter[4][4] = {
   {0, 0, -7966, -39547}, {0, -39547, -128548, -138021}, {-7966, -128548, -51119, 341260}, {-39547, -138021, 341260, 1439832}};
// The sixteen entries add up to 0.25, so the mirrored table adds up to 1 and its results need no
// division by a weight sum.
constexpr Flt BSplineQuarter[4][4] = {
   {0, 0, 2.5184e-05f, 0.000355931f}, {0, 0.000355931f, 0.004531289f, 0.010840487f},
   {2.5184e-05f, 0.004531289f, 0.023553867f, 0.04922905f}, {0.000355931f, 0.010840487f, 0.04922905f, 0.09612632f}};

constexpr Footprint<Int> CR       = Mirror(CRQuarter);
constexpr Footprint<Int> CRFine   = Mirror(CRFineQuarter);
constexpr Footprint<Flt> BSpline  = Mirror(BSplineQuarter);

// Four times the quarter's sum: 4 * 5462 = 21848. This and the next constant must follow any
// change to the tables, or flat areas would change brightness.
constexpr Long CRSum     = 21848;
constexpr Long CRFineSum = 5614088;
// 21848 * 63.75 = 1392810, so it depends on CRSum. The two float factors in halveCatmullRomRow are
// derived from it as well and have to change with it.
constexpr Long CRBlend   = 1392810;        // the coarse alpha sum of an average alpha of 63.75
constexpr Long CRBlendD  = 4194303;        // 2^22 - 1: the sum of the blended colour weights

// Direct reads of the three common byte layouts; every other type through the per-pixel reader.
struct ReadRGBA {
   // The readers hold a reference, so they must not outlive the image. They check no coordinates:
   // callers pass x, y and z already mapped into the locked level.
   const Image &image;
   Color operator()(const Int x, const Int y, const Int z)const
   {
      Color c;
      // Copies all four bytes at once, which relies on Color being laid out as r, g, b, a. The
      // size_t casts come before the products so that offsets are not computed in Int.
      std::memcpy(&c, image.lockData + size_t(z) * image.pitch2 + size_t(y) * image.pitch + size_t(x) * 4, 4);
      return c;
   }
};
struct ReadRGB {
   const Image &image;
   Color operator()(const Int x, const Int y, const Int z)const
   {
      const Byte *p = image.lockData + size_t(z) * image.pitch2 + size_t(y) * image.pitch + size_t(x) * 3;
      // No stored alpha: the pixel counts as opaque, so alpha weighting leaves such images with
      // plain averages.
      return Color{p[0], p[1], p[2], 255};
   }
};
struct ReadBGRA {
   const Image &image;
   Color operator()(const Int x, const Int y, const Int z)const
   {
      const Byte *p = image.lockData + size_t(z) * image.pitch2 + size_t(y) * image.pitch + size_t(x) * 4;
      return Color{p[2], p[1], p[0], p[3]};
   }
};
struct ReadAny {
   const Image &image;
   Color operator()(const Int x, const Int y, const Int z)const
   {
      Color c;
      GetPixelColor(c, PixelData(image, x, y, z), image, false, x, y, z);
      return c;
   }
};

// Calls body(read) with the reader of the image's hardware type.
template<typename Body> void WithReader(const Image &image, Body &&body)
{
   // The switch runs once per call and body is instantiated for each reader, which keeps the type
   // test out of the pixel loops. sRGB types share the reader of their plain twins: the bytes
   // arrive as stored, with no decoding.
   switch(image.hwType) {
      case IMAGE_R8G8B8A8: case IMAGE_R8G8B8A8_SRGB: body(ReadRGBA{image}); break;
      case IMAGE_R8G8B8:   case IMAGE_R8G8B8_SRGB:   body(ReadRGB {image}); break;
      case IMAGE_B8G8R8A8: case IMAGE_B8G8R8A8_SRGB: body(ReadBGRA{image}); break;
      default:                                       body(ReadAny {image}); break;
   }
}

Vec4 ByteColor(const Byte r, const Byte g, const Byte b, const Byte a) { return Vec4(ByteToFloatTable[r], ByteToFloatTable[g], ByteToFloatTable[b], ByteToFloatTable[a]); }
// Alpha is linear even in sRGB types, so it goes through the plain table.
Vec4 SRGBByteColor(const Byte r, const Byte g, const Byte b, const Byte a) { return Vec4(SRGBToLinearTable[r], SRGBToLinearTable[g], SRGBToLinearTable[b], ByteToFloatTable[a]); }

// Negative kernel weights let a sum overshoot at hard edges, below 0 or above 255; a bare cast to
// Byte would wrap it around.
Byte ClampByte(const Long v) { return Byte(v < 0 ? 0 : v > 255 ? 255 : v); }

// Half away from zero, as the blended Catmull-Rom weights are rounded.
Long RoundAway(const Flt v) { return Long(v < 0 ? v - 0.5f : v + 0.5f); }

} // namespace

// Bound to the arrays inside the constexpr tables, so code outside the unnamed namespace indexes
// them as [row][column] without a second copy.
const Int (&WeightCR)     [8][8] = CR.w;
const Int (&WeightCRFine) [8][8] = CRFine.w;
const Flt (&WeightBSpline)[8][8] = BSpline.w;

// Writes nx * ny colours, rows outer and columns inner, from slice 0. The indices may repeat, as
// they do when taps are clamped at an edge.
void Image::gatherColor(Color *out, const Int *xs, const Int nx, const Int *ys, const Int ny)const
{
   WithReader(*this, [&](const auto read) {
      for(Int j = 0; j < ny; j++)
         for(Int i = 0; i < nx; i++) *out++ = read(xs[i], ys[j], 0);
   });
}

namespace {

// The linear colours of the directly read types, one switch per gather.
template<typename Read> void GatherLinear(const Image &image, Vec4 *out, const Int *xs, const Int nx, const Int *ys, const Int ny, Read read)
{
   // Reads the first slice only. The step between pixels is the image's bytePP, so read needs to
   // know just the layout of a single pixel.
   for(Int j = 0; j < ny; j++) {
      const Byte *row = image.lockData + size_t(ys[j]) * image.pitch;
      for(Int i = 0; i < nx; i++) *out++ = read(row + size_t(xs[i]) * image.bytePP);
   }
}

// Loaded with memcpy because pixel rows are plain bytes with no promised float alignment; the
// absent alpha becomes 1.
Vec4 Floats3(const Byte *p) { Flt f[3]; std::memcpy(f, p, 12); return Vec4(f[0], f[1], f[2], 1); }
Vec4 Floats4(const Byte *p) { Flt f[4]; std::memcpy(f, p, 16); return Vec4(f[0], f[1], f[2], f[3]); }

} // namespace

// Fills out in the same order as gatherColor, but with sRGB types decoded to linear light. L8A8
// spreads its first byte over the three colour channels and takes alpha from the second.
void Image::gatherColorFLinear(Vec4 *out, const Int *xs, const Int nx, const Int *ys, const Int ny)const
{
   switch(hwType) {
      case IMAGE_R8G8B8A8:      GatherLinear(*this, out, xs, nx, ys, ny, [](const Byte *p) { return ByteColor    (p[0], p[1], p[2], p[3]); }); return;
      case IMAGE_R8G8B8A8_SRGB: GatherLinear(*this, out, xs, nx, ys, ny, [](const Byte *p) { return SRGBByteColor(p[0], p[1], p[2], p[3]); }); return;
      case IMAGE_R8G8B8:        GatherLinear(*this, out, xs, nx, ys, ny, [](const Byte *p) { return ByteColor    (p[0], p[1], p[2], 255); }); return;
      case IMAGE_R8G8B8_SRGB:   GatherLinear(*this, out, xs, nx, ys, ny, [](const Byte *p) { return SRGBByteColor(p[0], p[1], p[2], 255); }); return;
      case IMAGE_L8A8:          GatherLinear(*this, out, xs, nx, ys, ny, [](const Byte *p) { return ByteColor    (p[0], p[0], p[0], p[1]); }); return;
      case IMAGE_L8A8_SRGB:     GatherLinear(*this, out, xs, nx, ys, ny, [](const Byte *p) { return SRGBByteColor(p[0], p[0], p[0], p[1]); }); return;
      case IMAGE_B8G8R8A8:      GatherLinear(*this, out, xs, nx, ys, ny, [](const Byte *p) { return ByteColor    (p[2], p[1], p[0], p[3]); }); return;
      case IMAGE_B8G8R8A8_SRGB: GatherLinear(*this, out, xs, nx, ys, ny, [](const Byte *p) { return SRGBByteColor(p[2], p[1], p[0], p[3]); }); return;
      case IMAGE_F32_3:         GatherLinear(*this, out, xs, nx, ys, ny, Floats3); return;
      case IMAGE_F32_4:         GatherLinear(*this, out, xs, nx, ys, ny, Floats4); return;
      case IMAGE_F32_3_SRGB:    GatherLinear(*this, out, xs, nx, ys, ny, [](const Byte *p) { return SRGBToLinear(Floats3(p)); }); return;
      case IMAGE_F32_4_SRGB:    GatherLinear(*this, out, xs, nx, ys, ny, [](const Byte *p) { return SRGBToLinear(Floats4(p)); }); return;
      default:
         for(Int j = 0; j < ny; j++)
            for(Int i = 0; i < nx; i++, out++) GetPixelVec4Linear(*out, PixelData(*this, xs[i], ys[j], 0), *this, true, xs[i], ys[j], 0);
   }
}

void ImageCopyContext::halveBoxRow(const Int y)const
{
   const Int sw = src.lockW, sh = src.lockH;
   // Only the second tap can need mapping. With a source height of 1, row 0 asks for tap 1, which
   // lies outside and is brought back by MapTap.
   const Int ys[2] = {y * 2, MapTap(y * 2 + 1, sh, clamp)};
   if(halveVec4) {
      for(Int x = 0; x < dst.lockW; x++) {
         const Int xs[2] = {x * 2, MapTap(x * 2 + 1, sw, clamp)};
         Vec4 q[4];
         src.gatherColorFLinear(q, xs, 2, ys, 2);
         Vec4 c;
         const Flt a = q[0].w + q[1].w + q[2].w + q[3].w;
         // The test on a avoids a division by zero: a fully transparent block takes the plain
         // average of its colours instead, with alpha 0.
         if(alphaWeight && a != 0) {
            c = Vec4((q[0].x * q[0].w + q[1].x * q[1].w + q[2].x * q[2].w + q[3].x * q[3].w) / a,
                     (q[0].y * q[0].w + q[1].y * q[1].w + q[2].y * q[2].w + q[3].y * q[3].w) / a,
                     (q[0].z * q[0].w + q[1].z * q[1].w + q[2].z * q[2].w + q[3].z * q[3].w) / a, a / 4);
         } else {
            c = Vec4(q[0].x * 0.25f + q[1].x * 0.25f + q[2].x * 0.25f + q[3].x * 0.25f,
                     q[0].y * 0.25f + q[1].y * 0.25f + q[2].y * 0.25f + q[3].y * 0.25f,
                     q[0].z * 0.25f + q[1].z * 0.25f + q[2].z * 0.25f + q[3].z * 0.25f,
                     alphaWeight ? 0 : q[0].w * 0.25f + q[1].w * 0.25f + q[2].w * 0.25f + q[3].w * 0.25f);
         }
         linearWriter(PixelData(dst, x, y, 0), dst.type, dst.hwType, ReencodedSRGB(c, reencodeSRGB));
      }
      return;
   }
   WithReader(src, [&](const auto read) {
      for(Int x = 0; x < dst.lockW; x++) {
         const Int x0 = x * 2, x1 = MapTap(x * 2 + 1, sw, clamp);
         const Color q[4] = {read(x0, ys[0], 0), read(x1, ys[0], 0), read(x0, ys[1], 0), read(x1, ys[1], 0)};
         const Int a = q[0].a + q[1].a + q[2].a + q[3].a;
         Color c;
         // Two pixels of red 200 and alpha 255 beside two of red 0 and alpha 0 give a = 510 and
         // (255 + 102000) / 510 = 200, so the transparent pixels do not darken the result; alpha
         // becomes 512 >> 2 = 128. The sums stay below 4 * 255 * 255 + 510, well within Int.
         if(alphaWeight && a) {
            const Int half = a >> 1;
            c.r = Byte((half + q[0].r * q[0].a + q[1].r * q[1].a + q[2].r * q[2].a + q[3].r * q[3].a) / a);
            c.g = Byte((half + q[0].g * q[0].a + q[1].g * q[1].a + q[2].g * q[2].a + q[3].g * q[3].a) / a);
            c.b = Byte((half + q[0].b * q[0].a + q[1].b * q[1].a + q[2].b * q[2].a + q[3].b * q[3].a) / a);
            c.a = Byte((a + 2) >> 2);
         } else {
            c.r = Byte((q[0].r + q[1].r + q[2].r + q[3].r + 2) >> 2);
            c.g = Byte((q[0].g + q[1].g + q[2].g + q[3].g + 2) >> 2);
            c.b = Byte((q[0].b + q[1].b + q[2].b + q[3].b + 2) >> 2);
            // With alphaWeight this branch is reached only when a is 0.
            c.a = alphaWeight ? 0 : Byte((a + 2) >> 2);
         }
         dst.setColor(x, y, c);
      }
   });
}

void ImageCopyContext::halveBox3DRow(const Int row)const
{
   // Rows are numbered through all slices: with dh = 4, row 6 is row 2 of slice 1.
   const Int dh = dst.lockH, z = row / dh, y = row % dh;
   const Int zs[2] = {z * 2, MapTap(z * 2 + 1, src.lockD, clamp)};
   const Int ys[2] = {y * 2, MapTap(y * 2 + 1, src.lockH, clamp)};
   WithReader(src, [&](const auto read) {
      for(Int x = dst.lockW - 1; x >= 0; x--) {
         const Int xs[2] = {x * 2, MapTap(x * 2 + 1, src.lockW, clamp)};
         // The plain and weighted sums are gathered together because the choice between them
         // depends on the total alpha, known only after all eight reads.
         Int a = 0, sum[3] = {}, weighted[3] = {};
         for(const Int sz : zs)
            for(const Int sy : ys)
               for(const Int sx : xs) {
                  const Color c = read(sx, sy, sz);
                  a += c.a;
                  sum[0] += c.r; sum[1] += c.g; sum[2] += c.b;
                  weighted[0] += c.r * c.a; weighted[1] += c.g * c.a; weighted[2] += c.b * c.a;
               }
         Color c;
         if(alphaWeight && a) {
            // Adding half of a before dividing rounds to nearest. The weighted sums reach at most
            // 8 * 255 * 255 = 520200.
            c = Color{Byte(((a >> 1) + weighted[0]) / a), Byte(((a >> 1) + weighted[1]) / a), Byte(((a >> 1) + weighted[2]) / a), Byte((a + 4) >> 3)};
         } else {
            c = Color{Byte((sum[0] + 4) >> 3), Byte((sum[1] + 4) >> 3), Byte((sum[2] + 4) >> 3), Byte(alphaWeight ? 0 : (a + 4) >> 3)};
         }
         dst.setColor3D(x, y, z, c);
      }
   });
}

// Sums in 64 bits: the fine weights times 255 alone pass 2^31.
void ImageCopyContext::halveCatmullRomRow(const Int y)const
{
   Int ys[8];
   // Eight taps centred on the destination pixel, whose middle lies at 2 * y + 0.5 in the source:
   // y = 0 takes rows -3 to 4, the outside ones mapped back by MapTap.
   for(Int r = 0; r < 8; r++) ys[r] = MapTap(y * 2 - 3 + r, src.lockH, clamp);
   for(Int x = dst.lockW - 1; x >= 0; x--) {
      Int xs[8];
      for(Int c = 0; c < 8; c++) xs[c] = MapTap(x * 2 - 3 + c, src.lockW, clamp);
      Color q[64];
      src.gatherColor(q, xs, 8, ys, 8);
      const auto plain = [&](Color &out) { // the fine-weighted average of the colour bytes
         Long r = 0, g = 0, b = 0;
         for(Int i = 0; i < 64; i++) {
            // q is stored row by row, so i = 27 is row 3, column 3, a centre tap. The positive
            // fine weights alone total 8489408, which times 255 is 2164799040.
            const Long w = WeightCRFine[i >> 3][i & 7];
            r += w * q[i].r; g += w * q[i].g; b += w * q[i].b;
         }
         out.r = ClampByte((r + CRFineSum / 2) / CRFineSum);
         out.g = ClampByte((g + CRFineSum / 2) / CRFineSum);
         out.b = ClampByte((b + CRFineSum / 2) / CRFineSum);
      };
      Color out;
      if(!alphaWeight) {
         Long a = 0;
         for(Int i = 0; i < 64; i++) a += Long(WeightCRFine[i >> 3][i & 7]) * q[i].a;
         out.a = ClampByte((a + CRFineSum / 2) / CRFineSum);
         plain(out);
         dst.setColor(x, y, out);
         continue;
      }
      Long m = 0;
      for(Int i = 0; i < 64; i++) m += Long(WeightCR[i >> 3][i & 7]) * q[i].a;
      // Negative weights can bring m to zero or below even where some alphas are not zero. Such a
      // sum cannot serve as a divisor, so the colour falls back to the plain average.
      if(m <= 0) {
         out.a = 0;
         plain(out);
         dst.setColor(x, y, out);
         continue;
      }
      out.a = ClampByte((m + CRSum / 2) / CRSum);
      Long k[64], d;
      if(m >= CRBlend) {
         // These weights add up to m by construction, which is why m is the divisor. For an opaque
         // block m = 21848 * 255, and each alpha cancels out of the colour.
         for(Int i = 0; i < 64; i++) k[i] = Long(q[i].a) * WeightCR[i >> 3][i & 7];
         d = m;
      } else {
         // Below an average alpha of a quarter the colour weights blend from alpha-weighted toward
         // plain with (m / CRBlend)^2; they always add up to CRBlendD.
         const Flt fm = Flt(m);
         // At half of CRBlend, p * m is a quarter of CRBlendD and s * CRSum the other three
         // quarters. At CRBlend itself s falls to about 0, leaving pure alpha weighting, so the
         // colour does not jump between the two branches. As m nears 0, p vanishes and the weights
         // become plain.
         const Flt p  = 2.1621015e-6f / fm * (fm * fm);
         const Flt s  = 191.97652f - fm * fm * 9.896107e-11f;
         for(Int i = 0; i < 64; i++) k[i] = RoundAway((q[i].a * p + s) * Flt(WeightCR[i >> 3][i & 7]));
         d = CRBlendD;
      }
      Long r = 0, g = 0, b = 0;
      for(Int i = 0; i < 64; i++) { r += k[i] * q[i].r; g += k[i] * q[i].g; b += k[i] * q[i].b; }
      const Long half = Long(ULong(d) / 2);
      // The rounded quotient may still leave the byte range because some k are negative, hence the
      // clamp.
      out.r = ClampByte((half + r) / d);
      out.g = ClampByte((half + g) / d);
      out.b = ClampByte((half + b) / d);
      dst.setColor(x, y, out);
   }
}

void ImageCopyContext::halveBSplineRow(const Int y)const
{
   Int ys[8];
   for(Int r = 0; r < 8; r++) ys[r] = MapTap(y * 2 - 3 + r, src.lockH, clamp);
   for(Int x = 0; x < dst.lockW; x++) {
      Int xs[8];
      for(Int c = 0; c < 8; c++) xs[c] = MapTap(x * 2 - 3 + c, src.lockW, clamp);
      Vec4 q[64];
      src.gatherColorFLinear(q, xs, 8, ys, 8);
      ColorSums sums;
      // The twelve zero weights in the corners are skipped, which also keeps an infinite or NaN
      // float there from turning the sums into NaN.
      for(Int i = 0; i < 64; i++)
         if(const Flt w = WeightBSpline[i >> 3][i & 7]) sums.add(w, q[i], alphaWeight);
      // No weight sum is passed because the table already adds up to 1.
      FinishAlphaWeightedNormalized(sums.acc, sums.plain, alphaWeight, alphaLimit);
      linearWriter(PixelData(dst, x, y, 0), dst.type, dst.hwType, ReencodedSRGB(sums.acc, reencodeSRGB));
   }
}

// Plain functions around the const methods: context must point to the ImageCopyContext of the
// copy, and the last argument is unused. Each call writes only its own destination row and leaves
// the context unchanged.
void HalveBoxRow       (const Int row, const Ptr context, Int) { static_cast<const ImageCopyContext *>(context)->halveBoxRow(row); }
void HalveBox3DRow     (const Int row, const Ptr context, Int) { static_cast<const ImageCopyContext *>(context)->halveBox3DRow(row); }
void HalveCatmullRomRow(const Int row, const Ptr context, Int) { static_cast<const ImageCopyContext *>(context)->halveCatmullRomRow(row); }
void HalveBSplineRow   (const Int row, const Ptr context, Int) { static_cast<const ImageCopyContext *>(context)->halveBSplineRow(row); }

} // namespace TG
