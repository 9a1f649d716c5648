// The panel reader over any bytes: Panel ("GSTL" 0 to 9, every block size, every reference coding
// and the conversions of the older versions). The "Image" and "Panel Image" caches' loaders are
// replaced so that no name or id the bytes carry opens a file; a held reference still goes through
// the caches' counting. Anything but a clean true or false, a crash or a sanitizer report, is a finding.
#include "File/Cache.h"
#include "File/File.h"
#include "Graphics/Image/ImageCache.h"
#include "Gui/Panel.h"
#include "Gui/PanelImage.h"
#include "Misc/Str.h"

#include <cstddef>
#include <cstdint>

using namespace TG;

namespace {
Bool NoFile(Ptr, const Str &) { return false; }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   static const Bool ready = (ImageCache.load = NoFile, PanelImageCache.load = NoFile, true);
   (void)ready;
   {
      File f(data, Long(size));
      Panel panel;
      if(panel.load(f, Str("Gui/Panels")))
      {
         const Rect r{{-0.5f, -0.25f}, {0.5f, 0.25f}};
         (void)panel.extendedRect(r);
         (void)panel.innerPadding(r);
      }
   }
   ImageCache.del();                       // the placeholders of the names the bytes carried
   PanelImageCache.del();
   return 0;
}
