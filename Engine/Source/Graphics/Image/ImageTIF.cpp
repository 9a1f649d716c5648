// TIFF through libtiff's client procedures over a File, with the library's messages switched off.
// Grey and RGB files of whole bytes are read straight into their own type; everything else goes
// through libtiff's RGBA reader. The writer writes uncompressed 8-bit samples, or 16-bit for I16.
// libtiff (and the codecs it brings: LERC, JBIG, deflate, LZMA) is opened on the first TIFF read or
// write, not at the program's load: most programs never meet a TIFF.
#include "Graphics/Image/ImageImport.h"
#include "Graphics/Image/ImageWriterSource.h"

#include "File/File.h"
#include "Graphics/Pixel/PixelAccess.h"
#include "Misc/Log.h"
#include "Misc/Str.h"
#include "Misc/Vec.h"
#include "Misc/LibraryCalls.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace TG {

namespace {

// Debian's libtiff6, the runtime of libtiff-dev whose header this file is built against.
constexpr const char *TiffLibrary = "libtiff.so.6";

#define TG_TIFF_CALLS(X) \
   X(TIFFSetErrorHandler) X(TIFFSetWarningHandler) X(TIFFSetErrorHandlerExt) X(TIFFSetWarningHandlerExt) X(TIFFClientOpen) \
   X(TIFFClose) X(TIFFGetField) X(TIFFGetFieldDefaulted) X(TIFFSetField) X(TIFFReadScanline) X(TIFFWriteScanline) \
   X(TIFFScanlineSize) X(TIFFScanlineSize64) X(TIFFStripSize) X(TIFFReadEncodedStrip) X(TIFFComputeStrip) X(TIFFIsTiled) \
   X(TIFFReadRGBAImageOriented)

TG_LIBRARY_CALLS(TiffCalls, TG_TIFF_CALLS);

// Null when the library or one of its calls is missing: then no TIFF is read or written. Opened
// once, its messages switched off before anyone uses it.
const TiffCalls *LoadTiff()
{
   static const TiffCalls *const calls = []() -> const TiffCalls * {
      const TiffCalls *const loaded = OpenLibraryCalls<TiffCalls>(TiffLibrary, "TIFF", "TIFF files are not read or written");
      if(!loaded) return nullptr;
      loaded->TIFFSetErrorHandler(nullptr);
      loaded->TIFFSetWarningHandler(nullptr);
      loaded->TIFFSetErrorHandlerExt(nullptr);
      loaded->TIFFSetWarningHandlerExt(nullptr);
      return loaded;
   }();
   return calls;
}

// Only after LoadTiff gave the calls.
const TiffCalls &Tiff() { return *LoadTiff(); }

struct TiffFileStream {
   File *file;
   Long  start;                            // where the TIFF begins: every TIFF offset is relative to it
   Long  highest;                          // the furthest position any read or write reached
};

TiffFileStream &Stream(const thandle_t handle) { return *static_cast<TiffFileStream *>(handle); }

void Reached(TiffFileStream &s) { s.highest = std::max(s.highest, s.file->pos()); }

// A short read clears the File's ok flag, so no mode of the library can pass a cut file.
tmsize_t ReadProc(const thandle_t handle, void *data, const tmsize_t size)
{
   TiffFileStream &s = Stream(handle);
   tmsize_t done = 0;
   while(done < size) {
      const Long before = s.file->pos();
      const Bool whole = s.file->get(static_cast<Byte *>(data) + done, Int(std::min<tmsize_t>(size - done, 1 << 30)));
      done += tmsize_t(s.file->pos() - before);
      if(!whole) break;
   }
   Reached(s);
   return done;
}

tmsize_t WriteProc(const thandle_t handle, void *data, const tmsize_t size)
{
   TiffFileStream &s = Stream(handle);
   tmsize_t done = 0;
   while(done < size) {
      const Long before = s.file->pos();
      const Bool whole = s.file->put(static_cast<const Byte *>(data) + done, Int(std::min<tmsize_t>(size - done, 1 << 30)));
      done += tmsize_t(s.file->pos() - before);
      if(!whole) break;
   }
   Reached(s);
   return done;
}

toff_t SeekProc(const thandle_t handle, const toff_t offset, const int whence)
{
   TiffFileStream &s = Stream(handle);
   Long to;
   switch(whence) {
      case SEEK_SET: to = s.start + Long(offset); break;
      case SEEK_CUR: to = s.file->pos() + Long(offset); break;
      case SEEK_END: to = s.file->size() + Long(offset); break;
      default: return toff_t(-1);
   }
   if(to < s.start || !s.file->setPos(to)) return toff_t(-1);
   return toff_t(to - s.start);
}

int    CloseProc(thandle_t) { return 0; }
toff_t SizeProc (const thandle_t handle) { const TiffFileStream &s = Stream(handle); return toff_t(s.file->size() - s.start); }
int    NoMap    (thandle_t, void **, toff_t *) { return 0; }
void   NoUnmap  (thandle_t, void *, toff_t) {}

TIFF *OpenTiff(TiffFileStream &stream, const char *mode)
{
   if(!LoadTiff()) return nullptr;
   return Tiff().TIFFClientOpen("", mode, &stream, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, NoMap, NoUnmap);
}

// ---------------------------------------------------------------------------------------------
// reading

struct TiffInfo {
   uint32_t w = 0, h = 0;
   uint16_t samples = 0, bits = 0, photometric = 0, compression = 0;
};

IMAGE_TYPE DirectType(const TiffInfo &info)
{
   if(info.photometric == PHOTOMETRIC_MINISBLACK && info.samples == 1)
      switch(info.bits) {
         case 8:  return IMAGE_L8_SRGB;
         case 16: return IMAGE_I16;
         case 24: return IMAGE_I24;
         case 32: return IMAGE_I32;
         default: return IMAGE_NONE;
      }
   if(info.photometric == PHOTOMETRIC_RGB && info.bits == 8) {
      if(info.samples == 3) return IMAGE_R8G8B8_SRGB;
      if(info.samples == 4) return IMAGE_R8G8B8A8_SRGB;
   }
   return IMAGE_NONE;
}

Bool ReadScanlines(TIFF *tif, Image &image)
{
   for(Int y = 0; y < image.h; y++)
      if(Tiff().TIFFReadScanline(tif, image.lockData + size_t(y) * image.pitch, uint32_t(y), 0) < 0) return false;
   return true;
}

Bool ReadStrips(TIFF *tif, Image &image)
{
   uint32_t rowsPerStrip = 0;
   uint16_t subX = 1, subY = 1;
   Tiff().TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
   Tiff().TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &subX, &subY);
   rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, uint32_t(image.h));
   subY = std::max<uint16_t>(subY, 1);
   const tmsize_t scanline = Tiff().TIFFScanlineSize(tif), stripSize = Tiff().TIFFStripSize(tif); // the strip clamped to the image
   if(scanline <= 0 || stripSize <= 0) return false;
   const std::unique_ptr<Byte[]> strip = std::make_unique<Byte[]>(size_t(stripSize));
   for(uint32_t row = 0; row < uint32_t(image.h); row += rowsPerStrip) {
      const uint32_t rows = std::min(rowsPerStrip, uint32_t(image.h) - row);
      const tmsize_t asked = scanline * tmsize_t((rows + subY - 1) / subY * subY);
      const tmsize_t got = Tiff().TIFFReadEncodedStrip(tif, Tiff().TIFFComputeStrip(tif, row, 0), strip.get(), std::min(asked, stripSize));
      if(got != scanline * tmsize_t(rows)) return false;
      for(uint32_t r = 0; r < rows; r++)
         std::memcpy(image.lockData + size_t(row + r) * image.pitch, strip.get() + size_t(r) * size_t(scanline), size_t(scanline));
   }
   return true;
}

