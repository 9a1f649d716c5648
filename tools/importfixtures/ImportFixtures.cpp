/*
 * Makes image files as byte vectors. PNG, JPEG, WebP and one kind of TIFF go through their
 * libraries; BMP, ICO, DDS, PSD, HDR and a second kind of TIFF are put together byte by byte,
 * largely from header fields taken as given, so that a header can disagree with its pixels. A
 * further group takes a finished file and returns a changed copy: new size fields that leave the
 * pixel data alone, a segment put in, or the tail cut off. PutLittle, PutBig and the big-endian
 * helpers settle the byte order.
 */
#include "ImportFixtures.h"

#include <png.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace TG::ImportFixtures {

namespace {

std::uint32_t BigEndian32(const std::uint8_t *p) { return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]; }
void PutBigEndian32(std::uint8_t *p, const std::uint32_t v) { p[0] = std::uint8_t(v >> 24); p[1] = std::uint8_t(v >> 16); p[2] = std::uint8_t(v >> 8); p[3] = std::uint8_t(v); }

// libpng calls this many times per image, each with the next piece of the file; the io pointer is
// the vector that WritePng hands to png_set_write_fn.
void AppendPng(png_structp png, png_bytep data, png_size_t size)
{
   Bytes &out = *static_cast<Bytes *>(png_get_io_ptr(png));
   out.insert(out.end(), data, data + size);
}

} // namespace

