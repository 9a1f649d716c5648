#include "Gui/GUI.h"

#include "Gui/TextDrawer.h"

namespace TG {

void GUIClass::create()
{
   TraceStartStep("GUI.create");
   SeamCalled("GUI.create");
}

void GUIClass::releaseLists()
{
   SeamCalled("GUI.releaseLists");
   objects.del();
   objectsAux.del();
   calls.del();
   callsAux.del();
   EmojiMapRelease();                      // its references point into the "Image" cache, emptied later in the teardown
}

void GUIClass::screenRectChanged(const Rect &, const Rect &) {}

const Image *GuiShadowImage() { return GUI.imageShadow; }

} // namespace TG
