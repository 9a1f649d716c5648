/*
 * Drives a copy from one image into another: ImageCopyConvert builds the context, process locks
 * one mip and face of both images at a time, and copyFace chooses the path. Equal sizes go to
 * convertEqual, exact halvings to halve, and what halve declines to resize. These steps store the
 * scales, writers, sampler and kernel in the context before runRows hands it to the row jobs,
 * which only read it. The raw, swizzle, no-scale, point-halving and equal-size conversion loops
 * run on the calling thread instead.
 */
#include "Graphics/Pixel/ImageCopy.h"

#include "Graphics/Image/ImageThreads.h"
#include "Graphics/Pixel/ImageCopyRows.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace TG {

ImageCopyPathObserver ImageCopyPathHook = nullptr;

namespace {

// Below this a 2D resize counts as a factor of 1: the float 1 + 2^-15.
constexpr Flt ReductionThreshold = 1.0000305f;

// A type value past the end of the table reads the IMAGE_NONE entry instead.
const ImageTypeInfo &Info(const IMAGE_TYPE type) { return ImageTypeInfos[type < IMAGE_TYPES ? type : IMAGE_NONE]; }

// resize rules out point filtering before asking, so the default serves FILTER_CUBIC_SOFT and the
// adaptive filters, which therefore reduce with the soft cubic.
AreaFunc AreaOf(const FILTER_TYPE filter)
{
   switch(filter) {
      case FILTER_LINEAR:            return &Image::areaColorAverage;
      case FILTER_CUBIC_MITCHELL:    return &Image::areaColorMitchell;
      case FILTER_CUBIC_BSPLINE:     return &Image::areaColorBSpline;
      case FILTER_CUBIC_CATMULL_ROM: return &Image::areaColorCatmullRom;
      case FILTER_CUBIC_WIDE:        return &Image::areaColorCubicWide;
      case FILTER_CUBIC_WIDE_SHARP:  return &Image::areaColorCubicWideSharp;
      default:                       return &Image::areaColorCubicSoft;
   }
}

// One destination side onto the source: centres onto centres, or edge pixels onto edge pixels.
void AxisMapping(const Int srcSide, const Int dstSide, const Bool keepEdges, Flt &scale, Flt &offset)
{
   if(keepEdges && dstSide > 1) { // one destination pixel has no edges to align: it maps as without the flag
      // First and last pixels coincide: 8 onto 4 gives scale 7/3, so destination 0 reads source 0
      // and destination 3 reads source 7.
      scale  = Flt(srcSide - 1) / Flt(dstSide - 1);
      offset = 0;
      return;
   }
   // Centres lie half a pixel in, hence the offset. 8 onto 4 gives scale 2 and offset 0.5, so
   // destination 0 falls midway between source 0 and 1. 4 onto 8 gives offset -0.25, a position
   // before the first pixel that the edge mode has to resolve.
   scale  = Flt(srcSide) / Flt(dstSide);
   offset = scale * 0.5f - 0.5f;
}

// A side of 1 that stays 1 also passes, so the depth of a flat image, or a side already at its
// smallest, does not prevent halving. 5 onto 2 fails and is left to resize.
Bool Halves(const Int srcSide, const Int dstSide) { return srcSide == dstSide * 2 || (srcSide == 1 && dstSide == 1); }

} // namespace

// Both images must be locked. Byte colours serve only when gamma is ignored and floats are not
// asked for; a gamma conversion always goes through linear floats, whatever useVec4 says.
void CopyPixel(const Image &src, const Int sx, const Int sy, const Int sz, Image &dst, const Int dx, const Int dy, const Int dz,
               const Bool ignoreGamma, const Bool useVec4)
{
   const Byte *in = PixelData(src, sx, sy, sz);
   if(ignoreGamma && !useVec4) {
      Color c;
      GetPixelColor(c, in, src, false, sx, sy, sz);
      dst.setColor3D(dx, dy, dz, c);
      return;
   }
   Vec4 c;
   if(ignoreGamma) GetPixelVec4(c, in, src, false, sx, sy, sz);
   else            GetPixelVec4Linear(c, in, src, false, sx, sy, sz);
   (ignoreGamma ? SetPixelVec4 : SetPixelVec4Linear)(PixelData(dst, dx, dy, dz), dst.type, dst.hwType, c);
}

