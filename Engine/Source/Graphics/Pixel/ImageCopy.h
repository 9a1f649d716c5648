#pragma once
// Copy, conversion and resize of one image into another on the processor, for every common mip and
// every destination face. The path, sampler, writer and kernel are chosen once per copy; row jobs
// run on the image worker pool and share one read-only context.
#include "Graphics/Image/Image.h"
#include "Graphics/Pixel/Filter.h"
#include "Misc/Color.h"

namespace TG {

enum COPY_FLAGS : Int {
   COPY_WRAP           = 0x01,             // coordinates beyond an edge wrap; clamp without it
   COPY_ALPHA_WEIGHT   = 0x02,             // weight colours by alpha, when the source's declared type has alpha bits
   COPY_KEEP_EDGES     = 0x04,             // align edge pixels instead of outer borders; no exact halving
   COPY_NO_FALLBACK    = 0x08,             // the created target has exactly the asked type
   COPY_CONVERT_GAMMA  = 0x10,             // convert between sRGB and linear encodings
   COPY_IGNORE_GAMMA   = 0x20,             // copy encoded values as they are
   COPY_BLUR_CUBE      = 0x40,             // a cube target's smaller levels are cone-blurred versions of the larger
   COPY_NO_ALPHA_LIMIT = 0x80,             // the row workers' alpha limit is the smallest normal float
};

// Which work one mip and face of a copy took; reported to ImageCopyPathHook.
enum IMAGE_COPY_PATH : Byte {
   IMAGE_COPY_RAW,                         // CopyMipData
   IMAGE_COPY_SWIZZLE,                     // one of the 8-bit byte reorderings
   IMAGE_COPY_CONVERT,                     // per-pixel conversion at equal size
   IMAGE_COPY_NO_SCALE,                    // Image::copyNoScale
   IMAGE_COPY_HALVE_POINT,
   IMAGE_COPY_HALVE_BOX,
   IMAGE_COPY_HALVE_BOX_3D,
   IMAGE_COPY_HALVE_CATMULL_ROM,
   IMAGE_COPY_HALVE_BSPLINE,
   IMAGE_COPY_AREA,                        // CopyAreaRow
   IMAGE_COPY_ENLARGE_LINEAR,
   IMAGE_COPY_ENLARGE_CUBIC,
   IMAGE_COPY_ENLARGE_WIDE,
   IMAGE_COPY_SAMPLE,                      // CopySampleRow over a sampler
};

using PixelWriterVec4 = void (*)(Byte *pixel, IMAGE_TYPE declared, IMAGE_TYPE hw, const Vec4 &color);
using KernelFunc      = Flt (*)(Flt s);    // weight of a squared distance
using AreaFunc        = Vec4 (Image::*)(const Vec2 &centre, const Vec2 &size, Bool clamp, Bool alphaWeight)const;

struct ImageCopyContext {                  // built once per copy; read-only while row jobs run
   const Image &src;
   Image       &dst;
   Bool clamp;                             // not COPY_WRAP
   Bool keepEdges;
   Bool alphaWeight;                       // COPY_ALPHA_WEIGHT and the source's declared type has alpha bits
   Bool noAlphaLimit;
   Bool srcSRGB, dstSRGB;                  // of the hardware types
   Bool ignoreGamma;
   Bool plainEncode;                       // results filtered in linear light are stored without sRGB encoding
   Bool srcHighPrecision;
   Bool useVec4;                           // float colours over bytes wherever a path has both
   Bool singleValue;                       // one-channel source of the destination's declared type: filtered as floats
   FILTER_TYPE filter;
   Int  srcLastFace;
   Int  flags;
   PixelWriterVec4 writer;
   Bool halveVec4, reencodeSRGB;
   PixelWriterVec4 linearWriter;
   Flt  scaleX, offsetX, scaleY, offsetY, scaleZ, offsetZ; // destination pixel i maps onto source position i * scale + offset
   Vec  areaSize;                          // footprint of one destination pixel in source pixels
   struct {                                // the one member the chosen path calls
      ColorFilter   color2D;
      Color3DFilter color3D;
      PixelFilter   value2D;
      Pixel3DFilter value3D;
      AreaFunc      area;
   } sampler;
   Flt        alphaLimit;
   KernelFunc kernel;

   ImageCopyContext(const Image &src, Image &dst, FILTER_TYPE filter, Int flags);

   Bool process(Int maxMips);              // every common mip, smallest first, every destination face

   void halveBoxRow        (Int y)const;
   void halveBox3DRow      (Int row)const;
   void halveCatmullRomRow (Int y)const;
   void halveBSplineRow    (Int y)const;
   void copyAreaRow        (Int y)const;
   void enlargeLinearRow   (Int row)const;
   void enlargeCubicRow    (Int row)const;
   void enlargeWideRow     (Int row)const;
   void copySampleRow      (Int row)const;

private:
   Int  mip = 0, face = 0;                 // the level and face being copied
   void copyFace      ();                  // both locks held
   void convertEqual  ();
   Bool swizzle       (IMAGE_TYPE s, IMAGE_TYPE d);
   void halvePoint    ();
   Bool halve         ();                  // rule 2; false when another rule must decide
   void resize        ();
   void runRows       (Int rows, void (*job)(Int row, Ptr context, Int thread), IMAGE_COPY_PATH path);
   void report        (IMAGE_COPY_PATH path)const;
};

Bool ImageCopyConvert(const Image &src, Image &dst, FILTER_TYPE filter, Int flags, Int maxMips);

// Thread-pool jobs (row, context): each forwards to the context's method.
void HalveBoxRow       (Int row, Ptr context, Int thread);
void HalveBox3DRow     (Int row, Ptr context, Int thread);
void HalveCatmullRomRow(Int row, Ptr context, Int thread);
void HalveBSplineRow   (Int row, Ptr context, Int thread);
void CopyAreaRow       (Int row, Ptr context, Int thread);
void EnlargeLinearRow  (Int row, Ptr context, Int thread);
void EnlargeCubicRow   (Int row, Ptr context, Int thread);
void EnlargeWideRow    (Int row, Ptr context, Int thread);
void CopySampleRow     (Int row, Ptr context, Int thread);

// Integer and float weights of the 8 x 8 halving footprints, [row][column].
extern const Int (&WeightCR)     [8][8];   // sum 21848: sums that multiply alpha and colour
extern const Int (&WeightCRFine) [8][8];   // sum 5614088: every other sum
extern const Flt (&WeightBSpline)[8][8];   // sum 1

// Called on the copying thread for every mip and face, after the path is chosen and before its work.
using ImageCopyPathObserver = void (*)(const ImageCopyContext &context, IMAGE_COPY_PATH path, Int mip, Int face);
extern ImageCopyPathObserver ImageCopyPathHook; // null outside tests

} // namespace TG
