#pragma once
// The engine GUI as the shell and the display meet it. Until the GUI's object tree exists there
// is no desktop: no object lies under any point, a DPI or screen change has nobody to tell, no
// cursor or shadow image is loaded and no drag image is shown.
#include "Application/Seams.h"
#include "Gui/GuiSkinPtr.h"
#include "Memory/Memc.h"
#include "Misc/Base.h"
#include "Misc/Shape.h"
#include "Misc/Vec.h"

namespace TG {

struct Font;
struct GuiObj;
struct Image;
struct TextStyle;

struct GuiCall {                           // a GUI object's callback, run after the pass that asked for it
   void (*func)(Ptr user);
   Ptr   user;
};

struct GUIClass {
   Bool   dragging    = false;             // the drag image is shown at the pointer
   UInt   dragTouchId = 0;                 // the touch the drag image follows; 0: the mouse
   Image *imageDrag   = nullptr;           // "Gui/drag.img" once the GUI is created
   Image *imageShadow = nullptr;           // "Gui/shadow.img"
   Memc<GuiObj *> objects, objectsAux;     // the four lists the display teardown releases
   Memc<GuiCall>  calls, callsAux;         // calls: the deferred-call queue
   GuiSkinPtr skin;                        // the current skin; null: nothing skinned is drawn
   Byte   keyboardFocusType = 0;           // GuiObj type of the object with the keyboard focus; 0 while none has it

   GuiObj *test             (const Vec2 &)const { return nullptr; } // the object under a screen point; null without a visible desktop
   Bool    keyboardTextInput()const { return keyboardFocusType == 16 || keyboardFocusType == 17; } // a text-input control has the keyboard
   void    dpiChanged       ()const { SeamCalled("GUI.dpiChanged"); } // the objects resized for a new DPI
   void    create           ();            // at display creation: skins, cursor images, emoji and flag paks
   void    releaseLists     ();            // at display teardown: the four lists emptied and freed
   void    screenRectChanged(const Rect &oldRect, const Rect &newRect); // every object told the new screen rectangle
};

inline GUIClass GUI;

const Image *GuiShadowImage();             // null while absent: shadows then draw nothing

// The current skin's default text style, or null: then the text styles' built-in values hold.
TextStyle *GuiSkinTextStyle();
// The current skin's font, else its default style's font, or null: texts without a font of their
// own then have none.
Font *GuiSkinFont();

} // namespace TG