Bytes WritePng(const Png &spec)
{
   Bytes out;
   png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
   png_infop info = png_create_info_struct(png);
   std::vector<png_bytep> rows(size_t(spec.height));
   // Samples per pixel by PNG colour type: 1 for grey (0) and palette (3), 2 for grey with alpha
   // (4), 3 for RGB (2), else 4.
   const size_t channels = spec.colorType == 0 || spec.colorType == 3 ? 1 : spec.colorType == 4 ? 2 : spec.colorType == 2 ? 3 : 4;
   // Rows are packed and rounded up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2
   // bytes. spec.pixels must hold height such rows.
   const size_t rowBytes = (size_t(spec.width) * channels * size_t(spec.depth) + 7) / 8;
   for(int y = 0; y < spec.height; y++) rows[size_t(y)] = const_cast<png_bytep>(spec.pixels.data()) + size_t(y) * rowBytes;
   // An error in a later libpng call jumps back to this point, and the caller gets an empty
   // result.
   if(setjmp(png_jmpbuf(png))) { png_destroy_write_struct(&png, &info); return {}; }
   png_set_write_fn(png, &out, AppendPng, nullptr);
   png_set_IHDR(png, info, png_uint_32(spec.width), png_uint_32(spec.height), spec.depth, spec.colorType,
                spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
   if(!spec.palette.empty()) {
      std::vector<png_color> colours(spec.palette.size() / 3);
      for(size_t i = 0; i < colours.size(); i++) colours[i] = {spec.palette[3 * i], spec.palette[3 * i + 1], spec.palette[3 * i + 2]};
      png_set_PLTE(png, info, colours.data(), int(colours.size()));
   }
   if(!spec.trns.empty()) {
      png_color_16 value = {};
      // A grey image's transparent value comes as two bytes, high byte first; for a palette image
      // trns holds one alpha byte per palette entry instead.
      if(spec.colorType == 0) value.gray = png_uint_16(spec.trns[0] << 8 | spec.trns[1]);
      png_set_tRNS(png, info, spec.colorType == 3 ? spec.trns.data() : nullptr, spec.colorType == 3 ? int(spec.trns.size()) : 1, &value);
   }
   if(spec.gamma > 0) png_set_gAMA(png, info, spec.gamma);
   png_write_info(png, info);
   png_set_interlace_handling(png);
   png_write_image(png, rows.data());
   png_write_end(png, info);
   png_destroy_write_struct(&png, &info);
   return out;
}

Bytes SetPngSize(Bytes png, const std::uint32_t width, const std::uint32_t height)
{
   // The 8 signature bytes come first, so the width lies 8 bytes into the chunk and the height 12.
   // The CRC at 21 covers the tag and the 13 data bytes, 17 in all, and must be redone or readers
   // reject the header. The input needs at least 33 bytes.
   std::uint8_t *ihdr = png.data() + 8;    // length, "IHDR", 13 bytes, CRC
   PutBigEndian32(ihdr + 8, width);
   PutBigEndian32(ihdr + 12, height);
   PutBigEndian32(ihdr + 21, std::uint32_t(crc32(0, ihdr + 4, 17)));
   return png;
}

// Joins the payloads of every chunk with this tag in file order, so image data split over several
// IDAT chunks comes out as one stream. CRCs are not checked.
Bytes PngChunks(const Bytes &png, const char *tag)
{
   Bytes payloads;
   // Each chunk spends 12 bytes beside its payload: length, tag and CRC. The walk ends at the
   // first chunk that runs past the end of the file.
   for(size_t at = 8; at + 12 <= png.size();) {
      const size_t length = BigEndian32(&png[at]);
      if(at + 12 + length > png.size()) break;
      if(!std::memcmp(&png[at + 4], tag, 4)) payloads.insert(payloads.end(), png.begin() + long(at + 8), png.begin() + long(at + 8 + length));
      at += 12 + length;
   }
   return payloads;
}

// ---------------------------------------------------------------------------------------------
// JPEG

Bytes WriteJpeg(const int width, const int height, const int components, const Bytes &pixels, const int quality)
{
   jpeg_compress_struct cinfo;
   jpeg_error_mgr error;
   // libjpeg's standard handler ends the process on a fatal error, so no failure comes back to the
   // caller.
   cinfo.err = jpeg_std_error(&error);
   jpeg_create_compress(&cinfo);
   // Starting from null makes jpeg_mem_dest allocate the buffer itself and replace it as it grows;
   // it is ours to free.
   unsigned char *buffer = nullptr;
   unsigned long size = 0;
   jpeg_mem_dest(&cinfo, &buffer, &size);
   cinfo.image_width = JDIMENSION(width);
   cinfo.image_height = JDIMENSION(height);
   cinfo.input_components = components;
   // Must be set before jpeg_set_defaults, which picks the file's colour space from it.
   cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
   jpeg_set_defaults(&cinfo);
   jpeg_set_quality(&cinfo, quality, TRUE);
   jpeg_start_compress(&cinfo, TRUE);
   while(cinfo.next_scanline < cinfo.image_height) {
      JSAMPROW row = const_cast<JSAMPROW>(pixels.data()) + size_t(cinfo.next_scanline) * size_t(width) * size_t(components);
      jpeg_write_scanlines(&cinfo, &row, 1);
   }
   jpeg_finish_compress(&cinfo);
   jpeg_destroy_compress(&cinfo);
   // Buffer and size are final only after jpeg_finish_compress; destroying the compressor does not
   // free the buffer.
   Bytes out(buffer, buffer + size);
   std::free(buffer);
   return out;
}

Bytes ExifSegment(const int orientation, const bool bigEndian)
{
   // APP1 and its length, "Exif" and two zeros, the TIFF header, one IFD of two entries.
   const unsigned length = 2 + 6 + 8 + 2 + 2 * 12 + 4;
   // The length is 46: it counts its own two bytes but not the marker's, so the segment takes 48.
   // It is high byte first whatever bigEndian says, since that choice governs only the TIFF part.
   Bytes segment = {0xFF, 0xE1, std::uint8_t(length >> 8), std::uint8_t(length), 'E', 'x', 'i', 'f', 0, 0};
   const auto put16 = [&](const unsigned v) {
      const std::uint8_t hi = std::uint8_t(v >> 8), lo = std::uint8_t(v);
      segment.push_back(bigEndian ? hi : lo);
      segment.push_back(bigEndian ? lo : hi);
   };
   const auto put32 = [&](const unsigned v) { if(bigEndian) { put16(v >> 16); put16(v & 0xFFFF); } else { put16(v & 0xFFFF); put16(v >> 16); } };
   segment.push_back(bigEndian ? 'M' : 'I');
   segment.push_back(bigEndian ? 'M' : 'I');
   put16(42);
   // Offsets count from the "II" or "MM" mark, not from the start of the segment.
   put32(8);                               // the IFD right after the header
   put16(2);                               // two entries: a resolution unit before the orientation
   // Each entry is tag, type 3 (16-bit), count 1 and a four-byte value field. A 16-bit value fills
   // the first two bytes in either byte order, hence the zero after it: big-endian orientation 6
   // is 00 06 00 00.
   put16(0x0128); put16(3); put32(1); put16(2); put16(0);
   put16(0x0112); put16(3); put32(1); put16(unsigned(orientation)); put16(0);
   put32(0);                               // no next IFD
   return segment;
}

// Puts the segment between the two-byte start marker and whatever followed it. An input of two
// bytes or fewer comes back without the segment.
Bytes AfterSoi(const Bytes &jpeg, const Bytes &segment)
{
   Bytes out;
   out.reserve(jpeg.size() + segment.size());
   for(size_t i = 0; i < jpeg.size(); i++) {
      if(i == 2) for(const std::uint8_t b : segment) out.push_back(b);
      out.push_back(jpeg[i]);
   }
   return out;
}

namespace {

// The offset of the first marker of that code (its 0xFF byte) among the header segments.
size_t FindMarker(const Bytes &jpeg, const std::uint8_t code)
{
   // Starts after the two-byte start marker and hops from segment to segment. A length includes
   // its own two bytes but not the marker, so a segment at 2 with length 16 leads to 2 + 2 + 16 =
   // 20. Returning jpeg.size() means not found.
   for(size_t at = 2; at + 4 <= jpeg.size();) {
      if(jpeg[at] != 0xFF) return jpeg.size();
      if(jpeg[at + 1] == code) return at;
      at += 2 + (size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
   }
   return jpeg.size();
}

} // namespace

Bytes SetJpegSize(Bytes jpeg, const int width, const int height)
{
   // The size sits in the frame header, whose marker depends on the coding: baseline, extended or
   // progressive. Only the first kind found is changed; without any, the bytes come back as they
   // were.
   for(const std::uint8_t code : {std::uint8_t(0xC0), std::uint8_t(0xC1), std::uint8_t(0xC2)}) {
      const size_t at = FindMarker(jpeg, code);
      if(at == jpeg.size()) continue;
      // After the marker, the length and one precision byte comes the height, ahead of the width,
      // both high byte first.
      jpeg[at + 5] = std::uint8_t(height >> 8); jpeg[at + 6] = std::uint8_t(height);
      jpeg[at + 7] = std::uint8_t(width >> 8);  jpeg[at + 8] = std::uint8_t(width);
      break;
   }
   return jpeg;
}

// Gives the offset of the first compressed byte, just behind the scan header, or jpeg.size() when
// there is no scan.
size_t JpegScanStart(const Bytes &jpeg)
{
   const size_t at = FindMarker(jpeg, 0xDA);
   return at == jpeg.size() ? at : at + 2 + (size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
}

// ---------------------------------------------------------------------------------------------
// WebP

Bytes WriteWebp(const int width, const int height, const Bytes &rgba, const bool alpha, const bool lossless)
{
   std::uint8_t *output = nullptr;
   size_t size = 0;
   // The lossless RGBA call runs with the library's default settings, under which the colours of
   // fully transparent pixels may change.
   if(alpha) size = lossless ? WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &output)
                             : WebPEncodeRGBA(rgba.data(), width, height, width * 4, 90, &output);
   else {
      // The RGB encoders want three packed bytes per pixel, so each fourth byte is left out.
      Bytes rgb;
      for(size_t i = 0; i + 3 < rgba.size(); i += 4) rgb.insert(rgb.end(), rgba.begin() + long(i), rgba.begin() + long(i + 3));
      size = lossless ? WebPEncodeLosslessRGB(rgb.data(), width, height, width * 3, &output)
                      : WebPEncodeRGB(rgb.data(), width, height, width * 3, 90, &output);
   }
   // A failed encode reports size 0 and leaves output null, which gives an empty vector.
   Bytes out(output, output + size);
   WebPFree(output);
   return out;
}

// ---------------------------------------------------------------------------------------------
// TIFF, through a temporary file: the maker's output is small and libtiff's own file procedures
// are the ones every other tool writes with.

Bytes WriteTiff(const Tiff &spec)
{
   char path[] = "/tmp/tg-tiff-fixture-XXXXXX";
   const int fd = mkstemp(path);
   if(fd < 0) return {};
   // mkstemp is used for its unique name and the file it creates; TIFFOpen opens that path anew.
   close(fd);
   // This setting holds for the whole process and is not put back.
   TIFFSetWarningHandler(nullptr);
   TIFF *tif = TIFFOpen(path, "w");
   if(!tif) { std::remove(path); return {}; }
   TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(spec.width));
   TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(spec.height));
   TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(spec.samples));
   TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t(spec.bits));
   TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, std::uint16_t(spec.photometric));
   TIFFSetField(tif, TIFFTAG_COMPRESSION, std::uint16_t(spec.compression));
   TIFFSetField(tif, TIFFTAG_PLANARCONFIG, std::uint16_t(PLANARCONFIG_CONTIG));
   // The default strip size is worked out from the row size, so width, samples and bits have to be
   // set before it is asked for.
   TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::uint32_t(spec.rowsPerStrip > 0 ? spec.rowsPerStrip : TIFFDefaultStripSize(tif, 0)));
   if(spec.samples == 4) { const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA; TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra); }
   if(!spec.colormap.empty()) {
      // The colour map holds all reds, then all greens, then all blues: with 8 bits, 256 of each
      // and 768 values in total.
      const size_t n = size_t(1) << spec.bits;
      TIFFSetField(tif, TIFFTAG_COLORMAP, spec.colormap.data(), spec.colormap.data() + n, spec.colormap.data() + 2 * n);
   }
   const size_t rowBytes = (size_t(spec.width) * size_t(spec.samples) * size_t(spec.bits) + 7) / 8;
   Bytes row(rowBytes);
   for(int y = 0; y < spec.height; y++) {
      // TIFFWriteScanline takes a writable buffer and may alter it, so it gets a copy and
      // spec.pixels stays intact.
      std::memcpy(row.data(), spec.pixels.data() + size_t(y) * rowBytes, rowBytes);
      TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0);
   }
   // Closing writes out the last strip and the directory; the file is complete only after this.
   TIFFClose(tif);
   Bytes out;
   if(FILE *file = std::fopen(path, "rb")) {
      std::uint8_t block[4096];
      for(size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) out.insert(out.end(), block, block + n);
      std::fclose(file);
   }
   std::remove(path);
   return out;
}

