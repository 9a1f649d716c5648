// PSD without a library: the merged (composite) image of a version 1 document, raw or PackBits, in
// grey, duotone, RGB, CMYK, multichannel and Lab; layers are skipped. A composite that carries its
// own transparency was flattened onto white: the matte is taken out again and the fully transparent
// pixels get their neighbours' colour, so filtering and mip maps bleed no white fringe.
#include "Graphics/Image/ImageImport.h"

#include "File/File.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Pixel/PixelAccess.h"
#include "Misc/Color.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace TG {

namespace {

constexpr Int HeaderSize = 26;

enum PSD_MODE : Short { PSD_GREY = 1, PSD_INDEXED = 2, PSD_RGB = 3, PSD_CMYK = 4, PSD_MULTICHANNEL = 7, PSD_DUOTONE = 8, PSD_LAB = 9 };

UInt BE16(const Byte *p) { return UInt(p[0]) << 8 | p[1]; }
UInt BE32(const Byte *p) { return UInt(p[0]) << 24 | UInt(p[1]) << 16 | UInt(p[2]) << 8 | p[3]; }

struct PsdHeader {
   Short channels;
   UInt  height, width;
   Short depth;
   Short colorMode;
   UInt  colorDataLength;
   std::vector<Byte> colorData;            // kept as read; no mode read here uses it
   Bool  mergedAlpha = false;              // the composite's first extra channel is its transparency
};

// The type the composite becomes, IMAGE_NONE for what is refused.
IMAGE_TYPE CompositeType(const PsdHeader &h)
{
   switch(h.colorMode) {
      case PSD_GREY: case PSD_DUOTONE:
         return h.depth == 8 ? IMAGE_L8_SRGB : h.depth == 16 ? IMAGE_I16 : h.depth == 24 ? IMAGE_I24 : IMAGE_I32;
      case PSD_RGB:
         if(h.channels < 3 || h.depth == 24) return IMAGE_NONE;
         if(h.depth == 32) return h.channels >= 4 ? IMAGE_F32_4_SRGB : IMAGE_F32_3_SRGB;
         return h.channels >= 4 ? IMAGE_R8G8B8A8_SRGB : IMAGE_R8G8B8_SRGB;
      case PSD_CMYK:         return h.channels >= 4 ? IMAGE_R8G8B8_SRGB : IMAGE_NONE;
      case PSD_MULTICHANNEL: return h.channels == 1 ? IMAGE_L8_SRGB : IMAGE_NONE;
      case PSD_LAB:          return h.channels == 4 ? IMAGE_R8G8B8A8_SRGB : h.channels >= 3 ? IMAGE_R8G8B8_SRGB : IMAGE_NONE;
      default:               return IMAGE_NONE; // indexed, bitmap and anything unknown
   }
}

Byte ToByte(const Dbl v) { return Byte(std::clamp(Int(v + 0.5), 0, 255)); }

Byte LabChannel(const Dbl c)               // linear light to an sRGB byte
{
   const Dbl v = c > 0.0031308 ? 269.025 * std::pow(c, 1 / 2.4) - 14.025 : 3294.6 * c;
   return Byte(std::clamp(Long(v + 0.5), Long(0), Long(255)));
}

Color LabToColor(const Dbl l, const Dbl a, const Dbl b)
{
   const Dbl fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
   const auto t = [](const Dbl f) { const Dbl f3 = f * f * f; return f3 > 0.008856 ? f3 : (f - 16.0 / 116) / 7.787; };
   const Dbl x = 0.95047 * t(fx), y = t(fy), z = 1.08883 * t(fz);
   return Color{LabChannel( 3.2406 * x - 1.5372 * y - 0.4986 * z),
                LabChannel(-0.9689 * x + 1.8758 * y + 0.0415 * z),
                LabChannel( 0.0557 * x - 0.2040 * y + 1.0570 * z), 255};
}

Flt SampleFloat(const Byte *p) { const UInt v = BE32(p); Flt f; std::memcpy(&f, &v, 4); return f; }

ULong SampleInt(const Byte *p, const Int bytes)
{
   ULong v = 0;
   for(Int i = 0; i < bytes; i++) v = v << 8 | p[i];
   return v;
}

// PackBits into out until it holds all its bytes; false when the packed bytes end first.
Bool UnpackBits(const Byte *&in, const Byte *end, Byte *out, const Long size)
{
   for(Long at = 0; at < size;) {
      if(in >= end) return false;
      const Byte n = *in++;
      if(n < 128) {
         const Long count = Long(n) + 1;
         if(end - in < count) return false;
         const Long used = std::min(count, size - at);
         std::memcpy(out + at, in, size_t(used));
         in += count;
         at += used;
      } else if(n > 128) {
         if(in >= end) return false;
         const Long used = std::min(Long(257 - n), size - at);
         std::memset(out + at, *in++, size_t(used));
         at += used;
      }
   }
   return true;
}

// The channel planes into one buffer in pixel order: channel c of pixel p at sample p * channels + c.
Bool ReadSamples(File &f, const PsdHeader &h, const UInt compression, std::vector<Byte> &samples)
{
   const Int  bps = h.depth / 8, channels = h.channels;
   const Long pixels = Long(h.width) * h.height, planeBytes = pixels * bps, total = planeBytes * channels;
   // What the file can hold bounds what is allocated: raw data has every byte in the file, and
   // PackBits expands at most 128 bytes from 2.
   if(compression == 0 ? total > f.left() : total > 64 * f.left()) { f.expectLeft(compression == 0 ? total : (total + 63) / 64); return false; }
   std::vector<Byte> packed;                // the run-length data as the file holds it
   const Byte *in = nullptr, *end = nullptr;
   if(compression == 1) {
      const Long counts = Long(channels) * h.height * 2; // the row byte counts, not needed
      if(!f.expectLeft(counts)) return false;
      f.setPos(f.pos() + counts);
      packed.resize(size_t(f.left()));
      if(!packed.empty() && !f.get(packed.data(), Int(packed.size()))) return false;
      in = packed.data(); end = in + packed.size();
   }
   samples.resize(size_t(total));
   std::vector<Byte> plane(static_cast<size_t>(planeBytes));
   for(Int c = 0; c < channels; c++) {
      if(compression == 0 ? !f.get(plane.data(), Int(planeBytes)) : !UnpackBits(in, end, plane.data(), planeBytes)) return false;
      Byte *out = samples.data() + size_t(c * bps);
      const size_t step = size_t(channels * bps);
      if(bps == 1) for(Long p = 0; p < pixels; p++) out[size_t(p) * step] = plane[size_t(p)];
      else for(Long p = 0; p < pixels; p++) std::memcpy(out + size_t(p) * step, &plane[size_t(p * bps)], size_t(bps));
   }
   return true;
}

// 8- and 16-bit RGB with three or four channels, straight into the rows: the high byte of each of
// the first three or four samples.
void StoreRGB(Image &image, const std::vector<Byte> &samples, const Int channels, const Int bps)
{
   const Int outChannels = channels >= 4 ? 4 : 3;
   const size_t step = size_t(channels * bps);
   for(Int y = 0; y < image.h; y++) {
      Byte *row = image.lockData + size_t(y) * image.pitch;
      const Byte *s = samples.data() + size_t(y) * size_t(image.w) * step;
      if(bps == 1 && channels == outChannels) { std::memcpy(row, s, size_t(image.w) * size_t(outChannels)); continue; }
      for(Int x = 0; x < image.w; x++, s += step, row += outChannels)
         for(Int c = 0; c < outChannels; c++) row[c] = s[c * bps];
   }
}

} // namespace

