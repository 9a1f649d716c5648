#pragma once
// The image a file writer reads: the caller's image as it is, or a temporary memory image laid out or
// converted for the format. The caller's image is never changed.
#include "Graphics/Image/Image.h"
#include "Misc/Color.h"

namespace TG {

struct ImageWriterSource {
   const Image *image = nullptr;           // what the writer reads: the caller's image or the temporary
   Image        temporary;

  ~ImageWriterSource() { unlock(); }
   Bool take            (const Image &src, Int stripType); // an empty image fails; a cube becomes a strip of its six faces (stripType for block cubes, -1 none)
   Bool decompressBlocks();                // a block-compressed image as its plain type
   Bool convert         (IMAGE_TYPE type); // a one-mip memory copy in type
   Bool lock            ();                // LOCK_READ of mip 0
   void unlock          ();

private:
   Bool locked = false;
};

// What BMP and TGA files store: 1 byte per pixel for one channel, 4 with alpha bits, else 3; and one
// pixel of a locked level as the file holds it (as stored on a gamma-free source, else sRGB bytes).
Int   FileBytesPerPixel(const Image &image);
Color StoredFileColor  (const Image &image, Int x, Int y, Bool gammaFree);

Bool ExportWEBP(const Image &image, File &f); // lossless; reached through the extension table only

} // namespace TG
