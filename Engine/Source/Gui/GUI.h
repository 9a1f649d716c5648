#pragma once
// The engine GUI manager: settings, the skin, the desktops, the focus pointers (which object has
// the keyboard, the mouse or the open menu) and the deferred-call queue objects run their
// callbacks through after a pass. Main thread only.
#include "Application/Seams.h"
#include "Graphics/Image/ImageCache.h"
#include "Gui/GuiObj.h"
#include "Gui/GuiSkinId.h"
#include "Gui/GuiSkinPtr.h"
#include "Memory/Memc.h"
#include "Memory/Memx.h"
#include "Misc/UID.h"
#include "Misc/Base.h"
#include "Misc/Shape.h"
#include "Misc/Sync.h"
#include "Misc/Vec.h"

namespace TG {

struct Font;
struct GuiSkin;
struct Image;
struct TextStyle;

struct GuiCall {                           // a GUI object's callback, run after the pass that asked for it
   void (*func)(Ptr user);
   Ptr   user;
};

// The root of a GUI tree: its client area is its own rectangle, the screen's.
struct Desktop : GuiObjContainer {
   Desktop();                              // shown, holding the display's screen rectangle
  ~Desktop() override;
   void del() override;
};

struct GUIClass {
   Bool   windowFade       = true;         // windows fade in and out
   Bool   closeButtonFades = false;        // a window's close button fades it out instead of hiding it
   Flt    fadeInSpeed      = 9.0f;         // fade level per second
   Flt    fadeOutSpeed     = 6.0f;
   Flt    fadeScale        = 0.85f;        // a window's size factor at fade level 0
   Flt    resizeMargin     = 0.022f;       // how far beyond a resizable window's edges the pointer still grabs them
   UID    clickSound       = {};           // the sound button clicks play; zero: none
   Bool   barButtonsRight  = true;         // window bar buttons at the bar's right end
   Byte   testSkipFade     = 2;            // a window in this fade state is never hit
   Bool   dragging    = false;             // the drag image is shown at the pointer
   UInt   dragTouchId = 0;                 // the touch the drag image follows; 0: the mouse
   Image *imageDrag   = nullptr;           // "Gui/drag.img" once the GUI is created
   Image *imageShadow = nullptr;           // "Gui/shadow.img"
   // the counted references behind imageShadow and imageDrag, and the resize cursors (the two
   // diagonal files serve both ends of their diagonal)
   ImagePtr shadowRef, dragRef, imageResizeX, imageResizeY, imageResizeLD, imageResizeLU, imageResizeRU, imageResizeRD;
   // what Button, the frame driver and text fields draw the focus outline, tool tips and the
   // input method's box with; the defaults below, replaceable by the application
   void (*drawKbHighlight)(GuiObj &obj, const Rect &rect, const GuiSkin *skin) = drawKbHighlightDefault;
   void (*drawDescription)(const Vec2 &pos, CChar *text, const TextPart *pieces, Int count, Bool belowCursor) = drawDescriptionDefault;
   void (*drawInputMethod)(GuiObj &obj) = drawInputMethodDefault;
   UID    defaultSkinId = [] { UID id; for(Int i = 0; i < 16; i++) id.b[i] = GuiDefaultSkinIdBytes[i]; return id; }();
   Bool   createdOnce   = false;           // the paks are mounted and the first desktop made
   Bool   refsReleased  = false;           // the display's shut-down took the skin and the images
   Memc<GuiObj *> objects, objectsAux;     // the four lists the display teardown releases
   Memc<GuiCall>  calls, callsAux;         // calls: the deferred-call queue
   GuiSkinPtr skin;                        // the current skin; null: nothing skinned is drawn
   Byte   keyboardFocusType = 0;           // GuiObj type of 'kb', kept equal by every path that moves it; 0 while none

   // focus pointers
   GuiObj  *kb = nullptr, *ms = nullptr, *delWatch = nullptr, *msPressed = nullptr;
   GuiObj  *auxPointer1 = nullptr, *auxPointer2 = nullptr, *auxPointer3 = nullptr;
   GuiObj  *menu = nullptr;                // the innermost open menu
   GuiObj  *kbWindow = nullptr, *msWindow = nullptr; // the windows holding kb and under the mouse
   Desktop *desktop = nullptr;             // the active desktop
   GuiObj  *auxPointer4 = nullptr;
   Flt      highlightStep = 0;             // how much window highlights fade per update pass
   SyncLock lock;                          // guards the message-box pool
   Memx<Desktop> desktops;

   GUIClass() = default;
  ~GUIClass();                             // the desktops, then the skin and the images through their caches
   GUIClass(const GUIClass &) = delete;
   GUIClass &operator=(const GUIClass &) = delete;

   GuiObj *test             (const Vec2 &pos); // the object under a screen point; null without a visible desktop
   Bool    keyboardTextInput()const { return keyboardFocusType == 16 || keyboardFocusType == 17; } // a text-input control has the keyboard
   void    dpiChanged       ();            // every desktop given the current screen rectangle
   void    queueCall        (void (*func)(Ptr user), Ptr user); // run after the pass, in order
   void    runCalls         ();            // the queued calls in order, then the queue emptied
   void    hidePopupTabs    ();
   void    playClickSound   ()const;
   void    create           ();            // at display creation: skins, cursor images, emoji and flag paks
   void    releaseLists     ();            // at display teardown: the four lists emptied and freed, the skin and images dropped
   void    releaseRefs      ();            // the skin and the eight images dropped (their caches are emptied next)
   void    screenRectChanged(const Rect &oldRect, const Rect &newRect); // every object told the new screen rectangle

   // The outline of rect in the skin's focus colour; nothing without a skin or with a clear colour.
   static void drawKbHighlightDefault(GuiObj &obj, const Rect &rect, const GuiSkin *skin);
   // A tool-tip box from pos down in the skin's description look, kept on the screen (flipped above
   // pos when it would leave the bottom); belowCursor first lowers it under the mouse cursor.
   static void drawDescriptionDefault(const Vec2 &pos, CChar *text, const TextPart *pieces, Int count, Bool belowCursor);
   // A text-input object's composition and candidates in a box hanging below it.
   static void drawInputMethodDefault(GuiObj &obj);

private:
   GuiObj *testAboveScreenKeyboard(const GuiPC &gpc, const Vec2 &pos); // a text-input kb lifted over the on-screen keyboard; null: not hit
};

inline GUIClass GUI;

// Set while the manager is destroyed at exit: GUI objects destroyed from then on only leave their
// lists; the focus pointers, touches and input method they would update are going or gone.
constinit inline Bool GuiClosed = false;

// Whether o is sub or one of sub's ancestors: a pointer lies in o's subtree.
Bool GuiInSubtree(const GuiObj *sub, const GuiObj &o);

// The input method's composition, then while candidates are offered a line of them, each after
// its number (1 to 9, then 0).
Str GuiInputMethodText();

const Image *GuiShadowImage();             // null while absent: shadows then draw nothing

// The current skin's default text style, or null: then the text styles' built-in values hold.
TextStyle *GuiSkinTextStyle();
// The current skin's font, else its default style's font, or null: texts without a font of their
// own then have none.
Font *GuiSkinFont();

} // namespace TG