Bool Image::importPSD(File &f)
{
   del();
   Byte raw[HeaderSize];
   if(!f.get(raw, HeaderSize) || std::memcmp(raw, "8BPS", 4) || BE16(raw + 4) != 1) return false;
   for(Int i = 6; i < 12; i++) if(raw[i]) return false;
   PsdHeader h;
   h.channels  = Short(BE16(raw + 12));
   h.height    = BE32(raw + 14);
   h.width     = BE32(raw + 18);
   h.depth     = Short(BE16(raw + 22));
   h.colorMode = Short(BE16(raw + 24));
   const Bool greyDepth = h.colorMode == PSD_GREY || h.colorMode == PSD_DUOTONE;
   if(h.depth != 8 && h.depth != 16 && h.depth != 32 && !(h.depth == 24 && greyDepth)) return false;
   if(h.channels < 1 || !ImportSizeAllowed(h.width, h.height)) return false;
   const IMAGE_TYPE type = CompositeType(h);
   if(type == IMAGE_NONE) return false;

   Byte length[4];
   if(!f.get(length, 4)) return false;
   h.colorDataLength = BE32(length);
   if(h.colorDataLength > f.left()) { f.expectLeft(h.colorDataLength); return false; } // before it is allocated
   h.colorData.resize(h.colorDataLength);
   if(h.colorDataLength && !f.get(h.colorData.data(), Int(h.colorDataLength))) return false;
   if(!f.get(length, 4) || BE32(length) > f.left()) return false; // image resources, skipped
   f.setPos(f.pos() + BE32(length));
   if(!f.get(length, 4) || BE32(length) > f.left()) return false; // layer and mask information
   const Long sectionEnd = f.pos() + BE32(length);
   if(BE32(length)) {
      Byte layers[4];
      if(!f.get(layers, 4)) return false;
      if(BE32(layers)) {
         Byte count[2];
         if(!f.get(count, 2)) return false;
         h.mergedAlpha = Short(BE16(count)) < 0;
      }
      if(f.pos() > sectionEnd) return false;
      f.setPos(sectionEnd);
   }
   Byte compressionBytes[2];
   if(!f.get(compressionBytes, 2)) return false;
   const UInt compression = BE16(compressionBytes);
   if(compression > 1) return false;       // ZIP and others

   std::vector<Byte> samples;
   if(!ReadSamples(f, h, compression, samples)) return false;
   const Int w = Int(h.width), hgt = Int(h.height), channels = h.channels, bps = h.depth / 8, shift = h.depth - 8;
   const Dbl m = Dbl((ULong(1) << h.depth) - 1);
   if(!createMemory(w, hgt, type)) { del(); return false; }
   const Bool direct = h.colorMode == PSD_RGB && h.depth <= 16 && (hwType == IMAGE_R8G8B8_SRGB || hwType == IMAGE_R8G8B8A8_SRGB) && bytePP == (channels >= 4 ? 4 : 3);
   if(direct) StoreRGB(*this, samples, channels, bps);
   else for(Int y = 0; y < hgt; y++)
      for(Int x = 0; x < w; x++) {
         const Byte *s = &samples[size_t((Long(y) * w + x) * channels * bps)];
         const auto at = [&](const Int c) { return SampleInt(s + c * bps, bps); };
         switch(h.colorMode) {
            case PSD_GREY: case PSD_DUOTONE:
               if(h.depth == 32) {
                  const Flt v = SampleFloat(s);
                  setPixel(x, y, v <= 0 ? 0u : v >= 1 ? 0xFFFFFFFFu : UInt(std::llround(std::pow(Dbl(v), 1 / 1.75) * 4294967296.0)));
               } else setPixel(x, y, UInt(at(0)));
               break;
            case PSD_RGB:
               if(h.depth == 32) {
                  Vec4 c(LinearToSRGB(SampleFloat(s)), LinearToSRGB(SampleFloat(s + 4)), LinearToSRGB(SampleFloat(s + 8)),
                         channels >= 4 ? SampleFloat(s + 12) : 1.0f);
                  SetPixelVec4(PixelData(*this, x, y, 0), type, hwType, c);
               } else setColor(x, y, Color{Byte(at(0) >> shift), Byte(at(1) >> shift), Byte(at(2) >> shift), channels >= 4 ? Byte(at(3) >> shift) : Byte(255)});
               break;
            case PSD_CMYK: {
               const Dbl k = Dbl(at(3)) / m;
               setColor(x, y, Color{ToByte(Dbl(at(0)) / m * k * 255), ToByte(Dbl(at(1)) / m * k * 255), ToByte(Dbl(at(2)) / m * k * 255), 255});
            } break;
            case PSD_MULTICHANNEL:
               setPixel(x, y, ToByte(Dbl(at(0)) / m * 255));
               break;
            case PSD_LAB: {
               Color c = LabToColor(Dbl(at(0)) * 100 / m, Dbl(at(1)) * 256 / m - 128, Dbl(at(2)) * 256 / m - 128);
               if(channels == 4) c.a = Byte(at(3) >> shift);
               setColor(x, y, c);
            } break;
         }
      }

   if(h.mergedAlpha && ImageTypeInfos[type].a) {
      // Flattened onto white: c = c' a + 255 (1 - a), solved for c'.
      for(Int y = 0; y < hgt; y++)
         for(Int x = 0; x < w; x++) {
            Color c;
            GetPixelColor(c, PixelData(*this, x, y, 0), *this, true, x, y, 0);
            const Int a = c.a;
            if(!a) continue;
            const auto unmatte = [a](const Byte v) { return Byte(std::clamp(((Int(v) - (255 - a)) * 255 + a / 2) / a, 0, 255)); };
            c.r = unmatte(c.r); c.g = unmatte(c.g); c.b = unmatte(c.b);
            setColor(x, y, c);
         }
      fillTransparentColor();
   }
   return true;
}

} // namespace TG