// The order of assignments matters: ignoreGamma needs both sRGB flags, and plainEncode, useVec4
// and writer need ignoreGamma.
ImageCopyContext::ImageCopyContext(const Image &source, Image &destination, const FILTER_TYPE filterType, const Int copyFlags)
   : src(source), dst(destination)
{
   clamp            = !(copyFlags & COPY_WRAP);
   keepEdges        = (copyFlags & COPY_KEEP_EDGES) != 0;
   alphaWeight      = (copyFlags & COPY_ALPHA_WEIGHT) && Info(src.type).a > 0;
   noAlphaLimit     = (copyFlags & COPY_NO_ALPHA_LIMIT) != 0;
   srcSRGB          = IsSRGB(src.hwType);
   dstSRGB          = IsSRGB(dst.hwType);
   ignoreGamma      = IgnoreGamma(UInt(copyFlags), src.hwType, dst.hwType);
   plainEncode      = ignoreGamma && !(srcSRGB && dstSRGB);
   srcHighPrecision = Info(src.hwType).highPrecision != 0;
   useVec4          = (srcHighPrecision && Info(dst.hwType).highPrecision) || !ignoreGamma;
   singleValue      = Info(src.type).channels <= 1 && src.type == dst.type;
   filter           = filterType;
   // Last face index of the source: 5 for a cube, 0 for other images, -1 when it has no type.
   srcLastFace      = (src.type == IMAGE_NONE ? 0 : IsCubeMode(src.mode) ? 6 : 1) - 1;
   flags            = copyFlags;
   // Picked by the source's encoding, because it receives colours that were filtered without
   // decoding to linear light.
   writer           = ignoreGamma ? SetPixelVec4 : srcSRGB ? SetPixelVec4SRGB : SetPixelVec4Linear;
   halveVec4        = false;
   reencodeSRGB     = false;
   linearWriter     = writer;
   scaleX = scaleY = scaleZ = 1;
   offsetX = offsetY = offsetZ = 0;
   areaSize         = Vec(1, 1, 1);
   sampler          = {};
   alphaLimit       = FLT_MIN;
   kernel           = nullptr;
}

// Stops at the first failed lock and returns false, leaving the levels already copied as they are.
// With maxMips 0 the loop does not run and the result is true.
Bool ImageCopyContext::process(const Int maxMips)
{
   const Int last = std::min({Int(src.mips), Int(dst.mips), maxMips}) - 1;
   for(Int mip = last; mip >= 0; mip--) {
      if(dst.type == IMAGE_NONE) continue;
      for(Int face = (IsCubeMode(dst.mode) ? 5 : 0); face >= 0; face--) {
         Image &source = const_cast<Image &>(src); // locking for reading changes only the lock fields
         // The face is capped, so a source that is not a cube supplies its face 0 to all six faces
         // of a cube target.
         if(!source.lock(LOCK_READ, mip, std::min(face, srcLastFace))) return false;
         if(!dst.lock(LOCK_WRITE, mip, face)) { source.unlock(); return false; }
         // Set before copyFace, since report passes both on and convertEqual sizes its block rows
         // by the mip.
         this->mip  = mip;
         this->face = face;
         copyFace();
         dst.unlock();
         source.unlock();
      }
   }
   return true;
}

void ImageCopyContext::report(const IMAGE_COPY_PATH path)const
{
   if(ImageCopyPathHook) ImageCopyPathHook(*this, path, mip, face);
}

// The caller unlocks both images soon after this returns, so process must have finished all rows
// by then. Context fields have to be set before the call, as the jobs read them concurrently.
void ImageCopyContext::runRows(const Int rows, void (*const job)(Int, Ptr, Int), const IMAGE_COPY_PATH path)
{
   report(path);
   ImageThreads().process(rows, job, this);
}

void ImageCopyContext::copyFace()
{
   // Compares the full image sizes, not the locked level. It comes first, so equal sizes ignore
   // the filter, FILTER_NO_SCALE included.
   if(src.w == dst.w && src.h == dst.h && src.d == dst.d) { convertEqual(); return; }
   if(filter == FILTER_NO_SCALE) {
      report(IMAGE_COPY_NO_SCALE);
      src.copyNoScale(dst, clamp, ignoreGamma);
      return;
   }
   // Halving places samples by pixel centres, which would break edge alignment, so keepEdges goes
   // straight to resize.
   if(!keepEdges && halve()) return;
   resize();
}

