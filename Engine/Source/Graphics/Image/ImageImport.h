#pragma once
// What image import and export share with applications: the optional codec hooks, and the size
// limit every reader of outside bytes applies before it creates an image.
#include "Misc/Base.h"

namespace TG {

struct File;
struct Image;

// Null unless an application installs a codec; set before the first import or export that may use
// them. The export passes -1 for every setting: the codec's own defaults.
extern Bool (*ImportAVIFHook)(Image &image, File &f);
extern Bool (*ImportJXLHook )(Image &image, File &f);
extern Bool (*ExportAVIFHook)(const Image &image, File &f, Flt quality, Flt compressionLevel, Flt speed);
extern Bool (*ExportJXLHook )(const Image &image, File &f, Flt quality, Flt effort);

// Each side 1 to ImportMaxSide and at most ImportMaxPixels in all: what a file may claim before a
// reader allocates anything for it.
constexpr Long ImportMaxSide   = 16384;
constexpr Long ImportMaxPixels = 67108864;
Bool ImportSizeAllowed(Long w, Long h);

// The readers behind import(): as importJPG and importWEBP, but a colour image comes out of the decoder
// as R8G8B8A8_SRGB with alpha 255, so import's conversion to that type has nothing left to do.
Bool ImportJpegRGBA(Image &image, File &f);
Bool ImportWebpRGBA(Image &image, File &f);

// The packed RGB of an ICNS bitmap: the red, green and blue bytes of 4-byte pixels, each channel in
// literal packets (header 0 to 127, then 1 to 128 bytes) and runs (header 128 to 255, one byte repeated 3 to 130 times).
Bool WriteIcnsRLE(File &f, const Byte *pixels, Int bytes);

} // namespace TG
