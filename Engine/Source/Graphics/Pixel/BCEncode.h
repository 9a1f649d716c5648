#pragma once
// Encoders of the BC1 to BC5 block formats: end points searched along the colours' bounding-box
// diagonal and refined by Newton steps, indices by projection onto the end-point line, and error
// diffusion inside the block for colour indices and BC2's explicit alpha. Blocks are written in
// the layouts the BC decoders read. The encoders keep nothing between calls and never allocate.
#include "Graphics/Image/Image.h"
#include "Misc/Vec.h"

namespace TG {

// One block: 16 pixels, texel i = 4 y + x; weights null for linear destinations, else per-channel
// multipliers of the colour part (the BC4 and BC5 encoders ignore them).
using BlockEncoder = void (*)(Byte *block, const Vec4 pixels[16], const Vec *weights);

void EncodeBC1      (Byte *block, const Vec4 pixels[16], const Vec *weights); // 8 bytes, opaque four-colour blocks
void EncodeBC2      (Byte *block, const Vec4 pixels[16], const Vec *weights); // dithered 4-bit alpha, then colour
void EncodeBC3      (Byte *block, const Vec4 pixels[16], const Vec *weights); // alpha channel block, then colour
void EncodeBC4      (Byte *block, const Vec4 pixels[16], const Vec *weights); // red
void EncodeBC4Signed(Byte *block, const Vec4 pixels[16], const Vec *weights);
void EncodeBC5      (Byte *block, const Vec4 pixels[16], const Vec *weights); // red, then green
void EncodeBC5Signed(Byte *block, const Vec4 pixels[16], const Vec *weights);

BlockEncoder BlockEncoderFor(IMAGE_TYPE hwType); // null outside BC1 to BC5 and their sRGB forms

// The parts the encoders are built of. values are read at a stride of one Vec4 (&pixels[0].x for red).
void EncodeBC1Color        (Byte block[8], const Vec4 pixels[16], const Vec *weights);
void EncodeBC4Block        (Byte block[8], const Flt *values);
void EncodeBC4SignedBlock  (Byte block[8], const Flt *values);
void RefineColorEndpoints  (Vec &X, Vec &Y, const Vec points[16], Int steps); // steps 3 or 4
void RefineChannelEndpoints(Flt &X, Flt &Y, const Flt *values, Int steps, Bool isSigned); // steps 6 or 8

extern const Vec SRGBBlockWeightBase;      // Rec. 709 luminance times 0.65, added to every sRGB block's weights

struct BlockCompressJob {                  // one destination slice of one mip and face, both images locked
   Byte         srgb;                      // IsSRGB of the destination's hardware type: colours weighted
   Int          blockBytes;                // 8 for BC1 and BC4 types, 16 otherwise
   Int          blocksX, blockRows;
   Int          srcSlice;                  // slice of the source's locked level the blocks are read from
   Byte        *destSlice;                 // the slice's first block row
   BlockEncoder encoder;
   const Image *src;
   Image       *dst;
};

void CompressBlockRow   (Int row, const BlockCompressJob &job); // every block of one block row
void CompressBlockRowJob(Int row, Ptr job, Int thread);         // the same as a loop function of ThreadPool::process
void CompressBlockRows  (const BlockCompressJob &job);          // every row on the image worker pool, waiting for all

} // namespace TG
