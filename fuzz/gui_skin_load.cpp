// The skin reader over any bytes: GuiSkin ("GSKN" 0 to 2 and every record version, names and ids).
// The loaders of every cache a skin refers to are replaced so that no name or id the bytes carry
// opens a file; a held reference still goes through the caches' counting. Anything but a clean
// true or false, a crash or a sanitizer report, is a finding.
#include "File/Cache.h"
#include "File/File.h"
#include "Graphics/Image/ImageCache.h"
#include "Gui/Font.h"
#include "Gui/GuiSkin.h"
#include "Gui/Panel.h"
#include "Gui/PanelImage.h"
#include "Gui/TextStyle.h"
#include "Misc/Str.h"

#include <cstddef>
#include <cstdint>

using namespace TG;

namespace {
Bool NoFile(Ptr, const Str &) { return false; }
Cache *const Referred[] = {&ImageCache, &PanelImageCache, &PanelCache, &TextStyleCache, &FontCache};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   static const Bool ready = [] { for(Cache *c : Referred) c->load = NoFile; return true; }();
   (void)ready;
   {
      File f(data, Long(size));
      GuiSkin skin;
      if(skin.load(f, Str("Gui/Skins"))) (void)GuiSkinButton(skin, Int(size % 30));
   }
   for(Cache *c : Referred) c->del();      // the placeholders of the names the bytes carried
   return 0;
}