void ImageCopyContext::convertEqual()
{
   IMAGE_TYPE s = src.hwType, d = dst.hwType, sr = src.type, dr = dst.type;
   // With gamma ignored, an sRGB type and its plain twin count as the same, which lets such pairs
   // take the raw copy or a swizzle.
   if(ignoreGamma) { s = ImageTypeExcludeSRGB(s); d = ImageTypeExcludeSRGB(d); sr = ImageTypeExcludeSRGB(sr); dr = ImageTypeExcludeSRGB(dr); }
   // Equal hardware types are not enough: if the destination's declared type differs from both its
   // hardware type and the source's declared type, the pixels need conversion.
   if(s == d && (dr == d || dr == sr)) {
      report(IMAGE_COPY_RAW);
      const Byte *from = src.lockData;
      Byte       *to   = dst.lockData;
      CopyMipData(from, to, src.pitch, dst.pitch, ImageBlocksY(src.hwW, src.hwH, mip, src.hwType), ImageBlocksY(dst.hwW, dst.hwH, mip, dst.hwType),
                  src.pitch2, dst.pitch2, src.lockD, dst.lockD);
      return;
   }
   // Swizzling writes all four bytes without looking at the declared type, so that type must equal
   // the hardware one.
   if(dr == d && swizzle(s, d)) return;
   report(IMAGE_COPY_CONVERT);
   for(Int z = 0; z < dst.lockD; z++)
      for(Int y = 0; y < dst.lockH; y++)
         for(Int x = 0; x < dst.lockW; x++) CopyPixel(src, x, y, z, dst, x, y, z, ignoreGamma, useVec4);
}

// The common 8-bit reorderings, one pass over every row and slice.
Bool ImageCopyContext::swizzle(const IMAGE_TYPE s, const IMAGE_TYPE d)
{
   // convertEqual has already stripped sRGB when gamma is ignored, so a mismatch here means a real
   // gamma conversion, which byte moves cannot do.
   if(IsSRGB(s) != IsSRGB(d)) return false;
   const IMAGE_TYPE from = ImageTypeExcludeSRGB(s), to = ImageTypeExcludeSRGB(d);
   enum { RGB_RGBA, RGB_BGRA, RGBA_BGRA } kind;
   if(from == IMAGE_R8G8B8 && to == IMAGE_R8G8B8A8)        kind = RGB_RGBA;
   else if(from == IMAGE_R8G8B8 && to == IMAGE_B8G8R8A8)   kind = RGB_BGRA;
   else if(from == IMAGE_R8G8B8A8 && to == IMAGE_B8G8R8A8) kind = RGBA_BGRA;
   else return false;
   report(IMAGE_COPY_SWIZZLE);
   const Int w = dst.lockW;
   for(Int z = 0; z < dst.lockD; z++)
      for(Int y = 0; y < dst.lockH; y++) {
         const Byte *in  = src.lockData + size_t(z) * src.pitch2 + size_t(y) * src.pitch;
         Byte       *out = dst.lockData + size_t(z) * dst.pitch2 + size_t(y) * dst.pitch;
         switch(kind) {
            case RGB_RGBA:
               for(Int x = 0; x < w; x++, in += 3, out += 4) { out[0] = in[0]; out[1] = in[1]; out[2] = in[2]; out[3] = 255; }
               break;
            case RGB_BGRA:
               // Bytes 10, 20, 30 become 30, 20, 10, 255: red and blue trade places and the absent
               // alpha becomes opaque.
               for(Int x = 0; x < w; x++, in += 3, out += 4) { out[0] = in[2]; out[1] = in[1]; out[2] = in[0]; out[3] = 255; }
               break;
            case RGBA_BGRA:
               for(Int x = 0; x < w; x++, in += 4, out += 4) { out[0] = in[2]; out[1] = in[1]; out[2] = in[0]; out[3] = in[3]; }
               break;
         }
      }
   return true;
}

// Keeps the even source pixels: destination 3 reads source 6. A side of 1 has only index 0, which
// doubles to 0.
void ImageCopyContext::halvePoint()
{
   report(IMAGE_COPY_HALVE_POINT);
   for(Int z = 0; z < dst.lockD; z++)
      for(Int y = 0; y < dst.lockH; y++)
         for(Int x = 0; x < dst.lockW; x++) CopyPixel(src, x * 2, y * 2, z * 2, dst, x, y, z, ignoreGamma, useVec4);
}

