// The GUI's text readers over any bytes: Font ("FONT" 0 to 6, with its sheets and their conversion
// in system memory) and TextStyle ("TXDS" 0 to 4). A style's font name goes to the "Font" cache,
// whose loader is replaced so that no name the bytes carry opens a file. Anything but a clean true
// or false, a crash, a sanitizer report or an allocation beyond what the bytes can hold, is a finding.
#include "File/Cache.h"
#include "File/File.h"
#include "Graphics/Image/ImageHeader.h"
#include "Graphics/SRGBTables.h"
#include "Gui/Font.h"
#include "Gui/TextStyle.h"
#include "Misc/Str.h"

#include <cstddef>
#include <cstdint>

using namespace TG;

namespace {
Bool NoFontFile(Ptr, const Str &) { return false; }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   static const Bool ready = (FillSRGBTables(), LoadContext().memoryOnly = true, FontCache.load = NoFontFile, true);
   (void)ready;
   {
      File f(data, Long(size));
      Font font;
      if(font.load(f)) for(Int c = 0; c < 0x10000; c += 97) (void)font.advance(Char(c), Char(c + 1));
   }
   File f(data, Long(size));
   TextStyle style;
   style.load(f, Str("Gui/Styles"));
   return 0;
}
