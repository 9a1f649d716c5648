#include "Gui/GUI.h"
#include "Gui/Window.h"

#include "Application/Error.h"
#include "File/PakSet.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Gui/Font.h"
#include "Gui/GuiSkin.h"
#include "Gui/TextDrawer.h"
#include "Sound/SoundSource.h"

namespace TG {

void GUIClass::create()
{
   TraceStartStep("GUI.create");
   SeamCalled("GUI.create");
   // A new display in the same process: the paks are mounted and the desktop exists; only the
   // references its shut-down dropped are taken again.
   const Bool again = createdOnce && refsReleased;
   if(!again) {
      {
         const ScopedSyncLock guard(Paks.lock);
         if(GuiEmojiPak) FatalExit("EmojiPak already added");
         if(Paks.add("Emoji/BC7.pak", nullptr, false))
            if(MemlNode *node = Paks.paks.last()) GuiEmojiPak = static_cast<const PakSetElm *>(node->elm());
         Paks.add("Flag/BC1.pak", nullptr, false);
      }
      Paks.rebuild();
   }
   if(VkLogicalDevice) {
      skin.getId(defaultSkinId);            // a missing skin leaves none: nothing skinned is drawn
      if(skin.is())
         for(Int i = 0; i < 3; i++) GuiSkinDefault.list.selectionColors[i] = skin->list.selectionColors[i];
   }
   GuiSkinDefault.region.color.a = 0;
   shadowRef    .getName(u"Gui/shadow.img");
   dragRef      .getName(u"Gui/drag.img");
   imageResizeX .getName(u"Gui/resize_x.img");
   imageResizeY .getName(u"Gui/resize_y.img");
   imageResizeLD.getName(u"Gui/resize_ru.img");
   imageResizeLU.getName(u"Gui/resize_rd.img");
   imageResizeRU.getName(u"Gui/resize_ru.img");
   imageResizeRD.getName(u"Gui/resize_rd.img");
   imageShadow = shadowRef.image();
   imageDrag   = dragRef.image();
   refsReleased = false;
   if(!again) desktops.New().activate();
   else {
      // The new display may have another size, and the display's coordinate set-up tells the
      // desktops nothing while its old rectangle is the empty one a shut-down leaves.
      const Rect screen{{D.screenRect[0], D.screenRect[1]}, {D.screenRect[2], D.screenRect[3]}};
      for(Int i = 0; i < desktops.elms(); i++) desktops[i].setRect(screen);
   }
   createdOnce = true;
}

GUIClass::~GUIClass()
{
   if(this == &GUI) GuiClosed = true;
   desktops.del();
   releaseRefs();                          // a cache already closed forgets the reference instead
}

void GUIClass::releaseRefs()
{
   imageShadow = imageDrag = nullptr;
   for(ImagePtr *p : {&shadowRef, &dragRef, &imageResizeX, &imageResizeY, &imageResizeLD, &imageResizeLU, &imageResizeRU, &imageResizeRD})
      *p = ImagePtr();
   skin.clear();
   refsReleased = true;
}

void GUIClass::releaseLists()
{
   SeamCalled("GUI.releaseLists");
   if(createdOnce) releaseRefs();
   objects.del();
   objectsAux.del();
   calls.del();
   callsAux.del();
   EmojiMapRelease();                      // its references point into the "Image" cache, emptied later in the teardown
   WindowRippleRelease();                  // the effect's technique goes with the device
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