// Even when it returns false it may have changed linearWriter, reencodeSRGB and halveVec4, so
// resize has to set the writer fields it relies on.
Bool ImageCopyContext::halve()
{
   if(!Halves(src.lockW, dst.lockW) || !Halves(src.lockH, dst.lockH) || !Halves(src.lockD, dst.lockD)) return false;
   const Bool volume = src.lockD > 1;
   if(filter == FILTER_POINT) { halvePoint(); return true; }
   linearWriter = plainEncode ? SetPixelVec4 : SetPixelVec4Linear;
   // Filtering happens in linear light, but the plain writer stores values as given. An sRGB
   // source copied with gamma ignored to a non-sRGB target must therefore be encoded again first.
   reencodeSRGB = plainEncode && srcSRGB;
   if(filter == FILTER_LINEAR) {
      halveVec4 = useVec4 || srcSRGB;
      if(!volume) { runRows(dst.lockH, HalveBoxRow, IMAGE_COPY_HALVE_BOX); return true; }
      // The volume box job is used for byte colours only; float volumes fall through to resize and
      // its 3D sampler.
      if(halveVec4) return false;
      runRows(dst.lockD * dst.lockH, HalveBox3DRow, IMAGE_COPY_HALVE_BOX_3D);
      return true;
   }
   if(volume) return false;
   if(filter == FILTER_CUBIC_BSPLINE) {
      alphaLimit = noAlphaLimit ? FLT_MIN : 1.0f / 16;
      runRows(dst.lockH, HalveBSplineRow, IMAGE_COPY_HALVE_BSPLINE);
      return true;
   }
   // Float copies are declined here and reach the area path of resize, where the scale of 2 counts
   // as a reduction.
   if(filter == FILTER_CUBIC_CATMULL_ROM && !useVec4) {
      runRows(dst.lockH, HalveCatmullRomRow, IMAGE_COPY_HALVE_CATMULL_ROM);
      return true;
   }
   return false;
}

void ImageCopyContext::resize()
{
   AxisMapping(src.lockW, dst.lockW, keepEdges, scaleX, offsetX);
   AxisMapping(src.lockH, dst.lockH, keepEdges, scaleY, offsetY);
   AxisMapping(src.lockD, dst.lockD, keepEdges, scaleZ, offsetZ);
   areaSize = Vec(scaleX, scaleY, scaleZ);
   const Bool flat = src.lockD == 1;
   const Int  rows = dst.lockD * dst.lockH;
   // One reduced axis is enough: 100 x 50 onto 80 x 50 has scales 1.25 and 1 and is filtered by
   // area. Volumes on either side are excluded because the area filters work in 2D.
   if(filter != FILTER_POINT && flat && dst.lockD == 1 && (scaleX > ReductionThreshold || scaleY > ReductionThreshold)) {
      sampler.area = AreaOf(filter);
      // These are the filters whose area functions read in linear light, so this list must agree
      // with the linear flags of their shapes.
      if(filter == FILTER_LINEAR || filter == FILTER_CUBIC_MITCHELL || filter == FILTER_CUBIC_BSPLINE) {
         linearWriter = plainEncode ? SetPixelVec4 : SetPixelVec4Linear;
         reencodeSRGB = plainEncode && srcSRGB;
      } else {
         // The remaining area filters return colours in the source's encoding. Resetting is needed
         // because a declined halve may have left the linear writer behind.
         linearWriter = writer;
         reencodeSRGB = false;
      }
      runRows(dst.lockH, CopyAreaRow, IMAGE_COPY_AREA);
      return;
   }
   // The range test depends on the order of the FILTER_TYPE values. Point filtering and volume
   // sources go on to the samplers below.
   if(flat && filter >= FILTER_LINEAR && filter <= FILTER_ADAPTIVE_C) {
      // The wide filters and the adaptive ones (which enlarge as the wide filter) share its limit.
      alphaLimit = noAlphaLimit ? FLT_MIN : FilterAlphaLimit(filter <= FILTER_CUBIC_WIDE_SHARP ? filter : FILTER_CUBIC_WIDE);
      switch(filter) {
         case FILTER_LINEAR:            runRows(rows, EnlargeLinearRow, IMAGE_COPY_ENLARGE_LINEAR); return;
         case FILTER_CUBIC_MITCHELL:    kernel = CubicMitchell;   break;
         case FILTER_CUBIC_BSPLINE:     kernel = CubicBSpline;    break;
         case FILTER_CUBIC_SOFT:        kernel = CubicSoft;       break;
         case FILTER_CUBIC_CATMULL_ROM: kernel = CubicCatmullRom; break;
         default:
            // The sharp wide filter shares Catmull-Rom's kernel but runs it through the wide row
            // job.
            kernel = filter == FILTER_CUBIC_WIDE_SHARP ? CubicCatmullRom : CubicWide;
            runRows(rows, EnlargeWideRow, IMAGE_COPY_ENLARGE_WIDE);
            return;
      }
      runRows(rows, EnlargeCubicRow, IMAGE_COPY_ENLARGE_CUBIC);
      return;
   }
   // Sets just one sampler member; copySampleRow repeats the same two tests to choose which to
   // call, so both places must change together.
   if(singleValue) { if(flat) sampler.value2D = PixelFilterFunc(filter); else sampler.value3D = Pixel3DFilterFunc(filter); }
   else            { if(flat) sampler.color2D = ColorFilterFunc(filter); else sampler.color3D = Color3DFilterFunc(filter); }
   runRows(rows, CopySampleRow, IMAGE_COPY_SAMPLE);
}