// Lays out header, directory, colour map and pixels in that order, with the directory ahead of the
// data it points to. Pixels are one byte each in a single uncompressed strip.
Bytes PaletteTiffDirectoryFirst(const int width, const int height, const Bytes &indices, const std::vector<std::uint16_t> &colormap)
{
   Bytes out = {'I', 'I', 42, 0, 8, 0, 0, 0};
   const auto put16 = [&](const unsigned v) { out.push_back(std::uint8_t(v)); out.push_back(std::uint8_t(v >> 8)); };
   const auto put32 = [&](const std::uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
   constexpr unsigned entries = 10;
   // Header 8, entry count 2, ten entries of 12 and the next-directory offset 4 put the colour map
   // at 134; with 768 values of 2 bytes the strip begins at 134 + 1536 = 1670.
   const std::uint32_t colormapAt = 8 + 2 + 12 * entries + 4, stripAt = colormapAt + std::uint32_t(colormap.size() * 2);
   const auto entry = [&](const unsigned tag, const unsigned type, const std::uint32_t count, const std::uint32_t value) {
      put16(tag); put16(type); put32(count);
      // A lone 16-bit value sits in the first half of the field; otherwise the field is a 32-bit
      // value or, for the colour map, its offset.
      if(type == 3 && count == 1) { put16(value); put16(0); } else put32(value);
   };
   put16(entries);
   // The entries run in rising tag order, as TIFF requires, and their number must match the
   // constant, which also fixes both offsets.
   entry(256, 4, 1, std::uint32_t(width));
   entry(257, 4, 1, std::uint32_t(height));
   entry(258, 3, 1, 8);
   entry(259, 3, 1, 1);
   entry(262, 3, 1, 3);
   entry(273, 4, 1, stripAt);
   entry(277, 3, 1, 1);
   entry(278, 4, 1, std::uint32_t(height));
   entry(279, 4, 1, std::uint32_t(indices.size()));
   entry(320, 3, std::uint32_t(colormap.size()), colormapAt);
   put32(0);
   for(const std::uint16_t v : colormap) put16(v);
   out.insert(out.end(), indices.begin(), indices.end());
   return out;
}

Bytes SetTiffSize(Bytes tiff, const std::uint32_t width, const std::uint32_t height)
{
   const auto read16 = [&](size_t at) { return unsigned(tiff[at] | tiff[at + 1] << 8); };
   // Reads the directory offset low byte first, so only little-endian ("II") files can be given.
   const size_t ifd = size_t(tiff[4]) | size_t(tiff[5]) << 8 | size_t(tiff[6]) << 16 | size_t(tiff[7]) << 24;
   const unsigned count = read16(ifd);
   for(unsigned i = 0; i < count; i++) {
      std::uint8_t *entry = tiff.data() + ifd + 2 + 12 * i;
      const unsigned tag = unsigned(entry[0] | entry[1] << 8);
      if(tag != 256 && tag != 257) continue;
      const std::uint32_t value = tag == 256 ? width : height;
      // The entry may have been a 16-bit one; widening it lets the new size go past 65535.
      entry[2] = 4; entry[3] = 0;          // LONG, count 1, the value inline
      entry[4] = 1; entry[5] = entry[6] = entry[7] = 0;
      for(int b = 0; b < 4; b++) entry[8 + b] = std::uint8_t(value >> (8 * b));
   }
   return tiff;
}

namespace {
// Lowest byte first: 0x1007 in 4 bytes becomes 07 10 00 00.
void PutLittle(Bytes &out, const std::uint32_t v, const int bytes) { for(int i = 0; i < bytes; i++) out.push_back(std::uint8_t(v >> (8 * i))); }
} // namespace

Bytes WriteBmp(const Bmp &bmp)
{
   // BMP rows are padded to a multiple of four bytes: 5 pixels of 24 bits are 15 bytes, stored as
   // 16.
   const size_t fileRow = (size_t(bmp.width) * size_t(bmp.bits) + 7) / 8, padded = (fileRow + 3) / 4 * 4;
   // A header under 52 bytes has no room for the colour masks, so they follow it and move the
   // pixels back; a longer one holds them inside.
   const size_t trailingMasks = bmp.headerSize < 52 ? bmp.masks.size() * 4 : 0;
   // With a 40-byte header, no masks, a 1024-byte palette and no gap, the pixels of a file start
   // at 14 + 40 + 1024 = 1078.
   const size_t offset = (bmp.icon ? 0 : 14) + bmp.headerSize + trailingMasks + bmp.palette.size() + bmp.gap;
   // Counted from the bytes given, not from the height, so a file with too few rows can be made.
   // The max keeps a zero-width row from dividing by zero.
   const size_t rows = bmp.rows.size() / std::max<size_t>(fileRow, 1);
   Bytes out;
   if(!bmp.icon) {
      out = {'B', 'M'};
      PutLittle(out, std::uint32_t(offset + rows * padded), 4);
      PutLittle(out, 0, 4);
      PutLittle(out, std::uint32_t(offset), 4);
   }
   const size_t infoStart = out.size();
   PutLittle(out, bmp.headerSize, 4);
   PutLittle(out, std::uint32_t(bmp.width), 4);
   // Written as given: an icon's height, which counts colour rows and mask rows together, has to
   // arrive already doubled.
   PutLittle(out, std::uint32_t(bmp.height), 4);
   PutLittle(out, 1, 2);
   PutLittle(out, std::uint32_t(bmp.bits), 2);
   PutLittle(out, bmp.compression, 4);
   PutLittle(out, std::uint32_t(rows * padded), 4);
   PutLittle(out, 2834, 4);
   PutLittle(out, 2834, 4);
   PutLittle(out, bmp.colorsUsed, 4);
   PutLittle(out, 0, 4);
   for(const std::uint32_t m : bmp.masks) PutLittle(out, m, 4);
   while(out.size() < infoStart + bmp.headerSize) out.push_back(0);
   out.insert(out.end(), bmp.palette.begin(), bmp.palette.end());
   out.insert(out.end(), bmp.gap, 0);
   for(size_t r = 0; r < rows; r++) {
      out.insert(out.end(), bmp.rows.begin() + long(r * fileRow), bmp.rows.begin() + long((r + 1) * fileRow));
      out.insert(out.end(), padded - fileRow, 0);
   }
   out.insert(out.end(), bmp.mask.begin(), bmp.mask.end());
   return out;
}

Bytes WriteIco(const int type, const std::vector<IcoEntry> &entries)
{
   Bytes out;
   PutLittle(out, 0, 2);
   PutLittle(out, std::uint32_t(type), 2);
   PutLittle(out, std::uint32_t(entries.size()), 2);
   // Image data starts behind the 6-byte header and 16 bytes per entry, at 38 for two entries. The
   // offsets grow by each size in turn, so the data must be appended in the same order as the
   // entries.
   std::uint32_t offset = std::uint32_t(6 + 16 * entries.size());
   for(const IcoEntry &e : entries) {
      // A width of 256 wraps to 0, which is how the format states 256.
      out.push_back(std::uint8_t(e.width));
      out.push_back(std::uint8_t(e.height));
      out.push_back(std::uint8_t(e.colours));
      out.push_back(0);
      PutLittle(out, 1, 2);
      PutLittle(out, std::uint32_t(e.bits), 2);
      PutLittle(out, std::uint32_t(e.data.size()), 4);
      PutLittle(out, offset, 4);
      offset += std::uint32_t(e.data.size());
   }
   for(const IcoEntry &e : entries) out.insert(out.end(), e.data.begin(), e.data.end());
   return out;
}

// The first letter lands in the low byte, so PutLittle writes the letters in reading order: "DXT1"
// is 0x31545844.
std::uint32_t FourCC(const char *four)
{
   return std::uint32_t(std::uint8_t(four[0])) | std::uint32_t(std::uint8_t(four[1])) << 8 |
          std::uint32_t(std::uint8_t(four[2])) << 16 | std::uint32_t(std::uint8_t(four[3])) << 24;
}

Bytes WriteDds(const Dds &dds)
{
   Bytes out = {'D', 'D', 'S', ' '};
   // The two size fields are written as given and do not change the layout: 124 header bytes
   // always follow the magic.
   PutLittle(out, dds.headerSize, 4);
   PutLittle(out, 0x1007, 4);               // caps, height, width, pixel format
   PutLittle(out, dds.height, 4);
   PutLittle(out, dds.width, 4);
   PutLittle(out, 0, 4);
   PutLittle(out, 0, 4);
   PutLittle(out, dds.mips, 4);
   for(int i = 0; i < 11; i++) PutLittle(out, 0, 4);
   PutLittle(out, dds.formatSize, 4);
   PutLittle(out, dds.formatFlags, 4);
   PutLittle(out, dds.fourCC, 4);
   PutLittle(out, dds.bits, 4);
   for(const std::uint32_t m : {dds.r, dds.g, dds.b, dds.a}) PutLittle(out, m, 4);
   PutLittle(out, 0x1000, 4);
   PutLittle(out, dds.caps2, 4);
   for(int i = 0; i < 3; i++) PutLittle(out, 0, 4);
   out.insert(out.end(), dds.data.begin(), dds.data.end());
   return out;
}

namespace {
void PutBig(Bytes &out, const std::uint32_t v, const int bytes)
{
   for(int i = bytes - 1; i >= 0; i--) out.push_back(std::uint8_t(v >> (8 * i)));
}
} // namespace

// PackBits coding. A run of 3 to 128 equal bytes becomes 257 - run and the byte; other bytes go
// out behind their count less one. 5 5 5 5 1 2 gives 253 5, then 1 1 2.
Bytes PackBits(const Bytes &bytes)
{
   Bytes out;
   for(size_t i = 0; i < bytes.size();) {
      size_t run = 1;
      while(run < 128 && i + run < bytes.size() && bytes[i + run] == bytes[i]) run++;
      if(run >= 3) { out.push_back(std::uint8_t(257 - run)); out.push_back(bytes[i]); i += run; continue; }
      size_t lit = 0;
      // Literals stop where three equal bytes begin, leaving those to the next run. At least one
      // byte is always taken, since a run of three at i was handled above.
      while(lit < 128 && i + lit < bytes.size()) {
         const size_t j = i + lit;
         if(j + 2 < bytes.size() && bytes[j] == bytes[j + 1] && bytes[j] == bytes[j + 2]) break;
         lit++;
      }
      out.push_back(std::uint8_t(lit - 1));
      out.insert(out.end(), bytes.begin() + long(i), bytes.begin() + long(i + lit));
      i += lit;
   }
   return out;
}

Bytes WritePsd(const Psd &psd)
{
   Bytes out = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
   PutBig(out, std::uint32_t(psd.channels), 2);
   PutBig(out, std::uint32_t(psd.height), 4);
   PutBig(out, std::uint32_t(psd.width), 4);
   PutBig(out, std::uint32_t(psd.depth), 2);
   PutBig(out, std::uint32_t(psd.mode), 2);
   PutBig(out, std::uint32_t(psd.colorData.size()), 4);
   out.insert(out.end(), psd.colorData.begin(), psd.colorData.end());
   PutBig(out, 0, 4);                       // image resources
   // 10 is the sum of what follows: the 4-byte layer length, the 2-byte count and the 4-byte mask
   // length.
   PutBig(out, 10, 4);                      // layer and mask information: the layer info's length and count
   PutBig(out, 2, 4);
   // 0xFFFF is a layer count of -1; the negative sign tells readers that the first alpha channel
   // is the merged image's transparency.
   PutBig(out, psd.mergedAlpha ? 0xFFFFu : 0u, 2);
   PutBig(out, 0, 4);                       // the global mask's length
   PutBig(out, std::uint32_t(psd.compression), 2);
   if(psd.compression != 1) { out.insert(out.end(), psd.planes.begin(), psd.planes.end()); return out; }
   const size_t row = size_t(psd.width) * size_t(psd.depth / 8), rows = size_t(psd.channels) * size_t(psd.height);
   std::vector<Bytes> packed;
   for(size_t r = 0; r < rows; r++)          // rows the planes lack are written empty (a short file)
      if((r + 1) * row > psd.planes.size()) packed.emplace_back();
      else packed.push_back(PackBits(Bytes(psd.planes.begin() + long(r * row), psd.planes.begin() + long((r + 1) * row))));
   // The packed lengths of all rows of all channels come before any row data.
   for(const Bytes &p : packed) PutBig(out, std::uint32_t(p.size()), 2);
   for(const Bytes &p : packed) out.insert(out.end(), p.begin(), p.end());
   return out;
}

Bytes WriteHdr(const Hdr &hdr)
{
   std::string head = "#?RADIANCE\n# made for the import tests\n" + hdr.format + "\nEXPOSURE=1.0\n\n";
   // A given resolution line replaces only the text; the pixels are still laid out by width and
   // height.
   head += hdr.resolution.empty() ? "-Y " + std::to_string(hdr.height) + " +X " + std::to_string(hdr.width) : hdr.resolution;
   head += "\n";
   Bytes out(head.begin(), head.end());
   const size_t w = size_t(hdr.width);
   for(size_t y = 0; y < size_t(hdr.height); y++) {
      const std::uint8_t *line = hdr.rgbe.data() + y * w * 4;
      // The run-length form exists only for widths 8 to 32767; other rows are stored as plain
      // four-byte pixels.
      if(!hdr.rle || w < 8 || w > 32767) { out.insert(out.end(), line, line + w * 4); continue; }
      // Marks a run-length row and repeats its width: 300 gives 2 2 1 44.
      out.push_back(2); out.push_back(2); out.push_back(std::uint8_t(w >> 8)); out.push_back(std::uint8_t(w));
      // Each row is coded as four separate planes, the three colours and then the exponent, and no
      // run crosses from one to the next.
      for(size_t plane = 0; plane < 4; plane++)
         for(size_t x = 0; x < w;) {
            size_t run = 1;
            while(run < 127 && x + run < w && line[(x + run) * 4 + plane] == line[x * 4 + plane]) run++;
            // Count bytes above 128 mean a run, up to 128 a literal: five equal bytes give 133 and
            // the byte. This is why a run ends at 127.
            if(run >= 3) { out.push_back(std::uint8_t(128 + run)); out.push_back(line[x * 4 + plane]); x += run; continue; }
            size_t lit = 0;
            while(lit < 128 && x + lit < w) {
               const size_t j = x + lit;
               if(j + 2 < w && line[j * 4 + plane] == line[(j + 1) * 4 + plane] && line[j * 4 + plane] == line[(j + 2) * 4 + plane]) break;
               lit++;
            }
            out.push_back(std::uint8_t(lit));
            for(size_t k = 0; k < lit; k++) out.push_back(line[(x + k) * 4 + plane]);
            x += lit;
         }
   }
   return out;
}

// A size beyond the end gives a full copy.
Bytes Cut(const Bytes &bytes, const size_t size) { return Bytes(bytes.begin(), bytes.begin() + long(std::min(size, bytes.size()))); }

} // namespace TG::ImportFixtures
