#include "Gui/GUI.h"

#include "Graphics/Display/Display.h"
#include "Gui/TextDrawer.h"
#include "Sound/SoundSource.h"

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

// Every desktop holds the screen rectangle.
void GUIClass::screenRectChanged(const Rect &, const Rect &newRect)
{
   for(Int i = 0; i < desktops.elms(); i++) desktops[i].setRect(newRect);
}

void GUIClass::dpiChanged()
{
   SeamCalled("GUI.dpiChanged");
   const Rect screen{{D.screenRect[0], D.screenRect[1]}, {D.screenRect[2], D.screenRect[3]}};
   for(Int i = 0; i < desktops.elms(); i++) desktops[i].setRect(screen);
}

void GUIClass::playClickSound()const
{
   if(!clickSound.is()) return;
   Char name[25];
   PlaySound(Str(clickSound.asShortText(name)));
}

const Image *GuiShadowImage() { return GUI.imageShadow; }

} // namespace TG
