// JPEG through libjpeg-turbo with a source and a destination manager over a File. The reader takes
// the Exif orientation from the APP1 segment itself and turns the picture upright afterwards.
// libjpeg reports errors by longjmp: every function that calls setjmp holds no object with a
// destructor and reads no local it changed after the setjmp; buffers live in the caller's frame.
// libjpeg is opened on the first JPEG read or write, not at the program's load.
#include "Graphics/Image/ImageImport.h"
#include "Graphics/Image/ImageWriterSource.h"

#include "File/File.h"
#include "Misc/Log.h"
#include "Misc/Str.h"
#include "Misc/LibraryCalls.h"

#include <cstdio>                          // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>

namespace TG {

namespace {

// Debian's libjpeg62-turbo, the runtime of libjpeg62-turbo-dev whose header this file is built
// against (JPEG_LIB_VERSION and the structures' sizes are checked by the library at creation).
constexpr const char *JpegLibrary = "libjpeg.so.62";

#define TG_JPEG_CALLS(X) \
   X(jpeg_std_error) X(jpeg_CreateDecompress) X(jpeg_CreateCompress) X(jpeg_destroy_compress) X(jpeg_destroy_decompress) \
   X(jpeg_finish_compress) X(jpeg_finish_decompress) X(jpeg_read_header) X(jpeg_read_scanlines) X(jpeg_set_defaults) \
   X(jpeg_set_marker_processor) X(jpeg_set_quality) X(jpeg_start_compress) X(jpeg_start_decompress) X(jpeg_write_scanlines) \
   X(jpeg_resync_to_restart)

TG_LIBRARY_CALLS(JpegCalls, TG_JPEG_CALLS);

// Null when the library or one of its calls is missing: then no JPEG is read or written.
const JpegCalls *LoadJpeg()
{
   static const JpegCalls *const calls = OpenLibraryCalls<JpegCalls>(JpegLibrary, "JPEG", "JPEG files are not read or written");
   return calls;
}

// Only after LoadJpeg gave the calls.
const JpegCalls &Jpeg() { return *LoadJpeg(); }

constexpr Int JpegBlock = 4096;            // bytes the source reads and the destination writes at a time
constexpr JDIMENSION RowsAtOnce = 16;      // rows asked of the decoder per call: a whole MCU row of 2 x 2 sampling

struct JpegError {
   jpeg_error_mgr pub;
   std::jmp_buf   jump;
};

[[noreturn]] void JumpBack(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError *>(cinfo->err)->jump, 1); }
void Silent(j_common_ptr) {}

void UseErrors(JpegError &error)
{
   Jpeg().jpeg_std_error(&error.pub);
   error.pub.error_exit     = JumpBack;
   error.pub.output_message = Silent;      // warnings about damaged data are not shown
}

// ---------------------------------------------------------------------------------------------
// reading

struct JpegFileSource {
   jpeg_source_mgr pub;                    // first: libjpeg hands back a pointer to it
   File           *file;
   Long            start;                  // where reading began: never rewound before it
   Int             orientation = 0;        // Exif orientation, 0 when none
   Bool            startOfFile = true;
   Bool            dry         = false;    // the File ran out: buffer holds the end-of-image code only
   Bool            truncated   = false;    // the data ended before the decoder was done
   JOCTET          buffer[JpegBlock];
   Byte            payload[65536];         // one marker segment, for the Exif processor

