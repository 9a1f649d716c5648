// The GUI object records over any bytes, the first byte picking the kind (0 the plain object, 1 a
// button, 2 a text label, 3 a window, 4 a tab row): the object head in its five versions and the
// kinds' records built on it. Anything but a clean true or false, a crash or a sanitizer report,
// is a finding; a record that loaded must save again.
#include "File/File.h"
#include "Gui/Button.h"
#include "Gui/GuiObj.h"
#include "Gui/Tabs.h"
#include "Gui/Text.h"
#include "Gui/Window.h"

#include <cstddef>
#include <cstdint>

using namespace TG;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   if(!size) return 0;
   File f(data + 1, Long(size - 1));
   GuiObj plain;
   Button button;
   Text label;
   Window window;
   Tabs row;
   GuiObj &o = data[0] == 1 ? static_cast<GuiObj &>(button) : data[0] == 2 ? static_cast<GuiObj &>(label)
             : data[0] == 3 ? static_cast<GuiObj &>(window) : data[0] == 4 ? static_cast<GuiObj &>(row) : plain;
   o.type = GO_BUTTON;
   if(o.load(f)) {
      File out;
      out.writeMemBlocks(256);
      if(!o.save(out)) __builtin_trap();
   }
   return 0;
}