Bool ReadDirect(TIFF *tif, Image &image, const TiffInfo &info)
{
   const IMAGE_TYPE type = DirectType(info);
   if(type == IMAGE_NONE) return false;
   if(uint64_t(info.bits) * info.samples * info.w != Tiff().TIFFScanlineSize64(tif) * 8) return false;
   if(!image.createEx(Int(info.w), Int(info.h), 1, type, IMAGE_MEMORY, 1, 1, nullptr, 0)) return false;
   if(info.compression == COMPRESSION_NONE) return ReadScanlines(tif, image);
   if(Tiff().TIFFIsTiled(tif)) return false;
   return ReadStrips(tif, image);
}

// libtiff's RGBA reader, oriented top-left; grey and RGB files then lose the alpha it adds.
Bool ReadGeneral(TIFF *tif, Image &image, const TiffInfo &info)
{
   if(!image.createEx(Int(info.w), Int(info.h), 1, IMAGE_R8G8B8A8_SRGB, IMAGE_MEMORY, 1, 1, nullptr, 0)) return false;
   if(image.pitch != UInt(image.w) * 4) return false;   // the raster is rows of exactly w pixels
   if(!Tiff().TIFFReadRGBAImageOriented(tif, info.w, info.h, reinterpret_cast<uint32_t *>(image.lockData), ORIENTATION_TOPLEFT, 0)) return false;
   if(info.photometric == PHOTOMETRIC_PALETTE) return true;
   if(info.samples == 1) return image.copy(image, -1, -1, -1, IMAGE_L8_SRGB, -1, -1, 10, 0, 10);
   if(info.samples == 3) return image.copy(image, -1, -1, -1, IMAGE_R8G8B8_SRGB, -1, -1, 10, 0, 10);
   return true;
}

