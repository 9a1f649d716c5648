#pragma once
// The PVRTC1 decoder at 2 and 4 bits per pixel. Every pixel blends the colours of the four words
// around it, so a whole slice is decoded at once: words in twiddled order, neighbours wrapping
// around the edges. The integer arithmetic fixes every output bit.
#include "Misc/Base.h"

namespace TG {

struct PVRTCColor { Int r, g, b, a; };     // 5-bit red, green, blue and 4-bit alpha, or their blended sums

PVRTCColor PVRTCColorA(UInt colorBits);    // colorBits: the word's upper 32 bits
PVRTCColor PVRTCColorB(UInt colorBits);

// One slice of W x H padded pixels into W x H four-byte r, g, b, a pixels, rows packed back to back.
// The source holds (W / word width) x (H / 4) words; bitsPerPixel is 2 (8 x 4 words) or 4 (4 x 4).
void DecompressPVRTC(const Byte *source, Byte *dest, Int paddedWidth, Int paddedHeight, Int bitsPerPixel);

// The steps, for the area between the centres of words P, Q (right of P), R (below P) and S.
struct PVRTCModulation {                   // the four words' modulation in a 2w x 8 grid, P's at the top left
   Byte value[8][16];                      // [y][x]: 4 bpp the modulation 0 to 8, 14 for punch-through; 2 bpp the stored 2-bit value
   Byte mode  [8][16];                     // 2 bpp: 0 plain, 1 four-neighbour, 2 horizontal, 3 vertical average
};
void PVRTCUnpackModulation  (ULong word, Int offsetX, Int offsetY, PVRTCModulation &grid, Int bitsPerPixel);
void PVRTCInterpolateColors (const PVRTCColor &p, const PVRTCColor &q, const PVRTCColor &r, const PVRTCColor &s,
                             PVRTCColor *pixels, Int bitsPerPixel); // w x 4 colours of 8 bits per channel
void PVRTCWordPixels        (const ULong words[4], Byte *pixels, Int bitsPerPixel); // words P, Q, R, S; w x 4 pixels of 4 bytes
void PVRTCMapWordPixels     (Byte *dest, Int paddedWidth, const Byte *pixels, const Int wordX[4], const Int wordY[4], Int bitsPerPixel);

UInt PVRTCTwiddle(Int wordsX, Int wordsY, Int x, Int y); // the index of word (x, y)

} // namespace TG
