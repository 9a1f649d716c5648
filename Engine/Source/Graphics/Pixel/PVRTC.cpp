/*
 * Turns PVRTC1 images into four-byte RGBA ones. Image::decompressPVRTC checks or creates the
 * destination and walks the mips; DecompressPVRTCMip locks each face and hands its slices to
 * DecompressPVRTC, which visits each 2 x 2 group of neighbouring words. For a group, the
 * modulation and both colours are unpacked, the colours are interpolated over the area between the
 * four word centres, and the two results are blended by the modulation. The finished area is then
 * cut into quarters, one for each word.
 */
#include "Graphics/Pixel/PVRTC.h"

#include "Graphics/Image/Image.h"
#include "Graphics/Pixel/Filter.h"

#include <cstring>

namespace TG {

namespace {

constexpr Int WordHeight = 4;

// A word is 64 bits at either rate: 8 x 4 pixels of 2 bits or 4 x 4 pixels of 4 bits.
Int WordWidth(const Int bitsPerPixel) { return bitsPerPixel == 2 ? 8 : 4; }

ULong ReadWord(const Byte *at)
{
   ULong v;
   std::memcpy(&v, at, 8);                 // little-endian, as stored
   return v;
}

// Adding n first keeps the remainder from going negative: with n = 8, -1 becomes 7. It holds for v
// from -n up.
Int Wrap(const Int v, const Int n) { return (v + n) % n; }

// Weight of colour B in eighths for each stored 2-bit value.
constexpr Byte Modulation2[4] = {0, 3, 5, 8};

// The modulation of grid position (x, y), 2 bpp: stored values directly, the others averaged from
// their stored neighbours as the word's mode says.
Int Modulation2bpp(const PVRTCModulation &grid, const Int x, const Int y)
{
   const Int mode = grid.mode[y][x];
   // In an averaged word only positions with x + y even hold stored values, so an odd position's
   // four neighbours are all stored ones, even across a word border, because word offsets are
   // even. The caller keeps x in 4 to 11 and y in 2 to 5, so the neighbours stay inside the grid.
   // Neighbours 0, 3, 5 and 8 in mode 1 give (16 + 2) / 4 = 4.
   if(mode == 0 || ((x ^ y) & 1) == 0) return Modulation2[grid.value[y][x]];
   const Int up = Modulation2[grid.value[y - 1][x]], down  = Modulation2[grid.value[y + 1][x]];
   const Int left = Modulation2[grid.value[y][x - 1]], right = Modulation2[grid.value[y][x + 1]];
   if(mode == 1) return (up + down + left + right + 2) / 4;
   if(mode == 2) return (left + right + 1) / 2;
   return (up + down + 1) / 2;
}

} // namespace

// Short channels are widened to five bits by repeating their top bits below, so full stays full:
// three-bit blue 7 becomes 28 | 3 = 31. Translucent alpha is doubled and reaches at most 14; only
// the opaque form gives 15. Bit 0 is the word's mode flag and is kept out of blue.
PVRTCColor PVRTCColorA(const UInt c)
{
   if(c & 0x8000) return {Int((c >> 10) & 31), Int((c >> 5) & 31), Int((c & 0x1E) | ((c & 0x1E) >> 4)), 15};
   const Int r = (c >> 8) & 15, g = (c >> 4) & 15, b = (c >> 1) & 7;
   return {r << 1 | r >> 3, g << 1 | g >> 3, b << 2 | b >> 1, Int((c >> 12) & 7) << 1};
}

PVRTCColor PVRTCColorB(const UInt c)
{
   if(c & 0x80000000u) return {Int((c >> 26) & 31), Int((c >> 21) & 31), Int((c >> 16) & 31), 15};
   const Int r = (c >> 24) & 15, g = (c >> 20) & 15, b = (c >> 16) & 15;
   return {r << 1 | r >> 3, g << 1 | g >> 3, b << 1 | b >> 3, Int((c >> 28) & 7) << 1};
}

// Interleaves the low bits of y (even places) and x (odd places), then puts the longer side's
// remaining bits on top. Both counts must be powers of two for the indices to fill the slice
// without gaps. With 8 x 4 words, (5, 2) interleaves to 6, the rest of x is 5 >> 2 = 1, and the
// index is 6 + 16 = 22.
UInt PVRTCTwiddle(const Int wordsX, const Int wordsY, const Int x, const Int y)
{
   const Int smaller = wordsX < wordsY ? wordsX : wordsY;
   UInt larger = UInt(wordsY < wordsX ? x : y), twiddled = 0;
   Int shift = 0;
   for(Int bit = 1; bit < smaller; bit <<= 1, shift++) {
      if(y & bit) twiddled |= 1u << (2 * shift);
      if(x & bit) twiddled |= 2u << (2 * shift);
   }
   larger >>= shift;
   return twiddled | larger << (2 * shift);
}

void PVRTCUnpackModulation(const ULong word, const Int offsetX, const Int offsetY, PVRTCModulation &grid, const Int bitsPerPixel)
{
   UInt bits = UInt(word);
   const Bool flag = (word >> 32) & 1;
   if(bitsPerPixel == 4) {
      // Punch-through words read value 2 as 14: the colour of modulation 4 and alpha 0.
      constexpr Byte plain[4] = {0, 3, 5, 8}, punch[4] = {0, 4, 14, 8};
      for(Int y = 0; y < 4; y++)
         for(Int x = 0; x < 4; x++, bits >>= 2) {
            grid.value[offsetY + y][offsetX + x] = (flag ? punch : plain)[bits & 3];
            grid.mode [offsetY + y][offsetX + x] = 0;
         }
      return;
   }
   if(!flag) {
      // One bit a pixel, read as the stored values 0 and 3 (modulation 0 and 8).
      for(Int y = 0; y < 4; y++)
         for(Int x = 0; x < 8; x++, bits >>= 1) {
            grid.value[offsetY + y][offsetX + x] = (bits & 1) ? 3 : 0;
            grid.mode [offsetY + y][offsetX + x] = 0;
         }
      return;
   }
   Byte mode = 1;
   // Bit 0 chooses between the four-neighbour average and a one-direction average, and only in the
   // latter does bit 20 pick the direction. Both are borrowed from pixel values, (0, 0) and (4,
   // 2), so they must be read before being overwritten with the value's upper bit, which leaves
   // those pixels 0 or 3.
   if(bits & 1) {
      mode = (bits & (1u << 20)) ? 3 : 2;
      bits = (bits & ~(1u << 20)) | ((bits >> 1) & (1u << 20)); // bit 21 in place of bit 20
   }
   bits = (bits & ~1u) | ((bits >> 1) & 1);                     // bit 1 in place of bit 0
   for(Int y = 0; y < 4; y++)
      for(Int x = 0; x < 8; x++) {
         grid.mode[offsetY + y][offsetX + x] = mode;
         grid.value[offsetY + y][offsetX + x] = 0;
         if(((x ^ y) & 1) == 0) { grid.value[offsetY + y][offsetX + x] = Byte(bits & 3); bits >>= 2; }
      }
}

void PVRTCInterpolateColors(const PVRTCColor &p, const PVRTCColor &q, const PVRTCColor &r, const PVRTCColor &s, PVRTCColor *pixels,
                            const Int bitsPerPixel)
{
   const Int w = WordWidth(bitsPerPixel);
   // The shifts both divide out the weights and stretch to 8 bits. At 4 bpp a full red sums to 31
   // * 16 = 496, giving 248 + 7 = 255; a full alpha sums to 15 * 16 = 240, giving 240 + 15 = 255.
   const Int rgbHi = bitsPerPixel == 2 ? 2 : 1, rgbLo = bitsPerPixel == 2 ? 7 : 6; // weights total 32 or 16
   const Int aHi = bitsPerPixel == 2 ? 1 : 0, aLo = bitsPerPixel == 2 ? 5 : 4;
   for(Int j = 0; j < WordHeight; j++)
      for(Int i = 0; i < w; i++) {
         const Int wp = (w - i) * (WordHeight - j), wq = i * (WordHeight - j), wr = (w - i) * j, ws = i * j;
         const Int sr = p.r * wp + q.r * wq + r.r * wr + s.r * ws;
         const Int sg = p.g * wp + q.g * wq + r.g * wr + s.g * ws;
         const Int sb = p.b * wp + q.b * wq + r.b * wr + s.b * ws;
         const Int sa = p.a * wp + q.a * wq + r.a * wr + s.a * ws;
         pixels[j * w + i] = {(sr >> rgbHi) + (sr >> rgbLo), (sg >> rgbHi) + (sg >> rgbLo), (sb >> rgbHi) + (sb >> rgbLo), (sa >> aHi) + (sa >> aLo)};
      }
}

void PVRTCWordPixels(const ULong words[4], Byte *pixels, const Int bitsPerPixel)
{
   const Int w = WordWidth(bitsPerPixel);
   PVRTCModulation grid;
   const Int ox[4] = {0, w, 0, w}, oy[4] = {0, 0, 4, 4};
   PVRTCColor a[4], b[4];
   for(Int k = 0; k < 4; k++) {
      PVRTCUnpackModulation(words[k], ox[k], oy[k], grid, bitsPerPixel);
      a[k] = PVRTCColorA(UInt(words[k] >> 32));
      b[k] = PVRTCColorB(UInt(words[k] >> 32));
   }
   PVRTCColor ca[8 * 4], cb[8 * 4];
   PVRTCInterpolateColors(a[0], a[1], a[2], a[3], ca, bitsPerPixel);
   PVRTCInterpolateColors(b[0], b[1], b[2], b[3], cb, bitsPerPixel);
   for(Int j = 0; j < WordHeight; j++)
      for(Int i = 0; i < w; i++) {
         // Area pixel (i, j) sits at (i + w / 2, j + 2) of the grid: P's centre is the area's corner.
         const Int gx = i + w / 2, gy = j + WordHeight / 2;
         Int m = bitsPerPixel == 2 ? Modulation2bpp(grid, gx, gy) : grid.value[gy][gx];
         // Only the 4 bpp value 14 exceeds 10; it carries modulation 4 plus the mark for zero
         // alpha. At 2 bpp the modulation is at most 8.
         const Bool punchThrough = m > 10;
         if(punchThrough) m -= 10;
         const PVRTCColor &A = ca[j * w + i], &B = cb[j * w + i];
         Byte *out = pixels + 4 * (j * w + i);
         out[0] = Byte((A.r * (8 - m) + B.r * m) / 8);
         out[1] = Byte((A.g * (8 - m) + B.g * m) / 8);
         out[2] = Byte((A.b * (8 - m) + B.b * m) / 8);
         out[3] = punchThrough ? 0 : Byte((A.a * (8 - m) + B.a * m) / 8);
      }
}

// The four quarters go to different corners, so nothing is overwritten even when wrapping makes
// two of the words the same one.
void PVRTCMapWordPixels(Byte *dest, const Int paddedWidth, const Byte *pixels, const Int wordX[4], const Int wordY[4], const Int bitsPerPixel)
{
   const Int w = WordWidth(bitsPerPixel), hw = w / 2, hh = WordHeight / 2;
   const auto put = [&](const Int word, const Int dx, const Int dy, const Int sx, const Int sy) {
      for(Int y = 0; y < hh; y++)
         std::memcpy(dest + (size_t(wordY[word] * WordHeight + dy + y) * paddedWidth + wordX[word] * w + dx) * 4,
                     pixels + (size_t(sy + y) * w + sx) * 4, size_t(hw) * 4);
   };
   put(0, hw, hh, 0,  0);                  // the area's upper left is P's lower right
   put(1, 0,  hh, hw, 0);                  // upper right: Q's lower left
   put(2, hw, 0,  0,  hh);                 // lower left: R's upper right
   put(3, 0,  0,  hw, hh);                 // lower right: S's upper left
}

void DecompressPVRTC(const Byte *source, Byte *dest, const Int paddedWidth, const Int paddedHeight, const Int bitsPerPixel)
{
   const Int w = WordWidth(bitsPerPixel);
   const Int wordsX = paddedWidth / w, wordsY = paddedHeight / WordHeight;
   Byte pixels[8 * 4 * 4];                 // one area, reused for every group of four words
   // Starting at -1 gives the areas that straddle the top and left edges. There are as many areas
   // as words, so each pixel is written exactly once, and a slice without words does nothing.
   for(Int y = -1; y < wordsY - 1; y++)
      for(Int x = -1; x < wordsX - 1; x++) {
         const Int wx[4] = {Wrap(x, wordsX), Wrap(x + 1, wordsX), Wrap(x, wordsX), Wrap(x + 1, wordsX)};
         const Int wy[4] = {Wrap(y, wordsY), Wrap(y, wordsY), Wrap(y + 1, wordsY), Wrap(y + 1, wordsY)};
         ULong words[4];
         for(Int k = 0; k < 4; k++) words[k] = ReadWord(source + size_t(PVRTCTwiddle(wordsX, wordsY, wx[k], wy[k])) * 8);
         PVRTCWordPixels(words, pixels, bitsPerPixel);
         PVRTCMapWordPixels(dest, paddedWidth, pixels, wx, wy, bitsPerPixel);
      }
}

namespace {

Bool IsPlainRGBA(const IMAGE_TYPE type) { return type == IMAGE_R8G8B8A8 || type == IMAGE_R8G8B8A8_SRGB; }

// One mip: every face into the destination directly, or through the padded temporary image that
// injecting it crops.
Bool DecompressPVRTCMip(const Image &src, Image &dest, Image &temp, const Int mip, const Int bitsPerPixel)
{
   const Int W = PaddedWidth(src.hwW, src.hwH, mip, src.hwType), H = PaddedHeight(src.hwW, src.hwH, mip, src.hwType);
   const Bool direct = IsPlainRGBA(dest.hwType) && PaddedWidth(dest.hwW, dest.hwH, mip, dest.hwType) == W
                    && PaddedHeight(dest.hwW, dest.hwH, mip, dest.hwType) == H;
   if(!direct) {
      const Int depth = dest.d >> mip;
      // Shifting can take the depth to 0, as in 4 >> 3, so it is held at 1.
      if(!temp.create(W, H, depth < 1 ? 1 : depth, IMAGE_R8G8B8A8, IMAGE_MEMORY, 1, false)) return false;
   }
   Image &source = const_cast<Image &>(src); // locking for reading changes only the lock fields
   for(Int face = IsCubeMode(dest.mode) ? 5 : 0; face >= 0; face--) {
      // A source with fewer faces repeats its last one for the remaining destination faces.
      const Int srcFace = face < src.faces() - 1 ? face : src.faces() - 1;
      if(!source.lock(LOCK_READ, mip, srcFace)) return false;
      if(direct && !dest.lock(LOCK_WRITE, mip, face)) { source.unlock(); return false; }
      Image &target = direct ? dest : temp;
      for(Int s = target.lockD - 1; s >= 0; s--)
         DecompressPVRTC(source.lockData + size_t(s < source.lockD ? s : source.lockD - 1) * source.pitch2,
                         target.lockData + size_t(s) * target.pitch2, W, H, bitsPerPixel);
      if(direct) dest.unlock();
      source.unlock();
      // The temporary is reused for the next face, so it has to be injected before the loop goes
      // on.
      if(!direct && !dest.injectMipMap(temp, mip, face, FILTER_NO_SCALE, 0)) return false;
   }
   return true;
}

} // namespace

Bool Image::decompressPVRTC(Image &dest, const Int mipLimit)const
{
   // Relies on the four PVRTC values being consecutive in IMAGE_TYPE.
   if(hwType < IMAGE_PVRTC1_2 || hwType > IMAGE_PVRTC1_4_SRGB) return false;
   if(dest.type == IMAGE_NONE) {
      if(!dest.create(w, h, d, IsSRGB(hwType) ? IMAGE_R8G8B8A8_SRGB : IMAGE_R8G8B8A8, IsCubeMode(mode) ? IMAGE_MEMORY_CUBE : IMAGE_MEMORY, mips))
         return false;
   } else if(dest.w != w || dest.h != h || dest.d != d) return false;
   const Int bitsPerPixel = hwType == IMAGE_PVRTC1_2 || hwType == IMAGE_PVRTC1_2_SRGB ? 2 : 4;
   Int count = mips < dest.mips ? mips : dest.mips;
   // A limit of 0 or less leaves no mips to decode, and the call still returns true.
   if(mipLimit < count) count = mipLimit;
   Image temp;                             // one temporary for every mip, released on every way out
   // Goes from the smallest mip to the largest; on a failure the mips already decoded stay in
   // dest.
   for(Int mip = count - 1; mip >= 0; mip--)
      if(!DecompressPVRTCMip(*this, dest, temp, mip, bitsPerPixel)) return false;
   return true;
}

} // namespace TG
