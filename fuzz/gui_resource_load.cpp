// The GUI's resource readers over any bytes: PanelImage ("PIMG" 0 and 1) and ImageAtlas ("IMGA" 0
// to 2) with their embedded images, in system memory. Each reader takes every input; anything but a
// clean true or false, a crash, a sanitizer report or an allocation beyond what the bytes can hold,
// is a finding.
#include "File/File.h"
#include "Graphics/Image/ImageHeader.h"
#include "Graphics/SRGBTables.h"
#include "Gui/ImageAtlas.h"
#include "Gui/PanelImage.h"

#include <cstddef>
#include <cstdint>

using namespace TG;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   static const Bool ready = (FillSRGBTables(), LoadContext().memoryOnly = true); // no device: every image read into memory
   (void)ready;
   {
      File f(data, Long(size));
      PanelImage panel;
      panel.load(f);
   }
   File f(data, Long(size));
   ImageAtlas atlas;
   atlas.load(f);
   return 0;
}