// ---------------------------------------------------------------------------------------------
// writing

// Colour of one pixel as the file stores it: values as they are for sRGB and 8-bit types, linear
// ones sRGB-encoded.
Color StoredColor(const Image &image, const Int x, const Int y)
{
   Color c;
   const ImageTypeInfo &row = ImageTypeInfos[image.hwType];
   if(IsSRGB(image.hwType) || row.precision == IMAGE_PRECISION_8) {
      GetPixelColor(c, PixelData(image, x, y, 0), image, true, x, y, 0);
      return c;
   }
   Vec4 v;
   GetPixelVec4Linear(v, PixelData(image, x, y, 0), image, true, x, y, 0);
   c = ColorFromLinearVec(Vec(v.x, v.y, v.z));
   c.a = Byte(std::clamp(v.w, 0.0f, 1.0f) * 255 + 0.5f);
   return c;
}

void FillRow(const Image &image, const Int y, const Int channels, const Int samples, Byte *row)
{
   if(image.hwType == IMAGE_I16) { std::memcpy(row, image.lockData + size_t(y) * image.pitch, size_t(image.lockW) * 2); return; }
   const Bool alphaOnly = channels == 1 && ImageTypeInfos[image.type].a > 0;
   for(Int x = 0; x < image.lockW; x++) {
      const Color c = StoredColor(image, x, y);
      Byte *out = row + size_t(x) * size_t(samples);
      if(samples == 1) { out[0] = alphaOnly ? c.a : c.r; continue; }
      out[0] = c.r; out[1] = c.g; out[2] = c.b;
      if(samples == 4) out[3] = c.a;
   }
}

Bool WriteTiff(TIFF *tif, const Image &image)
{
   const Int channels = ImageTypeInfos[image.type].channels;
   const Int samples = channels == 2 ? 3 : channels;
   const Int bits = image.hwType == IMAGE_I16 ? 16 : 8;
   if(samples < 1 || samples > 4) return false;
   Tiff().TIFFSetField(tif, TIFFTAG_IMAGEWIDTH,      uint32_t(image.lockW));
   Tiff().TIFFSetField(tif, TIFFTAG_IMAGELENGTH,     uint32_t(image.lockH));
   Tiff().TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(samples));
   Tiff().TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE,   uint16_t(bits));
   Tiff().TIFFSetField(tif, TIFFTAG_ORIENTATION,     uint16_t(ORIENTATION_TOPLEFT));
   Tiff().TIFFSetField(tif, TIFFTAG_PLANARCONFIG,    uint16_t(PLANARCONFIG_CONTIG));
   Tiff().TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,     uint16_t(channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB));
   Tiff().TIFFSetField(tif, TIFFTAG_COMPRESSION,     uint16_t(COMPRESSION_NONE));
   Tiff().TIFFSetField(tif, TIFFTAG_PREDICTOR,       uint16_t(PREDICTOR_HORIZONTAL)); // refused without a codec that predicts
   const std::unique_ptr<Byte[]> row = std::make_unique<Byte[]>(size_t(image.lockW) * size_t(samples) * size_t(bits / 8));
   for(Int y = 0; y < image.lockH; y++) {
      FillRow(image, y, channels, samples, row.get());
      if(Tiff().TIFFWriteScanline(tif, row.get(), uint32_t(y), 0) < 0) return false;
   }
   return true;
}

} // namespace

Bool Image::importTIF(File &f)
{
   del();
   TiffFileStream stream{&f, f.pos(), f.pos()};
   TIFF *const tif = OpenTiff(stream, "rm");
   if(!tif) return false;
   TiffInfo info;
   Tiff().TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &info.w);
   Tiff().TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &info.h);
   Tiff().TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &info.samples);
   Tiff().TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &info.bits);
   Tiff().TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &info.photometric);
   Tiff().TIFFGetField(tif, TIFFTAG_COMPRESSION, &info.compression);
   Bool ok = ImportSizeAllowed(info.w, info.h);
   if(ok && !ReadDirect(tif, *this, info)) ok = ReadGeneral(tif, *this, info);
   Tiff().TIFFClose(tif);
   f.setPos(stream.highest);
   if(ok && f.ok()) return true;
   del();
   return false;
}

Bool Image::exportTIF(File &f)const
{
   ImageWriterSource source;
   if(!source.take(*this, -1) || !source.decompressBlocks() || !source.lock()) return false;
   TiffFileStream stream{&f, f.pos(), f.pos()};
   TIFF *const tif = OpenTiff(stream, "wm");
   if(!tif) return false;
   const Bool written = WriteTiff(tif, *source.image);
   Tiff().TIFFClose(tif);
   f.setPos(stream.highest);
   return written && f.ok();
}

} // namespace TG