void ImageCopyContext::copySampleRow(const Int row)const
{
   const Int dw = dst.lockW, dh = dst.lockH;
   const Int z = row / dh, y = row % dh;
   const Flt fy = y * scaleY + offsetY, fz = z * scaleZ + offsetZ;
   const Bool flat = src.lockD == 1;
   Byte *out = dst.lockData + size_t(z) * dst.pitch2 + size_t(y) * dst.pitch;
   for(Int x = 0; x < dw; x++, out += dst.bytePP) {
      const Flt fx = x * scaleX + offsetX;
      if(singleValue) {
         const Flt v = flat ? (src.*sampler.value2D)(fx, fy, clamp) : (src.*sampler.value3D)(fx, fy, fz, clamp);
         SetPixelF(out, dst.hwType, v);
      } else {
         const Vec4 c = flat ? (src.*sampler.color2D)(fx, fy, clamp, alphaWeight) : (src.*sampler.color3D)(fx, fy, fz, clamp, alphaWeight);
         writer(out, dst.type, dst.hwType, c);
      }
   }
}

void CopySampleRow(const Int row, const Ptr context, Int) { static_cast<const ImageCopyContext *>(context)->copySampleRow(row); }

// Edge mode of the no-scale copy: a destination coordinate past the source repeats or tiles it.
static Int NoScaleIndex(const Int t, const Int n, const Bool clamp) { return clamp ? std::min(t, n - 1) : t % n; }

// Copies the overlap of both sizes as raw rows and fills the remainder pixel by pixel, so a
// smaller destination is simply cropped. Past a source side of 4, coordinate 6 reads 3 when
// clamped and 2 when wrapped.
void Image::copyNoScale(Image &dest, const Bool clamp, const Bool ignoreGamma)const
{
   const Int sw = lockW, sh = lockH, sd = lockD, dw = dest.lockW, dh = dest.lockH, dd = dest.lockD;
   const Bool wide = Info(hwType).highPrecision && Info(dest.hwType).highPrecision;
   const auto fill = [&](const Int x, const Int y, const Int z, const Bool plain) {
      CopyPixel(*this, NoScaleIndex(x, sw, clamp), NoScaleIndex(y, sh, clamp), NoScaleIndex(z, sd, clamp), dest, x, y, z, plain, wide);
   };
   // Raw rows need compatible types; otherwise each pixel is converted, honouring the caller's
   // gamma choice.
   if(!typesCompatible(dest, ignoreGamma)) {
      for(Int z = 0; z < dd; z++)
         for(Int y = 0; y < dh; y++)
            for(Int x = 0; x < dw; x++) fill(x, y, z, ignoreGamma);
      return;
   }
   const Int    w = std::min(sw, dw), h = std::min(sh, dh), d = std::min(sd, dd);
   const size_t rowBytes = size_t(w) * bytePP;
   for(Int z = 0; z < d; z++) {
      for(Int y = 0; y < h; y++) {
         std::memcpy(dest.lockData + size_t(z) * dest.pitch2 + size_t(y) * dest.pitch, lockData + size_t(z) * pitch2 + size_t(y) * pitch, rowBytes);
         // Gamma is ignored in the margins because the rows beside them were copied byte for byte;
         // converting here would leave a visible seam.
         for(Int x = w; x < dw; x++) fill(x, y, z, true);
      }
      for(Int y = h; y < dh; y++)
         for(Int x = 0; x < dw; x++) fill(x, y, z, true);
   }
   for(Int z = d; z < dd; z++)
      for(Int y = 0; y < dh; y++)
         for(Int x = 0; x < dw; x++) fill(x, y, z, true);
}

Bool ImageCopyConvert(const Image &src, Image &dst, const FILTER_TYPE filter, const Int flags, const Int maxMips)
{
   // Copying an image onto itself succeeds without locking or changing anything.
   if(&src == &dst) return true;
   ImageCopyContext context(src, dst, filter, flags);
   return context.process(maxMips);
}

} // namespace TG
