#pragma once
// Writers of the image files image import reads, through libpng, libjpeg, libwebp and libtiff, and
// the byte edits that turn them into the awkward files the outside world sends: Exif segments,
// headers that claim other sizes, cuts.
#include <cstddef>
#include <cstdint>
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

Bytes Cut(const Bytes &bytes, std::size_t size); // the first size bytes

} // namespace TG::ImportFixtures
