// PNG through libpng's callback interface over a File. A file without gAMA, or with any gAMA but
// 1.0, is sRGB; the writer writes gAMA 1.0 exactly for images that are not sRGB.
// libpng reports errors by longjmp: every function that calls setjmp holds no object with a
// destructor and reads no local it changed after the setjmp; row tables live in the caller's frame.
#include "Graphics/Image/ImageImport.h"
#include "Graphics/Image/ImageWriterSource.h"

#include "File/File.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>

namespace TG {

namespace {

constexpr Int InlineRows = 8192;           // row tables up to this many rows need no allocation

// libpng's error handler of choice: silent, straight back to the setjmp of the current step.
[[noreturn]] void QuietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void QuietWarning(png_structp, png_const_charp) {}

void ReadFromFile(png_structp png, png_bytep data, const png_size_t size)
{
   File &f = *static_cast<File *>(png_get_io_ptr(png));
   for(png_size_t done = 0; done < size;) {
      const Int n = Int(std::min<png_size_t>(size - done, 1 << 30));
      if(!f.get(data + done, n)) {         // get clears the File's ok flag
         std::memset(data, 0, size);
         png_error(png, "Read Error");
      }
      done += png_size_t(n);
   }
}

void WriteToFile(png_structp png, png_bytep data, const png_size_t size)
{
   File &f = *static_cast<File *>(png_get_io_ptr(png));
   for(png_size_t done = 0; done < size;) {
      const Int n = Int(std::min<png_size_t>(size - done, 1 << 30));
      if(!f.put(data + done, n)) png_error(png, "Write Error");
      done += png_size_t(n);
   }
}

void NoFlush(png_structp) {}

struct PngHeader {
   png_uint_32 w = 0, h = 0;
   Int         channels = 0, depth = 0;
   Bool        linear = false;
};

// The libpng structures of one read or write, destroyed on every path.
struct PngRead {
   png_structp png  = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
   png_infop   info = png ? png_create_info_struct(png) : nullptr;
  ~PngRead() { png_destroy_read_struct(&png, &info, nullptr); }
};
struct PngWrite {
   png_structp png  = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
   png_infop   info = png ? png_create_info_struct(png) : nullptr;
  ~PngWrite() { png_destroy_write_struct(&png, &info); }
};

Bool ReadHeader(png_structp png, png_infop info, File &f, PngHeader &out)
{
   if(setjmp(png_jmpbuf(png))) return false;
   png_set_read_fn(png, &f, ReadFromFile);
   png_set_sig_bytes(png, 8);
   png_read_info(png, info);
   const Int colorType = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
   if(depth == 16) {
      if(colorType == PNG_COLOR_TYPE_GRAY) png_set_swap(png); // the engine's 16-bit values are little-endian
      else                                 png_set_strip_16(png);
   }
   if(colorType == PNG_COLOR_TYPE_PALETTE || depth < 8 || png_get_valid(png, info, PNG_INFO_tRNS)) png_set_expand(png);
   png_set_interlace_handling(png);        // Adam7 files are read whole by png_read_image too
   double gamma = 0;
   out.linear = png_get_gAMA(png, info, &gamma) && std::fabs(Flt(gamma) - 1.0f) <= 1.0f / 32768;
   png_read_update_info(png, info);
   out.w        = png_get_image_width (png, info);
   out.h        = png_get_image_height(png, info);
   out.channels = png_get_channels    (png, info);
   out.depth    = png_get_bit_depth   (png, info);
   return true;
}

Bool ReadRows(png_structp png, png_infop info, png_bytepp rows)
{
   if(setjmp(png_jmpbuf(png))) return false;
   png_read_image(png, rows);
   png_read_end(png, info);
   return true;
}

IMAGE_TYPE DecodedType(const PngHeader &header)
{
   if(header.depth == 16) return header.channels == 1 ? IMAGE_I16 : IMAGE_NONE;
   if(header.depth != 8) return IMAGE_NONE;
   switch(header.channels) {
      case 1: return header.linear ? IMAGE_L8       : IMAGE_L8_SRGB;
      case 2: return header.linear ? IMAGE_L8A8     : IMAGE_L8A8_SRGB;
      case 3: return header.linear ? IMAGE_R8G8B8   : IMAGE_R8G8B8_SRGB;
      case 4: return header.linear ? IMAGE_R8G8B8A8 : IMAGE_R8G8B8A8_SRGB;
      default: return IMAGE_NONE;
   }
}

// Row pointers into a locked level, top to bottom: the inline table or an allocated one.
png_bytepp RowTable(const Image &image, png_bytep (&inlineRows)[InlineRows], std::unique_ptr<png_bytep[]> &allocated)
{
   png_bytepp rows = inlineRows;
   if(image.lockH > InlineRows) rows = (allocated = std::make_unique<png_bytep[]>(size_t(image.lockH))).get();
   for(Int y = 0; y < image.lockH; y++) rows[y] = image.lockData + size_t(y) * image.pitch;
   return rows;
}

struct PngLayout { Int colorType, depth; };

// The written layout of a writer source's stored type, and the type it must be converted to first
// (IMAGE_NONE when none).
PngLayout LayoutOf(const IMAGE_TYPE hwType, IMAGE_TYPE &convertTo)
{
   convertTo = IMAGE_NONE;
   switch(hwType) {
      case IMAGE_R8G8B8A8: case IMAGE_R8G8B8A8_SRGB: return {PNG_COLOR_TYPE_RGBA, 8};
      case IMAGE_R8G8B8:   case IMAGE_R8G8B8_SRGB:   return {PNG_COLOR_TYPE_RGB, 8};
      case IMAGE_A8: case IMAGE_L8: case IMAGE_L8_SRGB: return {PNG_COLOR_TYPE_GRAY, 8};
      case IMAGE_L8A8: case IMAGE_L8A8_SRGB:         return {PNG_COLOR_TYPE_GRAY_ALPHA, 8};
      case IMAGE_I16:                                return {PNG_COLOR_TYPE_GRAY, 16};
      case IMAGE_I24: case IMAGE_I32: case IMAGE_F16: case IMAGE_F32: convertTo = IMAGE_I16; return {PNG_COLOR_TYPE_GRAY, 16};
      default: convertTo = IMAGE_R8G8B8A8_SRGB; return {PNG_COLOR_TYPE_RGBA, 8};
   }
}

Bool WriteAll(png_structp png, png_infop info, File &f, const Image &image, const PngLayout layout, const Int level, png_bytepp rows)
{
   if(setjmp(png_jmpbuf(png))) return false;
   if(level >= 0) png_set_compression_level(png, level);
   png_set_write_fn(png, &f, WriteToFile, NoFlush);
   png_set_IHDR(png, info, png_uint_32(image.lockW), png_uint_32(image.lockH), layout.depth, layout.colorType,
                PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
   if(!IsSRGB(image.hwType)) png_set_gAMA(png, info, 1.0);
   png_write_info(png, info);
   if(layout.depth == 16) png_set_swap(png);
   png_write_image(png, rows);
   png_write_end(png, info);
   return true;
}

} // namespace

Bool Image::importPNG(File &f)             // a single-mip memory image's lock fields always describe its pixels
{
   del();
   Byte signature[8];
   if(!f.get(signature, 8) || png_sig_cmp(signature, 0, 8)) return false;
   PngRead read;
   if(!read.info) return false;
   PngHeader header;
   if(!ReadHeader(read.png, read.info, f, header)) return false;
   const IMAGE_TYPE type = DecodedType(header);
   if(type == IMAGE_NONE || !ImportSizeAllowed(header.w, header.h)) return false;
   if(!createEx(Int(header.w), Int(header.h), 1, type, IMAGE_MEMORY, 1, 1, nullptr, 0)) return false;
   png_bytep inlineRows[InlineRows];
   std::unique_ptr<png_bytep[]> allocated;
   if(!ReadRows(read.png, read.info, RowTable(*this, inlineRows, allocated))) return false;
   return f.ok();
}

Bool Image::exportPNG(File &f, const Flt compression)const
{
   ImageWriterSource source;
   if(!source.take(*this, -1)) return false;
   IMAGE_TYPE convertTo;
   const PngLayout layout = LayoutOf(source.image->hwType, convertTo);
   if(convertTo != IMAGE_NONE && !source.convert(convertTo)) return false;
   if(!source.lock()) return false;
   PngWrite write;
   if(!write.info) return false;
   const Int level = compression < 0 ? -1 : std::clamp(Int(compression * 9 + 0.5f), 0, 9);
   png_bytep inlineRows[InlineRows];
   std::unique_ptr<png_bytep[]> allocated;
   png_bytepp rows = RowTable(*source.image, inlineRows, allocated);
   return WriteAll(write.png, write.info, f, *source.image, layout, level, rows) && f.ok();
}

} // namespace TG