   explicit JpegFileSource(File &f) : pub{}, file(&f), start(f.pos()) {}
};

JpegFileSource &Source(j_decompress_ptr cinfo) { return *reinterpret_cast<JpegFileSource *>(cinfo->src); }

void InitSource(j_decompress_ptr cinfo) { Source(cinfo).startOfFile = true; }

// An empty file suspends the header read, which then fails. A file that ends later is closed with
// the end-of-image code, so libjpeg stops cleanly, and marked truncated, so the read fails.
boolean FillBuffer(j_decompress_ptr cinfo)
{
   JpegFileSource &s = Source(cinfo);
   Int n = s.file->readBytes(s.buffer, JpegBlock);
   if(n <= 0) {
      if(s.startOfFile) return FALSE;
      s.buffer[0] = 0xFF;
      s.buffer[1] = JPEG_EOI;
      n = 2;
      s.dry = s.truncated = true;
   } else s.dry = false;
   s.startOfFile = false;
   s.pub.next_input_byte = s.buffer;
   s.pub.bytes_in_buffer = size_t(n);
   return TRUE;
}

// Skipping past the end leaves the end-of-image code in the buffer: nothing more to skip over.
void SkipData(j_decompress_ptr cinfo, long count)
{
   JpegFileSource &s = Source(cinfo);
   if(count <= 0) return;
   while(size_t(count) > s.pub.bytes_in_buffer) {
      count -= long(s.pub.bytes_in_buffer);
      s.pub.bytes_in_buffer = 0;
      if(!FillBuffer(cinfo) || s.dry) return;
   }
   s.pub.next_input_byte += count;
   s.pub.bytes_in_buffer -= size_t(count);
}

void TermSource(j_decompress_ptr) {}

Bool NextByte(j_decompress_ptr cinfo, Byte &out)
{
   JpegFileSource &s = Source(cinfo);
   if(!s.pub.bytes_in_buffer && !FillBuffer(cinfo)) return false;
   out = *s.pub.next_input_byte++;
   s.pub.bytes_in_buffer--;
   return true;
}

UInt ReadU16(const Byte *p, const Bool big) { return big ? UInt(p[0]) << 8 | p[1] : UInt(p[1]) << 8 | p[0]; }
UInt ReadU32(const Byte *p, const Bool big) { return big ? ReadU16(p, true) << 16 | ReadU16(p + 2, true) : ReadU16(p + 2, false) << 16 | ReadU16(p, false); }

// The Orientation entry of the first IFD of an Exif payload; 0 for anything broken or missing.
Int ExifOrientation(const Byte *payload, const Long size)
{
   static const Byte little[4] = {'I', 'I', '*', 0}, big[4] = {'M', 'M', 0, '*'};
   for(Long at = 0; at <= 15 && at + 8 <= size; at++) {
      const Bool isLittle = !std::memcmp(payload + at, little, 4);
      if(!isLittle && std::memcmp(payload + at, big, 4)) continue;
      const Bool isBig = !isLittle;
      const Long ifd = at + Long(ReadU32(payload + at + 4, isBig));
      if(ifd + 2 > size) return 0;
      const Long count = ReadU16(payload + ifd, isBig);
      if(!count || ifd + 2 + 12 * count > size) return 0;
      for(Long i = 0; i < count; i++) {
         const Byte *entry = payload + ifd + 2 + 12 * i;
         if(ReadU16(entry, isBig) != 0x0112) continue;
         if(ReadU16(entry + 2, isBig) != 3 || ReadU32(entry + 4, isBig) != 1) return 0;
         const UInt value = ReadU16(entry + 8, isBig);
         return value <= 8 ? Int(value) : 0;
      }
      return 0;
   }
   return 0;
}

// The APP1 processor: always consumes the whole segment; a segment cut short suspends the read.
boolean ReadApp1(j_decompress_ptr cinfo)
{
   JpegFileSource &s = Source(cinfo);
   Byte hi, lo;
   if(!NextByte(cinfo, hi) || !NextByte(cinfo, lo)) return FALSE;
   const Int length = Int(hi) << 8 | lo;
   if(length < 2) return FALSE;
   const Int size = length - 2;
   for(Int i = 0; i < size; i++) if(!NextByte(cinfo, s.payload[i])) return FALSE;
   static const Byte exif[6] = {'E', 'x', 'i', 'f', 0, 0};
   if(cinfo->unread_marker == JPEG_APP0 + 1 && size >= 32 && !std::memcmp(s.payload, exif, 6))
      s.orientation = ExifOrientation(s.payload, size);
   return TRUE;
}

Bool Decode(Image &image, jpeg_decompress_struct &cinfo, JpegError &error, JpegFileSource &source, const Bool rgba)
{
   UseErrors(error);
   cinfo.err = &error.pub;
   if(setjmp(error.jump)) return false;
   Jpeg().jpeg_CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof(cinfo));
   source.pub.init_source       = InitSource;
   source.pub.fill_input_buffer = FillBuffer;
   source.pub.skip_input_data   = SkipData;
   source.pub.resync_to_restart = Jpeg().jpeg_resync_to_restart;
   source.pub.term_source       = TermSource;
   cinfo.src = &source.pub;
   Jpeg().jpeg_set_marker_processor(&cinfo, JPEG_APP0 + 1, ReadApp1);
   if(Jpeg().jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return false;
   if(!ImportSizeAllowed(cinfo.image_width, cinfo.image_height)) return false;
   if(rgba && cinfo.out_color_space == JCS_RGB) cinfo.out_color_space = JCS_EXT_RGBA; // the same colour conversion, alpha written as 255
   if(!Jpeg().jpeg_start_decompress(&cinfo)) return false;
   IMAGE_TYPE type = IMAGE_NONE;
   if(cinfo.out_color_space == JCS_GRAYSCALE && cinfo.output_components == 1) type = IMAGE_L8_SRGB;
   if(cinfo.out_color_space == JCS_RGB       && cinfo.output_components == 3) type = IMAGE_R8G8B8_SRGB;
   if(cinfo.out_color_space == JCS_EXT_RGBA  && cinfo.output_components == 4) type = IMAGE_R8G8B8A8_SRGB;
   if(type == IMAGE_NONE) return false;
   if(!image.createEx(Int(cinfo.output_width), Int(cinfo.output_height), 1, type, IMAGE_MEMORY, 1, 1, nullptr, 0)) return false;
   while(cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW rows[RowsAtOnce];
      const JDIMENSION first = cinfo.output_scanline, count = std::min<JDIMENSION>(RowsAtOnce, cinfo.output_height - first);
      for(JDIMENSION i = 0; i < count; i++) rows[i] = image.lockData + size_t(first + i) * image.pitch;
      if(!Jpeg().jpeg_read_scanlines(&cinfo, rows, count)) return false;
   }
   return Jpeg().jpeg_finish_decompress(&cinfo);
}

void Upright(Image &image, const Int orientation)
{
   switch(orientation) {
      case 2: image.mirrorX(); break;
      case 3: image.rotate180(); break;
      case 4: image.mirrorY(); break;
      case 5: image.rotateRight().mirrorX(); break;
      case 6: image.rotateRight(); break;
      case 7: image.rotateLeft().mirrorX(); break;
      case 8: image.rotateLeft(); break;
      default: break;
   }
}

// ---------------------------------------------------------------------------------------------
// writing

struct JpegFileDest {
   jpeg_destination_mgr pub;               // first: libjpeg hands back a pointer to it
   File                *file;
   JOCTET               buffer[JpegBlock];

