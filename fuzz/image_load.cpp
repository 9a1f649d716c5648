// Image::load over any bytes: the "IMG" versions 0 to 2 (the version-2 reader ImageHeader::load
// among them) and "GFX" 0 to 4, in system memory. Anything but a clean true or false, a crash, a
// sanitizer report or an allocation beyond what the bytes can hold, is a finding.
#include "File/File.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Image/ImageHeader.h"
#include "Graphics/SRGBTables.h"

#include <cstddef>
#include <cstdint>

using namespace TG;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   static const Bool ready = (FillSRGBTables(), LoadContext().memoryOnly = true); // no device: every mode read into memory
   (void)ready;
   File f(data, Long(size));
   Image image;
   image.load(f);
   return 0;
}
