#pragma once
// Writers of the image files image import reads, through libpng, libjpeg, libwebp and libtiff, and
// the byte edits that turn them into the awkward files the outside world sends: Exif segments,
// headers that claim other sizes, cuts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace TG::ImportFixtures {

using Bytes = std::vector<std::uint8_t>;

struct Png {
   int    width = 1, height = 1;
   int    colorType = 2;                   // the file's own number: 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
   int    depth = 8;                       // bits per sample, or per index for a palette
   Bytes  pixels;                          // rows as the file stores them: packed low depths, 16-bit big-endian
   Bytes  palette;                         // RGB triples of colour type 3
   Bytes  trns;                            // the tRNS chunk's payload; empty for none
   double gamma = 0;                       // written as gAMA when above 0
   bool   interlaced = false;              // Adam7
};
Bytes WritePng  (const Png &png);
Bytes SetPngSize(Bytes png, std::uint32_t width, std::uint32_t height); // IHDR's size changed, its CRC made again
Bytes PngChunks (const Bytes &png, const char *tag); // the payloads of every chunk of that tag, end to end

// components 1 (grey), 3 (RGB) or 4 (CMYK), interleaved rows of bytes.
Bytes WriteJpeg  (int width, int height, int components, const Bytes &pixels, int quality = 95);
Bytes ExifSegment(int orientation, bool bigEndian); // APP1 with "Exif", a TIFF header and one Orientation entry
Bytes AfterSoi   (const Bytes &jpeg, const Bytes &segment); // segment inserted right after the start-of-image marker
Bytes SetJpegSize(Bytes jpeg, int width, int height); // the frame header's size changed
std::size_t JpegScanStart(const Bytes &jpeg); // the first byte of entropy-coded data after the first SOS

// rgba: 4 bytes per pixel; without alpha the encoder is handed RGB.
Bytes WriteWebp(int width, int height, const Bytes &rgba, bool alpha, bool lossless);

struct Tiff {
   int   width = 1, height = 1;
   int   samples = 1, bits = 8;
   int   photometric = 1;                  // 1 min-is-black, 2 RGB, 3 palette
   int   compression = 1;                  // 1 none, 5 LZW, 8 deflate, ...
   int   rowsPerStrip = 0;                 // 0 leaves libtiff's choice
   Bytes pixels;                           // contiguous rows; 16-bit samples little-endian
   std::vector<std::uint16_t> colormap;    // 3 << bits entries (red, then green, then blue) for a palette
};
Bytes WriteTiff  (const Tiff &tiff);
// An uncompressed 8-bit palette TIFF laid out by hand with its directory first, then the colour
// map, then one strip: cut anywhere in the strip, it still opens.
Bytes PaletteTiffDirectoryFirst(int width, int height, const Bytes &indices, const std::vector<std::uint16_t> &colormap);
Bytes SetTiffSize(Bytes tiff, std::uint32_t width, std::uint32_t height); // ImageWidth and ImageLength of the first IFD as LONGs

// BMP laid out byte by byte: the file header (unless icon), the info header, masks, palette, a gap,
// then rows bottom-up as given, each padded with zeros to a multiple of 4 bytes.
struct Bmp {
   int           width = 1, height = 1;    // height as the file stores it (an icon's counts its mask)
   int           bits = 24;
   std::uint32_t compression = 0;
   std::uint32_t headerSize = 40;          // longer headers are zero past the masks
   std::uint32_t colorsUsed = 0;
   std::vector<std::uint32_t> masks;       // red, green, blue: inside a longer header, else right after it
   Bytes         palette;                  // blue, green, red, reserved entries
   std::size_t   gap = 0;                  // zero bytes between the palette and the rows (counted in the data offset)
   Bytes         rows;                     // (bits x width + 7) / 8 bytes per row, bottom row first
   Bytes         mask;                     // appended after the padded rows (an icon's AND mask)
   bool          icon = false;             // no file header
};
Bytes WriteBmp(const Bmp &bmp);

// ICO (type 1) or CUR (type 2): the header, one 16-byte directory entry per image, then the data in
// order. width and height as the bytes store them (0 for 256); bits is the hotspot y of a cursor.
struct IcoEntry {
   int   width = 0, height = 0, colours = 0, bits = 32;
   Bytes data;                             // an icon-mode BMP or a whole PNG
};
Bytes WriteIco(int type, const std::vector<IcoEntry> &entries);

// DDS: "DDS ", the 124-byte legacy header, then data as given (the top level's rows, then any more).
struct Dds {
   std::uint32_t width = 1, height = 1, mips = 1;
   std::uint32_t headerSize = 124, formatSize = 32;
   std::uint32_t formatFlags = 0;          // 0x4 FourCC valid, 0x40 RGB, 0x20000 luminance
   std::uint32_t fourCC = 0;               // as the four characters' little-endian word, or a number
   std::uint32_t bits = 0, r = 0, g = 0, b = 0, a = 0;
   std::uint32_t caps2 = 0;                // 0x200 cube, 0x200000 volume
   Bytes         data;
};
Bytes WriteDds(const Dds &dds);
std::uint32_t FourCC(const char *four);

// PSD: the header, the colour-mode data, no resources, a layer section holding only a layer count
// (-1 when the composite carries transparency), then the composite: raw planes or PackBits rows.
struct Psd {
   int   width = 1, height = 1, channels = 3, depth = 8, mode = 3; // mode: 1 grey, 2 indexed, 3 RGB, 4 CMYK, 7 multichannel, 9 Lab
   int   compression = 0;                  // 0 raw, 1 PackBits, others written as given with raw data
   bool  mergedAlpha = false;
   Bytes colorData;
   Bytes planes;                           // channel planes one after the other, samples big-endian
};
Bytes WritePsd(const Psd &psd);
Bytes PackBits(const Bytes &bytes);        // runs of 3 to 128, literals of 1 to 128

// Radiance: the signature, the header lines, an empty line, the resolution line, then scanlines of
// RGBE pixels (rows top-down): flat, or in the run-length form of four planes.
struct Hdr {
   int         width = 1, height = 1;
   std::string format = "FORMAT=32-bit_rle_rgbe";
   std::string resolution;                 // empty: "-Y height +X width"
   bool        rle = false;                // written run-length when the width allows it (8 to 32767)
   Bytes       rgbe;                       // 4 bytes per pixel
};
Bytes WriteHdr(const Hdr &hdr);

Bytes Cut(const Bytes &bytes, std::size_t size); // the first size bytes

} // namespace TG::ImportFixtures