   explicit JpegFileDest(File &f) : pub{}, file(&f) {}
};

JpegFileDest &Dest(j_compress_ptr cinfo) { return *reinterpret_cast<JpegFileDest *>(cinfo->dest); }

void InitDest(j_compress_ptr cinfo)
{
   JpegFileDest &d = Dest(cinfo);
   d.pub.next_output_byte = d.buffer;
   d.pub.free_in_buffer   = JpegBlock;
}

boolean EmptyBuffer(j_compress_ptr cinfo)   // a short write clears the File's ok flag, which decides the result
{
   JpegFileDest &d = Dest(cinfo);
   d.file->put(d.buffer, JpegBlock);
   InitDest(cinfo);
   return TRUE;
}

void TermDest(j_compress_ptr cinfo)
{
   JpegFileDest &d = Dest(cinfo);
   d.file->put(d.buffer, Int(JpegBlock - d.pub.free_in_buffer));
}

struct JpegLayout { J_COLOR_SPACE space; Int components; };

// The input layout of a stored type, or JCS_UNKNOWN when the image must be converted first.
JpegLayout LayoutOf(const IMAGE_TYPE hwType)
{
   switch(hwType) {
      case IMAGE_R8G8B8A8: case IMAGE_R8G8B8A8_SRGB:         return {JCS_EXT_RGBX, 4}; // alpha ignored
      case IMAGE_R8G8B8:   case IMAGE_R8G8B8_SRGB:           return {JCS_RGB, 3};
      case IMAGE_A8: case IMAGE_L8: case IMAGE_L8_SRGB: case IMAGE_I8: return {JCS_GRAYSCALE, 1};
      case IMAGE_B8G8R8A8: case IMAGE_B8G8R8A8_SRGB:         return {JCS_EXT_BGRX, 4};
      case IMAGE_B8G8R8:   case IMAGE_B8G8R8_SRGB:           return {JCS_EXT_BGR, 3};
      default: return {JCS_UNKNOWN, 0};
   }
}

Bool Encode(const Image &image, const JpegLayout layout, jpeg_compress_struct &cinfo, JpegError &error, JpegFileDest &dest)
{
   UseErrors(error);
   cinfo.err = &error.pub;
   if(setjmp(error.jump)) return false;
   Jpeg().jpeg_CreateCompress(&cinfo, JPEG_LIB_VERSION, sizeof(cinfo));
   cinfo.image_width      = JDIMENSION(image.lockW);
   cinfo.image_height     = JDIMENSION(image.lockH);
   cinfo.in_color_space   = layout.space;
   cinfo.input_components = layout.components;
   dest.pub.init_destination    = InitDest;
   dest.pub.empty_output_buffer = EmptyBuffer;
   dest.pub.term_destination    = TermDest;
   cinfo.dest = &dest.pub;
   Jpeg().jpeg_set_defaults(&cinfo);
   if(layout.space != JCS_GRAYSCALE) cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 2;
   Jpeg().jpeg_set_quality(&cinfo, 80, TRUE);
   Jpeg().jpeg_start_compress(&cinfo, TRUE);
   while(cinfo.next_scanline < cinfo.image_height) {
      JSAMPROW row = image.lockData + size_t(cinfo.next_scanline) * image.pitch;
      Jpeg().jpeg_write_scanlines(&cinfo, &row, 1);
   }
   Jpeg().jpeg_finish_compress(&cinfo);
   return true;
}

} // namespace

