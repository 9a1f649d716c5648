// The image file readers of other kinds over any bytes: PNG, JPEG (with its Exif orientation and
// the turn it asks for), WebP, TIFF, BMP (past its file header, and as an icon's bitmap), TGA, ICO/CUR,
// PSD, DDS and Radiance HDR, each
// from a memory File. Anything but a clean true or
// false, a crash, a sanitizer report or an allocation beyond the size limit, is a finding.
#include "File/File.h"
#include "Graphics/Image/Image.h"
#include "Graphics/SRGBTables.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

using namespace TG;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   static const Bool ready = (FillSRGBTables(), true);
   (void)ready;
   using Reader = Bool (Image::*)(File &);
   for(const Reader reader : {&Image::importPNG, &Image::importJPG, &Image::importWEBP, &Image::importTIF, &Image::importICO,
                                 &Image::importPSD, &Image::importHDR}) {
      File f(data, Long(size));
      Image image;
      (image.*reader)(f);
   }
   for(const Bool icon : {false, true}) {  // a BMP body starts after the 14-byte file header
      const Long skip = icon || size < 14 ? 0 : 14;
      File f(data + skip, Long(size) - skip);
      Image image;
      image.importBMP(f, icon, icon ? -1 : 0);
   }
   {
      File f(data, Long(size));
      Image image;
      image.importTGA(f, IMAGE_MEMORY);
   }
   {
      File f(data, Long(size));
      Image image;
      image.importDDS(f, IMAGE_MEMORY);
   }
   return 0;
}
