#pragma once
// The image a file writer reads: the caller's image as it is, or a temporary memory image laid out or
// converted for the format. The caller's image is never changed.
#include "Graphics/Image/Image.h"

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

Bool ExportWEBP(const Image &image, File &f); // lossless; reached through the extension table only

} // namespace TG
