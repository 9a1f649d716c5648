#include "Gui/GUI.h"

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
}

void GUIClass::screenRectChanged(const Rect &, const Rect &) {}

const Image *GuiShadowImage() { return GUI.imageShadow; }

} // namespace TG