namespace {

Bool ImportJpeg(Image &image, File &f, const Bool rgba)
{
   image.del();
   if(!LoadJpeg()) return false;
   const std::unique_ptr<JpegFileSource> source = std::make_unique<JpegFileSource>(f);
   jpeg_decompress_struct cinfo{};
   JpegError error{};
   const Bool decoded = Decode(image, cinfo, error, *source, rgba);
   Jpeg().jpeg_destroy_decompress(&cinfo);
   // The File stands right behind what the decoder consumed.
   if(!source->dry) f.setPos(std::max(source->start, f.pos() - Long(source->pub.bytes_in_buffer)));
   if(!decoded || source->truncated) { image.del(); return false; }
   Upright(image, source->orientation);
   return true;
}

} // namespace

Bool Image::importJPG(File &f) { return ImportJpeg(*this, f, false); }
Bool ImportJpegRGBA(Image &image, File &f) { return ImportJpeg(image, f, true); }
Bool Image::exportJPG(File &f)const
{
   if(!LoadJpeg()) return false;
   ImageWriterSource source;
   if(!source.take(*this, IMAGE_R8G8B8_SRGB)) return false;
   JpegLayout layout = LayoutOf(source.image->hwType);
   if(layout.space == JCS_UNKNOWN) {
      if(!source.convert(source.image->type == IMAGE_I16 ? IMAGE_L8_SRGB : IMAGE_R8G8B8_SRGB)) return false;
      layout = LayoutOf(source.image->hwType);
   }
   if(!source.lock()) return false;
   const std::unique_ptr<JpegFileDest> dest = std::make_unique<JpegFileDest>(f);
   jpeg_compress_struct cinfo{};
   JpegError error{};
   const Bool encoded = Encode(*source.image, layout, cinfo, error, *dest);
   Jpeg().jpeg_destroy_compress(&cinfo);
   return encoded && f.ok();
}

} // namespace TG
